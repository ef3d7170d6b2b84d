// Synthesised drum kits: a few numbers per drum from which a kick, a snare, a closed and an open
// hi-hat are wired out of plain modules (oscillators, noise, filters, hit envelopes, shapers, VCAs),
// with no samples. A kit gives four factory sounds and the designs of a demo song in which a
// Euclidean rhythm inside each sound plays the beat (the song itself is built in app/clips).
// Plain values; the kit designs are built once on first use; any thread.
#pragma once

#include "app/designs/SoundDesign.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vl::DrumKit {

// Times in seconds, frequencies in Hz, sweeps in octaves.
struct Kick {
    float drop = 0;      // octaves above the note the pitch starts at
    float dropHold = 0;  // seconds the pitch stays up
    float dropDecay = 0; // seconds of the fall back
    float sigh = 0;      // a slow (2 s) second pitch fall in octaves; 0 for none
    float decay = 0;     // the body's loudness decay
    float drive = 0;     // the body's shaper drive
    float click = 0;     // loudness of the click
    float clickTone = 0; // the click's low-pass cutoff
};

struct Snare {
    float ratio = 0;         // the second head mode's frequency over the first's
    bool extraModes = false; // two more head modes
    float bodyDecay = 0;     // decay of the first mode
    float upperDecay = 0;    // decay of the second (the extra modes derive theirs from it)
    float bend = 0;          // a 0.05 s pitch fall on every mode, in octaves; 0 for none
    float body = 0;          // loudness of the head
    float noiseLow = 0;      // low-pass cutoff of the wires' noise
    float noiseHigh = 0;     // high-pass cutoff of the wires' noise
    float noiseHold = 0;     // seconds the wires stay at full level
    float noiseDecay = 0;    // decay of the wires
    float noise = 0;         // loudness of the wires
    float drive = 0;         // shaper drive on the head modes
    float room = 0;          // the small room's mix; 0 for none
};

struct Hat {
    float tune = 0;      // octave shift of the metallic oscillator
    float noise = 0;     // level of added noise; 0 for none
    float band = 0;      // centre of the band-pass
    float resonance = 0; // of the band-pass
    float high = 0;      // high-pass cutoff
    float hold = 0;      // seconds at full level
    float decay = 0;     // decay of the level
    float level = 0;     // peak level
    float room = 0;      // the small room's mix; 0 for none
};

struct Kit {
    std::string name;
    Kick kick;
    int kickNote = 0; // MIDI note
    Snare snare;
    int snareNote = 0;
    Hat closed;
    Hat open;
    std::vector<double> volumes; // the demo song's track volumes: kick, snare, closed hat, open hat
};

const Kit& kit909();
const Kit& kit808();
const Kit& kitTight();

// One drum's wired voice. With a note, a "tune" VCA scales the played frequency so that middle C
// sounds at the note; without, the played note is the drum's pitch.
SoundDesign::Wired kickVoice(const Kick& kick, std::optional<int> note = std::nullopt);
SoundDesign::Wired snareVoice(const Snare& snare, std::optional<int> note = std::nullopt);
SoundDesign::Wired hatVoice(const Hat& hat);

// The small room a snare or hat of this mix gets; none for 0.
std::optional<SoundDesign::Hall> room(float mix);

// The kit's four designs (kick, snare, closed hat, open hat): slugs slug + "-kick" …, names the
// kit's name + " " + kickWord, " Snare", " Closed Hat", " Open Hat", and these final levels.
std::vector<SoundDesign> designs(const Kit& kit, const std::string& slug, const std::string& kickWord,
                                 const std::array<float, 4>& levels);
// The twelve drum designs of the factory list: the 909, 808 and Tight kits.
const std::vector<SoundDesign>& kitDesigns();

// The four designs of the kit's demo song, each with a one-bar Euclidean rhythm that plays it:
// slugs the kit's name in lower case + "-beat-1" to "-beat-4", no tuning (the rhythm plays the note).
std::vector<SoundDesign> songDesigns(const Kit& kit);

} // namespace vl::DrumKit
