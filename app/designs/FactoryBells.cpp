// The factory bells, in list order.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

namespace {

// Most bells use this shape: an FM oscillator whose list holds only the given modulator, plus the
// amp and level. Slug, name and kind pass to factoryDesign unchanged, and each caller adds its own
// effects afterwards.
SoundDesign fmDesign(std::string slug, std::string name, PatchKind kind, SoundDesign::Modulator modulator, Env amp,
                     float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), kind);
    d.oscillators = {presetFmOsc({modulator})};
    d.amp = amp;
    d.level = level;
    return d;
}

} // namespace

void addBells(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("music-box", "Music Box", PatchKind::bell);
        // Music Box is the one bell built from plain oscillators rather than through fmDesign: two
        // sines with different arguments and a quiet triangle.
        d.oscillators = {presetOsc(Wave::sine, 1), presetOsc(Wave::sine, 2, 4, 0.3f), presetOsc(Wave::triangle, 0, 0, 0.2f)};
        d.amp = {0.001f, 1.4f, 0, 1.4f};
        d.level = 0.235f;
        d.effects.reverb = Reverb{0.6f, 0.3f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        // A thin metal tube: an inharmonic modulator that fades slower than a glockenspiel's.
        SoundDesign d = fmDesign("chime", "Chime", PatchKind::bell, {2.76f, 0.4f, {0.001f, 2, 0, 2}, true},
                                 {0.001f, 3.5f, 0, 3.5f}, 0.3f);
        // Every bell in this list gets a reverb, and only its three values change from bell to
        // bell.
        d.effects.reverb = Reverb{0.75f, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
    {
        // Soft mallets on tuned bars, the motor's tremolo beating through them.
        SoundDesign d = fmDesign("vibraphone", "Vibraphone", PatchKind::bell, {4, 0.12f, {0.001f, 0.5f, 0, 0.4f}, true},
                                 {0.001f, 2.8f, 0, 1.5f}, 0.271f);
        // This is the only bell with a tremolo, and its last value is false.
        d.effects.tremolo = Tremolo{5.5f, 0.35f, false};
        d.effects.reverb = Reverb{0.55f, 0.5f, 0.22f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = fmDesign("tubular-bells", "Tubular Bells", PatchKind::bell, {3.5f, 0.5f, {0.001f, 2.5f, 0, 2}, true},
                                 {0.001f, 5, 0, 5}, 0.271f);
        d.effects.reverb = Reverb{0.7f, 0.4f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = fmDesign("fm-glockenspiel", "Glockenspiel", PatchKind::bell,
                                 {5, 0.25f, {0.001f, 0.3f, 0, 0.3f}, true}, {0.001f, 1.5f, 0, 1.5f}, 0.25f);
        d.effects.reverb = Reverb{0.5f, 0.4f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = fmDesign("crystal", "Crystal", PatchKind::bell, {1.41f, 0.4f, {0.001f, 1.5f, 0, 1.5f}, true},
                                 {0.001f, 3, 0, 3}, 0.371f);
        // Crystal is the only bell with a delay, which it has in addition to the reverb every bell
        // gets.
        d.effects.delay = Delay{450, 0.4f, 0.25f};
        d.effects.reverb = Reverb{0.8f, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
