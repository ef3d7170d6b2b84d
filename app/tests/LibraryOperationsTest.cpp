// The operations on whole sounds: unique names, add, untitled, rename, duplicate, delete and the
// editable copy of a factory sound, each written at once, with their refusals.
#include "LibraryFixtures.h"
#include "app/library/LibraryError.h"
#include "app/values/SoundID.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visuals/VisualFile.h"
#include "platform/foundation/SettingsKeys.h"

#include <QSignalSpy>
#include <ostream>
#include <regex>

namespace {

using namespace std::chrono_literals;
using vltest::LibraryTest;
using vltest::readText;
using vltest::sound;

using LibraryOperations = LibraryTest;

// The throw of a library operation, checked for its case and exact message.
template <class Operation>
void expectRefusal(Operation operation, const vl::LibraryError& expected, const std::string& message) {
    // The operation runs for its effect only. Returning normally fails the test, and an exception
    // of any type other than LibraryError escapes to gtest and fails it there.
    try {
        operation();
        ADD_FAILURE() << "the operation was not refused";
    } catch (const vl::LibraryError& error) {
        // Both the error's case, through its equality, and its user-facing text must match.
        EXPECT_EQ(error, expected);
        EXPECT_EQ(error.message(), message);
    }
}

bool isNewID(const std::string& id) {
    // Upper-case hex in 8-4-4-4-12 groups, with version digit 4 and a variant digit of 8, 9, A or
    // B. The regex is compiled once, and the id must also pass isValidSoundID.
    static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    return std::regex_match(id, uuid) && vl::isValidSoundID(id);
}

// The store's clock at creation, to the second: 2030-01-01 00:00:00 UTC.
const std::chrono::sys_seconds createdAtStart{std::chrono::seconds(1893456000)};

// ---- Unique names -------------------------------------------------------------------------

struct NameCase {
    // Case label, used as the test name through PrintTo and the name generator below.
    const char* name;
    // Names of the sounds written to the folder before the store opens.
    std::vector<std::string> library;
    std::string base;
    // When true, a number is added even to a free base, as when Pad gives Pad 1.
    bool alwaysNumber;
    std::string expected;
};

// Cases print as their names.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class UniqueNames : public LibraryTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(UniqueNames, NumbersFollowTheBaseUntilNoLibrarySoundHasTheNameInAnyCase) {
    int count = 0;
    for (const std::string& name : GetParam().library) {
        // Ids s1, s2 and so on keep the files distinct, so only their names matter.
        const std::string id = "s" + std::to_string(++count);
        writeSound(id + ".vlpatch", sound(id, name));
    }
    vl::PatchStore& store = open();
    store.save(sound("pending-only", GetParam().base)); // a sound only pending takes no name
    EXPECT_EQ(store.uniqueName(GetParam().base, GetParam().alwaysNumber), GetParam().expected);
}

