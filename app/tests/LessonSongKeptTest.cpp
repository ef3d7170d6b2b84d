// The learner's song when a shipped lesson builds a song of its own: it is kept among the earlier
// versions before the lesson touches it, so that whether the lesson runs to its end or is stopped
// early, the song is there at the next launch, with its notes and its tracks' sounds.
#include "ShellFixtures.h"
#include "app/clips/SongStore.h"
#include "app/lessons/BuiltInLessonCatalogue.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/model/SynthModel.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using Phase = vl::LessonRunner::Phase;

const std::filesystem::path songLessonFolder = VL_LESSON_CONTENT_DIR;

// A clip of `count` notes climbing from the pitch.
vl::Clip climbing(int from, int count) {
    vl::Clip clip = vl::Clip::defaultClip();
    clip.notes.clear();
    for (int i = 0; i < count; ++i) clip.notes.push_back({double(i), 0.5, from + i, 0.8});
    return clip;
}

// What a test compares of a song: its name, and each track's name, sound and notes.
struct SongPrint {
    std::string name;
    struct Track {
        std::string name, sound;
        std::size_t notes = 0;
        int firstPitch = 0;
        bool operator==(const Track&) const = default;
    };
    std::vector<Track> tracks;
    bool operator==(const SongPrint&) const = default;
};

SongPrint printSong(const vl::Song& song) {
    SongPrint printed{song.name, {}};
    for (const vl::Song::Track& track : song.tracks)
        printed.tracks.push_back({track.name, track.patch.name, track.clip.notes.size(),
                                  track.clip.notes.empty() ? 0 : track.clip.notes.front().pitch});
    return printed;
}

std::ostream& operator<<(std::ostream& out, const SongPrint& song) {
    out << song.name << ":";
    for (const SongPrint::Track& track : song.tracks)
        out << " [" << track.name << ", " << track.sound << ", " << track.notes << " notes from " << track.firstPitch << "]";
    return out;
}

struct LessonSongKept : ::testing::Test {
    // Launches the application again over the same library folder.
    vl::AppSession& launch() {
        fixture->session.reset();
        fixture->adjust = [this](vl::AppSession::Options& options) {
            vl::BuiltInLessonCatalogue::Options lessons;
            lessons.folder = songLessonFolder;
            lessons.clock = &fixture->clock;
            lessons.silent = true;
            options.builtInTutorials = true;
            options.builtInLessons = std::make_shared<vl::BuiltInLessonCatalogue>(std::move(lessons));
        };
        return fixture->make();
    }
    // Another computer: a library folder of its own.
    void freshComputer() {
        fixture->session.reset();
        fixture = std::make_unique<vltest::SessionFixture>();
    }

    // The learner's own song: a name, two tracks of different sounds, notes in both.
    SongPrint makeOwnSong(vl::AppSession& session) {
        vl::SongModel& song = session.transport().song();
        vl::SongModel::Settings settings;
        settings.name = "Rainy Day";
        song.applySettings(settings);
        session.model().setClip(climbing(48, 5));
        vl::Patch keys = vl::SongModel::defaultTrackPatch();
        keys.name = "Soft Keys";
        song.addTrack("Keys", keys);
        song.setTrackClip(climbing(60, 7), song.selected());
        song.selectTrack(0);
        return printSong(song.liveSong());
    }

    BuiltInLessonRunner& startLesson(vl::AppSession& session, const std::string& id) {
        const std::vector<vl::LessonEntry> lessons = session.lessonCatalogue().lessons();
        const auto found = std::find_if(lessons.begin(), lessons.end(), [&](const vl::LessonEntry& entry) { return entry.id == id; });
        EXPECT_NE(found, lessons.end()) << id;
        EXPECT_TRUE(found->usesSong) << id << " builds a song of its own";
        session.startLesson(*found, false);
        auto* runner = dynamic_cast<BuiltInLessonRunner*>(session.lesson());
        EXPECT_NE(runner, nullptr);
        return *runner;
    }

    // Runs the lesson on until it is done, the learner carrying on at once at every turn; at most a
    // quarter of an hour of lesson time.
    void playToTheEnd(BuiltInLessonRunner& runner) {
        for (int tick = 0; tick < 90000 && runner.phase() != Phase::done; ++tick) {
            if (runner.phase() == Phase::yourTurn) runner.carryOn();
            fixture->clock.advance(10ms);
        }
    }

    // The earlier versions the song store lists, as read from their files.
    static std::vector<SongPrint> earlier(vl::AppSession& session) {
        std::vector<SongPrint> kept;
        for (const vl::SongStore::Earlier& entry : session.transport().earlierSongs())
            if (const std::optional<vl::Song> song = vl::SongStore::read(entry.url)) kept.push_back(printSong(*song));
        return kept;
    }

    static bool holds(const std::vector<SongPrint>& songs, const SongPrint& song) {
        return std::find(songs.begin(), songs.end(), song) != songs.end();
    }

    std::unique_ptr<vltest::SessionFixture> fixture = std::make_unique<vltest::SessionFixture>();
};

TEST_F(LessonSongKept, ALessonRunToItsEndLeavesTheLearnersSongAmongTheEarlierVersions) {
    for (const std::string id : {"beyond.song", "beyond.parts"}) {
        SCOPED_TRACE(id);
        vl::AppSession& first = launch();
        const SongPrint own = makeOwnSong(first);
        ASSERT_EQ(own.tracks.size(), 2u);
        BuiltInLessonRunner& runner = startLesson(first, id);
        EXPECT_TRUE(holds(earlier(first), own)) << "kept as the lesson starts";
        playToTheEnd(runner);
        ASSERT_EQ(runner.phase(), Phase::done);
        const SongPrint built = printSong(first.transport().song().liveSong());
        EXPECT_NE(built.name, own.name) << "the song the lesson built stays open";
        first.endLesson();

        vl::AppSession& second = launch();
        EXPECT_EQ(printSong(second.transport().song().liveSong()), built) << "the lesson's song opens again";
        const std::vector<SongPrint> kept = earlier(second);
        EXPECT_TRUE(holds(kept, own)) << "the learner's song, its notes and its tracks' sounds, among "
                                      << kept.size() << " earlier versions";
        freshComputer();
    }
}

TEST_F(LessonSongKept, ALessonStoppedEarlyPutsTheLearnersSongBackAndKeepsItToo) {
    vl::AppSession& first = launch();
    const SongPrint own = makeOwnSong(first);
    BuiltInLessonRunner& runner = startLesson(first, "beyond.song");
    // On until the lesson has made its new song.
    for (int tick = 0; tick < 90000 && first.transport().song().song().name == own.name; ++tick)
        fixture->clock.advance(10ms);
    ASSERT_NE(first.transport().song().song().name, own.name) << "the lesson made a song of its own";
    EXPECT_EQ(runner.phase(), Phase::playing);
    first.endLesson();
    EXPECT_EQ(printSong(first.transport().song().liveSong()), own) << "stopping puts the learner's song back";

    vl::AppSession& second = launch();
    EXPECT_EQ(printSong(second.transport().song().liveSong()), own) << "and it opens at the next launch";
    EXPECT_TRUE(holds(earlier(second), own)) << "it was kept among the earlier versions as well";
}

} // namespace
