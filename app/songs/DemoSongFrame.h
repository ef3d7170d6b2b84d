// The frame every song to start from is written in: a short description (name, tempo, key, scale,
// chord text, visual id and a table of tracks, each a factory sound with a clip made from the
// pattern notation) and the build that turns it into a Song. The descriptions are built-in data, so
// the build checks them and stops the program on a description that is wrong (a chord that does not
// read, a sound id or design slug that names nothing, a player track whose sound plays no notes of
// its own, a song name given twice): no user input reaches here.
//
// Pure functions of their arguments (the factory sounds and designs are built on first use). Any
// thread.
#pragma once

#include "app/clips/Clip.h"
#include "app/clips/Song.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

struct SoundDesign;

// One row of a song's track table.
struct DemoTrackDescription {
    enum class Clip { drums, degrees, chords, player, own };

    std::string_view name;
    std::string_view soundID; // a factory sound's id, "factory." and its slug
    Clip clip = Clip::drums;
    std::string_view pattern; // drums, degrees and chords: the line of steps
    int note = 60;            // degrees: the base; chords: the centre (drums always play note 60)
    bool slashBass = false;   // degrees: degree 1 plays the chord's slash bass
    double velocity = 0;      // chords: the velocity of a hit off the beat
    double volume = 0.8;
    std::uint32_t seed = 0;            // player tracks only
    std::optional<vl::Clip> ownClip;   // own: the clip given whole
    // A changed sound: the factory design of this slug, changed so and compiled in place of the sound.
    std::string_view designSlug;
    std::function<void(SoundDesign&)> changeDesign;
};

// A song as the song tables give it.
struct DemoSongDescription {
    std::string_view name;
    double tempo = 120;
    std::string_view key;
    std::string_view scale;
    std::string_view chords; // one symbol a bar, separated by single spaces
    std::string_view visual; // a built-in visual's id
    std::vector<DemoTrackDescription> tracks;
    std::function<void(Song&)> after; // a change made once the song is built
};

// Row makers for the tables: a drum line (note 60), a degree line from a base (slash bass or not), a
// chord rhythm voiced near a centre, and a player track whose sound makes its own notes.
DemoTrackDescription demoDrums(std::string_view name, std::string_view soundID, std::string_view pattern,
                               double volume);
DemoTrackDescription demoDegrees(std::string_view name, std::string_view soundID, std::string_view pattern,
                                 int base, bool slashBass, double volume);
DemoTrackDescription demoChords(std::string_view name, std::string_view soundID, std::string_view pattern,
                                int centre, double velocity, double volume);
DemoTrackDescription demoPlayer(std::string_view name, std::string_view soundID, std::uint32_t seed, double volume);

// The song of a description: its chords read from the text (each must read), every track's clip
// made in that context, its sound the first factory sound of its id (which must exist) or its
// changed design (which must exist) compiled, new track ids; then makeSong and the after-step.
Song buildDemoSong(const DemoSongDescription& description);

// The genre table of (name, genre) pairs; a name given twice stops the program.
std::map<std::string, std::string, std::less<>>
buildDemoGenreTable(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

} // namespace vl
