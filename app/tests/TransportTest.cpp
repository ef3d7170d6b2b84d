// The transport over a real sound model, audio host and clip player: its wiring at creation, playing
// and stopping, the tempo as an undoable edit, what each edit hands a running playback, and the song
// saved after every edit. The audio host is never started: the tests render its mixer themselves and
// run the player's cycles by hand on the engine-control queue.
#include "SongModelFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/clips/ClipStore.h"
#include "app/clips/SongStore.h"
#include "app/clips/TrackStore.h"
#include "app/songmodel/Transport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <limits>

namespace {

using namespace std::chrono_literals;
using vl::Clip;
using vl::ClipScheduler;
using vl::Song;
using vl::Transport;
using vltest::numberedSong;

class TransportTest : public vltest::SongTest {
protected:
    ~TransportTest() override {
        transport_.reset();
        clips_.reset();
    }

    std::filesystem::path clipsFolder() const { return vl::clipsDirectory(folder()); }
    // The transport over a clip store in the clips folder, with a player that runs only when pumped.
    Transport& makeTransport() {
        if (!model_) makeModel();
        clips_ = std::make_unique<vl::ClipStore>(clipsFolder(), clock_);
        player_ = vl::ClipPlayer::create(host().control(), false);
        transport_ = std::make_unique<Transport>(model(), clips_.get(), player_, clock_);
        settleParts();
        return *transport_;
    }
    Transport& transport() { return *transport_; }
    // Opens a song of `count` numbered tracks, as the library does.
    void open(int count, int select = 0) {
        transport().song().loadSong(numberedSong(count), select, true);
        settleParts();
    }

    template <class Block>
    auto onQueue(Block&& block) {
        return host().control().queue().sync(std::forward<Block>(block));
    }
    // The running playback's scheduler, copied on the queue; none when stopped.
    std::optional<ClipScheduler> scheduler() {
        return onQueue([&]() -> std::optional<ClipScheduler> {
            const ClipScheduler* running = player_->scheduler();
            return running ? std::optional<ClipScheduler>(*running) : std::nullopt;
        });
    }
    // Renders every part `frames` at a time with a player cycle after each, then lets the main
    // thread take what the player reported.
    void play(std::int64_t frames, std::int64_t cycle = 1200) {
        for (std::int64_t done = 0; done < frames; done += cycle) {
            host().mixer()->render(std::min(cycle, frames - done));
            onQueue([&] { player_->pump(); });
        }
        QCoreApplication::processEvents();
    }
    // Playing and keys resume the audio: its start fails, so that the output's own thread never
    // renders while the test does.
    void keepOutputStopped() { host_.null->failNextStart("the test renders by hand"); }
    void playSong() {
        keepOutputStopped();
        transport().playSong();
    }
    std::optional<Song> storedSong() { return vl::SongStore::read(clipsFolder() / "Current.vlsong"); }
    // The open clip with its first note moved up a tone, as one undoable edit.
    void editANote() {
        Clip clip = model().clip();
        clip.notes.at(0).pitch += 2;
        model().setClip(clip, "Edit note");
    }

