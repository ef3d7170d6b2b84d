// The factory basses, in list order.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

// Each block builds one design in its own scope, so the name d can be reused, and moves it onto
// the end of the list; the order of the blocks is the list order. Fields a block leaves unset keep
// what factoryDesign gives them. For example, round-saw, pluck, synthwave, FM and upright set no
// play mode.
void addBasses(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("round-saw-bass", "Round Saw Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, -1, 0, 0.6f)};
        d.filter = presetLowPass(260, 0.25f, 2.5f, Env{0.001f, 0.25f, 0.2f, 0.15f});
        d.amp = {0.002f, 0.3f, 0.8f, 0.08f};
        // Levels are set by hand for each design and are not derived here. Across the basses they
        // run from 0.22 (Growl) to 0.685 (Pluck).
        d.level = 0.276f;
        list.push_back(std::move(d));
    }
    {
        // Two saws a few cents apart beat against each other under a dark filter; a sine holds the root.
        SoundDesign d = factoryDesign("reese-bass", "Reese Bass", PatchKind::bass);
        // The saw pair mirrors its third argument, -9 and 9, giving the beating pair the comment
        // above describes. Synthwave Bass uses the same pattern with -6 and 6.
        d.oscillators = {presetOsc(Wave::saw, 0, -9), presetOsc(Wave::saw, 0, 9), presetOsc(Wave::sine, -1, 0, 0.5f)};
        d.filter = presetLadder(520, 0.2f, 0.8f, Env{0.01f, 0.4f, 0.6f, 0.2f}, 1.4f);
        d.amp = {0.004f, 0.3f, 0.9f, 0.12f};
        d.level = 0.365f;
        d.play = Play::mono;
        d.effects.chorus = Chorus{0.25f, 0.3f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        // A pure sine an octave down with a touch of triangle so small speakers still hear it.
        SoundDesign d = factoryDesign("deep-sub", "Deep Sub", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::sine), presetOsc(Wave::triangle, 0, 0, 0.12f)};
        d.filter = presetLowPass(180, 0.05f);
        d.amp = {0.005f, 0.2f, 0.95f, 0.12f};
        d.level = 0.309f;
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("pluck-bass", "Pluck Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, 0, 4, 0.5f, 0.4f)};
        d.filter = presetLowPass(240, 0.3f, 3.5f, Env{0.001f, 0.14f, 0, 0.1f});
        d.amp = {0.001f, 0.45f, 0.15f, 0.1f};
        d.level = 0.685f;
        list.push_back(std::move(d));
    }
    {
        // A resonant ladder swept by an LFO at a quarter of a beat.
        SoundDesign d = factoryDesign("wobble-bass", "Wobble Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, -1, 0, 0.7f)};
        // This ladder gets no envelope (std::nullopt). Besides the ladder, filterWobble is the
        // only filter setting this design makes; Growl Bass uses the same pairing.
        d.filter = presetLadder(300, 0.55f, 0, std::nullopt, 2.5f);
        d.filterWobble = SoundDesign::Wobble{0, 2, 2};
        d.amp = {0.003f, 0.2f, 1, 0.1f};
        d.level = 0.262f;
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        // A narrow square with nothing to soften it, as a game console plays it.
        SoundDesign d = factoryDesign("chip-bass", "8-Bit Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::pulse, 0, 0, 1, 0.25f), presetOsc(Wave::triangle, -1, 0, 0.6f)};
        d.filter = presetLowPass(2200, 0);
        d.amp = {0.001f, 0.1f, 0.85f, 0.03f};
        d.level = 0.263f;
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("synthwave-bass", "Synthwave Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw, 0, -6), presetOsc(Wave::saw, 0, 6), presetOsc(Wave::pulse, -1, 0, 0.5f)};
        d.filter = presetLowPass(350, 0.3f, 2.5f, Env{0.001f, 0.22f, 0.25f, 0.15f});
        d.amp = {0.002f, 0.3f, 0.75f, 0.1f};
        d.level = 0.232f;
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.25f};
        list.push_back(std::move(d));
    }
    {
        // A quick, resonant filter snap on a square: the slap of a funk line.
        SoundDesign d = factoryDesign("funk-bass", "Funk Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::pulse, 0, 0, 1, 0.4f), presetOsc(Wave::saw, 0, 3, 0.5f)};
        d.filter = presetLowPass(300, 0.45f, 3, Env{0.001f, 0.1f, 0.1f, 0.08f});
        d.amp = {0.001f, 0.25f, 0.6f, 0.06f};
        d.level = 0.24f;
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("ladder-bass", "Ladder Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::saw, -1, 5, 0.6f)};
        d.filter = presetLadder(280, 0.5f, 3, Env{0.001f, 0.3f, 0.2f, 0.15f}, 1.8f);
        d.amp = {0.002f, 0.3f, 0.85f, 0.1f};
        d.level = 0.411f;
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("slide-303", "303 Slide", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw)};
        // This is the only bass played legato and the only one given a glide time. Its ladder
        // takes a sixth argument of 1, as Fuzz and Growl also pass.
        d.filter = presetLadder(220, 0.82f, 4, Env{0.001f, 0.18f, 0.1f, 0.1f}, 3, 1);
        d.amp = {0.001f, 0.25f, 0.7f, 0.05f};
        d.level = 0.513f;
        // This is the only bass with a delay; the other basses' effects are chorus alone.
        d.effects.delay = Delay{250, 0.35f, 0.18f};
        d.play = Play::legato;
        d.glide = 0.07f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fm-bass", "FM Bass", PatchKind::bass);
        // The FM oscillator's list holds a single modulator, with a sine beside it. This bass and
        // Upright Bass are the only basses that assign no filter.
        d.oscillators = {presetFmOsc({{1, 1.2f, {0.001f, 0.25f, 0.15f, 0.1f}, true}}), presetOsc(Wave::sine, -1, 0, 0.5f)};
        d.amp = {0.002f, 0.5f, 0.6f, 0.1f};
        d.level = 0.301f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fuzz-bass", "Fuzz Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, 0, 5, 0.7f)};
        d.filter = presetLadder(400, 0.2f, 2, Env{0.001f, 0.2f, 0, 0.2f}, 2, 1);
        d.amp = {0.002f, 0.3f, 0.8f, 0.08f};
        d.level = 0.281f;
        // Fuzz passes the Shaper three values, while Driven Pulse Bass below passes six.
        d.shaper = SoundDesign::Shaper{6, 0, 0.8f};
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("upright-bass", "Upright Bass", PatchKind::bass);
        // This bass has one string oscillator and no filter. Its amp's second value is 0, which no
        // other bass has.
        d.oscillators = {presetStringOsc(2.5f, 0.35f, 0.7f, 0.25f, 0.15f)};
        d.amp = {0.001f, 0, 1, 0.4f};
        d.level = 0.477f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("growl-bass", "Growl Bass", PatchKind::bass);
        d.oscillators = {presetSupersawOsc(-1, 0.3f, 0.5f)};
        d.filter = presetLadder(250, 0.5f, 0, std::nullopt, 3, 1);
        // This uses the same Wobble field as Wobble Bass, but with a first value of 1 instead of 0
        // and 2.5 for the other two.
        d.filterWobble = SoundDesign::Wobble{1, 2.5f, 2.5f};
        d.play = Play::mono;
        d.amp = {0.005f, 0.1f, 1, 0.1f};
        d.level = 0.22f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("driven-pulse-bass", "Driven Pulse Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::pulse, 0, 0, 1, 0.35f)};
        d.filter = presetLadder(300, 0.35f, 2.2f, Env{0.002f, 0.3f, 0.15f, 0.15f}, 1.5f, 2);
        d.amp = {0.003f, 0.3f, 0.8f, 0.15f};
        d.level = 0.3f;
        // This six-value Shaper pairs with the tone setting below. Both ladders in this design
        // take 2 as their sixth argument.
        d.shaper = SoundDesign::Shaper{10, 1, 1, 300.0f, 0.2f, 1.0f};
        // This is the only bass that sets tone, here to a ladder with no envelope.
        d.tone = presetLadder(3000, 0.6f, 0, std::nullopt, 1, 2);
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
