// The library folder read at creation: which files are listed, the problem of every file that is
// not, their order, the listing order of the sounds, lookup by id and the last opened sound.
#include "LibraryFixtures.h"
#include "app/library/FactoryPatches.h"
#include "app/library/LibraryFolder.h"
#include "app/library/LibraryMessages.h"
#include "platform/foundation/SettingsKeys.h"

#include <QSignalSpy>
#include <linux/capability.h>
#include <ostream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using vltest::LibraryTest;
using vltest::sound;
using Reason = vl::LibraryProblem::Reason;
using vl::LibraryProblem;

using LibraryScan = LibraryTest;

// ---- What is listed -----------------------------------------------------------------------

TEST_F(LibraryScan, AMissingOrEmptyFolderIsAnEmptyLibrary) {
    // Two passes with one fixture: first without the folder, then with it made empty. Each open()
    // replaces the store.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "empty folder" : "missing folder");
        if (exists) std::filesystem::create_directories(folder());
        vl::PatchStore& store = open();
        EXPECT_TRUE(store.patches().empty());
        EXPECT_TRUE(store.problems().empty());
        EXPECT_TRUE(store.fileURLs().empty());
        // Factory sounds are still available, held apart from the empty library list.
        EXPECT_EQ(store.factoryPatches().size(), vl::factoryPatches().size());
    }
}

TEST_F(LibraryScan, OnlyVisibleRegularFilesEndingInVlpatchInAnyCaseAreRead) {
    // The extension matches in any case, so this file is read.
    writeSound("Bass.VLPATCH", sound("bass"));
    // Each entry from here on is passed by: a suffix after .vlpatch, a leading dot, a temporary
    // name, another extension, a name that is only the extension, a directory ending in .vlpatch
    // whose inner file is not reached, a symbolic link and a named pipe.
    writeSound("Bass.vlpatch.json", sound("json"));
    writeSound(".Bass.vlpatch", sound("hidden"));
    writeSound(".lead.vlpatch.Xy12Ab.tmp", sound("temporary")); // an atomic write cut short
    writeSound("notes.txt", sound("text"));
    writeSound("vlpatch", sound("bare"));
    std::filesystem::create_directories(file("Kit.vlpatch"));
    writeSound("Kit.vlpatch/inner.vlpatch", sound("inner"));
    writeSound("target.json", sound("linked"));
    std::filesystem::create_symlink("target.json", file("link.vlpatch"));
    ASSERT_EQ(::mkfifo(file("pipe.vlpatch").c_str(), 0600), 0); // would block a plain open

    vl::PatchStore& store = open();
    EXPECT_EQ(vltest::ids(store.patches()), std::vector<std::string>{"bass"});
    // None of the passed-by entries is reported as a problem.
    EXPECT_TRUE(store.problems().empty());
    // The file URL keeps the file's own spelling of the name.
    EXPECT_EQ(store.fileURLs().at("bass"), file("Bass.VLPATCH"));
}

