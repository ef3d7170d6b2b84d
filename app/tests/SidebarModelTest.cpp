// The library sidebar without a window, over a library on a temporary folder and a real sound model:
// the sections it shows, search, grouping, opening sounds and the rename, delete and error dialogs.
#include "SidebarFixtures.h"
#include "app/designs/DesignedPatches.h"
#include "app/designs/FactoryDesigns.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>

namespace {

using namespace std::chrono_literals;
using vl::SidebarModel;
using vl::SidebarSection;
using Kind = SidebarSection::Kind;

using vltest::tagged;

// Collects the section headers in display order, so a test can compare the whole list of sections
// at once.
std::vector<QString> headers(const std::vector<SidebarSection>& sections) {
    std::vector<QString> out;
    for (const auto& section : sections) out.push_back(section.header);
    return out;
}

// Sorts the names so that comparisons do not depend on the order in which the sidebar lists its
// rows.
std::vector<QString> rowNames(const SidebarSection& section) {
    std::vector<QString> out;
    for (const auto& row : section.sounds) out.push_back(row.name);
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the first section with that header, or nullptr when none has it.
const SidebarSection* sectionNamed(const std::vector<SidebarSection>& sections, const QString& header) {
    for (const auto& section : sections)
        if (section.header == header) return &section;
    return nullptr;
}

// Unlike SidebarSongTest, this fixture makes no transport or clip store, so every sidebar here is
// built without a song.
class Sidebar : public vltest::ModelTest {
protected:
    // The sidebar is released in the body, before the base fixture's store and model that it was
    // built over.
    ~Sidebar() override { sidebar_.reset(); }

    // The library with the user's sounds added, the model and the sidebar (no song).
    SidebarModel& make(const std::vector<vl::Patch>& sounds) {
        // The library must be open before sounds are added. ids_ then follows the order of the
        // given sounds, so ids_[0] is the first sound passed in.
        open();
        for (const vl::Patch& sound : sounds) ids_.push_back(store().add(sound).id);
        // The model opens on a sound named "Mine", so the open sound differs from every one the
        // tests add.
        makeModel(vltest::sound("mine", "Mine"));
        // The null transport is the no-song case; the same settings_ and clock_ are reused by
        // tests that build a second sidebar.
        sidebar_ = std::make_unique<SidebarModel>(store(), model(), nullptr, settings_, clock_);
        sidebar_->onPick = [this] { ++picks_; };
        return *sidebar_;
    }
    // The user's sounds of the search tests.
    SidebarModel& makeWithUserSounds() {
        // Six user sounds: three tagged fx, two tagged synth:supersaw, and one whose synth tags
        // differ only in case. The tests below rely on ids_[0] being Zap and ids_[1] being Riser.
        return make({tagged("Zap", {"fx"}), tagged("Riser", {"fx"}), tagged("Noise Sweep", {"fx"}),
                     tagged("Big Saw", {"synth:supersaw", "lead"}), tagged("Hoover", {"synth:supersaw"}),
                     tagged("Wrong Case", {"synth:Analog", "synth:analog"})});
    }

    std::unique_ptr<SidebarModel> sidebar_;
    std::vector<std::string> ids_;
    int picks_ = 0;
};

// An empty query and one of only spaces or tabs both count as no search, so the browsing sections
// come back.
TEST_F(Sidebar, AQueryOfSpacesShowsTheBrowsingSections) {
    SidebarModel& sidebar = make({});
    for (const QString& query : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        sidebar.setQuery(query);
        const auto sections = sidebar.sections();
        ASSERT_FALSE(sections.empty());
        // With no user sounds added, there is no My sounds section, so the group picker comes
        // first.
        EXPECT_EQ(sections.front().kind, Kind::groupPicker) << "no My sounds without the user's sounds";
        EXPECT_TRUE(std::none_of(sections.begin(), sections.end(),
                                 [](const SidebarSection& s) { return s.kind == Kind::results; }));
    }
}

TEST_F(Sidebar, SearchFindsNamesKindsAndSynthsWithoutRegardToCase) {
    SidebarModel& sidebar = makeWithUserSounds();
    struct Case {
        const char* query;
        std::optional<const char*> header; // none where the factory list's many matches are not counted
        std::vector<QString> mine;         // the user's sounds found
        std::optional<std::vector<QString>> factory; // the factory sounds found, when checked
        const char* note;
    };
    const std::vector<QString> fxDesigns{"Dust Drone",   "Glass Rain",  "Laser Zap",
                                         "Noise Riser",  "Phaser Sweep", "Space Drone"};
    // Each header is the user's matches plus the factory's matches. "fx" gives 3 + 6 = 9 and "saw"
    // gives 2 + 8 = 10. "  zap\t" gives 1 + 1 = 2, which shows the query is trimmed before
    // matching.
    const Case cases[] = {
        {"fx", "9 sounds", {"Noise Sweep", "Riser", "Zap"}, fxDesigns, ""},
        {"FX", "9 sounds", {"Noise Sweep", "Riser", "Zap"}, fxDesigns, ""},
        {"saw",
         "10 sounds",
         {"Big Saw", "Hoover"},
         std::vector<QString>{"Evolving Pad", "Growl Bass", "Hoover", "Jump Brass", "Round Saw Bass", "Super Pad",
                              "Supersaw", "Trance Lead"},
         ""},
        {"  zap\t", "2 sounds", {"Zap"}, std::vector<QString>{"Laser Zap"}, ""},
        {"pure", "1 sound", {}, std::vector<QString>{"Pure Sine"}, ""},
        {"analog", std::nullopt, {}, std::nullopt, ""}, // a synth tag in the wrong case finds no sound of mine
        {"zz", "4 sounds", {}, std::vector<QString>{"Fuzz Bass", "Fuzz Lead", "Pizzicato", "Pizzicato Violin"}, ""},
        {"qqq", "0 sounds", {}, std::vector<QString>{}, "No sound called “qqq”."},
    };
    // Each setQuery replaces the previous query, so the cases run one after another on the same
    // sidebar.
    for (const Case& c : cases) {
        sidebar.setQuery(QString::fromUtf8(c.query));
        const auto sections = sidebar.sections();
        // While searching, the browsing sections give way to exactly one results section.
        ASSERT_EQ(sections.size(), 1u) << c.query;
        EXPECT_EQ(sections[0].kind, Kind::results);
        if (c.header) {
            EXPECT_EQ(sections[0].header, QString::fromUtf8(*c.header)) << c.query;
        }
        std::vector<QString> mine, factory;
        // Rows are split by owner and sorted, so only which sounds match is checked here; their
        // order is checked in the next test.
        for (const auto& row : sections[0].sounds) (row.isUserSound ? mine : factory).push_back(row.name);
        std::sort(mine.begin(), mine.end());
        std::sort(factory.begin(), factory.end());
        EXPECT_EQ(mine, c.mine) << c.query;
        if (c.factory) {
            EXPECT_EQ(factory, *c.factory) << c.query;
        }
        // The note is empty whenever something matches. With no match, it quotes the query back
        // inside curly quotes.
        EXPECT_EQ(sections[0].note, QString::fromUtf8(c.note)) << c.query;
    }
}

TEST_F(Sidebar, SearchResultsSayWhoseSoundTheyAre) {
    SidebarModel& sidebar = makeWithUserSounds();
    // A single letter matches both user and factory sounds, so both subtitles and the ordering
    // between owners can be checked.
    sidebar.setQuery(QStringLiteral("i")); // Riser, Big Saw, Wrong Case, Noise Sweep, Pure Sine …
    const auto results = sidebar.sections().at(0);
    ASSERT_GT(results.sounds.size(), 3u);
    for (const auto& row : results.sounds)
        EXPECT_EQ(row.subtitle, row.isUserSound ? QStringLiteral("My sound") : QStringLiteral("Factory"))
            << row.name.toStdString();
    // The first row belongs to the user and the last to the factory, so the user's sounds are all
    // grouped ahead of the factory's.
    EXPECT_TRUE(results.sounds.front().isUserSound) << "the user's sounds come first";
    EXPECT_FALSE(results.sounds.back().isUserSound);
}

// Browsing by kind gives My sounds at index 0 with all six user sounds, the group picker at index
// 1, and then one section per kind from index 2 on.
TEST_F(Sidebar, ByKindListsFactorySoundsInKindOrderAndUserSoundsOnlyInMySounds) {
    SidebarModel& sidebar = makeWithUserSounds();
    const auto sections = sidebar.sections();
    ASSERT_EQ(sections.at(0).kind, Kind::mySounds);
    EXPECT_EQ(sections[0].sounds.size(), 6u);
    EXPECT_EQ(sections.at(1).kind, Kind::groupPicker);
    std::size_t listed = 0;
    std::vector<QString> kinds;
    for (std::size_t i = 2; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].kind, Kind::kind);
        EXPECT_FALSE(sections[i].sounds.empty()) << "a kind without sounds has no section";
        for (const auto& row : sections[i].sounds) {
            EXPECT_FALSE(row.isUserSound) << row.name.toStdString();
            EXPECT_EQ(SidebarModel::kindTitle(row.kind), sections[i].header);
        }
        listed += sections[i].sounds.size();
        kinds.push_back(sections[i].header);
    }
    // The kind sections hold no user rows, and their row count adds up to the factory's total.
    EXPECT_EQ(listed, store().factoryPatches().size());
    const std::vector<QString> order = {"Drums", "Bass", "Lead", "Pad", "Keys", "Pluck", "Bell", "Brass", "FX", "Basic"};
    // The comparator ranks headers by their position in order. A header missing from the list gets
    // order.end(), so it can only sort after every listed kind.
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end(), [&](const QString& a, const QString& b) {
        return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
    }));
}

