// The factory pads and strings, in list order.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

// Appends the twelve pads in block order. Each block scopes its own d, so the moved-from design is
// never read again after std::move(d), and the next block can reuse the name.
void addPads(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("analog-strings", "Analog Strings", PatchKind::pad);
        // The two saws take mirrored third arguments, -7 and 7. Phaser Strings repeats this pair
        // with a filter at 2800 instead of 2400 and adds a phaser.
        d.oscillators = {presetOsc(Wave::saw, 0, -7), presetOsc(Wave::saw, 0, 7)};
        d.filter = presetLowPass(2400, 0.1f);
        d.amp = {0.45f, 0.5f, 0.9f, 1.2f};
        d.level = 0.185f;
        d.effects.chorus = Chorus{0.35f, 0.7f, 0.5f};
        d.effects.reverb = Reverb{0.7f, 0.5f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("dark-pad", "Dark Pad", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::saw, 0, -5), presetOsc(Wave::pulse, -1, 5, 0.6f, 0.4f)};
        // Unlike the plain low-passes, this one passes a third value and a filter Env, and
        // filterWobble is set below. Sweep Pad uses the same form, with 2.5 and a different Env.
        d.filter = presetLowPass(500, 0.2f, 0.8f, Env{1.2f, 1.5f, 0.6f, 2});
        d.amp = {1, 1, 0.9f, 2.5f};
        d.level = 0.209f;
        d.filterWobble = SoundDesign::Wobble{0, 0.15f, 0.4f};
        d.effects.chorus = Chorus{0.2f, 0.5f, 0.3f};
        d.effects.reverb = Reverb{0.85f, 0.6f, 0.4f};
        list.push_back(std::move(d));
    }
    {
        // Two saws through a vowel-like band, with the slow vibrato and the chorus of many singers.
        SoundDesign d = factoryDesign("choir", "Choir Aah", PatchKind::pad);
        // A triangle at level 0.5 with a zero third argument sits beneath the mirrored saw pair at
        // -8 and 8.
        d.oscillators = {presetOsc(Wave::saw, 0, -8), presetOsc(Wave::saw, 0, 8), presetOsc(Wave::triangle, 0, 0, 0.5f)};
        // This is the only pad that uses presetFilter with Mode::bandPass rather than a low-pass
        // or ladder helper.
        d.filter = presetFilter(Mode::bandPass, 900, 0.35f);
        d.amp = {0.5f, 0.6f, 0.9f, 1.4f};
        d.level = 0.389f;
        d.vibrato = SoundDesign::Wobble{0, 4.5f, 0.006f};
        d.effects.chorus = Chorus{0.3f, 0.8f, 0.5f};
        d.effects.reverb = Reverb{0.8f, 0.5f, 0.4f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("sweep-pad", "Sweep Pad", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::saw, 0, -6), presetOsc(Wave::saw, 0, 6)};
        d.filter = presetLowPass(500, 0.45f, 2.5f, Env{2, 2, 0.3f, 2});
        d.amp = {0.6f, 1, 0.9f, 2};
        d.level = 0.118f;
        d.effects.phaser = Phaser{0.15f, 0.5f, 0.3f, 0.3f};
        d.effects.reverb = Reverb{0.8f, 0.5f, 0.35f};
        list.push_back(std::move(d));
    }
    {
        // Soft triangles washed through long echoes and a large room.
        SoundDesign d = factoryDesign("ambient-wash", "Ambient Wash", PatchKind::pad);
        // Ambient Wash is one of two pads with a delay. Evolving Pad is the other, using 600 in
        // place of 500.
        d.oscillators = {presetOsc(Wave::triangle), presetOsc(Wave::sine, 1, 4, 0.3f), presetOsc(Wave::saw, 0, -5, 0.15f)};
        d.filter = presetLowPass(1600, 0.1f);
        d.amp = {1.5f, 1, 0.9f, 3};
        d.level = 0.486f;
        d.effects.chorus = Chorus{0.2f, 0.6f, 0.4f};
        d.effects.delay = Delay{500, 0.5f, 0.3f};
        d.effects.reverb = Reverb{0.95f, 0.4f, 0.5f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("glass-pad", "Glass Pad", PatchKind::pad);
        // The two sines mirror their third arguments, 3 and -3, at levels 0.5 and 0.15.
        d.oscillators = {presetOsc(Wave::triangle), presetOsc(Wave::sine, 1, 3, 0.5f), presetOsc(Wave::sine, 2, -3, 0.15f)};
        d.filter = presetLowPass(5000, 0.1f);
        d.amp = {0.6f, 1, 0.85f, 2};
        d.level = 0.274f;
        d.effects.chorus = Chorus{0.3f, 0.6f, 0.4f};
        d.effects.reverb = Reverb{0.85f, 0.3f, 0.4f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("warm-strings", "Warm Strings", PatchKind::pad);
        // A third saw, with second argument -1 and level 0.35, is added under the mirrored -6 and
        // 6 pair. Vibrato is also set, as in Choir Aah, but at 5 and 0.003.
        d.oscillators = {presetOsc(Wave::saw, 0, -6), presetOsc(Wave::saw, 0, 6), presetOsc(Wave::saw, -1, 0, 0.35f)};
        d.filter = presetLowPass(1500, 0.1f);
        d.amp = {0.5f, 0.5f, 0.9f, 1.3f};
        d.level = 0.198f;
        d.vibrato = SoundDesign::Wobble{0, 5, 0.003f};
        d.effects.chorus = Chorus{0.3f, 0.7f, 0.45f};
        d.effects.reverb = Reverb{0.75f, 0.55f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("super-pad", "Super Pad", PatchKind::pad);
        // A single supersaw oscillator feeds the ladder. Amp and level are set after the effects
        // here, and the order does not matter because each line writes a separate field.
        d.oscillators = {presetSupersawOsc(0, 0.45f, 0.65f)};
        d.filter = presetLadder(900, 0.15f, 1.5f, Env{1.5f, 2, 0.5f, 2}, 1, 1);
        d.effects.chorus = Chorus{0.3f, 0.5f, 0.35f};
        d.effects.reverb = Reverb{0.85f, 0.5f, 0.35f};
        d.amp = {0.8f, 1, 0.9f, 2.5f};
        d.level = 0.347f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("phaser-strings", "Phaser Strings", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::saw, 0, -7), presetOsc(Wave::saw, 0, 7)};
        d.filter = presetLowPass(2800, 0.1f);
        d.amp = {0.4f, 0.5f, 0.9f, 1.2f};
        d.level = 0.18f;
        d.effects.phaser = Phaser{0.25f, 0.8f, 0.5f, 0.6f};
        d.effects.chorus = Chorus{0.3f, 0.5f, 0.3f};
        d.effects.reverb = Reverb{0.7f, 0.5f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("evolving-pad", "Evolving Pad", PatchKind::pad);
        d.oscillators = {presetSupersawOsc(0, 0.3f, 0.5f), presetOsc(Wave::triangle, 1, 0, 0.3f)};
        // The ladder gets 0 and std::nullopt where Super Pad passes 1.5 and an Env. filterWobble
        // is set instead, with a first value of 4 where Dark Pad uses 0.
        d.filter = presetLadder(600, 0.4f, 0, std::nullopt, 1, 1);
        d.filterWobble = SoundDesign::Wobble{4, 0.3f, 1.5f};
        d.effects.phaser = Phaser{0.1f, 0.6f, 0.3f, 0.4f};
        d.effects.delay = Delay{600, 0.45f, 0.25f};
        d.effects.reverb = Reverb{0.9f, 0.4f, 0.4f};
        d.amp = {1.5f, 1, 0.9f, 3};
        d.level = 0.338f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fm-glass-pad", "FM Glass Pad", PatchKind::pad);
        // This is the one pad built on presetFmOsc, with a single modulator entry. No filter is
        // set, so d.filter keeps whatever factoryDesign left in it.
        d.oscillators = {presetFmOsc({{3, 0.25f, {1, 1, 0.5f, 2}, false}})};
        d.amp = {1.2f, 1, 0.85f, 3};
        d.level = 0.338f;
        d.effects.chorus = Chorus{0.3f, 0.6f, 0.4f};
        d.effects.reverb = Reverb{0.85f, 0.3f, 0.4f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("dark-ladder-pad", "Dark Ladder Pad", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::saw, 0, -4), presetOsc(Wave::pulse, 0, 4, 0.7f, 0.35f)};
        // Passes five ladder arguments, one fewer than Super Pad and Evolving Pad, which leaves
        // the last to presetLadder's default.
        d.filter = presetLadder(450, 0.35f, 1, Env{1.5f, 2, 0.5f, 2.5f}, 1.5f);
        d.amp = {1.2f, 1, 0.9f, 2.5f};
        d.level = 0.24f;
        d.effects.chorus = Chorus{0.25f, 0.5f, 0.3f};
        d.effects.reverb = Reverb{0.85f, 0.6f, 0.35f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