TEST_F(LibraryScan, EveryFileThatCannotBeListedGivesOneProblemInFileNameOrder) {
    vl::Patch future = sound("future");
    std::string futureBytes = future.encoded();
    // Replaces the 18 characters of "schemaVersion": 1 with version 9; this relies on encoded()
    // writing the key with exactly that spacing.
    futureBytes.replace(futureBytes.find("\"schemaVersion\": 1"), 18, "\"schemaVersion\": 9");

    vl::Patch newer = sound("newer");
    // Three unknown module types, two of them the same. The problem names each type once, in the
    // order first met.
    newer.nodes[1].type = "osc.quantum@3";
    newer.nodes[2].type = "osc.quantum@3";
    newer.nodes[3].type = "env.fractal@2";
    // The appended group, with its input and output, adds no unknown type to the problem.
    newer.nodes.push_back(vl::fixtures::group("g", {vl::fixtures::input("in"), vl::fixtures::output("o")}));

    // Exactly at the limit it is read (a sound padded with white space); one byte more is too large.
    std::string atLimit = sound("limit").encoded();
    // Padded with spaces to exactly maxFileBytes, which is still read.
    atLimit.resize(std::size_t(vl::LibraryFolder::maxFileBytes), ' ');

    // maxFileBytes + 1 bytes. Its problem below gives the size as 4'194'305, so the limit is
    // 4'194'304 bytes.
    writeFile("e.vlpatch", std::string(std::size_t(vl::LibraryFolder::maxFileBytes) + 1, '{'));
    writeFile("d.vlpatch", "not a sound at all");
    writeFile("c.vlpatch", futureBytes);
    writeSound("b.vlpatch", newer);
    writeFile("a.vlpatch", atLimit);
    // f.vlpatch carries a.vlpatch's id; a.vlpatch sorts first and keeps it.
    writeSound("f.vlpatch", sound("limit")); // the id of a.vlpatch again

    vl::PatchStore& store = open();
    EXPECT_EQ(vltest::ids(store.patches()), std::vector<std::string>{"limit"});
    // Five problems, one for each unlisted file, in file-name order from b to f, not in the order
    // the files were written.
    ASSERT_EQ(store.problems().size(), 5u);
    EXPECT_EQ(store.problems()[0],
              (LibraryProblem{"b.vlpatch", Reason::newerModules({"osc.quantum@3", "env.fractal@2"})}));
    EXPECT_EQ(store.problems()[1], (LibraryProblem{"c.vlpatch", Reason::futureVersion(9)}));
    EXPECT_EQ(store.problems()[2].fileName, "d.vlpatch");
    EXPECT_EQ(store.problems()[2].reason.reasonCase(), Reason::Case::corrupt);
    // The text of the corrupt reason begins with the decoder's error name.
    EXPECT_TRUE(store.problems()[2].reason.text().starts_with("invalidJSON("))
        << store.problems()[2].reason.text();
    EXPECT_EQ(store.problems()[3], (LibraryProblem{"e.vlpatch", Reason::tooLarge(4'194'305)}));
    EXPECT_EQ(store.problems()[4], (LibraryProblem{"f.vlpatch", Reason::duplicateID("a.vlpatch")}));
}

// While it lives, files whose permissions forbid reading cannot be read, also by root: the calling
// thread drops the two capabilities that override file permissions from its effective set, and takes
// them back at the end. Without them (any other user) it changes nothing.
class WithoutFileOverride {
public:
    // Reads the thread's current capabilities and keeps them to restore later.
    WithoutFileOverride() {
        ::syscall(SYS_capget, &header_, saved_);
        // Word 0 of the two data words holds capabilities 0 to 31, where both override bits lie.
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        // Clears only the effective bits; the permitted set stays as it was, so the destructor can
        // set them back.
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, dropped);
    }
    // Puts the saved sets back.
    ~WithoutFileOverride() { ::syscall(SYS_capset, &header_, saved_); }
    // Not copyable, since a copy would restore the saved sets a second time.
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    // Version 3 of the header, which pairs with two data structs; pid 0 names the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

TEST_F(LibraryScan, AFileThatCannotBeReadIsUnreadableWithTheSystemsReasonAndStaysAsItIs) {
    writeSound("locked.vlpatch", sound("locked"));
    // No permission bits at all, so a read fails unless a capability overrides them.
    std::filesystem::permissions(file("locked.vlpatch"), std::filesystem::perms::none);
    {
        const WithoutFileOverride asAnyUser;
        // The store scans while the capabilities are dropped; store() still holds it after the
        // guard restores them.
        open();
    }
    ASSERT_EQ(store().problems().size(), 1u);
    // The reason carries the system's own message.
    EXPECT_EQ(store().problems()[0],
              (LibraryProblem{"locked.vlpatch", Reason::unreadable("Permission denied")}));
    EXPECT_TRUE(store().patches().empty());
    // The scan leaves the file's permissions untouched.
    EXPECT_EQ(std::filesystem::status(file("locked.vlpatch")).permissions(), std::filesystem::perms::none);
}

