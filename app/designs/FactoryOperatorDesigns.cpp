// The factory designs made of operator stacks, in list order: the three e-pianos, then the others.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

namespace {

using Op = SoundDesign::Operators::Op;

// Wraps one operator stack as an oscillator. The stack is taken by value and moved into the model.
// The level defaults to 1, so the first e-piano stack and every operatorDesign carrier play at
// level 1.
Osc presetOperatorOsc(SoundDesign::Operators operators, float level = 1) {
    return {.level = level, .model = std::move(operators)};
}

// The e-piano's four operator stacks: two near the fundamental and two bright tines an octave of
// modulation above, each pair a cent or eight apart.
SoundDesign ePiano(std::string slug, std::string name, Op low, Op high, float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), PatchKind::keys);
    // The detuned modulators are copies of low and high with only fine changed, to 1 and 8. These
    // match the fine values of the third and fourth carriers they feed.
    Op lowDetuned = low;
    lowDetuned.fine = 1;
    Op highDetuned = high;
    highDetuned.fine = 8;
    const Env tine{0.001f, 1.6f, 0, 0.4f};
    // The stacks play at levels 1, 0.55, 0.7 and 0.385. The last is 0.55 times 0.7, so the fourth
    // stack keeps the tine's share within the detuned pair. Both tine stacks share the same tine
    // envelope.
    d.oscillators = {presetOperatorOsc({.modulators = {low}}),
                     presetOperatorOsc({.envelope = tine, .modulators = {high}}, 0.55f),
                     presetOperatorOsc({.fine = 1, .modulators = {lowDetuned}}, 0.7f),
                     presetOperatorOsc({.fine = 8, .envelope = tine, .modulators = {highDetuned}}, 0.385f)};
    d.amp = {0.002f, 4.5f, 0.12f, 0.5f};
    d.level = level;
    d.effects.hall = presetHall(0.3f, 1.3f, 12, 0.6f, 0.4f, 250, 0.2f);
    return d;
}

// Builds a single carrier at carrierRatio, with every given operator as its modulator in the
// vector's order. No effects are set here, so each caller adds its own after the call.
SoundDesign operatorDesign(std::string slug, std::string name, PatchKind kind, float carrierRatio, std::vector<Op> ops,
                           Env amp, float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), kind);
    d.oscillators = {presetOperatorOsc({.ratio = carrierRatio, .modulators = std::move(ops)})};
    d.amp = amp;
    d.level = level;
    return d;
}

} // namespace

void addOperatorDesigns(std::vector<SoundDesign>& list) {
    // All three e-pianos share lowEnvelope and tineModulator. Each call gets its own copy because
    // ePiano takes its Ops by value.
    const Env lowEnvelope{0.001f, 2.5f, 0.15f, 0.5f};
    const Op tineModulator{.ratio = 12, .index = 0.16f, .envelope = Env{0.001f, 0.18f, 0, 0.08f}, .velocity = 1,
                           .keyScale = 0.5f};
    list.push_back(ePiano("e-piano", "E-Piano", {.ratio = 3, .index = 0.12f, .envelope = lowEnvelope, .velocity = 0.5f},
                          tineModulator, 0.082f));
    // Root66 differs from E-Piano only in its level and its low modulator, which has ratio 1 and
    // index 0.2 instead of 3 and 0.12.
    list.push_back(ePiano("e-piano-root66", "E-Piano (root66)",
                          {.ratio = 1, .index = 0.2f, .envelope = lowEnvelope, .velocity = 0.5f}, tineModulator, 0.102f));
    {
        // The DX variant copies the shared tine and raises only its ratio, from 12 to 14. It then
        // adds a tremolo that the other two e-pianos lack.
        Op dxTine = tineModulator;
        dxTine.ratio = 14;
        SoundDesign d = ePiano("e-piano-dx", "E-Piano DX",
                               {.ratio = 1, .index = 0.26f, .envelope = lowEnvelope, .velocity = 0.5f}, dxTine, 0.129f);
        d.effects.tremolo = Tremolo{4.5f, 0.25f, false};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = operatorDesign(
            "tine-piano", "Tine Piano", PatchKind::keys, 1,
            {{.ratio = 1, .index = 0.3f, .envelope = Env{0.001f, 1.2f, 0.08f, 0.4f}, .velocity = 0.7f},
             {.ratio = 14, .index = 0.06f, .envelope = Env{0.001f, 0.07f, 0, 0.05f}, .velocity = 0.5f}},
            {0.002f, 3, 0.12f, 0.45f}, 0.35f);
        d.effects.chorus = Chorus{0.6f, 0.3f, 0.25f};
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.18f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = operatorDesign(
            "temple-bell", "Temple Bell", PatchKind::bell, 1,
            {{.ratio = 3.5f, .index = 0.45f, .envelope = Env{0.001f, 2.5f, 0, 2.5f}, .velocity = 0.5f},
             {.ratio = 1.41f, .index = 0.08f, .envelope = Env{0.001f, 4, 0, 4}, .fine = 4}},
            {0.001f, 6, 0, 6}, 0.267f);
        d.effects.reverb = Reverb{0.75f, 0.4f, 0.3f};
        list.push_back(std::move(d));
    }
    // This design is appended directly because it sets no effects after operatorDesign. Bloom
    // Brass has the same single-modulator shape, but with feedback 0.2 and a reverb.
    list.push_back(operatorDesign(
        "rubber-bass", "Rubber Bass", PatchKind::bass, 1,
        {{.ratio = 1, .index = 0.5f, .envelope = Env{0.001f, 0.22f, 0.2f, 0.1f}, .velocity = 0.6f, .feedback = 0.35f}},
        {0.002f, 0.5f, 0.7f, 0.08f}, 0.424f));
    {
        SoundDesign d = operatorDesign(
            "bloom-brass", "Bloom Brass", PatchKind::brass, 1,
            {{.ratio = 1, .index = 0.38f, .envelope = Env{0.08f, 0.3f, 0.75f, 0.2f}, .velocity = 0.5f, .feedback = 0.2f}},
            {0.05f, 0.2f, 0.85f, 0.2f}, 0.381f);
        d.effects.reverb = Reverb{0.55f, 0.5f, 0.18f};
        list.push_back(std::move(d));
    }
    {
        // This is the one operator design whose carrier ratio is 2 rather than 1.
        SoundDesign d = operatorDesign(
            "glass-celesta", "Glass Celesta", PatchKind::bell, 2,
            {{.ratio = 3.5f, .index = 0.24f, .envelope = Env{0.001f, 0.5f, 0, 0.5f}, .velocity = 0.5f},
             {.ratio = 1.01f, .index = 0.05f, .envelope = Env{0.001f, 2, 0, 2}}},
            {0.001f, 3.2f, 0, 3.2f}, 0.26f);
        d.effects.hall = presetHall(0.65f, 4.5f, 25, 0.7f, 0.6f, 300, 0.35f);
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
