// The physical-model instruments of the factory list: four acoustic pianos (a hammer striking piano
// strings, then a soundboard and a hall) and four bowed cellos (a bow arm, a cellist's vibrato and a
// bowed string, then the cello body and a hall). Each voice is wired by hand; the design compiler
// adds the played note and the output around it. Built once on first use; any thread.
#pragma once

#include "app/designs/SoundDesign.h"

#include <map>
#include <string>
#include <vector>

namespace vl {

// Settings of one module: name to value; a setting left out takes the module's default.
using ModuleSettings = std::map<std::string, float>;

// The bow, string and vibrato settings most cellos share.
const ModuleSettings& standardCelloBow();
const ModuleSettings& standardCelloString();
const ModuleSettings& standardCelloVibrato();

// The bowed voice: "bow", "vibrato", "string" and "vca" (level 1) in that rack order, nine links.
SoundDesign::Wired celloVoice(const ModuleSettings& bow, const ModuleSettings& string, const ModuleSettings& vibrato);
// cello-gut-intimate, cello-bright, cello-passionate, cello-concert-hall.
const std::vector<SoundDesign>& celloDesigns();

// The seven numbers that make a piano.
struct PianoSettings {
    float hardness = 0;   // hammer
    float position = 0;   // hammer
    float noise = 0;      // hammer
    float detune = 0;     // strings, cents between the unison strings
    float ring = 0;       // strings
    float brightness = 0; // strings
    float release = 0;    // strings
};

// "hammer", "strings" and "vca" (level 1), eight links; the hammer's knock and the strings both
// reach the VCA, and the strings' pan drives the output's pan.
SoundDesign::Wired pianoWiring(const PianoSettings& piano);
// concert-grand (with a player), upright-piano, felt-piano, honky-tonk.
const std::vector<SoundDesign>& pianoDesigns();

} // namespace vl