TEST_F(LibraryScan, AFileThatGrowsPastTheLimitAfterTheListingIsTooLargeAndNeverReadWhole) {
    writeSound("grows.vlpatch", sound("grows"));
    writeSound("stays.vlpatch", sound("stays"));
    // The third argument is called with each listed file name before that file is read, which lets
    // the test change the file in between.
    const vl::LibraryFolder read =
        vl::LibraryFolder::read(folder(), vl::ModuleCatalog::shared(), [&](const std::string& name) {
            // The file grows to 5'000'000 bytes after it was listed, and the problem reports that
            // new size.
            if (name == "grows.vlpatch") std::filesystem::resize_file(file(name), 5'000'000);
        });
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.files[0].patch.id, "stays");
    // Only one problem; stays.vlpatch is read normally.
    EXPECT_EQ(read.problems, (std::vector<LibraryProblem>{{"grows.vlpatch", Reason::tooLarge(5'000'000)}}));
}

TEST_F(LibraryScan, AnEntryThatStopsBeingARegularFileAfterTheListingIsPassedBy) {
    writeSound("moves.vlpatch", sound("moves"));
    writeSound("elsewhere.json", sound("elsewhere"));
    const vl::LibraryFolder read =
        vl::LibraryFolder::read(folder(), vl::ModuleCatalog::shared(), [&](const std::string& name) {
            // The listed file becomes a link to elsewhere.json between the listing and the read.
            std::filesystem::remove(file(name));
            std::filesystem::create_symlink("elsewhere.json", file(name));
        });
    // Neither a file nor a problem: the entry is skipped just as it would be at the listing.
    EXPECT_TRUE(read.files.empty());
    EXPECT_TRUE(read.problems.empty());
}

// ---- Ids taken twice ----------------------------------------------------------------------

struct DuplicateCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // file name, id
    // The file expected to keep the id; empty when no file should be listed.
    std::string listedFile;
    // Expected problems, in the order the store reports them.
    std::vector<LibraryProblem> problems;
};

// Cases print as their names.
void PrintTo(const DuplicateCase& c, std::ostream* out) {
    *out << c.name;
}

class DuplicateIDs : public LibraryTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateIDs, TheFileNamedAfterItsIdOrElseTheFirstByNameKeepsTheId) {
    // Each sound is named after its file, which the factory case's problem text shows.
    for (const auto& [fileName, id] : GetParam().files)
        writeSound(fileName, sound(id, "Held in " + fileName));
    vl::PatchStore& store = open();
    // With no listed file the library is empty.
    if (GetParam().listedFile.empty()) {
        EXPECT_TRUE(store.patches().empty());
    } else {
        ASSERT_EQ(store.patches().size(), 1u);
        // The single listed sound must come from the expected file.
        EXPECT_EQ(store.fileURLs().at(store.patches()[0].id()), file(GetParam().listedFile));
    }
    EXPECT_EQ(store.problems(), GetParam().problems);
}