    std::unique_ptr<vl::ClipStore> clips_;
    std::shared_ptr<vl::ClipPlayer> player_;
    std::unique_ptr<Transport> transport_;
};

// ---- Creation ----------------------------------------------------------------------------------

TEST_F(TransportTest, StartsWithTheStoredClipAndSongAndWiresTheSoundModel) {
    makeModel();
    {
        vl::ClipStore store(clipsFolder(), clock_);
        store.save(vltest::oneNoteClip(64));
        vl::SongStore(clipsFolder(), clock_).save(numberedSong(3));
    }
    Transport& t = makeTransport();
    EXPECT_FALSE(t.isPlaying());
    EXPECT_TRUE(t.isLooping());
    EXPECT_EQ(t.song().song().tracks.size(), 3u);
    EXPECT_EQ(model().clip(), numberedSong(3).tracks[0].clip) << "the song's first track opens";
    ASSERT_TRUE(t.tracks() != nullptr);
    EXPECT_EQ(t.tracks()->directory(), clipsFolder() / "Tracks");

    ASSERT_TRUE(model().currentSong);
    const auto [live, selected] = model().currentSong();
    EXPECT_EQ(live, t.song().liveSong());
    EXPECT_EQ(selected, 0);
    ASSERT_TRUE(model().playhead);
    EXPECT_FALSE(model().playhead().isPlaying);

    // A request that wrote a clip keeps it as a track.
    ASSERT_TRUE(model().onRequestWroteClip);
    model().onRequestWroteClip(vltest::oneNoteClip(70), "a rising line");
    ASSERT_EQ(t.tracks()->saved().size(), 1u);
    EXPECT_EQ(t.tracks()->saved()[0].clip.prompt, "a rising line");
}

TEST_F(TransportTest, WithoutStoredFilesTheDefaultClipOpens) {
    Transport& t = makeTransport();
    EXPECT_EQ(model().clip(), Clip::defaultClip());
    EXPECT_EQ(t.song().song().name, "My song");
    EXPECT_TRUE(t.earlierSongs().empty());
}

TEST_F(TransportTest, AReplacedSongWorthKeepingBecomesAnEarlierSong) {
    Transport& t = makeTransport();
    open(2);
    const std::size_t kept = t.earlierSongs().size(); // the starting song, which could play, is one
    QSignalSpy earlier(&t, &Transport::earlierSongsChanged);
    t.song().loadSong(numberedSong(3, "Next"), 0, true);
    ASSERT_EQ(t.earlierSongs().size(), kept + 1);
    EXPECT_EQ(t.earlierSongs()[0].name, "Numbers") << "newest first";
    EXPECT_EQ(earlier.count(), 1);
}

// ---- Tempo -------------------------------------------------------------------------------------

TEST_F(TransportTest, TheTempoIsAWholeNumberWithinItsRangeAndOneUndoStep) {
    makeTransport();
    const std::pair<double, double> cases[] = {
        {99.5, 100}, {10, 20}, {1000, 300}, {-99.5, 20}, {std::numeric_limits<double>::quiet_NaN(), 20}, {87.4, 87}};
    for (const auto& [given, whole] : cases) {
        transport().setTempo(given);
        EXPECT_EQ(model().clip().tempo, whole) << given;
        EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "Tempo " + std::to_string(int(whole))) << given;
    }
    const int version = model().undoVersion();
    transport().setTempo(87);
    EXPECT_EQ(model().undoVersion(), version) << "the tempo in force records nothing";
    model().undo();
    EXPECT_EQ(model().clip().tempo, 20);
    EXPECT_EQ(storedSong()->tempo, 20) << "undo travels the same way";
}

// ---- Playing -----------------------------------------------------------------------------------

TEST_F(TransportTest, ASongThatCannotSoundDoesNotStart) {
    Transport& t = makeTransport();
    open(2);
    t.song().setMuted(true, 0);
    t.song().setMuted(true, 1);
    playSong();
    EXPECT_FALSE(t.isPlaying());
    EXPECT_FALSE(scheduler().has_value());
}

TEST_F(TransportTest, PlayingStartsTheSongsPatternAtItsTempo) {
    Transport& t = makeTransport();
    open(2);
    QSignalSpy playing(&t, &Transport::isPlayingChanged);
    playSong();
    EXPECT_TRUE(t.isPlaying());
    EXPECT_EQ(playing.count(), 1);
    const std::optional<ClipScheduler> running = scheduler();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->pattern(), t.song().liveSong().playPattern());
    ASSERT_TRUE(t.played().has_value());
    EXPECT_EQ(t.played()->pattern, running->pattern());
    EXPECT_TRUE(model().playhead().isPlaying);
}

