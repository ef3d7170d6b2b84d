// Saving: pending versions, the delayed write after the last change, the flush (by the autosave,
// when the application leaves, or when asked), the write with its file-name rule, and the messages
// of saves that fail.
#include "LibraryFixtures.h"
#include "app/library/LibraryError.h"
#include "app/library/LibraryMessages.h"

#include <QSignalSpy>
#include <ostream>

namespace {

using namespace std::chrono_literals;
using vltest::LibraryTest;
using vltest::readText;
using vltest::sound;

// Tests run on the fixture's fake clock and lifecycle, so delays pass only when clock_ is advanced
// and flushes come only from lifecycle_ calls.
class Autosave : public LibraryTest {
protected:
    // Long after: no more files written, and nothing waits on the clock.
    void expectNothingMoreWritten(vl::PatchStore& store) {
        const std::uint64_t written = store.writeCount();
        // Ten seconds is far past the half-second delay, so any still-scheduled autosave would
        // have fired and shown up in writeCount.
        clock_.advance(10s);
        EXPECT_EQ(store.writeCount(), written);
        EXPECT_EQ(clock_.pendingCount(), 0u);
    }
};

// The ids newly listed at each notification of the list: the order in which sounds were written.
std::vector<std::string> writtenInOrder(const std::vector<std::vector<std::string>>& lists) {
    // Each notification lists every sound. An id is counted as written when it appears in a list
    // but not in the one just before it, so for lists {B}, {B,a}, {B,a,c} the order is B, a, c.
    std::vector<std::string> order;
    std::vector<std::string> before;
    for (const auto& list : lists) {
        for (const std::string& id : list)
            if (std::find(before.begin(), before.end(), id) == before.end()) order.push_back(id);
        before = list;
    }
    return order;
}

// The delay restarts at every save. With saves at 0 and 300 ms, nothing is written at 799 ms, and
// one write of the later version happens at 800 ms.
TEST_F(Autosave, SavesWithinTheDelayWriteOnceTheLastVersionHalfASecondAfterTheLastSave) {
    vl::PatchStore& store = open();
    store.save(sound("lead", "First"));
    clock_.advance(300ms);
    store.save(sound("lead", "Second"));
    EXPECT_FALSE(std::filesystem::exists(file("lead.vlpatch")));
    EXPECT_EQ(store.patch("lead")->name, "Second");

    clock_.advance(499ms);
    EXPECT_EQ(store.writeCount(), 0u);
    EXPECT_TRUE(store.isAutosaveScheduled());
    clock_.advance(1ms);
    EXPECT_EQ(store.writeCount(), 1u);
    EXPECT_EQ(vl::Patch::decode(readText(file("lead.vlpatch"))).name, "Second");
    EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{});
    EXPECT_FALSE(store.isAutosaveScheduled());
    expectNothingMoreWritten(store);
}

// Ascending order compares bytes, so the capital "B" comes before "a" and "c".
TEST_F(Autosave, OneFlushWritesEverySoundSavedWithinTheDelayInAscendingOrderOfId) {
    vl::PatchStore& store = open();
    std::vector<std::vector<std::string>> lists;
    QObject::connect(&store, &vl::PatchStore::patchesChanged,
                     [&] { lists.push_back(vltest::ids(store.patches())); });
    store.save(sound("c"));
    store.save(sound("a"));
    store.save(sound("B"));
    clock_.advance(500ms);
    EXPECT_EQ(store.writeCount(), 3u);
    EXPECT_EQ(writtenInOrder(lists), (std::vector<std::string>{"B", "a", "c"}));
}

TEST_F(Autosave, AFlushBeforeTheDelayWritesAtOnceAndTheCancelledAutosaveWritesNothing) {
    vl::PatchStore& store = open();
    store.save(sound("lead"));
    clock_.advance(100ms);
    // The flush writes at 100 ms and cancels the scheduled autosave. The ten-second wait that
    // follows proves it never fires.
    store.flush();
    EXPECT_EQ(store.writeCount(), 1u);
    EXPECT_FALSE(store.isAutosaveScheduled());
    expectNothingMoreWritten(store);
}

