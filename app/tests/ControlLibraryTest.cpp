// The control library over temporary folders: reading a folder (order, skipped files, files that
// are no regular files), saving with the id rule, replacing, built-in sets hidden by the user's,
// "My strips" and its control ids, references to built-in controls, and sharing a set as a file.
#include "ControlFixtures.h"

#include "app/controls/ControlLibrary.h"
#include "app/controls/ControlSetFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {
namespace {

using namespace fixtures;
using Kind = ControlSet::Control::Kind;

// Writes the bytes in binary mode, replacing any file at the path; the tests use it to place exact
// file contents, including cut-short ones.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Keeps the order of the sets, so comparisons with these lists also check how the library sorted
// them.
std::vector<std::string> namesOf(const std::vector<ControlSet>& sets) {
    std::vector<std::string> names;
    for (const ControlSet& set : sets) names.push_back(set.name);
    return names;
}

std::vector<std::string> idsOf(const std::vector<ControlSet>& sets) {
    std::vector<std::string> ids;
    for (const ControlSet& set : sets) ids.push_back(set.id);
    return ids;
}

// Returns an empty string when the action throws nothing, so an empty result means it was
// accepted. A PatchOperationError gives its message, and the test also expects it to carry no
// forPeople text. Any other exception passes through and fails the test.
std::string refusalOf(const std::function<void()>& action) {
    try {
        action();
        return "";
    } catch (const PatchOperationError& refusal) {
        EXPECT_FALSE(refusal.forPeople.has_value());
        return refusal.message;
    }
}

// Each test gets a fresh temporary home. The controls folder inside it is not created, so tests
// can check whether the library makes it. The two built-in sets are "dials" (named "Dials", knob
// "dial") and "switches" (named "Switches", switch "flip").
class ControlLibraryTest : public testing::Test {
protected:
    TemporaryFolder home;
    std::filesystem::path folder = home.path() / "Vellora" / "Controls";
    std::vector<ControlSet> builtIn{oneKnobSet("dials", "Dials", 1),
                                    controlSet("switches", "Switches", {switchControl("flip", 2, 2)})};

    // Only file names are kept, sorted so the result does not depend on directory order; it throws
    // if the folder does not exist.
    std::vector<std::filesystem::path> filesIn() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        return files;
    }
};

// sets() holds only the user's sets, while allSets() adds the built-in ones in their given order.
// Building the library over a missing folder must not create it.
TEST_F(ControlLibraryTest, AMissingFolderGivesOnlyTheBuiltInSets) {
    ControlLibrary library(folder, &builtIn);
    EXPECT_TRUE(library.sets().empty());
    EXPECT_EQ(idsOf(library.allSets()), (std::vector<std::string>{"dials", "switches"}));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ControlLibraryTest, ReadsOnlyGoodControlsFilesThatAreRegularFiles) {
    std::filesystem::create_directories(folder);
    writeFile(folder / "good.vlcontrols", ControlSet::fileData(oneKnobSet("good", "Good")));
    writeFile(folder / ".hidden.vlcontrols", ControlSet::fileData(oneKnobSet("hidden", "Hidden")));
    writeFile(folder / "other.json", ControlSet::fileData(oneKnobSet("other", "Other")));
    writeFile(folder / "upper.VLCONTROLS", ControlSet::fileData(oneKnobSet("upper", "Upper")));
    writeFile(folder / "damaged.vlcontrols", ControlSet::fileData(oneKnobSet("damaged", "Damaged")).substr(0, 100));
    // A pipe would block a reader that opened it; a link to a device would never end.
    ASSERT_EQ(::mkfifo((folder / "pipe.vlcontrols").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.vlcontrols");
    std::filesystem::create_symlink(folder / "good.vlcontrols", folder / "link.vlcontrols");
    std::filesystem::create_directory(folder / "folder.vlcontrols");
    // A file past the limit is passed over by its size, unread.
    { std::ofstream large(folder / "large.vlcontrols"); }
    // Growing an empty file this way makes it one byte over the limit without writing that many
    // bytes.
    std::filesystem::resize_file(folder / "large.vlcontrols", std::uintmax_t(ControlSetLimits::fileBytes) + 1);

    QElapsedTimer timer;
    timer.start();
    ControlLibrary library(folder, &builtIn);
    // The time bound catches a reader that blocks on the pipe or keeps reading from /dev/zero.
    EXPECT_LT(timer.elapsed(), 5000);
    // The good file twice (the file and a link to it), the hidden one; nothing else.
    EXPECT_EQ(namesOf(library.sets()), (std::vector<std::string>{"Good", "Good", "Hidden"}));
}

TEST_F(ControlLibraryTest, SortsByNameAsAFileBrowserDoesAndStably) {
    std::vector<ControlSet> sets{oneKnobSet("a", "Set 10"), oneKnobSet("b", "set 2"), oneKnobSet("c", "Set 1"),
                                 oneKnobSet("d", "alpha"), oneKnobSet("e", "Alpha"), oneKnobSet("f", "ALPHA")};
    // The comparison ignores case and compares digit runs as numbers, so "Set 2" comes before "Set
    // 10". The three spellings of "alpha" tie and keep their input order (d, e, f).
    ControlLibrary::sortByName(sets);
    EXPECT_EQ(namesOf(sets), (std::vector<std::string>{"alpha", "Alpha", "ALPHA", "Set 1", "set 2", "Set 10"}));

    ControlLibrary library(folder, &builtIn);
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"a", "Set 10"}, {"b", "set 2"}, {"c", "Set 1"}})
        library.save(oneKnobSet(id, name));
    EXPECT_EQ(namesOf(library.sets()), (std::vector<std::string>{"Set 1", "set 2", "Set 10"}));
    EXPECT_EQ(namesOf(ControlLibrary(folder, &builtIn).sets()), (std::vector<std::string>{"Set 1", "set 2", "Set 10"}));
}

