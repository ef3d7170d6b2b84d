// The factory effect sounds, in list order.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

// Appends four effect sounds of kind fx in order. Each sets its oscillators, amp and level after
// factoryDesign, and noise-riser is the only one whose filter has its own envelope.
void addEffects(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("laser-zap", "Laser Zap", PatchKind::fx);
        // The pulse keeps presetOsc's default width of 0.5.
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, 0, 10, 0.6f)};
        d.filter = presetLowPass(3000, 0.3f);
        d.amp = {0.001f, 0.25f, 0, 0.25f};
        d.level = 0.176f;
        d.pitchDrop = SoundDesign::PitchDrop{4, 0.15f};
        d.effects.delay = Delay{180, 0.45f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("noise-riser", "Noise Riser", PatchKind::fx);
        d.oscillators = {presetOsc(Wave::noise)};
        // A band pass at 200 with envAmount 6, driven by its own envelope.
        d.filter = presetFilter(Mode::bandPass, 200, 0.4f, 6, Env{4, 0.5f, 1, 0.5f});
        d.amp = {3, 0.5f, 1, 0.6f};
        d.level = 0.316f;
        d.effects.reverb = Reverb{0.8f, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
    {
        // Low saws an octave apart under a slowly breathing filter, lost in echoes and a vast room.
        SoundDesign d = factoryDesign("space-drone", "Space Drone", PatchKind::fx);
        // Both saws share octave -1 and differ only in fine, -4 against 4; the triangle sits at
        // octave 1 and level 0.2.
        d.oscillators = {presetOsc(Wave::saw, -1, -4), presetOsc(Wave::saw, -1, 4), presetOsc(Wave::triangle, 1, 0, 0.2f)};
        d.filter = presetLowPass(500, 0.4f);
        // The only design in this file with a filter wobble.
        d.filterWobble = SoundDesign::Wobble{0, 0.08f, 1.2f};
        d.amp = {2, 1, 0.9f, 4};
        d.level = 0.271f;
        d.effects.delay = Delay{700, 0.5f, 0.3f};
        d.effects.reverb = Reverb{0.95f, 0.4f, 0.5f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("phaser-sweep", "Phaser Sweep", PatchKind::fx);
        // Two saws at fine -5 and 5 plus noise at level 0.1.
        d.oscillators = {presetOsc(Wave::saw, 0, -5), presetOsc(Wave::saw, 0, 5), presetOsc(Wave::noise, 0, 0, 0.1f)};
        d.filter = presetLowPass(4000, 0.2f);
        d.amp = {0.3f, 1, 0.9f, 1.5f};
        d.level = 0.194f;
        d.effects.phaser = Phaser{0.2f, 0.95f, 0.7f, 0.8f};
        d.effects.reverb = Reverb{0.7f, 0.5f, 0.3f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
