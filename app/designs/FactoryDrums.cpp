// The factory drums, in list order (the drum kits come from DrumKit).
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

namespace {

// The kind is always drums. A nullopt filter leaves the design unfiltered, as the kicks and the
// tom are. Pitch drop, shaper and effects are set by the caller afterwards.
SoundDesign presetDrum(std::string slug, std::string name, std::vector<Osc> oscillators, std::optional<Filter> filter,
                 Env amp, float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), PatchKind::drums);
    d.oscillators = std::move(oscillators);
    d.filter = std::move(filter);
    d.amp = amp;
    d.level = level;
    return d;
}

} // namespace

void addDrums(std::vector<SoundDesign>& list) {
    {
        // One fixed sine at octave -3 and no filter; the pitch drop set next is the only other
        // part added.
        SoundDesign d = presetDrum("kick-808", "808 Kick", {presetFixedOsc(Wave::sine, -3)}, std::nullopt, {0.001f, 0.7f, 0, 0.7f},
                             0.367f);
        d.pitchDrop = SoundDesign::PitchDrop{2.5f, 0.06f};
        list.push_back(std::move(d));
    }
    {
        // A fixed sine at fine 30 plus noise at level 0.12, through a 900 low pass with envAmount
        // 3 and its own short envelope. Euclid Kick is built on this slug, so renaming it makes
        // songPart throw.
        SoundDesign d = presetDrum("punch-kick", "Punch Kick", {presetFixedOsc(Wave::sine, -3, 30), presetOsc(Wave::noise, 0, 0, 0.12f)},
                             presetLowPass(900, 0.1f, 3, Env{0.001f, 0.02f, 0, 0.02f}), {0.001f, 0.3f, 0, 0.3f}, 0.382f);
        d.pitchDrop = SoundDesign::PitchDrop{3, 0.035f};
        list.push_back(std::move(d));
    }
    {
        // A fixed triangle at octave -1, fine -60 and level 0.5 under full-level noise, through a
        // high pass at 900.
        SoundDesign d = presetDrum("snare", "Snare", {presetFixedOsc(Wave::triangle, -1, -60, 0.5f), presetOsc(Wave::noise)},
                             presetFilter(Mode::highPass, 900, 0.1f), {0.001f, 0.2f, 0, 0.2f}, 0.568f);
        d.pitchDrop = SoundDesign::PitchDrop{1, 0.03f};
        d.effects.reverb = Reverb{0.3f, 0.5f, 0.12f};
        list.push_back(std::move(d));
    }
    {
        // Two noise oscillators through a band pass at 1300; Backbeat Clap copies this design.
        SoundDesign d = presetDrum("clap", "Clap", {presetOsc(Wave::noise), presetOsc(Wave::noise)}, presetFilter(Mode::bandPass, 1300, 0.3f),
                             {0.001f, 0.18f, 0, 0.18f}, 0.68f);
        d.effects.reverb = Reverb{0.4f, 0.4f, 0.2f};
        list.push_back(std::move(d));
    }
    // Euclid Hats copies this design.
    list.push_back(presetDrum("closed-hat", "Closed Hat", {presetOsc(Wave::noise)}, presetFilter(Mode::highPass, 8000, 0.2f),
                        {0.001f, 0.05f, 0, 0.05f}, 0.348f));
    // Off-beat Hat copies this design; it differs from the closed hat in its cutoff of 7000
    // against 8000, resonance 0.25, a longer amp and a lower level.
    list.push_back(presetDrum("open-hat", "Open Hat", {presetOsc(Wave::noise)}, presetFilter(Mode::highPass, 7000, 0.25f),
                        {0.001f, 0.35f, 0, 0.35f}, 0.203f));
    {
        // The slug low-tom and the name Tom differ, and findFactoryDesign matches only the slug.
        SoundDesign d = presetDrum("low-tom", "Tom", {presetFixedOsc(Wave::sine, -2), presetOsc(Wave::noise, 0, 0, 0.05f)}, std::nullopt,
                             {0.001f, 0.4f, 0, 0.4f}, 0.378f);
        d.pitchDrop = SoundDesign::PitchDrop{0.8f, 0.12f};
        list.push_back(std::move(d));
    }
    list.push_back(presetDrum("shaker", "Shaker", {presetOsc(Wave::noise)}, presetFilter(Mode::bandPass, 6000, 0.2f),
                        {0.012f, 0.07f, 0, 0.07f}, 0.488f));
    list.push_back(presetDrum("rim", "Rim", {presetFixedOsc(Wave::triangle, 1, 40), presetOsc(Wave::noise, 0, 0, 0.3f)},
                        presetFilter(Mode::bandPass, 1800, 0.3f), {0.001f, 0.04f, 0, 0.04f}, 0.583f));
    {
        // The only drum here with a shaper; otherwise it is the 808's single fixed sine with a
        // shorter amp and a steeper pitch drop.
        SoundDesign d = presetDrum("distorted-kick", "Distorted Kick", {presetFixedOsc(Wave::sine, -3)}, std::nullopt,
                             {0.001f, 0.35f, 0, 0.35f}, 0.285f);
        d.pitchDrop = SoundDesign::PitchDrop{3, 0.04f};
        d.shaper = SoundDesign::Shaper{6, 0, 1};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
