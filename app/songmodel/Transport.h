// The transport: playback of the open song. It owns the clip player, the store of saved tracks, the
// song model and the song store, wires them to the sound model through its callbacks, starts and
// stops playback, changes the tempo as an undoable edit of the open clip, and turns every edit of the
// clip or the song into the smallest change of a running playback: a new harmony at once, a tempo at
// the next beat, or a new pattern at the next bar (keeping the bar position when the song has more
// than one track). Every edit saves the live song, also while stopped; committed edits of the open
// sound save it too, at most every half second and when the transport goes.
//
// The transport keeps no clock of its own: positions come from the player's status, read through
// the sound model's playhead callback; the tempo of record is the open clip's. isPlaying records what
// was asked (set before the posted start runs on the engine-control queue), not what the player does.
//
// Threads: main thread only. Every call into the player that touches its scheduler is posted to the
// engine-control queue; the player's end of a playback that does not loop comes back as a
// main-thread task.
#pragma once

#include "app/clips/ClipPlayer.h"
#include "app/clips/Song.h"
#include "app/clips/SongStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vl {

class ClipStore;
class SongModel;
class SynthModel;
class TrackStore;

class Transport : public QObject {
    Q_OBJECT

public:
    // How long committed edits of the open sound wait before the live song is saved.
    static constexpr std::chrono::milliseconds soundSaveDelay{500};

    // Builds and wires everything: with a clip store (which must outlive the transport), the track
    // store in its "Tracks" folder, the stored current clip (else the default clip) as the sound
    // model's clip, and the song store with the stored song; the song model over that song. Without
    // a player, one over the audio host's engine-control queue with its timer.
    Transport(SynthModel& model, ClipStore* store, std::shared_ptr<ClipPlayer> player = nullptr,
              Clock& clock = Clock::current(), QObject* parent = nullptr);
    ~Transport() override;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    SynthModel& model() const { return model_; }
    SongModel& song() const { return *song_; }
    const std::shared_ptr<ClipPlayer>& player() const { return player_; }
    ClipStore* store() const { return store_; }
    TrackStore* tracks() const { return tracks_.get(); }
    SongStore* songStore() const { return songStore_.get(); }

    bool isPlaying() const { return isPlaying_; }
    // The flag only; the player is not touched.
    void setPlaying(bool playing);
    bool isLooping() const { return isLooping_; }
    // Switches looping, also of a running playback.
    void setLooping(bool looping);
    // The earlier versions of the song, newest first.
    const std::vector<SongStore::Earlier>& earlierSongs() const { return earlierSongs_; }

    // Starts the open song when it can play (resuming the audio first when it does not run).
    void playSong();
    // Stops playback and silences every part: the preview, and every note of every part, whatever
    // started it.
    void stop();
    // Stops playback only.
    void stopSong();
    // Sets the open clip's tempo (whole, 20 … 300) as one undoable edit named "Tempo N".
    void setTempo(double tempo);
    // After every edit of the clip or the song: saves the live song, and hands a running playback
    // the smallest change.
    void songChanged();
    // Saves the live song now when a save after a sound edit waits (at quit).
    void flush();

    // What was last handed to the player.
    struct Played {
        ClipScheduler::Pattern pattern;
        double tempo = 120;
    };
    const std::optional<Played>& played() const { return played_; }

Q_SIGNALS:
    void isPlayingChanged(bool playing);
    void isLoopingChanged(bool looping);
    void earlierSongsChanged();

private:
    void setEarlierSongs(std::vector<SongStore::Earlier> songs);
    void saveLiveSong();
    // Posts a call of the player on the engine-control queue.
    void postToPlayer(std::function<void(ClipPlayer&)> call);

    SynthModel& model_;
    Clock& clock_;
    ClipStore* store_;
    std::unique_ptr<TrackStore> tracks_;
    std::shared_ptr<ClipPlayer> player_;
    std::unique_ptr<SongStore> songStore_;
    std::unique_ptr<SongModel> song_;
    bool isPlaying_ = false;
    bool isLooping_ = true;
    std::vector<SongStore::Earlier> earlierSongs_;
    std::optional<Played> played_;
    Task soundSave_;
};

} // namespace vl