TEST_F(ControlLibraryTest, SavingKeepsTheIdRule) {
    ControlLibrary library(folder, &builtIn);
    // Refused are ids with a space, an underscore, non-ASCII letters, a dot or a slash, and the
    // empty id; each gives the same message.
    for (const char* id : {"My Dials", "dials_1", "", "\u00E9t\u00E9", "a.b", "a/b", "..", "-/../x"})
        EXPECT_EQ(refusalOf([&] { library.save(oneKnobSet(id, "X")); }), "The set's id isn't valid.") << id;
    // Refused saves don't create the folder.
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Upper case, digits and a hyphen pass; the file is named after the id plus ".vlcontrols".
    library.save(oneKnobSet("Dials-1", "Dials"));
    EXPECT_EQ(filesIn(), (std::vector<std::filesystem::path>{"Dials-1.vlcontrols"}));
}

TEST_F(ControlLibraryTest, ImportingASetOfAKnownIdReplacesIt) {
    ControlLibrary library(folder, &builtIn);
    int changes = 0;
    QObject::connect(&library, &ControlLibrary::setsChanged, [&] { ++changes; });
    // setsChanged fires once for each import that succeeds; a refused file leaves both the count
    // and the sets as they were.
    library.importFile(ControlSet::fileData(oneKnobSet("mine", "Mine", 1)));
    const ControlSet second = oneKnobSet("mine", "Mine again", 2);
    // importFile returns the set it read. A second set with the same id replaces the first,
    // leaving one file under that id.
    EXPECT_EQ(library.importFile(ControlSet::fileData(second)), second);
    EXPECT_EQ(library.sets(), std::vector<ControlSet>{second});
    EXPECT_EQ(filesIn(), (std::vector<std::filesystem::path>{"mine.vlcontrols"}));
    EXPECT_EQ(changes, 2);
    // A refused file changes nothing.
    EXPECT_EQ(refusalOf([&] { library.importFile(std::string_view("{}")); }), "That isn't a Vellora controls file.");
    EXPECT_EQ(library.sets(), std::vector<ControlSet>{second});
    EXPECT_EQ(changes, 2);
}