TEST_F(TransportTest, EditsWhilePlayingHandThePlayerTheSmallestChange) {
    struct Case {
        int tracks;
        bool keepsPhase;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.tracks);
        Transport& t = makeTransport();
        open(c.tracks);
        playSong();
        play(4800);

        editANote();
        std::optional<ClipScheduler> running = scheduler();
        ASSERT_TRUE(running && running->pendingPattern());
        EXPECT_EQ(running->pendingPattern()->keepPhase, c.keepsPhase);
        EXPECT_EQ(running->pendingPattern()->pattern, t.song().liveSong().playPattern());
        play(96000);

        t.setTempo(90);
        running = scheduler();
        ASSERT_TRUE(running.has_value());
        EXPECT_FALSE(running->pendingPattern().has_value()) << "a tempo alone changes no pattern";
        EXPECT_EQ(running->pendingTempo(), 9000);
        EXPECT_EQ(t.played()->tempo, 90);
        transport_.reset();
    }
}

TEST_F(TransportTest, MutingTheLastAudibleTrackStopsPlayback) {
    Transport& t = makeTransport();
    open(2);
    playSong();
    play(4800);
    t.song().setMuted(true, 0);
    EXPECT_TRUE(t.isPlaying());
    t.song().setMuted(true, 1);
    EXPECT_FALSE(t.isPlaying());
    EXPECT_FALSE(scheduler().has_value());
}

TEST_F(TransportTest, WithoutLoopingThePassEndsAndTheFlagClearsOnTheMainThread) {
    Transport& t = makeTransport();
    open(1);
    playSong();
    play(4800);
    t.setLooping(false);
    EXPECT_FALSE(t.isLooping());
    play(48000); // within the first bar's pass of two seconds
    EXPECT_TRUE(t.isPlaying());
    play(96000);
    EXPECT_FALSE(t.isPlaying());
}

TEST_F(TransportTest, StopEndsEveryNoteButStoppingTheSongLeavesKeysSounding) {
    Transport& t = makeTransport();
    open(1);
    const auto& part = *host().mixer()->parts()[0];
    keepOutputStopped();
    host().noteOn(60, 1.0f);
    play(2400);
    ASSERT_GT(part.activeVoices(), 0);

    t.stopSong();
    play(9600);
    EXPECT_GT(part.activeVoices(), 0) << "a held key sounds on";

    // A note from MIDI: played on the part's engine, unknown to the host's held keys.
    host().control().performOnPart(0, [](vl::SynthEngine& engine) { engine.noteOn(62, 1.0f); });
    playSong();
    t.stop();
    EXPECT_FALSE(t.isPlaying());
    play(48000);
    EXPECT_EQ(part.activeVoices(), 0);
    EXPECT_FALSE(scheduler().has_value());
}

// ---- Saving ------------------------------------------------------------------------------------

TEST_F(TransportTest, EveryEditRewritesTheCurrentSongAlsoWhileStopped) {
    Transport& t = makeTransport();
    open(2);
    t.song().renameTrack(1, "Bass");
    ASSERT_TRUE(storedSong().has_value());
    EXPECT_EQ(storedSong()->tracks[1].name, "Bass");
    editANote();
    EXPECT_EQ(*storedSong(), t.song().liveSong());
    EXPECT_EQ(vl::ClipStore(clipsFolder(), clock_).load(), model().clip()) << "the clip is saved as well";
}

TEST_F(TransportTest, EditsOfTheSoundSaveTheSongWithinHalfASecondOrWhenTheTransportGoes) {
    Transport& t = makeTransport();
    open(2);
    model().commitChecked(withSetting("vca", "level", 0.9f), "Level");
    EXPECT_NE(storedSong()->tracks[0].patch, model().patch());
    clock_.advance(Transport::soundSaveDelay);
    QCoreApplication::processEvents();
    EXPECT_EQ(storedSong()->tracks[0].patch, model().patch());

    model().commitChecked(withSetting("vca", "level", 0.4f), "Level");
    (void)t;
    transport_.reset();
    EXPECT_EQ(storedSong()->tracks[0].patch, model().patch()) << "saved at quit";
}

} // namespace
