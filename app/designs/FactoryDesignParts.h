// What the files of the factory designs share: short names for the parts of a design, the helpers
// that make a design and its common parts, and the functions that append each group of designs to
// the list in its order. Only the factory design files include it.
#pragma once

#include "app/designs/SoundDesign.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::factory {

using Osc = SoundDesign::Osc;
using Wave = SoundDesign::Osc::Wave;
using Env = SoundDesign::Envelope;
using Filter = SoundDesign::Filter;
using Mode = SoundDesign::Filter::Mode;
using Play = SoundDesign::Play;
using Reverb = SoundDesign::Effects::Reverb;
using Chorus = SoundDesign::Effects::Chorus;
using Delay = SoundDesign::Effects::Delay;
using Phaser = SoundDesign::Effects::Phaser;
using Tremolo = SoundDesign::Effects::Tremolo;
using Step = SoundDesign::Generator::Step;

// Only slug, name and kind are set; every other member keeps the default SoundDesign gives it, so
// callers fill in oscillators, amp, level and effects afterwards.
inline SoundDesign factoryDesign(std::string slug, std::string name, PatchKind kind) {
    SoundDesign design;
    design.slug = std::move(slug);
    design.name = std::move(name);
    design.kind = kind;
    return design;
}

// Width is set on every oscillator made here, pulse or not, while fixed and model keep their
// defaults. Designated initializers must follow member order, so reordering Osc's members breaks
// this at compile time.
inline Osc presetOsc(Wave wave, float octave = 0, float fine = 0, float level = 1, float width = 0.5f) {
    return {.wave = wave, .octave = octave, .fine = fine, .level = level, .width = width};
}

// Like presetOsc, but fixed is set to true and width keeps its default; the drums build their
// tonal voices with it.
inline Osc presetFixedOsc(Wave wave, float octave = 0, float fine = 0, float level = 1) {
    return {.wave = wave, .octave = octave, .fine = fine, .level = level, .fixed = true};
}

// With the default nullopt the filter gets no envelope of its own, and envAmount defaults to 0.
inline Filter presetFilter(Mode mode, float cutoff, float resonance, float envAmount = 0, std::optional<Env> envelope = std::nullopt) {
    return {.mode = mode, .cutoff = cutoff, .resonance = resonance, .envAmount = envAmount, .envelope = envelope};
}

inline Filter presetLowPass(float cutoff, float resonance, float envAmount = 0, std::optional<Env> envelope = std::nullopt) {
    return presetFilter(Mode::lowPass, cutoff, resonance, envAmount, envelope);
}

// Sets ladder to true but never sets mode, which keeps its default. Drive and version default to
// 1; acid-lead and screamer pass 2.5 for drive.
inline Filter presetLadder(float cutoff, float resonance, float envAmount = 0, std::optional<Env> envelope = std::nullopt,
              float drive = 1, int version = 1) {
    return {.cutoff = cutoff,
            .resonance = resonance,
            .envAmount = envAmount,
            .envelope = envelope,
            .ladder = true,
            .drive = drive,
            .ladderVersion = version};
}

// Only model is set: the five values go, in this order, into Osc::String, while wave, octave, fine
// and level keep their defaults.
inline Osc presetStringOsc(float decay, float brightness, float damping, float pick, float release) {
    return {.model = Osc::String{decay, brightness, damping, pick, release}};
}

// The ratio comes first in Osc::FM and the moved modulators follow. Example: presetFmOsc(mods,
// 0.5f, 2), as in fm-organ, gives level 0.5 and ratio 2; wave, octave and fine keep their
// defaults.
inline Osc presetFmOsc(std::vector<SoundDesign::Modulator> modulators, float level = 1, float ratio = 1) {
    return {.level = level, .model = Osc::FM{ratio, std::move(modulators)}};
}

// The wave is always saw; fine and level keep their defaults.
inline Osc presetSupersawOsc(float octave, float detune, float mix) {
    return {.wave = Wave::saw, .octave = octave, .model = Osc::Supersaw{detune, mix}};
}

// Positional, so the seven floats must follow Hall's member order; two swapped values still
// compile, since all are floats.
inline SoundDesign::Hall presetHall(float size, float decay, float predelay, float tone, float modulation, float lowCut,
                       float mix) {
    return {size, decay, predelay, tone, modulation, lowCut, mix};
}

// The groups, each appended to the list in its order.
void addBasses(std::vector<SoundDesign>& list);
void addLeads(std::vector<SoundDesign>& list);
void addPads(std::vector<SoundDesign>& list);
void addKeys(std::vector<SoundDesign>& list);
void addPlucks(std::vector<SoundDesign>& list);
void addBells(std::vector<SoundDesign>& list);
void addBrass(std::vector<SoundDesign>& list);
// Appends only the single drums; makeBaseDesigns adds the DrumKit kits right after it.
void addDrums(std::vector<SoundDesign>& list);
void addEffects(std::vector<SoundDesign>& list);
void addOperatorDesigns(std::vector<SoundDesign>& list);
void addGrainDesigns(std::vector<SoundDesign>& list);

} // namespace vl::factory