// Copy of lead.vlpatch sorts before lead.vlpatch, since C comes before l, yet the file named after
// the id keeps it. With two other names, a.vlpatch wins over b.vlpatch. A factory id is refused in
// every file, and each problem names the sound of its own file, reported with
// factory.pure-sine.vlpatch first and then mine.vlpatch.
INSTANTIATE_TEST_SUITE_P(
    Library, DuplicateIDs,
    ::testing::Values(DuplicateCase{"NamedAfterItsId",
                                    {{"lead.vlpatch", "lead"}, {"Copy of lead.vlpatch", "lead"}},
                                    "lead.vlpatch",
                                    {{"Copy of lead.vlpatch", Reason::duplicateID("lead.vlpatch")}}},
                      DuplicateCase{"ByFileName",
                                    {{"b.vlpatch", "x"}, {"a.vlpatch", "x"}},
                                    "a.vlpatch",
                                    {{"b.vlpatch", Reason::duplicateID("a.vlpatch")}}},
                      DuplicateCase{
                          "AFactoryIdEveryTime",
                          {{"mine.vlpatch", "factory.pure-sine"},
                           {"factory.pure-sine.vlpatch", "factory.pure-sine"}},
                          "",
                          {{"factory.pure-sine.vlpatch",
                            Reason::duplicateID("factory patch Held in factory.pure-sine.vlpatch")},
                           {"mine.vlpatch", Reason::duplicateID("factory patch Held in mine.vlpatch")}}},
                      // Names in canonical composition, by scalar value: Z (5A) < f (66) < é (E9), even when
                      // the é is stored decomposed as e (65) and a combining accent.
                      DuplicateCase{"NamesComposedAndComparedByScalar",
                                    {{"e\u0301.vlpatch", "x"}, {"f.vlpatch", "x"}, {"Z.vlpatch", "x"}},
                                    "Z.vlpatch",
                                    {{"f.vlpatch", Reason::duplicateID("Z.vlpatch")},
                                     {"e\u0301.vlpatch", Reason::duplicateID("Z.vlpatch")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Listing order ------------------------------------------------------------------------

TEST_F(LibraryScan, NewestFirstThenNamesAsAFileBrowserOrdersThem) {
    // Three dates: 200 is the newest, 100 is shared by four sounds, 50 is the oldest.
    writeSound("1.vlpatch", sound("a", "Pad 10"), vltest::fileDate(100));
    writeSound("2.vlpatch", sound("b", "pad 2"), vltest::fileDate(100));
    writeSound("3.vlpatch", sound("c", "Pad 3"), vltest::fileDate(100));
    writeSound("4.vlpatch", sound("d", "Zither"), vltest::fileDate(200));
    writeSound("5.vlpatch", sound("e", "Aria"), vltest::fileDate(50));
    writeSound("6.vlpatch", sound("f", "PAD 2"), vltest::fileDate(100)); // the same name: scan order stays

    vl::PatchStore& store = open();
    // Zither has the newest date and Aria the oldest. Among the four at 100, names compare without
    // case and numbers by value, so pad 2 and PAD 2 tie and keep scan order, and Pad 3 comes
    // before Pad 10.
    EXPECT_EQ(vltest::names(store.patches()),
              (std::vector<std::string>{"Zither", "pad 2", "PAD 2", "Pad 3", "Pad 10", "Aria"}));
    // An item's date is its file's modification time.
    EXPECT_EQ(store.patches()[0].modified(), vltest::fileDate(200));
    EXPECT_FALSE(store.patches()[0].isFactory());
}

TEST_F(LibraryScan, FactoryItemsFollowTheFactoryListWithTheEarliestDate) {
    vl::PatchStore& store = open();
    ASSERT_EQ(store.factoryPatches().size(), vl::factoryPatches().size());
    for (std::size_t i = 0; i < store.factoryPatches().size(); ++i) {
        EXPECT_EQ(store.factoryPatches()[i].patch(), vl::factoryPatches()[i]);
        // Every factory item carries distantPast as its date, and the list keeps the order of
        // vl::factoryPatches().
        EXPECT_EQ(store.factoryPatches()[i].modified(), vl::LibraryItem::distantPast);
        EXPECT_TRUE(store.factoryPatches()[i].isFactory());
    }
}

// ---- Lookup and pending versions ----------------------------------------------------------

TEST_F(LibraryScan, APendingVersionTakesThePlaceOfItsFileAndIsFoundEvenUnlisted) {
    writeSound("lead.vlpatch", sound("lead", "Lead"), vltest::fileDate(7));
    vl::PatchStore& store = open();
    // A pending edit of a listed sound; reload keeps it in place of the file's content.
    store.save(sound("lead", "Lead, edited"));
    // A pending sound with no file, found by patch() but not listed.
    store.save(sound("ghost", "Only in memory"));
    store.reload();

    ASSERT_EQ(store.patches().size(), 1u);
    EXPECT_EQ(store.patches()[0].patch().name, "Lead, edited");
    // The item keeps the file's date even though its content is the pending version.
    EXPECT_EQ(store.patches()[0].modified(), vltest::fileDate(7));
    EXPECT_EQ(store.patch("lead")->name, "Lead, edited");
    EXPECT_EQ(store.patch("ghost")->name, "Only in memory");
    EXPECT_EQ(store.patch("factory.warm-pad"), vl::factoryPatches()[2]);
    EXPECT_EQ(store.patch("nothing"), std::nullopt);
    // Lookup by id is case-sensitive.
    EXPECT_EQ(store.patch("LEAD"), std::nullopt);
}

TEST_F(LibraryScan, ScanningAgainWithNothingChangedTellsNobody) {
    writeSound("lead.vlpatch", sound("lead"));
    writeFile("bad.vlpatch", "{");
    vl::PatchStore& store = open();
    // The spies are made after the first scan, so only the reloads are counted.
    QSignalSpy patchesChanged(&store, &vl::PatchStore::patchesChanged);
    QSignalSpy problemsChanged(&store, &vl::PatchStore::problemsChanged);
    // Same files, same result: neither signal fires.
    store.reload();
    EXPECT_EQ(patchesChanged.count(), 0);
    EXPECT_EQ(problemsChanged.count(), 0);
    std::filesystem::remove(file("bad.vlpatch"));
    store.reload();
    EXPECT_EQ(patchesChanged.count(), 0);
    // Only the problem list changed, so only problemsChanged fires.
    EXPECT_EQ(problemsChanged.count(), 1);
}

// ---- The last opened sound ----------------------------------------------------------------

TEST_F(LibraryScan, TheLastOpenedIdIsReadFromTheSettingsAndKeptWhenItsSoundIsGone) {
    // The last opened id is read from settings when the store opens.
    settings_.set(vl::SettingsKey::lastOpenedPatchID, "lead");
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    EXPECT_EQ(open().lastOpenedPatch()->name, "Lead");

    std::filesystem::remove(file("lead.vlpatch"));
    // The id is kept, and left in settings, though lead.vlpatch is gone; only its sound lookup
    // comes back empty.
    vl::PatchStore& store = open();
    EXPECT_EQ(store.lastOpenedPatchID(), "lead");
    EXPECT_EQ(store.lastOpenedPatch(), std::nullopt);
    EXPECT_EQ(settings_.string(vl::SettingsKey::lastOpenedPatchID), "lead");

    settings_.set(vl::SettingsKey::lastOpenedPatchID, "factory.pluck");
    // A factory id resolves to the factory sound.
    EXPECT_EQ(open().lastOpenedPatch()->name, "Pluck");
}

TEST_F(LibraryScan, EveryAssignmentOfTheLastOpenedIdWritesTheSettingsButOnlyAChangeTells) {
    vl::PatchStore& store = open();
    QSignalSpy changed(&store, &vl::PatchStore::lastOpenedPatchIDChanged);
    // noteOpened takes the id from the sound and writes the setting.
    store.noteOpened(sound("lead"));
    EXPECT_EQ(settings_.string(vl::SettingsKey::lastOpenedPatchID), "lead");
    EXPECT_EQ(changed.count(), 1);

    settings_.remove(vl::SettingsKey::lastOpenedPatchID); // as another process might
    // The same id as the one held: the setting is written again, but no signal is sent because the
    // value did not change.
    store.setLastOpenedPatchID("lead");
    EXPECT_EQ(settings_.string(vl::SettingsKey::lastOpenedPatchID), "lead");
    EXPECT_EQ(changed.count(), 1);

    // nullopt removes the key and counts as a change.
    store.setLastOpenedPatchID(std::nullopt);
    EXPECT_FALSE(settings_.contains(vl::SettingsKey::lastOpenedPatchID));
    EXPECT_EQ(store.lastOpenedPatch(), std::nullopt);
    EXPECT_EQ(changed.count(), 2);
}

TEST(LibraryFolderNames, SortKeysAreScalarsInCanonicalComposition) {
    // e with a combining accent and the precomposed é give the same key.
    EXPECT_EQ(vl::LibraryFolder::fileNameKey("e\u0301.vlpatch"),
              vl::LibraryFolder::fileNameKey("\u00e9.vlpatch"));
    // Upper-case Z, U+005A, sorts before a, U+0061: there is no case folding.
    EXPECT_LT(vl::LibraryFolder::fileNameKey("Z.vlpatch"), vl::LibraryFolder::fileNameKey("a.vlpatch"));
    // By scalar value U+FFFD comes before U+1F3B9. Compared as UTF-16 code units, the leading
    // surrogate 0xD83C of U+1F3B9 would sort first, so the keys are not UTF-16 order.
    EXPECT_LT(vl::LibraryFolder::fileNameKey("\ufffd.vlpatch"),
              vl::LibraryFolder::fileNameKey("\U0001F3B9.vlpatch"));
}

} // namespace
