// The factory designs made of granular clouds, in list order.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

namespace {

// Positional, so the eleven values must follow Grains' member order; freeze is the only bool.
// Spread defaults to 0.7, and only shimmer-wash passes its own value, 0.9.
SoundDesign::Grains presetGrains(float grain, float density, float position, float spray, float pitch, float pitchSpray,
                           float shimmer, float window, bool freeze, float mix, float spread = 0.7f) {
    return {grain, density, position, spray, pitch, pitchSpray, shimmer, window, freeze, mix, spread};
}

} // namespace

// Appends six designs of mixed kinds (pad, fx and keys). All but shimmer-wash put their cloud in
// d.grains; shimmer-wash uses effects.granular instead.
void addGrainDesigns(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("grain-bloom", "Grain Bloom", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::triangle, 1, 0, 0.4f)};
        d.filter = presetLowPass(2400, 0.1f);
        d.amp = {0.002f, 0.6f, 0, 0.5f};
        d.level = 0.712f;
        // One of only two designs here with freeze set to true; glass-rain is the other.
        d.grains = presetGrains(220, 60, 0, 0.35f, 0, 0.12f, 0.2f, 0, true, 0.9f);
        d.effects.chorus = Chorus{0.3f, 0.5f, 0.35f};
        d.effects.reverb = Reverb{0.85f, 0.5f, 0.35f};
        list.push_back(std::move(d));
    }
    {
        // No filter is set, so only the two sines feed the grains.
        SoundDesign d = factoryDesign("glass-rain", "Glass Rain", PatchKind::fx);
        d.oscillators = {presetOsc(Wave::sine), presetOsc(Wave::sine, 2, 3, 0.3f)};
        d.amp = {0.001f, 0.25f, 0, 0.25f};
        d.level = 0.708f;
        // Pitch 12 and window 2, with freeze set, as in grain-bloom.
        d.grains = presetGrains(40, 25, 0, 0.8f, 12, 0, 0.5f, 2, true, 0.85f);
        d.effects.delay = Delay{450, 0.4f, 0.25f};
        d.effects.reverb = Reverb{0.9f, 0.3f, 0.4f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("cloud-strings", "Cloud Strings", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::saw, 0, -6), presetOsc(Wave::saw, 0, 6)};
        d.filter = presetLowPass(1800, 0.1f);
        d.amp = {0.6f, 0.5f, 0.9f, 1.5f};
        d.level = 0.286f;
        d.grains = presetGrains(300, 40, 0, 0.25f, 0, 0.2f, 0, 0, false, 0.7f);
        d.effects.chorus = Chorus{0.25f, 0.6f, 0.35f};
        d.effects.reverb = Reverb{0.85f, 0.5f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        // Both oscillators sit at octave -1; the pulse has fine 5, level 0.6 and width 0.3.
        SoundDesign d = factoryDesign("dust-drone", "Dust Drone", PatchKind::fx);
        d.oscillators = {presetOsc(Wave::saw, -1), presetOsc(Wave::pulse, -1, 5, 0.6f, 0.3f)};
        d.filter = presetLowPass(900, 0.3f);
        d.amp = {1.5f, 1, 0.9f, 3};
        d.level = 0.231f;
        // Pitch -12, position 0.2 and mix 1, the highest mix in this file.
        d.grains = presetGrains(450, 30, 0.2f, 1, -12, 0.3f, 0, 0, false, 1);
        d.effects.reverb = Reverb{0.95f, 0.6f, 0.45f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("shimmer-wash", "Shimmer Wash", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::triangle), presetOsc(Wave::saw, 0, 5, 0.5f)};
        d.filter = presetLowPass(2500, 0.1f);
        d.amp = {0.8f, 1, 0.85f, 2};
        d.level = 0.239f;
        d.effects.reverb = Reverb{0.9f, 0.4f, 0.35f};
        // The cloud sits among the effects after the reverb assignment, and d.grains keeps its
        // default.
        d.effects.granular = presetGrains(250, 50, 0, 0.5f, 0, 0.1f, 0.35f, 0, false, 0.45f, 0.9f);
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("grain-keys", "Grain Keys", PatchKind::keys);
        d.oscillators = {presetOsc(Wave::triangle), presetOsc(Wave::sine, 1, 0, 0.3f)};
        d.amp = {0.002f, 1.2f, 0, 0.6f};
        d.level = 0.55f;
        // The smallest grain size and spray of the six designs.
        d.grains = presetGrains(90, 35, 0, 0.15f, 0, 0.05f, 0.1f, 0, false, 0.5f);
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.3f};
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.25f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
