/*
 * Builds Songs from the built-in descriptions. buildDemoSong reads the chord text into a
 * PatternContext and makes each track's clip from that context through demoClipOf. It then picks
 * the track's factory sound by id, optionally swaps in a changed factory design, hands the tracks
 * to makeSong and runs the description's after-step. The row makers fill DemoTrackDescription
 * rows; demoDegrees, demoChords and demoPlayer start from demoDrums and then overwrite the clip
 * kind and their own fields. Every failed check goes through demoSongDataError, which aborts, so a
 * Song that is returned has passed all of them; buildDemoGenreTable applies the same rule to a
 * name given twice.
 */
#include "app/songs/DemoSongFrame.h"

#include "app/clips/Chord.h"
#include "app/clips/PatternNotation.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"
#include "app/library/FactoryPatches.h"

#include <cstdio>
#include <cstdlib>

namespace vl {

namespace {

// A description that does not build is a mistake in the built-in data: say which and stop.
[[noreturn]] void demoSongDataError(std::string_view song, const std::string& what) {
    // The name is a string_view and need not end in a null, so it is printed with an explicit
    // length through %.*s.
    std::fprintf(stderr, "built-in song \"%.*s\": %s\n", int(song.size()), song.data(), what.c_str());
    // std::abort does not flush stdio streams, so the message is pushed out before the program
    // stops.
    std::fflush(stderr);
    std::abort();
}

// The empty clip of a player track: one bar a chord, the song's tempo, key and scale, no notes.
Clip demoEmptyClip(const PatternContext& context) {
    Clip clip;
    clip.schemaVersion = 1;
    // One bar per chord read, and never fewer than one: four chords give a four-bar clip, and an
    // empty chord list still gives one bar.
    clip.lengthBars = int(std::max<std::size_t>(context.chords.size(), 1));
    clip.beatsPerBar = 4;
    clip.tempo = context.tempo;
    clip.key = context.key;
    clip.scale = context.scale;
    return clip;
}

Clip demoClipOf(const DemoTrackDescription& track, const PatternContext& context) {
    using Kind = DemoTrackDescription::Clip;
    // Each kind picks its own maker; drums always pass note 60 and ignore the row's note, velocity
    // and slashBass fields.
    switch (track.clip) {
    case Kind::drums:
        return drumClip(track.pattern, 60, context.key, context.scale, context.tempo);
    case Kind::degrees:
        return degreeClip(track.pattern, track.note, track.slashBass, context);
    case Kind::chords:
        return chordClip(track.pattern, track.note, track.velocity, context);
    case Kind::player:
        return demoEmptyClip(context);
    case Kind::own:
        // An own row without a clip falls back to the empty clip; value_or evaluates its argument,
        // so that empty clip is built even when a clip is given.
        return track.ownClip.value_or(demoEmptyClip(context));
    }
    // Reached only for a value outside the five enumerators, which a switch over an enum class
    // does not rule out.
    return demoEmptyClip(context);
}

// Linear scan returning the first factory patch whose id matches exactly, or nullptr when none
// does; buildDemoSong turns nullptr into a stop.
const Patch* demoFactorySound(std::string_view id) {
    for (const Patch& patch : factoryPatches())
        if (patch.id == id) return &patch;
    return nullptr;
}

} // namespace

DemoTrackDescription demoDrums(std::string_view name, std::string_view soundID, std::string_view pattern,
                               double volume) {
    DemoTrackDescription track;
    track.name = name;
    track.soundID = soundID;
    track.clip = DemoTrackDescription::Clip::drums;
    track.pattern = pattern;
    track.volume = volume;
    return track;
}

DemoTrackDescription demoDegrees(std::string_view name, std::string_view soundID, std::string_view pattern,
                                 int base, bool slashBass, double volume) {
    // demoDrums fills the fields every row shares, and this maker and the ones below overwrite its
    // drums kind at once.
    DemoTrackDescription track = demoDrums(name, soundID, pattern, volume);
    track.clip = DemoTrackDescription::Clip::degrees;
    track.note = base;
    track.slashBass = slashBass;
    return track;
}

DemoTrackDescription demoChords(std::string_view name, std::string_view soundID, std::string_view pattern,
                                int centre, double velocity, double volume) {
    DemoTrackDescription track = demoDrums(name, soundID, pattern, volume);
    track.clip = DemoTrackDescription::Clip::chords;
    track.note = centre;
    track.velocity = velocity;
    return track;
}

DemoTrackDescription demoPlayer(std::string_view name, std::string_view soundID, std::uint32_t seed,
                                double volume) {
    // A player row has no pattern; its clip stays empty, and buildDemoSong checks that its sound
    // makes notes of its own.
    DemoTrackDescription track = demoDrums(name, soundID, {}, volume);
    track.clip = DemoTrackDescription::Clip::player;
    track.seed = seed;
    return track;
}

Song buildDemoSong(const DemoSongDescription& description) {
    const std::string_view name = description.name;
    PatternContext context;
    std::size_t pieces = 0;
    // Splits the chord text at spaces and counts only non-empty pieces, so doubled, leading or
    // trailing spaces add nothing. For "Am F", the pieces are "Am" (start 0, space 2) and "F"
    // (start 3, space clamped to the size 4); start then becomes 5 and the loop ends.
    for (std::size_t start = 0; start < description.chords.size();) {
        // find returns npos when no space is left; the min clamps it to the end of the text so the
        // last piece is still taken.
        const std::size_t space = std::min(description.chords.find(' ', start), description.chords.size());
        if (space > start) {
            ++pieces;
            if (std::optional<Chord> chord = Chord::parse(description.chords.substr(start, space - start)))
                context.chords.push_back(*chord);
        }
        start = space + 1;
    }
    // A piece that does not parse adds to pieces but not to chords, so three pieces with one
    // unreadable leave two chords, fewer than three, and the build stops.
    if (context.chords.size() < pieces)
        demoSongDataError(name, "the chords \"" + std::string(description.chords) + "\" do not all read");
    context.key = std::string(description.key);
    context.scale = std::string(description.scale);
    context.tempo = description.tempo;

    std::vector<Song::Track> tracks;
    tracks.reserve(description.tracks.size());
    for (const DemoTrackDescription& row : description.tracks) {
        Song::Track track;
        // The context is complete by now, so every clip is made with the song's chords, key, scale
        // and tempo; the clip is made before the sound lookup.
        track.clip = demoClipOf(row, context);
        const Patch* sound = demoFactorySound(row.soundID);
        if (!sound) demoSongDataError(name, "no factory sound has the id " + std::string(row.soundID));
        track.name = std::string(row.name);
        track.patch = *sound;
        track.volume = row.volume;
        // Only player rows get a seed, and their sound must play by itself because their clip
        // carries no notes.
        if (row.clip == DemoTrackDescription::Clip::player) {
            if (!track.patch.playsByItself())
                demoSongDataError(name, "the sound " + std::string(row.soundID) + " makes no notes of its own");
            track.seed = row.seed;
        }
        // A design slug replaces the patch taken above with one compiled from a copy of the
        // factory design, changed first when changeDesign is set. The factory sound named by
        // soundID must still exist, because its lookup runs first.
        if (!row.designSlug.empty()) {
            const SoundDesign* design = findFactoryDesign(row.designSlug);
            if (!design) demoSongDataError(name, "no factory design has the slug " + std::string(row.designSlug));
            SoundDesign changed = *design;
            if (row.changeDesign) row.changeDesign(changed);
            track.patch = changed.makePatch();
        }
        tracks.push_back(std::move(track));
    }
    Song song = makeSong(std::string(name), description.visual, std::move(tracks), context);
    // The after-step runs on the finished song, so it can overwrite anything makeSong set.
    if (description.after) description.after(song);
    return song;
}

std::map<std::string, std::string, std::less<>>
buildDemoGenreTable(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    std::map<std::string, std::string, std::less<>> table;
    for (const auto& [name, genre] : pairs)
        if (!table.emplace(std::string(name), std::string(genre)).second)
            demoSongDataError(name, "the name is given twice");
    return table;
}

} // namespace vl