TEST_F(Autosave, TheApplicationLeavingTheForegroundOrQuittingFlushes) {
    vl::PatchStore& store = open();
    store.save(sound("lead"));
    // Each lifecycle event flushes on its own, so each writes the pending version at once.
    lifecycle_.resignActive();
    EXPECT_EQ(store.writeCount(), 1u);
    store.save(sound("lead", "Again"));
    lifecycle_.terminate();
    EXPECT_EQ(store.writeCount(), 2u);
    EXPECT_EQ(vl::Patch::decode(readText(file("lead.vlpatch"))).name, "Again");
}

TEST_F(Autosave, AStoreThatIsGoneHearsNothingAndWritesNothing) {
    open().save(sound("lead"));
    // After close the store no longer reacts to lifecycle events or to the clock.
    close();
    lifecycle_.resignActive();
    clock_.advance(1s);
    EXPECT_FALSE(std::filesystem::exists(file("lead.vlpatch")));
}

// A refused factory save sets the error and notifies once. It leaves the factory sound as listed
// and does not restart the delay, so the write still comes 500 ms after the first save, at 200 +
// 300 ms.
TEST_F(Autosave, AFactorySoundIsNeverSavedAndTheRunningAutosaveGoesOn) {
    vl::PatchStore& store = open();
    QSignalSpy errorChanged(&store, &vl::PatchStore::lastSaveErrorChanged);
    store.save(sound("mine"));
    clock_.advance(200ms);
    vl::Patch factory = store.factoryPatches()[1].patch();
    factory.name = "Pure Sine, edited";
    store.save(factory);
    EXPECT_EQ(store.lastSaveError(), "“Pure Sine, edited” is a factory sound; edit a copy.");
    EXPECT_EQ(errorChanged.count(), 1);
    EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{"mine"});
    EXPECT_EQ(store.patch("factory.pure-sine")->name, "Pure Sine");

    clock_.advance(300ms); // half a second after the first save, not the second
    EXPECT_EQ(store.writeCount(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file("factory.pure-sine.vlpatch")));
    EXPECT_EQ(store.lastSaveError(), std::nullopt); // cleared by the write that followed
}

