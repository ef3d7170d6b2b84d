// The clips folder, the current clip and the saved tracks, on a temporary folder with a manual clock.
#include "SongFixtures.h"
#include "StoreFixtures.h"
#include "app/clips/ClipStore.h"
#include "app/clips/TrackStore.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualClock.h"

#include <QSignalSpy>
#include <cerrno>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace vl::fixtures;

// 2024-03-01 12:00:00 UTC.
constexpr vl::Clock::WallTime storeTime{std::chrono::seconds(1709294400)};

// Each test gets a fresh temporary folder with a Clips path inside it that does not exist yet, a
// manual clock fixed at storeTime so set-aside names and creation times are exact, and a log
// capture for checking what the stores report.
class ClipsFolder : public testing::Test {
protected:
    ClipsFolder() : clips_(fs::path(temporary_.path().toStdString()) / "Clips") {}

    // Declared before clips_ so it is constructed first, since members initialize in declaration
    // order and clips_'s initializer reads its path.
    QTemporaryDir temporary_;
    fs::path clips_;
    // Only the wall time matters to the stores here; the instant stays at its default.
    vl::ManualClock clock_{vl::Clock::Instant{}, storeTime};
    vl::LogCapture log_;
};

TEST(ClipsDirectory, LiesBesideTheLibraryFolder) {
    // A folder named exactly Patches gets a sibling named Clips, and any other name gets "-Clips"
    // appended. Trailing separators are dropped first, and the lowercase case shows the match is
    // case-sensitive.
    const std::vector<std::pair<fs::path, fs::path>> cases{
        {"/home/ada/Documents/Patches", "/home/ada/Documents/Clips"},
        {"/home/ada/Documents/Patches/", "/home/ada/Documents/Clips"},
        {"/home/ada/Documents/patches", "/home/ada/Documents/patches-Clips"},
        {"/srv/sounds/Library", "/srv/sounds/Library-Clips"},
        {"/srv/sounds/My Sounds//", "/srv/sounds/My Sounds-Clips"},
        {"Patches", "Clips"}};
    for (const auto& [library, clips] : cases) EXPECT_EQ(vl::clipsDirectory(library), clips) << library;
}

// An empty folder counts as a first start, so load yields nothing and logs nothing, unlike the
// unreadable case below.
TEST_F(ClipsFolder, TheFirstStartHasNoCurrentClipAndLogsNothing) {
    vl::ClipStore store(clips_, clock_);
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ClipsFolder, ASavedClipLoadsBackAndTheFolderIsMadeForIt) {
    vl::ClipStore store(clips_, clock_);
    vl::Clip clip = vl::Clip::defaultClip();
    clip.prompt = "an acid line";
    store.save(clip);
    EXPECT_EQ(store.lastError(), std::nullopt);
    // The save creates the missing folder and writes one file whose text equals the clip's JSON.
    EXPECT_EQ(fileNames(clips_), std::vector<std::string>{"Current.vlclip"});
    EXPECT_EQ(readText(clips_ / "Current.vlclip"), clip.jsonData());
    EXPECT_EQ(vl::ClipStore(clips_, clock_).load(), clip);
}

// An unreadable current clip is logged and set aside under the time; a second one in the same second
// does not replace the first.
TEST_F(ClipsFolder, AnUnreadableCurrentClipIsSetAside) {
    // A schema version above the one the store reads, so load refuses it with the message that
    // names the format needed.
    const std::string newer = R"({"lengthBars": 1, "schemaVersion": 2, "tempo": 120})";
    writeText(clips_ / "Current.vlclip", newer);
    vl::ClipStore store(clips_, clock_);
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(log_.texts("clips"),
              std::vector<QString>{"Clip unreadable, kept aside: This clip needs a newer Vellora (clip format v2)."});
    EXPECT_EQ(log_.lines().at(0).level, QtCriticalMsg);
    // The set-aside name carries the clock's wall time in whole seconds, which the manual clock
    // makes predictable.
    EXPECT_EQ(fileNames(clips_), std::vector<std::string>{"Current-unreadable-1709294400.vlclip"});
    EXPECT_EQ(store.load(), std::nullopt); // the next start finds no current clip

    // A second unreadable file in the same second finds the first name taken, so "-2" is added and
    // the earlier file keeps its content, as checked below.
    writeText(clips_ / "Current.vlclip", "{");
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(fileNames(clips_), (std::vector<std::string>{"Current-unreadable-1709294400-2.vlclip",
                                                          "Current-unreadable-1709294400.vlclip"}));
    EXPECT_EQ(readText(clips_ / "Current-unreadable-1709294400.vlclip"), newer);
    EXPECT_EQ(log_.texts("clips").size(), 2u);
}

TEST_F(ClipsFolder, AFailedSaveIsKeptUntilASaveSucceeds) {
    // A plain file where the folder belongs makes creating it fail with the platform's
    // not-a-directory message, which lastError keeps and the log repeats.
    writeText(clips_, "a file where the folder should be");
    vl::ClipStore store(clips_, clock_);
    store.save(vl::Clip::defaultClip());
    ASSERT_TRUE(store.lastError().has_value());
    EXPECT_EQ(*store.lastError(), notADirectory());
    EXPECT_EQ(log_.texts("clips"), std::vector<QString>{QString::fromStdString("Clip save failed: " + notADirectory())});

    // With the blocking file gone, the next save creates the folder, and its success clears
    // lastError.
    fs::remove(clips_);
    store.save(vl::Clip::defaultClip());
    EXPECT_EQ(store.lastError(), std::nullopt);
    EXPECT_EQ(store.load(), vl::Clip::defaultClip());
}

