// The factory plucks, in list order: plucked strings and struck bodies.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

namespace {

// Builds a one-oscillator pluck whose model is the given Physical. The amp's first three values
// are fixed at 0.001, 0 and 1, so only the release varies per design.
SoundDesign physicalPluck(std::string slug, std::string name, SoundDesign::Physical physical, float ampRelease,
                          float level, Reverb reverb) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), PatchKind::pluck);
    d.oscillators = {{.model = physical}};
    d.amp = {0.001f, 0, 1, ampRelease};
    d.level = level;
    d.effects.reverb = reverb;
    return d;
}

// Works like physicalPluck but for an Osc::String model, with the kind passed in and no effect
// set. Each caller adds its own reverb or delay afterwards.
SoundDesign stringDesign(std::string slug, std::string name, PatchKind kind, Osc::String string, float ampRelease,
                         float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), kind);
    d.oscillators = {{.model = string}};
    d.amp = {0.001f, 0, 1, ampRelease};
    d.level = level;
    return d;
}

} // namespace

// Appends in this order: Synth Pluck, two FM-based designs, five string-model designs, Steel Pan,
// four physical plucks, and a final string-model design.
void addPlucks(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("synth-pluck", "Synth Pluck", PatchKind::pluck);
        d.oscillators = {presetOsc(Wave::saw, 0, -6), presetOsc(Wave::saw, 0, 6)};
        // This is the only pluck with a filter set: a low-pass taking a third value of 5 and its
        // own Env.
        d.filter = presetLowPass(300, 0.3f, 5, Env{0.001f, 0.18f, 0, 0.18f});
        d.amp = {0.001f, 0.5f, 0, 0.5f};
        d.level = 0.223f;
        d.effects.delay = Delay{375, 0.35f, 0.22f};
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        // A plucked metal tine: a sine with a short inharmonic ring at the strike.
        SoundDesign d = factoryDesign("kalimba", "Kalimba", PatchKind::pluck);
        // Kalimba, Marimba and Steel Pan all end their FM entry with true. The two struck designs
        // add a quiet second oscillator: a sine at 0.08 here and a triangle at 0.15 in Marimba.
        d.oscillators = {presetFmOsc({{5.4f, 0.3f, {0.001f, 0.08f, 0, 0.08f}, true}}), presetOsc(Wave::sine, 2, 0, 0.08f)};
        d.amp = {0.001f, 1.1f, 0, 0.9f};
        d.level = 0.252f;
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        // A wooden bar: the fundamental and its fourth harmonic, which dies much sooner.
        SoundDesign d = factoryDesign("marimba", "Marimba", PatchKind::pluck);
        d.oscillators = {presetFmOsc({{4, 0.3f, {0.001f, 0.12f, 0, 0.1f}, true}}), presetOsc(Wave::triangle, 0, 0, 0.15f)};
        d.amp = {0.001f, 0.7f, 0, 0.5f};
        d.level = 0.226f;
        d.effects.reverb = Reverb{0.45f, 0.5f, 0.15f};
        list.push_back(std::move(d));
    }
    {
        // Osc::String is brace-initialized from five positional values. Pizzicato's release of 0.2
        // is the shortest among the string-model plucks except Muted Guitar's 0.1.
        SoundDesign d = stringDesign("pizzicato", "Pizzicato", PatchKind::pluck, {0.6f, 0.45f, 0.65f, 0.2f, 0.08f}, 0.2f, 0.942f);
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.25f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = stringDesign("nylon-pluck", "Nylon Pluck", PatchKind::pluck, {3, 0.45f, 0.55f, 0.18f, 0.2f}, 0.5f, 0.67f);
        d.effects.reverb = Reverb{0.45f, 0.5f, 0.18f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = stringDesign("acoustic-guitar", "Acoustic Guitar", PatchKind::pluck, {4, 0.6f, 0.45f, 0.13f, 0.25f}, 0.5f, 0.7f);
        d.effects.reverb = Reverb{0.4f, 0.5f, 0.15f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = stringDesign("harp", "Harp", PatchKind::pluck, {6, 0.5f, 0.55f, 0.3f, 1.5f}, 1.5f, 0.871f);
        d.effects.reverb = Reverb{0.7f, 0.5f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = stringDesign("koto", "Koto", PatchKind::pluck, {3, 0.85f, 0.3f, 0.08f, 0.2f}, 0.4f, 0.881f);
        // Koto is the only pluck with vibrato set.
        d.vibrato = SoundDesign::Wobble{0, 4.5f, 0.004f};
        d.effects.reverb = Reverb{0.6f, 0.4f, 0.25f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("steel-pan", "Steel Pan", PatchKind::pluck);
        d.oscillators = {presetFmOsc({{2, 0.35f, {0.001f, 0.4f, 0, 0.4f}, true}})};
        d.amp = {0.001f, 1.2f, 0, 1.2f};
        d.level = 0.22f;
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    // Physical is brace-initialized from ten positional values, the first a bool that only Wire
    // Harp sets true. The trailing arguments are the amp release, the level and a Reverb.
    list.push_back(physicalPluck("wooden-guitar", "Wooden Guitar", {false, 0.003f, 0.65f, 5, 0.55f, 0.05f, 0.14f, 0.6f, 0.0f, 1},
                                 0.8f, 0.688f, {0.45f, 0.5f, 0.15f}));
    // Wire Harp's release of 3 is the longest of all the plucks here.
    list.push_back(physicalPluck("wire-harp", "Wire Harp", {true, 0.003f, 0.8f, 8, 0.25f, 0.15f, 0.3f, 3, 1.0f, 1.2f}, 3,
                                 0.49f, {0.75f, 0.4f, 0.3f}));
    list.push_back(physicalPluck("box-banjo", "Box Banjo", {false, 0.002f, 0.9f, 2, 0.35f, 0, 0.08f, 0.3f, 2.0f, 0.8f},
                                 0.4f, 0.685f, {0.35f, 0.5f, 0.12f}));
    list.push_back(physicalPluck("pizzicato-violin", "Pizzicato Violin",
                                 {false, 0.003f, 0.75f, 1.2f, 0.5f, 0, 0.15f, 0.15f, 3.0f, 1}, 0.3f, 0.875f,
                                 {0.6f, 0.45f, 0.25f}));
    {
        SoundDesign d = stringDesign("muted-guitar", "Muted Guitar", PatchKind::pluck, {0.4f, 0.5f, 0.8f, 0.15f, 0.05f}, 0.1f, 0.912f);
        // Besides Synth Pluck, this is the only pluck with a delay, and it is the only one with no
        // reverb.
        d.effects.delay = Delay{250, 0.25f, 0.15f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
