// The current song and the earlier songs on disk, on a temporary folder with a manual clock.
#include "SongFixtures.h"
#include "StoreFixtures.h"
#include "app/clips/SongStore.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualClock.h"

#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using vl::Song;
using vl::SongStore;
using namespace vl::fixtures;
using namespace std::chrono_literals;

// 2023-11-14 22:13:20.123 UTC.
constexpr vl::Clock::WallTime songStoreTime{std::chrono::milliseconds(1700000000123)};

// A song of two tracks (each with an id of its own: two calls make two different songs).
Song named(const std::string& name) {
    // Chords Am and F in A minor give each saved song a key, a scale and chords to carry through a
    // round trip. Only the name differs between songs built here, and keptNames reads that name
    // back.
    Song song = songOf({trackOf("Bass", 1, {note(0, 45)}), trackOf("Keys", 2, {note(0, 60, 2)})}, {"Am", "F"}, "A", "minor");
    song.name = name;
    return song;
}

class SongFiles : public testing::Test {
protected:
    // Members are built in declaration order, so temporary_, clips_ and clock_ exist before store_
    // is handed clips_ and clock_. store_ has to stay declared after them.
    SongFiles() : clips_(fs::path(temporary_.path().toStdString()) / "Clips"), store_(clips_, clock_) {}

    fs::path earlier() const { return clips_ / "Earlier"; }
    // Names come in the order earlierSongs() returns them, which the tests below expect to be
    // newest first.
    std::vector<std::string> keptNames() const {
        std::vector<std::string> names;
        for (const SongStore::Earlier& kept : store_.earlierSongs()) names.push_back(kept.name);
        return names;
    }

    QTemporaryDir temporary_;
    fs::path clips_;
    // Wall time starts at songStoreTime. clock_.advance() moves it, and the store's file names
    // follow it.
    vl::ManualClock clock_{vl::Clock::Instant{}, songStoreTime};
    // Collects each log line written while the fixture lives. Tests read the "songs" texts and the
    // line levels from it.
    vl::LogCapture log_;
    SongStore store_;
};

TEST_F(SongFiles, WithoutACurrentSongThereIsNoneAndNothingIsLogged) {
    EXPECT_EQ(store_.load(), std::nullopt);
    EXPECT_TRUE(store_.earlierSongs().empty());
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SongFiles, ASavedSongLoadsBackEqual) {
    Song song = named("Evening");
    song.tracks[1].volume = 0.123456789;
    song.tracks[1].seed = 99;
    store_.save(song);
    EXPECT_EQ(fileNames(clips_), std::vector<std::string>{"Current.vlsong"});
    // Volume and seed are set to values a default track does not have. A second store on the same
    // folder reads the file, so equality depends on what was written to disk.
    EXPECT_EQ(SongStore(clips_, clock_).load(), song);
    EXPECT_TRUE(log_.lines().empty());
}

struct UnreadableCase {
    const char* name;
    std::string bytes;
    QString logged;
};

class UnreadableSong : public SongFiles, public testing::WithParamInterface<UnreadableCase> {};

// An unreadable current song is logged once at critical level, renamed out of the way and reported
// as no song. A second load then neither finds it nor logs again.
TEST_P(UnreadableSong, IsLoggedAndSetAside) {
    writeText(clips_ / "Current.vlsong", GetParam().bytes);
    EXPECT_EQ(store_.load(), std::nullopt);
    EXPECT_EQ(log_.texts("songs"), std::vector<QString>{GetParam().logged});
    EXPECT_EQ(log_.lines().at(0).level, QtCriticalMsg);
    // The suffix is the wall time in whole seconds: 1700000000123 ms gives 1700000000.
    EXPECT_EQ(fileNames(clips_), std::vector<std::string>{"Current-unreadable-1700000000.vlsong"});
    EXPECT_EQ(store_.load(), std::nullopt); // the next start finds no current song
    EXPECT_EQ(log_.lines().size(), 1u);
}