TEST_F(ControlLibraryTest, ImportingFromAPathRefusesLargeAndIrregularFilesUnread) {
    std::filesystem::create_directories(folder);
    // The library reads its own folder, kept apart from the folder holding the files to import, so
    // imports are not also read as library contents.
    ControlLibrary library(home.path() / "library", &builtIn);
    const auto large = folder / "large.vlcontrols";
    { std::ofstream out(large); }
    std::filesystem::resize_file(large, std::uintmax_t(ControlSetLimits::fileBytes) + 1);
    // A file over the limit is refused by its size before reading. The message states the file's
    // size and the picture limit.
    EXPECT_EQ(refusalOf([&] { library.importFile(large, "unreadable"); }),
              "That controls file is 10.7 MB; a set may be up to 8.0 MB of pictures.");
    ASSERT_EQ(::mkfifo((folder / "pipe.vlcontrols").c_str(), 0600), 0);
    // A pipe or a missing file gives back the caller's second argument as the message, unchanged.
    EXPECT_EQ(refusalOf([&] { library.importFile(folder / "pipe.vlcontrols", "unreadable"); }), "unreadable");
    EXPECT_EQ(refusalOf([&] { library.importFile(folder / "missing.vlcontrols", "unreadable"); }), "unreadable");
    const auto good = folder / "good.vlcontrols";
    writeFile(good, ControlSet::fileData(oneKnobSet("good", "Good")));
    EXPECT_EQ(library.importFile(good, "unreadable").id, "good");
}

TEST_F(ControlLibraryTest, AFailedSaveSaysWhyAndChangesNothing) {
    std::filesystem::create_directories(folder.parent_path());
    // A regular file sits where the controls folder should be, so creating the folder fails.
    writeFile(folder, "a file where the folder should be");
    ControlLibrary library(folder, &builtIn);
    const std::string refusal = refusalOf([&] { library.save(oneKnobSet("x", "X")); });
    // The message is the fixed prefix followed by a non-empty reason, and no set is added.
    EXPECT_TRUE(refusal.starts_with("The set couldn't be saved: ")) << refusal;
    EXPECT_GT(refusal.size(), std::string("The set couldn't be saved: ").size());
    EXPECT_TRUE(library.sets().empty());
}

TEST_F(ControlLibraryTest, AUserSetHidesTheBuiltInSetOfItsIdButNotItsReferences) {
    ControlLibrary library(folder, &builtIn);
    library.importFile(ControlSet::fileData(oneKnobSet("dials", "My own dials", 7)));
    // In allSets() the user's set takes the place of the built-in set with the same id.
    EXPECT_EQ(namesOf(library.allSets()), (std::vector<std::string>{"My own dials", "Switches"}));
    // The id still counts as built-in.
    EXPECT_TRUE(library.isBuiltIn("dials"));
    // A reference looks only in the vector it is given. It therefore finds the built-in set, not
    // the user's replacement.
    const auto found = findBuiltInControl("Dials/dial", builtIn);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, builtIn[0]);
}

TEST_F(ControlLibraryTest, ReferencesFindBuiltInControls) {
    std::vector<ControlSet> sets{controlSet("d1", "Dials", {knob("big", 1), knob("b/c", 2)}),
                                 controlSet("Dials", "Other", {knob("small", 3)})};
    struct Row {
        const char* reference;
        std::optional<std::pair<std::string, std::string>> found; // set id, control id
    };
    // The part before the first slash must match a set's name ignoring case, or its id exactly;
    // everything after that slash is the control id, matched exactly ("b/c" included). Either part
    // empty, or no slash at all, finds nothing.
    const std::vector<Row> rows{
        {"Dials/big", std::pair("d1", "big")},
        {"DIALS/big", std::pair("d1", "big")},
        {"dials/BIG", std::nullopt},
        {"d1/big", std::pair("d1", "big")},
        {"Dials/", std::nullopt},
        {"/big", std::nullopt},
        {"Dials", std::nullopt},
        {"Dials/b/c", std::pair("d1", "b/c")},
        // The first set whose name or id matches decides; others are not tried.
        {"Dials/small", std::nullopt},
        {"Other/small", std::pair("Dials", "small")},
    };
    for (const Row& row : rows) {
        const auto found = findBuiltInControl(row.reference, sets);
        ASSERT_EQ(found.has_value(), row.found.has_value()) << row.reference;
        if (found) { EXPECT_EQ(std::pair(found->first.id, found->second.id), *row.found) << row.reference; }
    }
    const auto image = builtInControlImage("Dials/big", sets);
    ASSERT_TRUE(image && image->origin);
    // The image's origin records the set id, the set name and the control id.
    EXPECT_EQ(*image->origin, (PanelImage::Origin{"d1", "Dials", "big"}));
    EXPECT_FALSE(builtInControlImage("Dials/none", sets));
}