// Grouping by synth puts a section for each synth between the group picker and Free-form, even for
// synths no user sound uses.
TEST_F(Sidebar, BySynthEverySynthHasASectionAndUserSoundsShowTwice) {
    SidebarModel& sidebar = makeWithUserSounds();
    sidebar.setBySynth(true);
    const auto sections = sidebar.sections();
    const std::vector<QString> expected = {"My sounds",        "Group sounds",    "Analog synth",   "Supersaw synth",
                                           "Ladder synth",     "String synth",    "FM synth",       "Drum synth",
                                           "Granular synth",   "Piano synth",     "Cello synth",    "Free-form"};
    EXPECT_EQ(headers(sections), expected);
    std::vector<QString> mineOnSupersaw;
    // The two supersaw-tagged user sounds also appear in their synth's section, as well as in My
    // sounds.
    for (const auto& row : sectionNamed(sections, "Supersaw synth")->sounds)
        if (row.isUserSound) mineOnSupersaw.push_back(row.name);
    std::sort(mineOnSupersaw.begin(), mineOnSupersaw.end());
    EXPECT_EQ(mineOnSupersaw, (std::vector<QString>{"Big Saw", "Hoover"}));
    // Wrong Case does not land in Analog synth, even though it carries both spellings of an analog
    // tag.
    const auto& analog = sectionNamed(sections, "Analog synth")->sounds;
    EXPECT_TRUE(std::none_of(analog.begin(), analog.end(), [](const auto& row) { return row.isUserSound; }))
        << "“synth:Analog” names no synth";
    const auto freeForm = rowNames(*sectionNamed(sections, "Free-form"));
    // Every factory design names its synth; the other factory sounds have none.
    EXPECT_EQ(freeForm.size(), store().factoryPatches().size() - vl::designedPatches().size())
        << "factory sounds without a synth";
    // A user sound whose tags match no synth appears only under My sounds.
    EXPECT_EQ(std::count(freeForm.begin(), freeForm.end(), QStringLiteral("Wrong Case")), 0)
        << "the user's sounds are not listed in Free-form";
    EXPECT_EQ(sectionNamed(sections, "FM synth")->help,
              QStringLiteral("Sines that bend other sines: electric pianos, bells and glassy basses."));
    EXPECT_EQ(sectionNamed(sections, "Analog synth")->help,
              QStringLiteral("Classic oscillators into a multimode filter: basses, leads, pads, keys."));
}

