// The open song: up to eight tracks that play together, track i always in engine part i of the audio
// host. One track is selected and edited as the sound model's open sound: its patch is the sound
// model's patch (loaded into the selected part) and its clip the sound model's clip, so the copy of
// that track inside `song` falls behind while the user edits; `liveSong` merges the sound model's
// truth back in, and every operation that changes the selection or the track list commits it first.
// The other tracks' patches sit in their parts.
//
// Operations never throw: requests that cannot be carried out change nothing and report nothing, and
// parts that do not load are logged under "songs". `onChange` runs after every change of the song
// (the transport saves the song and updates playback there); `onReplace` receives a song about to be
// replaced when it is worth keeping (the transport keeps it as an earlier version).
//
// Track editing (finding, opening by name, adding, inserting, duplicating, removing, renaming, clips,
// volume, mute and solo) lives in SongTracks.cpp.
//
// Threads: main thread only. Part loads wait for the engine-control queue.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/clips/Song.h"
#include "app/visuals/Visual.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SoundDesign;
class SynthModel;

class SongModel : public QObject {
    Q_OBJECT

public:
    // Song settings applied from outside (lessons); an absent one leaves its field alone.
    struct Settings {
        std::optional<std::string> name;
        std::optional<double> tempo;
        std::optional<std::string> key;
        std::optional<std::string> scale;
        std::optional<std::vector<std::string>> chords;
        std::optional<Visual> visual;
    };

    // A song of one track, "My song", made of the sound model's patch and clip (nothing is loaded);
    // then the stored song, when it has tracks, is loaded with track 0 selected.
    SongModel(SynthModel& model, std::optional<Song> stored, QObject* parent = nullptr);

    SynthModel& model() const { return model_; }
    const Song& song() const { return song_; }
    int selected() const { return selected_; }
    // The live song right after a built-in song was loaded; none after any other load.
    const std::optional<Song>& pristine() const { return pristine_; }

    // Run after every change of the open song.
    std::function<void()> onChange;
    // Receives a song that is about to be replaced and is worth keeping.
    std::function<void(const Song& song)> onReplace;
    // The built-in songs: a loaded one is remembered as pristine, and neither it unedited nor its
    // equal is ever offered. The songs to start from (demoSongs) unless replaced.
    std::function<std::vector<Song>()> builtInSongs;

    // The open song with the selected track's current patch and clip and the clip's tempo; the song
    // unchanged when the selection is outside it. A selected track whose own patch could not be
    // opened keeps that patch until the user changes the sound that stands in for it.
    Song liveSong() const;
    // Whether liveSong keeps the selected track's own patch rather than the sound model's (the
    // default patch stands in for a patch that could not be opened); false without a selection.
    bool liveSongKeepsTrackPatch() const;
    // Replaces the open song and loads it into the parts (at most eight tracks, the others' parts at
    // gain 0), selecting `select` clamped into the tracks. With keepCurrent, the live song is offered
    // first when it differs. A song without tracks changes nothing.
    void loadSong(Song newSong, int select, bool keepCurrent);
    // Makes another track the one being edited; the same index or one outside does nothing.
    void selectTrack(int index);
    // Loads one patch into one part, logging a refusal ("Part %ld didn't load %s: %s").
    void loadPart(int part, const Patch& patch);
    // Opens the selected track in the sound model with the visual (none: the one saved for its
    // patch); a patch that does not open is logged and the default patch opens in its place. The
    // sound model's clip becomes the track's clip at the song's tempo.
    void loadTrack(std::optional<Visual> visual);
    // Hands the live song to onReplace when it can sound and is no unedited built-in song: what is
    // about to replace it (a loaded song, a lesson that builds a song of its own) keeps it as an
    // earlier version.
    void keepBeforeReplacing();
    void applySettings(const Settings& settings);
    // "New song with this track": the selected track alone in a new "My song" in part 0.
    void newSongWithTrack();
    // The name of a first track: the patch's kind capitalised, "FX", or the patch's own name for a
    // basic sound.
    static std::string defaultTrackName(const Patch& patch);
    // The song with the track's notes wired into every track's patch, for comparisons.
    static Song withTrackNotes(Song song);
    // A tempo the song can have: rounded to whole beats a minute (halves away from zero) and kept
    // within 20 … 300; a value that is not a number gives 20.
    static double wholeTempo(double tempo);

    // ---- Track editing ----------------------------------------------------------------------

    // The "Empty" patch of a new empty track: a saw voice at level 0.3.
    static const Patch& defaultTrackPatch();
    // The names of the tracks tutorials and lessons set up (their sounds' names): the next one that
    // asks for a track of its own takes such a track over. Empty until tutorials and lessons exist.
    static const std::set<std::string>& placeholderTrackNames();
    // A seed from 1 to 4294967295 from the system's random source.
    static std::uint32_t randomSeed();

    // The first track named exactly so, else the text read as a whole decimal index into the tracks.
    std::optional<int> trackIndex(std::string_view text) const;
    // Selects the track so named; else takes over the last track with a placeholder name (renaming
    // it); else adds an empty track of that name, unless the song is full.
    void openTrack(std::string_view text, const std::set<std::string>& placeholders);
    // Renames a track to the text trimmed of spaces and tabs; an empty result does nothing.
    void renameTrack(int index, std::string_view text);
    // Adds an empty track with the patch (named as the track, else "Empty") and a clip of one bar a
    // chord of the song's context; the name "Track N" when none is given.
    void addTrack(std::optional<std::string> name, const Patch& patch);
    // Adds a track made from a sound design with a pattern over the song's chords, giving the song
    // the context's chords and key when it has none.
    void addDesignTrack(const SoundDesign& design);
    // Appends a prepared track at the song's tempo (a random seed for seed 0), loads its part and
    // selects it.
    void insertTrack(Song::Track track);
    // A copy of a track (the selected one with its current sound), unmuted and not solo, named as
    // given or with " 2" added, inserted and selected.
    void duplicateTrack(int index, std::optional<std::string> name = std::nullopt);
    // Removes a track (never the last one); the parts after the song's end get the default patch.
    void removeTrack(int index);
    // Gives a track another clip (the sound model's clip too when the track is selected).
    void setTrackClip(const Clip& clip, int index);
    // Sets a track's volume, kept within 0 … 1.5 (not a number: 0), and its part's gain.
    void setVolume(int index, double volume);
    void setMuted(bool muted, int index);
    void setSolo(bool solo, int index);
    void toggleMuted(int index);
    void toggleSolo(int index);

Q_SIGNALS:
    void songChanged();
    void selectedChanged();

private:
    // Observable setters: an equal value is stored without telling.
    void storeSong(Song song);
    void storeSelected(int index);
    // Sets the song to the live song.
    void commitLiveEdits();
    // Flips a track's mute or solo flag.
    void toggle(int index, bool Song::Track::*flag);
    bool isValidIndex(int index) const { return index >= 0 && std::size_t(index) < song_.tracks.size(); }
    void changed();

    SynthModel& model_;
    Song song_;
    int selected_ = 0;
    std::optional<Song> pristine_;
    // A selected track whose own patch did not open, and the sound model's state when the default
    // patch opened in its place: while the sound model still holds that, the track keeps its patch.
    struct StandIn {
        std::string trackID;
        int opened = 0;
        // The sound model's patch then (kept, so that no later patch can take its address): every
        // change of the sound makes another.
        std::shared_ptr<const Patch> patch;
    };
    std::optional<StandIn> standIn_;
};

} // namespace vl