// With Untitled 1 and untitled 2 taken, matched without regard to case, 1 and 2 are skipped and
// Untitled 3 is returned. A base already ending in a number is plain text, so a taken Pad 2 gives
// Pad 2 2. ÉTÉ matches Été beyond ASCII and été 2 is also taken, giving Été 3. Factory names never
// block a name.
INSTANTIATE_TEST_SUITE_P(
    Library, UniqueNames,
    ::testing::Values(
        NameCase{"UntitledSkipsTakenNumbers", {"Untitled 1", "untitled 2"}, "Untitled", true, "Untitled 3"},
        NameCase{"FreeBaseUnchanged", {"Bass"}, "Lead", false, "Lead"},
        NameCase{"TakenInAnotherCase", {"LEAD"}, "Lead", false, "Lead 2"},
        NameCase{"AlwaysNumberedFromOne", {}, "Pad", true, "Pad 1"},
        NameCase{"ANumberAtTheEndIsNotParsed", {"Pad 2"}, "Pad 2", false, "Pad 2 2"},
        NameCase{"CaseOfLettersBeyondAscii", {"ÉTÉ", "été 2"}, "Été", false, "Été 3"},
        NameCase{"FactoryNamesAreFree", {}, "Pure Sine", false, "Pure Sine"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Add and untitled ---------------------------------------------------------------------

TEST_F(LibraryOperations, AddStoresACopyUnderANewIdAndAFreeNameCreatedNow) {
    // A library sound with the same id and name as the one being added, so both the id and the
    // name must be made new.
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    vl::PatchStore& store = open();
    vl::Patch shared = sound("lead", "Lead");
    shared.meta.author = "Someone";
    shared.meta.remixOf = "elsewhere";
    shared.meta.tags = {"pad"};
    // 1.7 s later. The creation date is kept to the second, so it becomes the start plus 1 s, not
    // plus 1.7 s.
    clock_.advance(1700ms);

    const vl::Patch added = store.add(shared);
    // The shared sound's id, lead, is not reused; a fresh id is made.
    EXPECT_TRUE(isNewID(added.id)) << added.id;
    // Lead is taken by lead.vlpatch, so the first free number, 2, is used.
    EXPECT_EQ(added.name, "Lead 2");
    EXPECT_EQ(added.meta.created, createdAtStart + 1s);
    // Author, remix source and tags travel with the copy unchanged; only the id, name and creation
    // date are new.
    EXPECT_EQ(added.meta.author, "Someone");
    EXPECT_EQ(added.meta.remixOf, "elsewhere");
    EXPECT_EQ(added.meta.tags, std::vector<std::string>{"pad"});
    EXPECT_EQ(added.nodes, shared.nodes);
    EXPECT_EQ(added.links, shared.links);
    // The file is named after the new id and holds exactly the returned sound.
    EXPECT_EQ(vl::Patch::decode(readText(file(added.id + ".vlpatch"))), added);
    // It lists first, ahead of lead.vlpatch, whose file date is earlier than the start of the
    // store's clock.
    EXPECT_EQ(store.patches()[0].patch(), added);
    // One write, for the added file only.
    EXPECT_EQ(store.writeCount(), 1u);
}

TEST_F(LibraryOperations, UntitledSoundsAreTheDefaultSoundNumberedFromOneWithNothingButADate) {
    vl::PatchStore& store = open();
    // Each call writes a new file at once, so the second call already sees Untitled 1 as taken.
    const vl::Patch first = store.createUntitled();
    const vl::Patch second = store.createUntitled();
    EXPECT_EQ(first.name, "Untitled 1");
    EXPECT_EQ(second.name, "Untitled 2");
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(isNewID(first.id));

    vl::Patch expected = vl::Patch::defaultPatch();
    expected.id = first.id;
    expected.name = "Untitled 1";
    // Nothing but the creation date is set in meta, and it is the clock's start because no time
    // has passed.
    expected.meta = vl::Patch::Meta{std::nullopt, createdAtStart, std::nullopt, {}};
    EXPECT_EQ(first, expected);
    EXPECT_TRUE(std::filesystem::exists(file(second.id + ".vlpatch")));
}

// ---- Rename -------------------------------------------------------------------------------

TEST_F(LibraryOperations, RenameTrimsWritesAndTellsTheSoundModel) {
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    writeSound("bass.vlpatch", sound("bass", "Bass"));
    vl::PatchStore& store = open();
    std::vector<std::pair<std::string, std::string>> renamed;
    store.onRename = [&](const std::string& id, const std::string& name) { renamed.emplace_back(id, name); };
    // A pending edit not yet written; the rename starts from this version, not from the file.
    store.save(sound("lead", "Lead, edited")); // the pending version is the one written

    // Spaces, tabs and newlines around the name are trimmed before it is stored.
    store.rename("lead", " \t Bass\n ");
    EXPECT_EQ(store.patch("lead")->name, "Bass"); // not made unique: two sounds may share a name
    const vl::Patch written = vl::Patch::decode(readText(file("lead.vlpatch")));
    EXPECT_EQ(written.name, "Bass");
    // The rename wrote the pending version, so nothing remains pending.
    EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{});
    EXPECT_EQ(renamed, (std::vector<std::pair<std::string, std::string>>{{"lead", "Bass"}}));

    // Renaming to the current name writes nothing and does not call onRename, so both counts stay
    // at 1.
    store.rename("lead", "Bass");
    EXPECT_EQ(store.writeCount(), 1u);
    EXPECT_EQ(renamed.size(), 1u);
}

TEST_F(LibraryOperations, RenameRefusesABlankNameAFactorySoundAndASoundThatIsGone) {
    vl::PatchStore& store = open();
    // A blank name is refused even for a factory id, so the blank check comes before the factory
    // check.
    expectRefusal([&] { store.rename("factory.pluck", " \n"); }, vl::LibraryError::emptyName(),
                  "A patch needs a name.");
    expectRefusal([&] { store.rename("factory.pluck", "Mine"); }, vl::LibraryError::readOnly("factory.pluck"),
                  "Factory patches can't be changed. Duplicate it first.");
    expectRefusal([&] { store.rename("gone", "Mine"); }, vl::LibraryError::notFound("gone"),
                  "That patch no longer exists.");
    // None of the refusals wrote anything.
    EXPECT_EQ(store.writeCount(), 0u);
}

// ---- Duplicate and the editable copy ------------------------------------------------------

TEST_F(LibraryOperations, ADuplicateOfAFactorySoundIsACopyNamedSoWhileTheEditableCopyKeepsTheName) {
    vl::PatchStore& store = open();
    const vl::Patch factory = *store.patch("factory.warm-pad");

    // A factory duplicate gets a copy name and no remix link, but keeps the factory author and the
    // nodes.
    const vl::Patch duplicate = store.duplicate("factory.warm-pad");
    EXPECT_EQ(duplicate.name, "Warm Pad copy");
    EXPECT_EQ(duplicate.meta.remixOf, std::nullopt);
    EXPECT_EQ(duplicate.meta.created, createdAtStart);
    EXPECT_EQ(duplicate.meta.author, "Vellora");
    EXPECT_EQ(duplicate.nodes, factory.nodes);
    // Warm Pad copy is now taken, so the next duplicate is numbered 2.
    EXPECT_EQ(store.duplicate("factory.warm-pad").name, "Warm Pad copy 2");

    // The editable copy keeps the factory name, which is free because factory names never block a
    // name, and records the factory id as its remix source.
    const vl::Patch editable = store.editableCopy(factory);
    EXPECT_EQ(editable.name, "Warm Pad");
    EXPECT_EQ(editable.meta.remixOf, "factory.warm-pad");
    EXPECT_EQ(editable.meta.tags, factory.meta.tags);
    EXPECT_TRUE(isNewID(editable.id));
    // The first editable copy now holds Warm Pad, so the second becomes Warm Pad 2.
    EXPECT_EQ(store.editableCopy(factory).name, "Warm Pad 2");
    // Two duplicates and two editable copies, each written at once.
    EXPECT_EQ(store.writeCount(), 4u);
    EXPECT_EQ(store.patches().size(), 4u);
}

TEST_F(LibraryOperations, TheEditableCopyOfALibrarySoundIsTheSoundItselfUnwritten) {
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    vl::PatchStore& store = open();
    vl::Patch edited = sound("lead", "Lead, not yet saved");
    // For a library sound the same sound comes back, unsaved edits included, with no new id and no
    // write.
    EXPECT_EQ(store.editableCopy(edited), edited);
    EXPECT_EQ(store.writeCount(), 0u);
}

TEST_F(LibraryOperations, ACopyTakesTheVisualOfItsSourceWhenThereIsOne) {
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    writeSound("bare.vlpatch", sound("bare", "Bare"));
    const vl::Visual visual(vl::BuiltInShader::find("pulse")->shader, std::vector<float>{1.5f, 0.5f},
                            "pulse");
    // The visual is saved under lead's id in the library folder before the store opens.
    vl::VisualFile::save(visual, "lead", folder());
    vl::PatchStore& store = open();

    const vl::Patch copy = store.duplicate("lead");
    // The duplicate's visual is stored under the copy's new id and equals the source's.
    EXPECT_EQ(vl::VisualFile::load(copy.id, folder()), visual);
    const vl::Patch bareCopy = store.duplicate("bare");
    // A source without a visual gives a copy without a visual file.
    EXPECT_FALSE(std::filesystem::exists(file(bareCopy.id + ".vlvisual")));
    EXPECT_EQ(copy.name, "Lead copy");
}

TEST_F(LibraryOperations, DuplicatingASoundThatIsGoneIsRefused) {
    vl::PatchStore& store = open();
    expectRefusal([&] { store.duplicate("gone"); }, vl::LibraryError::notFound("gone"),
                  "That patch no longer exists.");
}

TEST_F(LibraryOperations, TheAcidStarterIsCopiedAndListedLikeAnySound) {
    vl::PatchStore& store = open();
    // The copy is written at once, so the reopened store reads it back from the folder as its only
    // library sound, unchanged and without problems.
    const vl::Patch copy = store.editableCopy(*store.patch("factory.acid-starter"));
    // open() discards the old store and scans the folder again.
    vl::PatchStore& reopened = open();
    EXPECT_EQ(vltest::ids(reopened.patches()), std::vector<std::string>{copy.id});
    EXPECT_EQ(reopened.patches()[0].patch(), copy);
    EXPECT_TRUE(reopened.problems().empty());
}

// ---- Delete -------------------------------------------------------------------------------

TEST_F(LibraryOperations, DeleteRemovesTheFileAndTheItemAndForgetsTheLastOpenedIdButKeepsTheVisual) {
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    writeSound("bass.vlpatch", sound("bass", "Bass"));
    vl::VisualFile::save(vl::BuiltInShader::defaultVisual(), "lead", folder());
    vl::PatchStore& store = open();
    // Marks lead as last opened. The spy is made after this call, so this call's own signal is not
    // counted.
    store.noteOpened(sound("lead"));
    QSignalSpy openedChanged(&store, &vl::PatchStore::lastOpenedPatchIDChanged);

    store.remove("lead");
    EXPECT_FALSE(std::filesystem::exists(file("lead.vlpatch")));
    // The visual file is left in place.
    EXPECT_TRUE(std::filesystem::exists(file("lead.vlvisual")));
    EXPECT_EQ(vltest::ids(store.patches()), std::vector<std::string>{"bass"});
    EXPECT_FALSE(store.fileURLs().contains("lead"));
    EXPECT_EQ(store.lastOpenedPatchID(), std::nullopt);
    // The setting is removed, not just emptied, and exactly one change signal is sent.
    EXPECT_FALSE(settings_.contains(vl::SettingsKey::lastOpenedPatchID));
    EXPECT_EQ(openedChanged.count(), 1);

    store.remove("bass"); // not the last opened one: nothing to forget
    EXPECT_EQ(openedChanged.count(), 1);
}

TEST_F(LibraryOperations, DeleteWritesUnsavedEditsFirstAndDeletesNothingWhenThatFails) {
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    writeSound("bass.vlpatch", sound("bass", "Bass"));
    vl::PatchStore& store = open();
    // An unsaved edit of bass. remove writes it first, giving writeCount 1, and then deletes the
    // file.
    store.save(sound("bass", "Bass, edited"));
    store.remove("bass");
    EXPECT_EQ(store.writeCount(), 1u);
    EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{});

    store.save(sound("lead", "Lead, edited"));
    std::filesystem::remove(file("lead.vlpatch"));
    std::filesystem::create_directories(file("lead.vlpatch")); // the write fails: Is a directory
    // The write's system error propagates and the removal stops, so the item, the pending edit and
    // the file entry all stay.
    EXPECT_THROW(store.remove("lead"), std::system_error);
    EXPECT_EQ(vltest::ids(store.patches()), std::vector<std::string>{"lead"});
    EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{"lead"});
    EXPECT_TRUE(store.fileURLs().contains("lead"));
}

