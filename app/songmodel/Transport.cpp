/*
 * Joins the sound model, the song model, the stores and the clip player. The constructor loads the
 * saved clip and song, builds the SongModel, and installs callbacks that hold QPointer or
 * weak_ptr, so calls arriving after teardown find nothing. The destructor clears the callbacks set
 * on the sound model. Every song or clip change reaches songChanged, which saves the live song
 * and, while playing, updates harmony, tempo or pattern through calls queued on the engine-control
 * queue.
 */
#include "app/songmodel/Transport.h"

#include "app/audio/AudioHost.h"
#include "app/clips/ClipStore.h"
#include "app/songmodel/SongModel.h"
#include "app/clips/TrackStore.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/MainThread.h"

#include <QPointer>
#include <utility>

namespace vl {

Transport::Transport(SynthModel& model, ClipStore* store, std::shared_ptr<ClipPlayer> player, Clock& clock,
                     QObject* parent)
    : QObject(parent), model_(model), clock_(clock), store_(store) {
    // Without a clip store there is no track store, so the request callback below finds a null
    // pointer and saves nothing.
    if (store_ != nullptr) tracks_ = std::make_unique<TrackStore>(store_->directory() / "Tracks", clock_);
    model_.onRequestWroteClip = [tracks = QPointer<TrackStore>(tracks_.get())](const Clip& clip,
                                                                               const std::string& request) {
        if (tracks) (void)tracks->save(clip, request);
    };
    // A player passed in is used; otherwise one is made on the audio host's control.
    player_ = player ? std::move(player) : ClipPlayer::create(model_.audio().control(), true);
    model_.playhead = [player = std::weak_ptr<ClipPlayer>(player_)] {
        const std::shared_ptr<ClipPlayer> held = player.lock();
        // Once the player is gone, the playhead reads a default status.
        return held ? held->status() : ClipPlayer::Status{};
    };

    std::optional<Song> stored;
    if (store_ != nullptr) {
        std::optional<Clip> clip = store_->load();
        // Set before SongModel is built, because its constructor takes the first track's clip from
        // the sound model.
        model_.setClip(clip ? *clip : Clip::defaultClip());
        songStore_ = std::make_unique<SongStore>(store_->directory(), clock_);
        stored = songStore_->load();
    }
    song_ = std::make_unique<SongModel>(model_, std::move(stored));

    const QPointer<Transport> self(this);
    model_.onClipChange = [self](const Clip& clip) {
        if (!self) return;
        if (self->store_ != nullptr) self->store_->save(clip);
        self->songChanged();
    };
    model_.currentSong = [song = QPointer<SongModel>(song_.get())]() -> std::pair<Song, int> {
        if (!song) return {Song{}, 0};
        return {song->liveSong(), song->selected()};
    };
    song_->onChange = [self] {
        if (self) self->songChanged();
    };
    // Assigned directly, with no signal, before anything can observe it.
    if (songStore_) earlierSongs_ = songStore_->earlierSongs();
    song_->onReplace = [self](const Song& replaced) {
        if (!self || !self->songStore_) return;
        self->songStore_->keepEarlier(replaced);
        self->setEarlierSongs(self->songStore_->earlierSongs());
    };
    player_->setEndHandler([self] {
        // The end of playback is handed to the main thread before isPlaying changes.
        postToMain([self] {
            if (self) self->setPlaying(false);
        });
    });
    // Committed edits of the open sound change the live song without an edit of the song: it is
    // saved soon after, so that a restart reopens the track's newest sound.
    connect(&model_, &SynthModel::patchChanged, this, [this] {
        // A save already waiting absorbs further changes, so a burst of edits gives one save,
        // soundSaveDelay after the first.
        if (!songStore_ || soundSave_.isRunning()) return;
        soundSave_ = Task::start(
            this,
            [](TaskContext<Transport> task) -> QCoro::Task<> {
                co_await task.sleep(soundSaveDelay);
                task.owner().saveLiveSong();
            },
            clock_);
    });
}

Transport::~Transport() {
    // A waiting sound save runs now instead of being dropped.
    flush();
    // Cleared so the player, which queued calls can keep alive, no longer calls into this
    // transport.
    player_->setEndHandler({});
    // The sound model outlives the transport: nothing it calls may reach what goes now.
    model_.onClipChange = nullptr;
    model_.onRequestWroteClip = nullptr;
    model_.currentSong = nullptr;
    model_.playhead = nullptr;
}

void Transport::flush() {
    if (!soundSave_.isRunning()) return;
    soundSave_.cancel();
    saveLiveSong();
}

void Transport::saveLiveSong() {
    if (songStore_) songStore_->save(song_->liveSong());
}

// ---- Observed flags ----------------------------------------------------------------------------

void Transport::setPlaying(bool playing) {
    if (playing == isPlaying_) return;
    isPlaying_ = playing;
    Q_EMIT isPlayingChanged(playing);
}

void Transport::setLooping(bool looping) {
    if (looping == isLooping_) return;
    isLooping_ = looping;
    Q_EMIT isLoopingChanged(looping);
    // The player itself changes on the engine-control queue.
    postToPlayer([looping](ClipPlayer& player) { player.setLooping(looping); });
}

void Transport::setEarlierSongs(std::vector<SongStore::Earlier> songs) {
    if (songs == earlierSongs_) return;
    earlierSongs_ = std::move(songs);
    Q_EMIT earlierSongsChanged();
}

void Transport::postToPlayer(std::function<void(ClipPlayer&)> call) {
    model_.audio().control().queue().async(
        [player = player_, call = std::move(call)] { call(*player); });
}

// ---- Playing and stopping ----------------------------------------------------------------------

void Transport::playSong() {
    const Song song = song_->liveSong();
    if (!song.canPlay()) return;
    AudioHost& audio = model_.audio();
    if (!audio.isRunning()) audio.resume();
    ClipScheduler::Pattern pattern = song.playPattern();
    player_->play(pattern, isLooping_, makeHarmony(song.key, song.scale, song.chords), song.tempo);
    // Remembered so that songChanged can tell a tempo change from a new pattern.
    played_ = Played{std::move(pattern), song.tempo};
    setPlaying(true);
}

void Transport::stopSong() {
    postToPlayer([](ClipPlayer& player) { player.stop(); });
    setPlaying(false);
}

void Transport::stop() {
    stopSong();
    AudioHost& audio = model_.audio();
    // The preview, every part's notes off, and the notes the host started on their parts.
    audio.stopAllSound();
    // Notes from clips and MIDI end too: every note number gets a note-off on every part.
    audio.control().performOnAllParts([](const EngineControl::Parts& parts) {
        // Sends a note-off for note numbers 0 to 127 to each part.
        for (const auto& engine : parts)
            for (int note = 0; note < 128; ++note) engine->noteOff(std::uint8_t(note));
    });
}

void Transport::setTempo(double tempo) {
    const double whole = SongModel::wholeTempo(tempo);
    // For example, 119.6 with the clip already at 120 changes nothing. A new tempo goes through
    // the sound model's clip, labelled "Tempo 120", and returns here as a song change.
    if (whole == model_.clip().tempo) return;
    Clip clip = model_.clip();
    clip.tempo = whole;
    model_.setClip(clip, "Tempo " + std::to_string(int(whole)));
}

// ---- Following edits ---------------------------------------------------------------------------

void Transport::songChanged() {
    const Song song = song_->liveSong();
    // Saved on every change, whether playing or not.
    if (songStore_) songStore_->save(song);
    if (!isPlaying_) return;
    if (!song.canPlay()) {
        postToPlayer([](ClipPlayer& player) { player.stop(); });
        setPlaying(false);
        return;
    }
    // The harmony is resent on every change while playing.
    postToPlayer([harmony = makeHarmony(song.key, song.scale, song.chords)](ClipPlayer& player) {
        player.setHarmony(harmony);
    });
    ClipScheduler::Pattern pattern = song.playPattern();
    const double tempo = song.tempo;
    // An equal pattern only gets a new tempo, and only when the tempo differs.
    if (played_ && played_->pattern == pattern) {
        if (played_->tempo != tempo) postToPlayer([tempo](ClipPlayer& player) { player.setTempo(tempo); });
    } else {
        // keepPhase is true only when the song has more than one track.
        const bool keepPhase = song.tracks.size() > 1;
        postToPlayer([pattern, keepPhase, tempo](ClipPlayer& player) { player.setPattern(pattern, keepPhase, tempo); });
    }
    played_ = Played{std::move(pattern), tempo};
}

} // namespace vl