// An id that cannot name a file is never written and is never dropped from pending. Each flush
// sets the same message again, and since nothing is written the folder is never made.
TEST_F(Autosave, ASoundWhoseIdCannotNameAFileStaysPendingWithTheReasonAtEveryFlush) {
    vl::PatchStore& store = open();
    store.save(sound("a/b", "Slashed"));
    for (int flush = 0; flush < 2; ++flush) {
        clock_.advance(1s);
        store.flush();
        EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{"a/b"});
        EXPECT_EQ(store.lastSaveError(), "Could not save “Slashed”: “a/b” can't be used as a patch id.");
    }
    EXPECT_EQ(store.writeCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

// One parameter row. The saved ids are flushed together, and error is the message expected
// afterwards, or none.
struct FlushCase {
    const char* name;
    std::vector<std::string> ids; // saved in this order; "/" makes an id that cannot be written
    std::optional<std::string> error;
};

// Cases print as their names.
void PrintTo(const FlushCase& c, std::ostream* out) {
    *out << c.name;
}

class FlushErrors : public LibraryTest, public ::testing::WithParamInterface<FlushCase> {};

// A flush writes in ascending id order, and each successful write clears the message. For "x/1",
// "y/2", "m" the order is m, x/1, y/2, so y/2 fails last and its message stays. For "z", "a/b",
// the write of z follows the failure and clears it.
TEST_P(FlushErrors, TheMessageStaysOnlyWhenNoWriteFollowedTheLastFailureInIdOrder) {
    vl::PatchStore& store = open();
    for (const std::string& id : GetParam().ids) store.save(sound(id, "Name of " + id));
    store.flush();
    EXPECT_EQ(store.lastSaveError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Library, FlushErrors,
    ::testing::Values(FlushCase{"FailureThenWrite", {"z", "a/b"}, std::nullopt},
                      FlushCase{"WriteThenFailure",
                                {"a", "b/c"},
                                "Could not save “Name of b/c”: “b/c” can't be used as a patch id."},
                      FlushCase{"TwoFailures",
                                {"x/1", "y/2", "m"},
                                "Could not save “Name of y/2”: “y/2” can't be used as a patch id."}),
    [](const auto& info) { return std::string(info.param.name); });

// With a plain file where the folder should be, each write fails with the system's text.
TEST_F(Autosave, AFailedFlushIsClearedByTheNextSuccessfulWriteOfAnySound) {
    // A file where the folder should be: every write fails with the system's reason.
    std::filesystem::create_directories(folder().parent_path());
    std::ofstream(folder()) << "in the way";
    vl::PatchStore& store = open();
    store.save(sound("lead", "Lead"));
    store.flush();
    EXPECT_EQ(store.lastSaveError(), "Could not save “Lead”: Not a directory");

    std::filesystem::remove(folder());
    // Writing any other sound clears the message, even though "lead" is still pending.
    store.write(sound("other"));
    EXPECT_EQ(store.lastSaveError(), std::nullopt);
    EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{"lead"});
}

TEST_F(Autosave, AWriteThatFailsWhenCalledDirectlyThrowsAndChangesNothing) {
    writeSound("lead.vlpatch", sound("lead", "On disk"));
    vl::PatchStore& store = open();
    store.save(sound("lead", "Pending"));
    std::filesystem::remove(file("lead.vlpatch"));
    // A directory at the target's path makes the final rename fail. A direct write then throws the
    // system error and leaves the list, URLs, pending ids, message and write count as they were.
    std::filesystem::create_directories(file("lead.vlpatch")); // the rename over it fails
    const auto patchesBefore = store.patches();
    const auto urlsBefore = store.fileURLs();

    try {
        store.write(sound("lead", "Written"));
        FAIL() << "the write succeeded";
    } catch (const std::system_error& error) {
        EXPECT_STREQ(error.what(), "Is a directory");
    }
    EXPECT_EQ(store.patches(), patchesBefore);
    EXPECT_EQ(store.fileURLs(), urlsBefore);
    EXPECT_EQ(store.pendingIDs(), std::vector<std::string>{"lead"});
    EXPECT_EQ(store.lastSaveError(), std::nullopt);
    EXPECT_EQ(store.writeCount(), 0u);
}

// A sound keeps the file it was listed from, even when that name differs from its id or its id
// could not name a file itself. No file is made under the id's own name.
TEST_F(Autosave, ASoundListedFromAFileOfAnotherNameIsWrittenBackToThatFile) {
    writeSound("My lead.vlpatch", sound("lead", "Lead"));
    writeSound("odd.vlpatch", sound("not a file name!", "Odd"));
    vl::PatchStore& store = open();
    store.save(sound("lead", "Lead, edited"));
    store.save(sound("not a file name!", "Odd, edited"));
    store.flush();
    EXPECT_EQ(vl::Patch::decode(readText(file("My lead.vlpatch"))).name, "Lead, edited");
    EXPECT_EQ(vl::Patch::decode(readText(file("odd.vlpatch"))).name, "Odd, edited");
    EXPECT_FALSE(std::filesystem::exists(file("lead.vlpatch")));
    EXPECT_EQ(store.lastSaveError(), std::nullopt);
}

TEST_F(Autosave, AWrittenSoundMovesToTheTopWithTheTimeOfTheWriteWhileASaveAloneMovesNothing) {
    writeSound("old.vlpatch", sound("old", "Old"), vltest::fileDate(1));
    writeSound("new.vlpatch", sound("new", "New"), vltest::fileDate(2));
    vl::PatchStore& store = open();
    QSignalSpy changed(&store, &vl::PatchStore::patchesChanged);

    // A save alone keeps the list's order and the file's old date, yet notifies once. Saving the
    // same shared version a second time notifies nobody.
    store.save(sound("old", "Old, edited"));
    EXPECT_EQ(vltest::names(store.patches()), (std::vector<std::string>{"New", "Old, edited"}));
    EXPECT_EQ(store.patches()[1].modified(), vltest::fileDate(1));
    EXPECT_EQ(changed.count(), 1);
    const auto shared = std::make_shared<const vl::Patch>(sound("old", "Old, shared"));
    store.save(shared);
    store.save(shared); // the very version listed tells nobody
    EXPECT_EQ(changed.count(), 2);

    clock_.advance(2s);
    // The save happened at the start of the two seconds and the write 500 ms later, so the write
    // time is now minus 1500 ms. It moves "old" to the top with that date, in its own file.
    const vl::Clock::WallTime writtenAt = clock_.wallNow() - 1500ms;
    EXPECT_EQ(vltest::names(store.patches()), (std::vector<std::string>{"Old, shared", "New"}));
    EXPECT_EQ(store.patches()[0].modified(), writtenAt);
    EXPECT_EQ(store.fileURLs().at("old"), file("old.vlpatch"));
}

// ---- The file-name rule -------------------------------------------------------------------

struct IDCase {
    const char* name;
    std::string id;
    bool accepted;
};

// Cases print as their names.
void PrintTo(const IDCase& c, std::ostream* out) {
    *out << c.name;
}

// Ids of up to 128 letters, combining marks and digits of any script, plus "-" and "_", name a
// file of the same name. Anything else throws LibraryError::invalidID with its message.
class SoundFileNames : public LibraryTest, public ::testing::WithParamInterface<IDCase> {};

TEST_P(SoundFileNames, IdsOfUpTo128LettersMarksAndDigitsOfAnyScriptNameTheirFile) {
    vl::PatchStore& store = open();
    const std::string& id = GetParam().id;
    if (GetParam().accepted) {
        EXPECT_EQ(store.fileURL(id), file(id + ".vlpatch"));
        return;
    }
    try {
        store.fileURL(id);
        FAIL() << "accepted";
    } catch (const vl::LibraryError& error) {
        EXPECT_EQ(error, vl::LibraryError::invalidID(id));
        EXPECT_EQ(error.message(), "“" + id + "” can't be used as a patch id.");
    }
}

// Returns piece concatenated times times. Zero or a negative count gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Library, SoundFileNames,
    ::testing::Values(IDCase{"Uuid", "0F8C4A7E-2B1D-4C3A-9E5F-6A7B8C9D0E1F", true},
                      IDCase{"Length128", repeated("a", 128), true},
                      IDCase{"Length129", repeated("a", 129), false}, IDCase{"Empty", "", false},
                      IDCase{"AccentedLatin", "Café_Noir-2", true}, IDCase{"Cjk", "音色", true},
                      IDCase{"CombiningMarksCountWithTheirLetter", repeated("e\u0301", 128), true},
                      IDCase{"OneLetterTooManyWithMarks", repeated("e\u0301", 129), false},
                      IDCase{"Slash", "a/b", false}, IDCase{"Point", "lead.v2", false},
                      IDCase{"Space", "warm pad", false}, IDCase{"Emoji", "pad🎹", false},
                      IDCase{"NotUtf8", "lead\xff", false}, IDCase{"ParentFolder", "..", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Autosave, TheFolderIsMadeAtTheFirstWriteWithItsParents) {
    // The folder sits two levels below any that exist. The first write makes it with its parents,
    // and asking to make it again then does not throw.
    folder_ = folder_ / "deeper" / "still";
    vl::PatchStore& store = open();
    store.write(sound("lead"));
    EXPECT_TRUE(std::filesystem::is_regular_file(file("lead.vlpatch")));
    EXPECT_EQ(store.fileURLs().at("lead"), file("lead.vlpatch"));
    EXPECT_NO_THROW(store.createDirectory());
}

} // namespace