// ---- Saved tracks --------------------------------------------------------------------------------

class SavedTracks : public ClipsFolder {
protected:
    // Tracks live in a subfolder of the clips folder, so both fixtures share one temporary root.
    fs::path tracks() const { return clips_ / "Tracks"; }
};

TEST_F(SavedTracks, ATrackIsSavedWithItsRequestUnderANewUUID) {
    vl::TrackStore store(tracks(), clock_);
    EXPECT_TRUE(store.saved().empty());
    QSignalSpy changed(&store, &vl::TrackStore::savedChanged);

    const std::optional<vl::TrackStore::Track> saved = store.save(clipOf(1, {note(0, 45)}), "a bass line");
    ASSERT_TRUE(saved.has_value());
    // The id is an uppercase UUID plus the .vlclip extension, and it is also the file name read
    // back below.
    EXPECT_TRUE(std::regex_match(saved->id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.vlclip")))
        << saved->id;
    EXPECT_EQ(saved->clip.prompt, "a bass line");
    EXPECT_EQ(saved->created, storeTime);
    EXPECT_EQ(store.saved(), std::vector<vl::TrackStore::Track>{*saved});
    // savedChanged fires once for the one successful save.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(vl::Clip::decode(readText(tracks() / saved->id)), saved->clip);
}

TEST_F(SavedTracks, TheSameClipAsTheNewestIsNotSavedAgain) {
    vl::TrackStore store(tracks(), clock_);
    vl::Clip clip = clipOf(2, {note(0, 45), note(1, 48)});
    ASSERT_TRUE(store.save(clip, "first"));
    // Another name, key or request does not make another track.
    clip.name = "Renamed";
    clip.key = "C";
    EXPECT_EQ(store.save(clip, "second"), std::nullopt);
    // A clip without notes is refused here as well, though it differs from the newest.
    EXPECT_EQ(store.save(clipOf(1, {}), "empty"), std::nullopt);
    // Another tempo does, and then the first clip again, being no longer the newest.
    clip.tempo = 121;
    ASSERT_TRUE(store.save(clip, "faster"));
    clip.tempo = 120;
    // This equals the first track again, but only the newest ("faster") is compared, so it is
    // saved and now leads the list.
    ASSERT_TRUE(store.save(clip, "again"));
    EXPECT_EQ(store.saved().size(), 3u);
    EXPECT_EQ(fileNames(tracks()).size(), 3u);
    EXPECT_EQ(store.saved().front().clip.prompt, "again");
}

TEST_F(SavedTracks, TheListIsNewestFirstAndLeavesOutWhatDoesNotRead) {
    // Only files ending in lowercase .vlclip that decode are listed; the capitalized extension,
    // the text file, the broken file and the directory are skipped without a log line, and the
    // broken file stays on disk.
    writeText(tracks() / "old.vlclip", clipOf(1, {note(0, 40)}).jsonData());
    writeText(tracks() / "capitals.VLCLIP", clipOf(1, {note(0, 41)}).jsonData());
    writeText(tracks() / "notes.txt", clipOf(1, {note(0, 42)}).jsonData());
    writeText(tracks() / "broken.vlclip", "{\"schemaVersion\": 1");
    fs::create_directories(tracks() / "folder.vlclip");
    // Born later than old.vlclip.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeText(tracks() / "new.vlclip", clipOf(1, {note(0, 43)}).jsonData());

    vl::TrackStore store(tracks(), clock_);
    std::vector<std::string> ids;
    for (const vl::TrackStore::Track& track : store.saved()) ids.push_back(track.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"new.vlclip", "old.vlclip"}));
    EXPECT_GT(store.saved().front().created, store.saved().back().created);
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_TRUE(fs::exists(tracks() / "broken.vlclip"));

    // A reload that finds the same tells nothing.
    QSignalSpy changed(&store, &vl::TrackStore::savedChanged);
    // reload signals only when the list it reads differs from the one it holds.
    store.reload();
    EXPECT_EQ(changed.count(), 0);
    fs::remove(tracks() / "old.vlclip");
    store.reload();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.saved().size(), 1u);
}

TEST(TrackStore, TracksOfOneDateListInDescendingOrderOfTheirNames) {
    using Track = vl::TrackStore::Track;
    // Two tracks share storeTime, one is a second older, and the last carries distantPast.
    const Track a{"A.vlclip", {}, storeTime}, b{"B.vlclip", {}, storeTime}, older{"Z.vlclip", {}, storeTime - std::chrono::seconds(1)},
        undated{"Y.vlclip", {}, vl::TrackStore::distantPast};
    std::vector<Track> tracks{a, undated, older, b};
    // listedBefore puts later created times first and, among equal times, the greater id first, so
    // B precedes A and distantPast sorts last.
    std::sort(tracks.begin(), tracks.end(), vl::TrackStore::listedBefore);
    EXPECT_EQ(tracks, (std::vector<Track>{b, a, older, undated}));
}

TEST_F(SavedTracks, AFailedSaveChangesNothing) {
    // A file at the tracks path makes the save fail: it returns nothing, the list stays empty, and
    // the error is logged under "tracks".
    writeText(tracks(), "not a folder");
    vl::TrackStore store(tracks(), clock_);
    EXPECT_EQ(store.save(clipOf(1, {note(0, 45)}), "a bass line"), std::nullopt);
    EXPECT_TRUE(store.saved().empty());
    EXPECT_EQ(log_.texts("tracks"), std::vector<QString>{QString::fromStdString("Track save failed: " + notADirectory())});
}

} // namespace