TEST_F(ControlLibraryTest, StripsGoToMyStripsWithIdsFromTheirNames) {
    ControlLibrary library(folder, &builtIn);
    // The first strip creates "My strips" with no author and an upper-case UUID as its id. The
    // control id comes from the picture's name, lowercased with the space turned into a hyphen:
    // "Big Dial" → "big-dial".
    const auto [first, bigDial] = library.importStrips(pngStrip("Big Dial", 8, 8, 4, 1), Kind::knob);
    EXPECT_EQ(first.name, "My strips");
    EXPECT_FALSE(first.author);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(first.id))
                    .hasMatch())
        << first.id;
    EXPECT_EQ(bigDial, "big-dial");
    ASSERT_EQ(first.controls.size(), 1u);
    // A knob from a strip gets a sweep of 300 and no camera or size.
    EXPECT_EQ(first.controls[0].sweep, 300.0f);
    EXPECT_FALSE(first.controls[0].camera || first.controls[0].size);

    struct Row {
        PanelImage picture;
        Kind kind;
        std::string id;
    };
    // A repeated name gets -2, then -3. Each non-letter in "?!" becomes a hyphen. An empty name
    // falls back to "switch" for a switch. "É" is lowercased, while the decomposed e plus accent
    // is kept as two code points, not joined into one.
    const std::vector<Row> rows{
        {pngStrip("Big Dial", 8, 8, 4, 2), Kind::knob, "big-dial-2"},
        {pngStrip("Big Dial", 8, 8, 4, 3), Kind::knob, "big-dial-3"},
        {pngStrip("?!", 8, 8, 2, 4), Kind::switchControl, "--"},
        {pngStrip("", 8, 8, 2, 5), Kind::switchControl, "switch"},
        {pngStrip("\u00C9t\u00E9 e\u0301 7", 8, 8, 2, 6), Kind::knob, "\u00E9t\u00E9-e\u0301-7"},
    };
    for (const Row& row : rows) {
        const auto [set, id] = library.importStrips(row.picture, row.kind);
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(set.id, first.id);
        const ControlSet::Control* added = set.control(id);
        ASSERT_TRUE(added);
        // Only knobs get a sweep, and the picture is stored as given.
        EXPECT_EQ(added->sweep.has_value(), row.kind == Kind::knob);
        EXPECT_EQ(added->image, row.picture);
    }
    ASSERT_EQ(library.sets().size(), 1u);
    EXPECT_EQ(library.sets()[0].controls.size(), 6u);

    // The same picture again: its control, nothing written.
    const auto file = folder / (first.id + ".vlcontrols");
    // Pushing the file's time back an hour makes any rewrite visible as a changed time.
    const auto written = std::filesystem::last_write_time(file);
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    // Seed 1 gives the same picture data as "Big Dial". The existing control's id comes back,
    // despite the new name and kind, and nothing is added or written.
    const auto again = library.importStrips(pngStrip("Renamed", 8, 8, 4, 1), Kind::switchControl);
    EXPECT_EQ(again.second, "big-dial");
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
    EXPECT_EQ(library.sets()[0].controls.size(), 6u);
}

