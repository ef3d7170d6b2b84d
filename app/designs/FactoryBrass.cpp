// The factory brass, in list order.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

// Blocks run in list order, each moving its finished design onto the end, and every brass gets a
// reverb. Only the first two set vibrato, both as Wobble{0, 5, ...}; they differ only in the last
// value (0.004 against 0.005).
void addBrass(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("brass-section", "Brass Section", PatchKind::brass);
        d.oscillators = {presetOsc(Wave::saw, 0, -5), presetOsc(Wave::saw, 0, 5)};
        d.filter = presetLowPass(600, 0.15f, 2, Env{0.08f, 0.3f, 0.6f, 0.2f});
        d.amp = {0.04f, 0.2f, 0.85f, 0.2f};
        d.level = 0.197f;
        d.vibrato = SoundDesign::Wobble{0, 5, 0.004f};
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.3f};
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        // One horn: a saw and a softer pulse, the filter opening as the player blows.
        SoundDesign d = factoryDesign("synth-horn", "Synth Horn", PatchKind::brass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, 0, 3, 0.4f, 0.45f)};
        d.filter = presetLowPass(500, 0.2f, 2.2f, Env{0.1f, 0.4f, 0.5f, 0.25f});
        d.amp = {0.05f, 0.3f, 0.85f, 0.25f};
        d.level = 0.189f;
        d.vibrato = SoundDesign::Wobble{0, 5, 0.005f};
        d.effects.reverb = Reverb{0.55f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("power-brass", "Power Brass", PatchKind::brass);
        // The detuned pair mirrors its third argument at -8 and 8, the same pattern the basses
        // use. A third, quieter saw takes -1 as its second argument.
        d.oscillators = {presetOsc(Wave::saw, 0, -8), presetOsc(Wave::saw, 0, 8), presetOsc(Wave::saw, -1, 0, 0.5f)};
        d.filter = presetLadder(800, 0.2f, 2.5f, Env{0.04f, 0.35f, 0.55f, 0.2f}, 2);
        d.amp = {0.02f, 0.3f, 0.9f, 0.2f};
        d.level = 0.229f;
        // Power Brass is the only brass with a shaper, and its third value is 0.4.
        d.shaper = SoundDesign::Shaper{2.5f, 0, 0.4f};
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.25f};
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.22f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("jump-brass", "Jump Brass", PatchKind::brass);
        // Jump Brass is the only brass built on a supersaw oscillator. Its ladder takes a sixth
        // argument of 1.
        d.oscillators = {presetSupersawOsc(0, 0.25f, 0.5f)};
        d.filter = presetLadder(700, 0.15f, 2.5f, Env{0.03f, 0.4f, 0.5f, 0.2f}, 1.5f, 1);
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.2f};
        d.amp = {0.01f, 0.2f, 0.8f, 0.2f};
        d.level = 0.266f;
        list.push_back(std::move(d));
    }
    {
        // FM Brass passes one modulator, an amp and a level to fmDesign and then adds only a
        // reverb. Unlike the other brasses, it sets no filter, vibrato or chorus.
        SoundDesign d = fmDesign("fm-brass", "FM Brass", PatchKind::brass, {1, 0.5f, {0.08f, 0.3f, 0.6f, 0.2f}, true},
                                 {0.06f, 0.2f, 0.85f, 0.2f}, 0.293f);
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.18f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