// The user's sound shares its name with a factory sound, so the badge must follow ownership and
// not the name alone.
TEST_F(Sidebar, FactorySoundsNamedAsNewCarryTheBadgeAndNoUserSoundDoes) {
    SidebarModel& sidebar = make({tagged("Concert Grand", {"keys"})});
    std::set<QString> badged;
    int mineBadged = 0;
    for (const SidebarSection& section : sidebar.sections())
        for (const auto& row : section.sounds) {
            if (row.isNew && row.isUserSound) ++mineBadged;
            if (row.isNew && !row.isUserSound) badged.insert(row.name);
        }
    std::set<QString> expected;
    for (const std::string& name : vl::newFactoryNames()) expected.insert(QString::fromStdString(name));
    EXPECT_EQ(badged, expected);
    EXPECT_EQ(mineBadged, 0) << "a sound of mine named like a new factory sound";
}

// The grouping is written to settings_ under bySynthKey, and a second sidebar over the same
// settings starts with it already set.
TEST_F(Sidebar, TheGroupingIsKeptInTheSettings) {
    SidebarModel& sidebar = make({});
    EXPECT_FALSE(sidebar.bySynth());
    sidebar.setBySynth(true);
    EXPECT_TRUE(settings_.boolean(SidebarModel::bySynthKey));
    SidebarModel again(store(), model(), nullptr, settings_, clock_);
    EXPECT_TRUE(again.bySynth());
}

