// The song model's operations on single tracks. A song holds at most eight tracks and track i plays in
// part i: an operation that would break either rule, or that is given an index outside the tracks,
// does nothing and reports nothing. Every change ends with onChange.
#include "app/clips/PatternNotation.h"
#include "app/songmodel/SongModel.h"

#include "app/audio/AudioHost.h"
#include "app/values/SoundID.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

#include <charconv>
#include <random>

namespace vl {

const Patch& SongModel::defaultTrackPatch() {
    // Built once on first use and shared by every empty track.
    static const Patch patch = [] {
        Patch empty;
        empty.id = "empty";
        empty.name = "Empty";
        // Each entry gives a node id, a type and parameter values. A node's rack order is its
        // place in this list, from 0 to 5.
        const std::tuple<const char*, const char*, std::map<std::string, FiniteFloat>> nodes[] = {
            {"voice", "voice@1", {}},          {"osc", "osc.basic@1", {{"wave", 0.0f}}},
            {"vca", "vca@1", {{"level", 0.3f}}}, {"out", "out@1", {}},
            {"voices", "voices@1", {}},        {"master", "master@1", {{"volume", 1.0f}}}};
        std::int64_t order = 0;
        for (const auto& [id, type, params] : nodes) {
            Patch::Node node;
            node.id = id;
            node.type = type;
            node.params = params;
            node.rack.order = order++;
            empty.nodes.push_back(std::move(node));
        }
        // Each row gives a link id, then the source node and port, then the destination node and
        // port.
        const char* links[][5] = {{"a", "voice", "freq", "osc", "freq"},      {"b", "osc", "out", "vca", "in"},
                                  {"v", "voice", "velocity", "vca", "gain2"}, {"c", "vca", "out", "out", "in"},
                                  {"L0", "voices", "left", "master", "left"}, {"R0", "voices", "right", "master", "right"}};
        for (const auto& link : links) empty.links.push_back({link[0], {link[1], link[2]}, {link[3], link[4]}});
        return empty;
    }();
    return patch;
}

const std::set<std::string>& SongModel::placeholderTrackNames() {
    // The titles of the tutorials and the sound names of the lessons; there are none yet.
    static const std::set<std::string> names;
    // Empty, so openTrack given this set never takes a track over.
    return names;
}

std::uint32_t SongModel::randomSeed() {
    // One generator per thread, seeded once from random_device.
    static thread_local std::mt19937 generator{std::random_device{}()};
    // The lower bound of 1 keeps 0 free, which insertTrack reads as a track without a seed.
    return std::uniform_int_distribution<std::uint32_t>(1, 4294967295u)(generator);
}

// ---- Finding and opening -----------------------------------------------------------------------

std::optional<int> SongModel::trackIndex(std::string_view text) const {
    // A name match wins over the number reading, so a track named "2" is found by name first.
    for (std::size_t index = 0; index < song_.tracks.size(); ++index)
        if (song_.tracks[index].name == text) return int(index);
    // A whole decimal number: an optional sign, then digits only.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number too large for 64 bits fails here and gives none.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // "-0" and "+0" give 0, while "-1" gives none.
    if (negative && number != 0) return std::nullopt;
    // With three tracks, "2" gives 2 and "3" gives none.
    if (number >= song_.tracks.size()) return std::nullopt;
    return int(number);
}

void SongModel::openTrack(std::string_view text, const std::set<std::string>& placeholders) {
    if (const std::optional<int> index = trackIndex(text)) {
        selectTrack(*index);
        return;
    }
    // Searched from the end, so the last placeholder track is the one taken over.
    for (int index = int(song_.tracks.size()) - 1; index >= 0; --index) {
        if (placeholders.count(song_.tracks[std::size_t(index)].name) == 0) continue;
        // Selected before renaming, so the track being left has its edits committed first.
        selectTrack(index);
        renameTrack(index, text);
        return;
    }
    if (song_.tracks.size() >= Song::maxTracks) return;
    addTrack(std::string(text), defaultTrackPatch());
}

void SongModel::renameTrack(int index, std::string_view text) {
    // Trimmed before the check, so text made only of spaces and tabs changes nothing.
    text = trimSpacesAndTabs(text);
    if (!isValidIndex(index) || text.empty()) return;
    Song song = song_;
    song.tracks[std::size_t(index)].name = std::string(text);
    storeSong(std::move(song));
    changed();
}

// ---- Adding, inserting, duplicating, removing --------------------------------------------------

void SongModel::addTrack(std::optional<std::string> name, const Patch& patch) {
    const PatternContext context = patternNotationContext(liveSong());
    Song::Track track;
    track.patch = patch;
    track.patch.name = name ? *name : "Empty";
    track.name = name ? *name : "Track " + std::to_string(song_.tracks.size() + 1);
    track.clip = Clip{};
    // One bar per chord: four chords give four bars, and no chords give one bar.
    track.clip.lengthBars = std::max(1, int(context.chords.size()));
    track.clip.beatsPerBar = 4;
    // insertTrack replaces this tempo with the song's.
    track.clip.tempo = context.tempo;
    track.clip.key = context.key;
    track.clip.scale = context.scale;
    track.volume = 0.7;
    insertTrack(std::move(track));
}

void SongModel::addDesignTrack(const SoundDesign& design) {
    const PatternContext context = patternNotationContext(liveSong());
    Song song = song_;
    // Chords and key are filled in only when missing; a song's own ones are kept.
    if (song.chords.empty()) {
        for (const Chord& chord : context.chords) song.chords.push_back(chord.description());
        storeSong(song);
    }
    if (!song.key) {
        song.key = context.key;
        song.scale = context.scale;
        storeSong(song);
    }
    insertTrack(designTrack(design, context));
}

void SongModel::insertTrack(Song::Track track) {
    if (song_.tracks.size() >= Song::maxTracks) return;
    // Committed before song_ is copied, so the selected track's edits, held in the sound model,
    // survive the selection moving to the new track.
    commitLiveEdits();
    track.clip.tempo = song_.tempo;
    if (track.seed == 0) track.seed = randomSeed();
    const float gain = float(track.volume);
    // The patch and gain are taken before the track is moved into the song.
    Patch patch = track.patch;
    Song song = song_;
    song.tracks.push_back(std::move(track));
    // The new track is last, so its index is its part.
    const int part = int(song.tracks.size()) - 1;
    storeSong(std::move(song));
    loadPart(part, patch);
    model_.audio().setPartGain(part, gain);
    // The new index always differs from the current selection, so this opens the new track in the
    // sound model.
    selectTrack(part);
}

void SongModel::duplicateTrack(int index, std::optional<std::string> name) {
    if (song_.tracks.size() >= Song::maxTracks) return;
    // Read from the live song, so a copy of the selected track carries its current sound rather
    // than the stored one.
    const Song live = liveSong();
    if (index < 0 || std::size_t(index) >= live.tracks.size()) return;
    Song::Track copy = live.tracks[std::size_t(index)];
    copy.id = newSoundID();
    if (name) {
        copy.name = *name;
        copy.patch.name = *name;
    } else {
        // Without a name, a track "Bass" becomes "Bass 2", and its patch keeps its name.
        copy.name += " 2";
    }
    copy.muted = false;
    copy.solo = false;
    insertTrack(std::move(copy));
}

void SongModel::removeTrack(int index) {
    if (song_.tracks.size() < 2 || !isValidIndex(index)) return;
    Song live = liveSong();
    live.tracks.erase(live.tracks.begin() + index);
    int select = selected_;
    // With four tracks and track 2 selected, removing 2 selects 1, removing 0 selects 1, and
    // removing 3 keeps 2. Removing track 0 while it is selected keeps 0.
    if (index == selected_) select = std::max(0, index - 1);
    else if (index < selected_) select = selected_ - 1;
    model_.audio().selectPart(0);
    // Parts beyond the shorter song get the default patch. loadSong then reloads the remaining
    // tracks from part 0 up, so each track shifts down with its index.
    for (int part = int(live.tracks.size()); part < int(AudioHost::partCount); ++part)
        loadPart(part, Patch::defaultPatch());
    // keepCurrent offers the song as it was before the removal to onReplace.
    loadSong(std::move(live), select, true);
}

// ---- Clips, volume, mute and solo --------------------------------------------------------------

void SongModel::setTrackClip(const Clip& clip, int index) {
    if (!isValidIndex(index)) return;
    // Set first when the track is selected; otherwise liveSong would overwrite the stored clip
    // with the sound model's older one.
    if (index == selected_) model_.setClip(clip);
    Song song = song_;
    song.tracks[std::size_t(index)].clip = clip;
    storeSong(std::move(song));
    changed();
}

void SongModel::setVolume(int index, double volume) {
    if (!isValidIndex(index)) return;
    // For example, 2.0 gives 1.5, -0.3 gives 0, and NaN gives 0 because the comparison is false.
    const double kept = volume > 0 ? std::min(volume, 1.5) : 0.0; // not a number too
    Song song = song_;
    song.tracks[std::size_t(index)].volume = kept;
    storeSong(std::move(song));
    model_.audio().setPartGain(index, float(kept));
    changed();
}

void SongModel::setMuted(bool muted, int index) {
    // Only a real difference toggles, so setting the same state stores and reports nothing.
    if (isValidIndex(index) && song_.tracks[std::size_t(index)].muted != muted) toggleMuted(index);
}

void SongModel::setSolo(bool solo, int index) {
    if (isValidIndex(index) && song_.tracks[std::size_t(index)].solo != solo) toggleSolo(index);
}

void SongModel::toggleMuted(int index) {
    toggle(index, &Song::Track::muted);
}

void SongModel::toggleSolo(int index) {
    toggle(index, &Song::Track::solo);
}

void SongModel::toggle(int index, bool Song::Track::*flag) {
    if (!isValidIndex(index)) return;
    Song song = song_;
    bool& value = song.tracks[std::size_t(index)].*flag;
    value = !value;
    storeSong(std::move(song));
    changed();
}

} // namespace vl