TEST_F(LibraryOperations, DeleteRefusesFactorySoundsAndSoundsWithoutFileOrItem) {
    vl::PatchStore& store = open();
    // A sound that exists only as a pending save and was never written to a file.
    store.save(sound("pending", "Never written"));
    expectRefusal([&] { store.remove("factory.sub-bass"); }, vl::LibraryError::readOnly("factory.sub-bass"),
                  "Factory patches can't be changed. Duplicate it first.");
    // nothing has neither a file nor a pending version.
    expectRefusal([&] { store.remove("nothing"); }, vl::LibraryError::notFound("nothing"),
                  "That patch no longer exists.");
    // A pending sound is written first, and then found.
    EXPECT_NO_THROW(store.remove("pending"));
    // The pending sound was written and then its file removed, so no file remains.
    EXPECT_FALSE(std::filesystem::exists(file("pending.vlpatch")));
}

TEST_F(LibraryOperations, AFileThatIsAlreadyGoneIsNotRemovedFromTheList) {
    writeSound("lead.vlpatch", sound("lead", "Lead"));
    vl::PatchStore& store = open();
    // The file is deleted outside the store, which still lists lead.
    std::filesystem::remove(file("lead.vlpatch"));
    try {
        // Removing the file fails, and the system error reaches the caller.
        store.remove("lead");
        FAIL() << "removed";
    } catch (const std::system_error& error) {
        // The message is the system's text for a missing file.
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
    // A failed removal leaves the item listed.
    EXPECT_EQ(vltest::ids(store.patches()), std::vector<std::string>{"lead"});
}

} // namespace