TEST_F(Sidebar, HeadersCountSounds) {
    // Only a count of exactly 1 takes the singular; 0 and larger counts take "sounds".
    const std::pair<std::size_t, const char*> cases[] = {{0, "0 sounds"}, {1, "1 sound"}, {3, "3 sounds"}, {1000, "1000 sounds"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(SidebarModel::countText(count), QString::fromUtf8(text));
}

// openSound loads the sound into the model, and onPick runs once per call whether or not anything
// was found.
TEST_F(Sidebar, ARowClickOpensTheSoundMarksItsRowAndCallsOnPick) {
    SidebarModel& sidebar = makeWithUserSounds();
    sidebar.openSound(ids_[0]);
    EXPECT_EQ(model().patch().id, ids_[0]);
    EXPECT_EQ(picks_, 1);
    const auto mine = sidebar.sections().at(0);
    // Exactly one row is marked open: the one whose id matches the sound just opened.
    for (const auto& row : mine.sounds) EXPECT_EQ(row.isOpen, row.id == ids_[0]) << row.name.toStdString();

    // A sound that is gone opens nothing, and onPick still runs.
    sidebar.openSound("no-such-sound");
    EXPECT_EQ(model().patch().id, ids_[0]);
    EXPECT_EQ(picks_, 2);
}

TEST_F(Sidebar, MenusOfferRenameAndDeleteOnlyForTheUsersSounds) {
    SidebarModel& sidebar = makeWithUserSounds();
    auto titles = [](const std::vector<vl::SidebarMenuEntry>& menu) {
        std::vector<QString> out;
        for (const auto& entry : menu) out.push_back(entry.title);
        return out;
    };
    // A user sound's menu has three entries, and its last entry, Delete…, is flagged destructive.
    EXPECT_EQ(titles(sidebar.soundMenu(ids_[0])), (std::vector<QString>{"Rename…", "Duplicate", "Delete…"}));
    EXPECT_TRUE(sidebar.soundMenu(ids_[0]).back().destructive);
    EXPECT_EQ(titles(sidebar.soundMenu(store().factoryPatches().front().id())), (std::vector<QString>{"Duplicate"}));

    // Duplicating a factory sound adds it to My sounds without opening it.
    const std::string opened = model().patch().id;
    // A factory sound's menu holds only Duplicate, so front() is that action. The copy takes the
    // name plus " copy" and is expected at the front of My sounds.
    sidebar.soundMenu(store().factoryPatches().front().id()).front().action();
    EXPECT_EQ(model().patch().id, opened);
    const auto mine = sidebar.sections().at(0);
    EXPECT_EQ(mine.sounds.front().name, QString::fromStdString(store().factoryPatches().front().patch().name) + " copy");
}

TEST_F(Sidebar, RenameSavesTheTypedNameAndABlankOneChangesNothingSilently) {
    SidebarModel& sidebar = makeWithUserSounds();
    // The draft starts as the sound's current name. Saving trims it, so "  Zapper " is stored as
    // "Zapper".
    sidebar.beginRename(ids_[0]);
    ASSERT_TRUE(sidebar.renaming());
    EXPECT_EQ(sidebar.draftName(), QStringLiteral("Zap"));
    sidebar.setDraftName(QStringLiteral("  Zapper "));
    sidebar.saveRename();
    EXPECT_FALSE(sidebar.renaming());
    EXPECT_EQ(store().patch(ids_[0])->name, "Zapper");

    sidebar.beginRename(ids_[0]);
    // A draft of only whitespace closes the rename with no problem shown and keeps the stored
    // name.
    sidebar.setDraftName(QStringLiteral("  \n"));
    sidebar.saveRename();
    EXPECT_FALSE(sidebar.renaming());
    EXPECT_FALSE(sidebar.problem());
    EXPECT_EQ(store().patch(ids_[0])->name, "Zapper");

    // The factory's sounds are never renamed or deleted from here.
    sidebar.beginRename(store().factoryPatches().front().id());
    sidebar.beginDelete(store().factoryPatches().front().id());
    EXPECT_FALSE(sidebar.renaming());
    EXPECT_FALSE(sidebar.deleting());
}

TEST_F(Sidebar, ARefusedRenameShowsTheLibrarysMessage) {
    SidebarModel& sidebar = makeWithUserSounds();
    sidebar.beginRename(ids_[1]);
    // Removing the sound between beginRename and saveRename makes the save fail, and the library's
    // message surfaces through problem() until it is dismissed.
    store().remove(ids_[1]); // gone meanwhile
    sidebar.setDraftName(QStringLiteral("Other"));
    sidebar.saveRename();
    ASSERT_TRUE(sidebar.problem());
    EXPECT_EQ(*sidebar.problem(), QStringLiteral("That patch no longer exists."));
    EXPECT_EQ(SidebarModel::problemTitle, QStringLiteral("Something went wrong"));
    sidebar.dismissProblem();
    EXPECT_FALSE(sidebar.problem());
}

// Cancel leaves the sound in the library. Confirm removes it, yet the model keeps it open, My
// sounds drops from 6 to 5, and the removal cannot be undone.
TEST_F(Sidebar, DeleteAsksThenRemovesForGoodAndLeavesTheOpenSoundOpen) {
    SidebarModel& sidebar = makeWithUserSounds();
    sidebar.openSound(ids_[0]);
    sidebar.beginDelete(ids_[0]);
    EXPECT_EQ(sidebar.deleteTitle(), QStringLiteral("Delete “Zap”?"));
    EXPECT_EQ(SidebarModel::deleteMessage, QStringLiteral("The sound is removed from My sounds. This can't be undone."));
    sidebar.cancelDelete();
    EXPECT_TRUE(store().patch(ids_[0]));

    sidebar.beginDelete(ids_[0]);
    sidebar.confirmDelete();
    EXPECT_FALSE(sidebar.deleting());
    EXPECT_FALSE(store().patch(ids_[0]));
    EXPECT_EQ(model().patch().id, ids_[0]) << "the open sound stays open";
    const auto mine = sidebar.sections().at(0);
    EXPECT_EQ(mine.sounds.size(), 5u);
    EXPECT_FALSE(model().undoManager().canUndo());
}

// The text takes the whole unit, rounded down: 150 s is 2 minutes, 100 days is 3 months, and 800
// days is 2 years. A date after now reads "now".
TEST_F(Sidebar, RelativeDatesReadAsPeopleSayThem) {
    const vl::Clock::WallTime now = vltest::storeWallStart;
    const std::pair<std::chrono::seconds, const char*> cases[] = {
        {0s, "now"},           {59s, "now"},          {60s, "1 minute ago"},  {150s, "2 minutes ago"},
        {3600s, "1 hour ago"}, {86399s, "23 hours ago"}, {86400s, "yesterday"}, {3 * 86400s, "3 days ago"},
        {8 * 86400s, "last week"}, {21 * 86400s, "3 weeks ago"}, {45 * 86400s, "last month"},
        {100 * 86400s, "3 months ago"}, {400 * 86400s, "last year"}, {800 * 86400s, "2 years ago"},
        {-60s, "now"},
    };
    // The gap in seconds is printed with each failure, to show which case went wrong.
    for (const auto& [ago, text] : cases)
        EXPECT_EQ(SidebarModel::relativeDate(now - ago, now), QString::fromUtf8(text)) << ago.count();
}

// Dates as the earlier songs store them, in milliseconds since 1970 from a file's name: any number
// reads, those the wall clock cannot hold show no date, and the wall clock's own ends are years apart.
TEST_F(Sidebar, StoredDatesReadAsPeopleSayThemAndThoseTheClockCannotHoldShowNone) {
    using Stored = std::chrono::sys_time<std::chrono::milliseconds>;
    using Wall = vl::Clock::WallTime;
    const Wall now = vltest::storeWallStart; // 2030-01-01
    // Flooring to milliseconds makes the first case exactly now, so it reads "now".
    const Stored stored = std::chrono::floor<std::chrono::milliseconds>(now);
    // The extreme 64-bit millisecond counts stand for the largest and smallest values a stored
    // name can give.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // The pair 9,223,372,036,854 ms and 9,223,372,036,855 ms straddles the point where
    // milliseconds times a million passes 9,223,372,036,854,775,807. The first still reads as a
    // date and the second gives an empty string.
    const std::pair<Stored, const char*> cases[] = {
        {stored, "now"},
        {stored - 3 * 24h, "3 days ago"},
        {stored - 1ms, "now"},
        {stored - 60s, "1 minute ago"},
        {Stored(0ms), "60 years ago"},                  // 1970
        {Stored(9'223'372'036'854ms), "now"},           // the last the clock holds, in 2262
        {Stored(9'223'372'036'855ms), ""},              // the first it cannot hold
        {Stored(std::chrono::milliseconds(most)), ""},  // the largest a name can give
        {Stored(-9'223'372'036'854ms), "352 years ago"}, // the first the clock holds, in 1677
        {Stored(-9'223'372'036'855ms), ""},
        {Stored(std::chrono::milliseconds(least)), ""},
    };
    // Each stored millisecond count is printed with its failure.
    for (const auto& [date, text] : cases)
        EXPECT_EQ(SidebarModel::relativeDate(date, now), QString::fromUtf8(text)) << date.time_since_epoch().count();

    // The wall clock's ends are further apart than its type can count in one difference.
    EXPECT_EQ(SidebarModel::relativeDate(Wall::min(), Wall::max()), QStringLiteral("584 years ago"));
    // With the ends reversed, the date lies after now, so it reads "now" like any future date.
    EXPECT_EQ(SidebarModel::relativeDate(Wall::max(), Wall::min()), QStringLiteral("now"));
    // The clock's earliest time, measured from now, gives the same 352 years as the earliest
    // stored date that still reads.
    EXPECT_EQ(SidebarModel::relativeDate(Wall::min(), now), QStringLiteral("352 years ago"));
}

} // namespace
