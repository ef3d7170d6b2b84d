// The factory keys, in list order: stabs, clavs, organs and electric pianos among them.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

// Appends eleven designs, all of kind keys, in the order written.
void addKeys(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("house-stab", "House Stab", PatchKind::keys);
        d.oscillators = {presetOsc(Wave::saw, 0, -8), presetOsc(Wave::saw, 0, 8), presetOsc(Wave::pulse, 1, 0, 0.3f)};
        d.filter = presetLowPass(700, 0.35f, 3, Env{0.001f, 0.2f, 0, 0.2f});
        d.amp = {0.001f, 0.35f, 0.2f, 0.2f};
        d.level = 0.197f;
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.25f};
        list.push_back(std::move(d));
    }
    {
        // A narrow pulse with a snapping resonant filter and a short, percussive body.
        SoundDesign d = factoryDesign("clav", "Funky Clav", PatchKind::keys);
        // A pulse at full level and width 0.2, plus a saw an octave up at level 0.2.
        d.oscillators = {presetOsc(Wave::pulse, 0, 0, 1, 0.2f), presetOsc(Wave::saw, 1, 0, 0.2f)};
        d.filter = presetLowPass(900, 0.4f, 2.5f, Env{0.001f, 0.15f, 0.1f, 0.08f});
        d.amp = {0.001f, 0.6f, 0.15f, 0.08f};
        d.level = 0.201f;
        d.effects.phaser = Phaser{0.5f, 0.3f, 0.2f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        // Struck metal rods in a small box: a bright sine with a clanging fifth partial, quick to die.
        SoundDesign d = factoryDesign("toy-piano", "Toy Piano", PatchKind::keys);
        // One FM oscillator with a single modulator, at presetFmOsc's default level and ratio of
        // 1, plus a sine at octave 2, fine 12 and level 0.25.
        d.oscillators = {presetFmOsc({{3.9f, 0.35f, {0.001f, 0.25f, 0, 0.2f}, true}}),
                         presetOsc(Wave::sine, 2, 12, 0.25f)};
        d.amp = {0.001f, 0.9f, 0, 0.5f};
        d.level = 0.233f;
        d.effects.reverb = Reverb{0.4f, 0.5f, 0.15f};
        list.push_back(std::move(d));
    }
    {
        // Drawbar-like stacked squares and saws, full on while held, with a fast chorus.
        SoundDesign d = factoryDesign("rave-organ", "Rave Organ", PatchKind::keys);
        // Three oscillators: a pulse at full level, a pulse at octave 1 and level 0.5, and a saw
        // at octave -1 and level 0.4.
        d.oscillators = {presetOsc(Wave::pulse), presetOsc(Wave::pulse, 1, 0, 0.5f), presetOsc(Wave::saw, -1, 0, 0.4f)};
        d.filter = presetLowPass(3500, 0.2f);
        d.amp = {0.002f, 0.1f, 0.9f, 0.08f};
        d.level = 0.213f;
        d.effects.chorus = Chorus{5, 0.3f, 0.4f};
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("reed-keys", "Reed Keys", PatchKind::keys);
        // A pulse with width 0.42 under a half-level sine, through a low pass with envAmount 1 and
        // its own envelope.
        d.oscillators = {presetOsc(Wave::pulse, 0, 0, 1, 0.42f), presetOsc(Wave::sine, 0, 0, 0.5f)};
        d.filter = presetLowPass(1300, 0.15f, 1, Env{0.001f, 0.4f, 0, 0.4f});
        d.amp = {0.002f, 1.6f, 0.25f, 0.3f};
        d.level = 0.13f;
        d.shaper = SoundDesign::Shaper{2, 0, 0.4f};
        d.effects.tremolo = Tremolo{5, 0.3f, true};
        list.push_back(std::move(d));
    }
    {
        // A soft electric piano through a dull filter with a slow wobble, as if from worn tape.
        SoundDesign d = factoryDesign("lofi-keys", "Lo-Fi Keys", PatchKind::keys);
        // A single-modulator FM oscillator with a triangle at fine 6 and level 0.3 added.
        d.oscillators = {presetFmOsc({{1, 0.3f, {0.001f, 0.8f, 0.1f, 0.3f}, true}}), presetOsc(Wave::triangle, 0, 6, 0.3f)};
        d.filter = presetLowPass(1500, 0.1f);
        d.amp = {0.002f, 2, 0.15f, 0.4f};
        d.level = 0.374f;
        d.vibrato = SoundDesign::Wobble{0, 0.7f, 0.004f};
        d.effects.chorus = Chorus{0.5f, 0.5f, 0.35f};
        d.effects.reverb = Reverb{0.5f, 0.6f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("dx-piano", "DX Piano", PatchKind::keys);
        // One FM oscillator carrying two modulators, listed in order in one vector.
        d.oscillators = {presetFmOsc({{1, 0.45f, {0.001f, 0.6f, 0.08f, 0.3f}, true}, {14, 0.08f, {0.001f, 0.06f, 0, 0.05f}, true}})};
        d.amp = {0.002f, 2.5f, 0.15f, 0.4f};
        d.level = 0.349f;
        d.effects.chorus = Chorus{0.6f, 0.3f, 0.25f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("harpsichord", "Harpsichord", PatchKind::keys);
        // The string model sets only model, so the oscillator keeps Osc's default level; d.level
        // is 0.796 here.
        d.oscillators = {presetStringOsc(2.5f, 0.95f, 0.2f, 0.06f, 0.08f)};
        d.amp = {0.001f, 0, 1, 0.3f};
        d.level = 0.796f;
        d.effects.reverb = Reverb{0.4f, 0.5f, 0.15f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("wurli-drive", "Wurli Drive", PatchKind::keys);
        d.oscillators = {presetOsc(Wave::pulse, 0, 0, 1, 0.45f), presetOsc(Wave::sine, 0, 0, 0.6f)};
        d.filter = presetLowPass(1500, 0.15f, 1.2f, Env{0.001f, 0.5f, 0, 0.5f});
        d.amp = {0.002f, 1.8f, 0.3f, 0.3f};
        d.level = 0.151f;
        // Shares reed-keys' pulse and sine layout, with width 0.45, a louder sine and a stronger
        // shaper.
        d.shaper = SoundDesign::Shaper{3, 0, 0.6f};
        d.effects.chorus = Chorus{4, 0.25f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("clav-string", "String Clav", PatchKind::keys);
        d.oscillators = {presetStringOsc(0.8f, 0.9f, 0.3f, 0.04f, 0.05f)};
        // Every optional argument is passed at its default value, so this equals
        // presetLadder(2500, 0.3f).
        d.filter = presetLadder(2500, 0.3f, 0, std::nullopt, 1, 1);
        d.amp = {0.001f, 0, 1, 0.1f};
        // The design level is 1, the highest in this file.
        d.level = 1;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fm-organ", "FM Organ", PatchKind::keys);
        // Two FM oscillators; the second has level 0.5 and ratio 2. Both modulators pass false as
        // their last value, while every other modulator in this file passes true.
        d.oscillators = {presetFmOsc({{1, 0.2f, {0.01f, 0, 1, 0.1f}, false}}),
                         presetFmOsc({{1, 0.1f, {0.01f, 0, 1, 0.1f}, false}}, 0.5f, 2)};
        d.amp = {0.006f, 0, 1, 0.08f};
        d.level = 0.246f;
        d.effects.chorus = Chorus{5, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
