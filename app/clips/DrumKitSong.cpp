/*
 * Builds a drum kit's demo song: one track per sound design from songDesigns, each with an empty
 * one-bar 4/4 clip at 120 and seeds 1, 2, 3 in track order.
 */
#include "app/clips/DrumKitSong.h"

#include "app/visuals/BuiltInShader.h"

namespace vl::DrumKit {

Song makeSong(const Kit& kit, std::string name) {
    Song song;
    song.schemaVersion = 1;
    song.name = std::move(name);
    song.tempo = 120;
    if (const BuiltInShader* party = BuiltInShader::find("party")) song.visual = party->visual();
    std::uint32_t seed = 0;
    std::size_t index = 0;
    for (const SoundDesign& design : songDesigns(kit)) {
        Song::Track track;
        track.name = design.name;
        track.patch = design.makePatch();
        track.clip.schemaVersion = 1;
        track.clip.lengthBars = 1;
        track.clip.beatsPerBar = 4;
        track.clip.tempo = 120;
        // A kit with fewer volumes than designs gives the remaining tracks the default volume.
        track.volume = index < kit.volumes.size() ? kit.volumes[index] : Song::Track::defaultVolume;
        track.seed = ++seed;
        song.tracks.push_back(std::move(track));
        ++index;
    }
    return song;
}

} // namespace vl::DrumKit