// One case parses but lacks the schema version; the other declares format version 2. Both end in
// the same rename, and only the logged text differs.
INSTANTIATE_TEST_SUITE_P(
    SongStore, UnreadableSong,
    testing::Values(UnreadableCase{"EmptyObject", "{}",
                                   "Song unreadable, kept aside: not a valid song: The document: the key "
                                   "\"schemaVersion\" is missing."},
                    UnreadableCase{"VersionTwo", R"({"schemaVersion": 2, "tempo": 120, "tracks": []})",
                                   "Song unreadable, kept aside: This song needs a newer Vellora (song format v2)."}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// "first" and "second" fall in the same second, so the second rename takes the -2 suffix and
// leaves the first one's file in place. After one second, "third" gets the plain name of the new
// second.
TEST_F(SongFiles, ASecondUnreadableSongInTheSameSecondKeepsTheFirst) {
    writeText(clips_ / "Current.vlsong", "first");
    store_.load();
    writeText(clips_ / "Current.vlsong", "second");
    store_.load();
    clock_.advance(1s);
    writeText(clips_ / "Current.vlsong", "third");
    store_.load();
    EXPECT_EQ(fileNames(clips_), (std::vector<std::string>{"Current-unreadable-1700000000-2.vlsong",
                                                          "Current-unreadable-1700000000.vlsong",
                                                          "Current-unreadable-1700000001.vlsong"}));
}

TEST_F(SongFiles, AFailedSaveIsLoggedAndLeavesThePreviousFile) {
    const Song kept = named("Kept");
    store_.save(kept);
    Song broken = named("Broken");
    broken.tempo = std::nan("");
    // The NaN tempo makes this save fail, so the file from the first save still loads as that
    // song.
    store_.save(broken);
    EXPECT_EQ(log_.texts("songs"), std::vector<QString>{"Song save failed: The song's tempo is not a finite number."});
    EXPECT_EQ(store_.load(), kept);

    // An empty regular file named File stands where a folder would have to be. The store under
    // File/Clips therefore cannot create its folder, and it logs the text from the fixture's
    // notADirectory().
    writeText(temporary_.path().toStdString() + "/File", "");
    SongStore nowhere(fs::path(temporary_.path().toStdString()) / "File" / "Clips", clock_);
    nowhere.save(named("A"));
    EXPECT_EQ(log_.texts("songs").back(), QString::fromStdString("Song save failed: " + notADirectory()));
}

TEST_F(SongFiles, AKeptSongIsNamedByTheMillisecondAndListedWithItsNameAndDate) {
    const Song morning = named("Morning");
    store_.keepEarlier(morning);
    // The file name is the wall clock in milliseconds, and the listing's date carries the same
    // count. read() is static and takes any path.
    EXPECT_EQ(fileNames(earlier()), std::vector<std::string>{"1700000000123.vlsong"});
    const std::vector<SongStore::Earlier> kept = store_.earlierSongs();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].url, earlier() / "1700000000123.vlsong");
    EXPECT_EQ(kept[0].name, "Morning");
    EXPECT_EQ(kept[0].date.time_since_epoch().count(), 1700000000123);
    EXPECT_EQ(SongStore::read(kept[0].url), morning);
}

TEST_F(SongFiles, TheSameSongIsNotKeptTwiceInARow) {
    const Song a = named("A"), b = named("B");
    // Keeping a song identical to the newest kept one writes nothing. After B is kept, A differs
    // from the newest again and gets its own file, giving three files.
    store_.keepEarlier(a);
    clock_.advance(1ms);
    store_.keepEarlier(a);
    EXPECT_EQ(fileNames(earlier()).size(), 1u);
    clock_.advance(1ms);
    store_.keepEarlier(b);
    clock_.advance(1ms);
    store_.keepEarlier(a);
    EXPECT_EQ(keptNames(), (std::vector<std::string>{"A", "B", "A"}));
}

// Two songs kept in the same millisecond: the second takes the next one, the first stays.
TEST_F(SongFiles, AKeptSongNeverReplacesAnother) {
    store_.keepEarlier(named("A"));
    store_.keepEarlier(named("B"));
    EXPECT_EQ(fileNames(earlier()), (std::vector<std::string>{"1700000000123.vlsong", "1700000000124.vlsong"}));
    // Newest first: B's file took 124 although the clock still read 123.
    EXPECT_EQ(keptNames(), (std::vector<std::string>{"B", "A"}));
}

TEST_F(SongFiles, FiftyOneKeptSongsLeaveTheFiftyNewest) {
    // The three planted files cover a foreign extension, a song under a non-numeric name, and a
    // numeric name that does not hold a song.
    writeText(earlier() / "notes.txt", "mine");
    writeText(earlier() / "backup.vlsong", named("Backup").jsonData());
    writeText(earlier() / "1.vlsong", "not a song");
    // Keeps are 10 ms apart, from 123 to 623, so each has its own millisecond. The 51st pushes the
    // count past fifty, and the oldest, at 123, is removed.
    for (int i = 0; i < 51; ++i) {
        store_.keepEarlier(named("Song " + std::to_string(i)));
        clock_.advance(10ms);
    }
    const std::vector<std::string> names = keptNames();
    ASSERT_EQ(names.size(), 50u);
    EXPECT_EQ(names.front(), "Song 50");
    EXPECT_EQ(names.back(), "Song 1");
    EXPECT_FALSE(fs::exists(earlier() / "1700000000123.vlsong")); // Song 0, the oldest
    // Files that are not kept songs are never listed and never deleted.
    EXPECT_TRUE(fs::exists(earlier() / "notes.txt"));
    EXPECT_TRUE(fs::exists(earlier() / "backup.vlsong"));
    EXPECT_TRUE(fs::exists(earlier() / "1.vlsong"));
    // Fifty kept songs plus the three planted files.
    EXPECT_EQ(fileNames(earlier()).size(), 53u);
}

TEST_F(SongFiles, AFailedKeepIsLoggedAndPrunesNothing) {
    // A plain file named Earlier stops the folder from being created, so the keep fails, is
    // logged, and nothing shows as kept.
    writeText(earlier(), "a file where the folder should be");
    store_.keepEarlier(named("A"));
    EXPECT_EQ(log_.texts("songs"),
              std::vector<QString>{QString::fromStdString("Keeping the earlier song failed: " + notADirectory())});
    EXPECT_TRUE(store_.earlierSongs().empty());
}

} // namespace