TEST_F(ControlLibraryTest, StripRefusals) {
    ControlLibrary library(folder, &builtIn);
    const auto refusal = [&](const PanelImage& picture, Kind kind) {
        return refusalOf([&] { library.importStrips(picture, kind); });
    };
    EXPECT_EQ(refusal(pngStrip("Photo", 8, 8, 1), Kind::knob),
              "\u201CPhoto\u201D is one picture; a strip needs two frames or more.");
    // A strip imported as a plain image gets the one-picture refusal, even with four frames.
    EXPECT_EQ(refusal(pngStrip("Strip", 8, 8, 4), Kind::image),
              "\u201CStrip\u201D is one picture; a strip needs two frames or more.");
    EXPECT_EQ(refusal(stripPicture("Shot", jpeg(8, 16), 8, 16, 2), Kind::knob),
              "\u201CShot\u201D isn't a PNG or HEIC picture.");
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Distinct seeds give distinct pictures, so none of the 32 are merged as repeats. The 33rd
    // strip is refused and the set stays at 32 controls.
    for (int i = 0; i < 32; ++i) library.importStrips(pngStrip("S", 8, 8, 2, i + 10), Kind::knob);
    EXPECT_EQ(refusal(pngStrip("S", 8, 8, 2, 99), Kind::knob), "A controls set holds 1 to 32 controls.");
    EXPECT_EQ(library.sets()[0].controls.size(), 32u);
}

TEST_F(ControlLibraryTest, OnlyMyStripsWithoutAnAuthorTakesStrips) {
    ControlLibrary library(folder, &builtIn);
    // This set is named "My strips" but has an author, so strips don't go into it.
    library.importFile(ControlSet::fileData(controlSet("Theirs", "My strips", {knob("k", 1)}, "Someone")));
    const auto [set, id] = library.importStrips(pngStrip("New", 8, 8, 2, 2), Kind::knob);
    // A new strips set is made, and later strips go to that set.
    EXPECT_NE(set.id, "Theirs");
    EXPECT_EQ(library.sets().size(), 2u);
    const auto [same, id2] = library.importStrips(pngStrip("Next", 8, 8, 2, 3), Kind::knob);
    EXPECT_EQ(same.id, set.id);
    EXPECT_EQ(same.controls.size(), 2u);
}

TEST(ControlSetFileTest, NamesAndWritesTheSharedFile) {
    EXPECT_EQ(ControlSetFile::fileName(oneKnobSet("a", "My strips")), "My strips.vlcontrols");
    // The slash and the colon each become a hyphen; the space stays.
    EXPECT_EQ(ControlSetFile::fileName(oneKnobSet("a", "Live/Studio: Pads")), "Live-Studio- Pads.vlcontrols");
    EXPECT_EQ(ControlSetFile::previewTitle(oneKnobSet("a", "My strips")), "My strips controls");
    EXPECT_EQ(ControlSetFile::shareHint(oneKnobSet("a", "Dials")), "Sends the Dials set as a .vlcontrols file.");

    TemporaryFolder temporary;
    const auto path = temporary.path() / ControlSetFile::fileName(oneKnobSet("a", "Dials"));
    ControlSetFile::write(oneKnobSet("a", "Dials", 1), path);
    ControlSet second = oneKnobSet("a", "Dials", 2);
    std::optional<std::optional<std::string>> reported;
    // The write works on a copy taken at the call. Changing the name afterwards must not reach the
    // file.
    ControlSetFile::writeInBackground(second, path, [&](std::optional<std::string> failure) { reported = failure; });
    second.name = "changed after the start"; // the task has a copy
    // Polls for up to about 500 rounds, processing Qt events so a callback delivered through the
    // event loop can run.
    for (int i = 0; i < 500 && !reported; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(2000);
    }
    ASSERT_TRUE(reported);
    // An empty failure means the write succeeded.
    EXPECT_FALSE(*reported);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(checkControlsFile(bytes), oneKnobSet("a", "Dials", 2));
    // Exactly one entry remains, so the background write left no extra file in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temporary.path()), {}), 1);

    std::optional<std::optional<std::string>> failed;
    // The parent folder does not exist, so the write must report a failure message.
    ControlSetFile::writeInBackground(oneKnobSet("a", "Dials"), temporary.path() / "missing" / "x.vlcontrols",
                                      [&](std::optional<std::string> failure) { failed = failure; });
    for (int i = 0; i < 500 && !failed; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(2000);
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->has_value());
}

} // namespace
} // namespace vl
