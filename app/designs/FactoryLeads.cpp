// The factory leads, in list order.
#include "app/designs/FactoryDesignParts.h"

namespace vl::factory {

// Appends fifteen designs, all of kind lead, in the order written. Each design that sets play also
// sets a glide, except chiptune-lead, which sets play to mono and no glide; designs that set no
// play keep its default.
void addLeads(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("supersaw", "Supersaw", PatchKind::lead);
        // Four plain saw oscillators: two at fine -12 and 12 and level 0.8 around a full-level
        // one, plus one at octave 1, fine 5 and level 0.4. Trance Lead instead uses the Supersaw
        // model in a single oscillator.
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::saw, 0, -12, 0.8f), presetOsc(Wave::saw, 0, 12, 0.8f),
                         presetOsc(Wave::saw, 1, 5, 0.4f)};
        d.filter = presetLowPass(5000, 0.1f);
        d.amp = {0.01f, 0.3f, 0.85f, 0.35f};
        d.level = 0.256f;
        d.effects.chorus = Chorus{0.5f, 0.6f, 0.35f};
        d.effects.delay = Delay{375, 0.3f, 0.18f};
        d.effects.reverb = Reverb{0.6f, 0.4f, 0.22f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("square-lead", "Square Lead", PatchKind::lead);
        // The first pulse keeps presetOsc's width of 0.5; the second has fine 7, level 0.5 and
        // width 0.45.
        d.oscillators = {presetOsc(Wave::pulse), presetOsc(Wave::pulse, 0, 7, 0.5f, 0.45f)};
        d.filter = presetLowPass(3500, 0.15f);
        d.amp = {0.005f, 0.2f, 0.85f, 0.15f};
        d.level = 0.156f;
        d.vibrato = SoundDesign::Wobble{0, 5.5f, 0.008f};
        d.effects.delay = Delay{300, 0.25f, 0.15f};
        d.play = Play::legato;
        d.glide = 0.04f;
        list.push_back(std::move(d));
    }
    {
        // A thin pulse with a quick vibrato, no filter and no room, as a sound chip plays it.
        SoundDesign d = factoryDesign("chiptune-lead", "Chiptune Lead", PatchKind::lead);
        // Width 0.125, the narrowest pulse in this file, and no filter is set.
        d.oscillators = {presetOsc(Wave::pulse, 0, 0, 1, 0.125f)};
        d.amp = {0.001f, 0.05f, 0.9f, 0.04f};
        d.level = 0.273f;
        d.vibrato = SoundDesign::Wobble{0, 7, 0.012f};
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("acid-lead", "Acid Lead", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, 0, 6, 0.4f)};
        // A ladder with drive 2.5 and the default version 1, with envAmount 2.5 and its own
        // envelope.
        d.filter = presetLadder(900, 0.7f, 2.5f, Env{0.001f, 0.25f, 0.35f, 0.15f}, 2.5f);
        d.amp = {0.003f, 0.2f, 0.85f, 0.15f};
        d.level = 0.286f;
        d.effects.delay = Delay{375, 0.35f, 0.2f};
        d.play = Play::legato;
        d.glide = 0.06f;
        list.push_back(std::move(d));
    }
    {
        // A sine and a soft triangle with a breath of band-limited noise, a slow attack and vibrato.
        SoundDesign d = factoryDesign("flute", "Breathy Flute", PatchKind::lead);
        // Sine, a triangle at level 0.25 and noise at level 0.06, through a low pass at 3200.
        d.oscillators = {presetOsc(Wave::sine), presetOsc(Wave::triangle, 0, 0, 0.25f), presetOsc(Wave::noise, 0, 0, 0.06f)};
        d.filter = presetLowPass(3200, 0.1f);
        d.amp = {0.07f, 0.2f, 0.85f, 0.2f};
        d.level = 0.271f;
        d.vibrato = SoundDesign::Wobble{0, 5, 0.006f};
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.22f};
        d.play = Play::legato;
        d.glide = 0.03f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("mellow-lead", "Mellow Lead", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::triangle), presetOsc(Wave::saw, 0, 5, 0.3f)};
        d.filter = presetLowPass(1400, 0.1f);
        d.amp = {0.02f, 0.3f, 0.85f, 0.3f};
        // The highest design level in this file, 0.426.
        d.level = 0.426f;
        d.vibrato = SoundDesign::Wobble{0, 5, 0.005f};
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.3f};
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.25f};
        list.push_back(std::move(d));
    }
    {
        // A resonant ladder over two saws, driven hard into a shaper.
        SoundDesign d = factoryDesign("screamer", "Screamer", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::saw, 0, 9, 0.8f)};
        // Drive 2.5, like acid-lead, but with envAmount 1 and cutoff 2200.
        d.filter = presetLadder(2200, 0.6f, 1, Env{0.005f, 0.3f, 0.6f, 0.2f}, 2.5f);
        d.amp = {0.003f, 0.2f, 0.9f, 0.15f};
        d.level = 0.216f;
        d.vibrato = SoundDesign::Wobble{0, 6.5f, 0.015f};
        // Shaper values 9, 1 and 0.85; fuzz-lead uses 8, 1 and 0.9.
        d.shaper = SoundDesign::Shaper{9, 1, 0.85f};
        d.effects.delay = Delay{330, 0.3f, 0.18f};
        d.play = Play::legato;
        d.glide = 0.05f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("whistle", "Whistle", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::sine), presetOsc(Wave::noise, 0, 0, 0.02f)};
        // presetFilter with Mode::lowPass builds the same filter presetLowPass would.
        d.filter = presetFilter(Mode::lowPass, 6000, 0.05f);
        d.amp = {0.04f, 0.2f, 0.9f, 0.15f};
        d.level = 0.335f;
        d.vibrato = SoundDesign::Wobble{0, 5.5f, 0.01f};
        d.effects.reverb = Reverb{0.5f, 0.4f, 0.25f};
        d.play = Play::legato;
        // Glide 0.08 with legato play, as with the other gliding leads.
        d.glide = 0.08f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("glide-lead", "Glide Lead", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::saw, 0, 7, 0.8f)};
        d.filter = presetLowPass(1800, 0.3f, 1.5f, Env{0.01f, 0.4f, 0.4f, 0.3f});
        d.amp = {0.01f, 0.2f, 0.8f, 0.2f};
        d.level = 0.209f;
        d.effects.delay = Delay{375, 0.3f, 0.18f};
        d.play = Play::legato;
        // Glide 0.12, the third longest here after theremin's 0.3 and hoover's 0.15.
        d.glide = 0.12f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("trance-lead", "Trance Lead", PatchKind::lead);
        // One Supersaw-model oscillator at octave 0 with detune 0.5 and mix 0.7; its fine and
        // level keep their defaults.
        d.oscillators = {presetSupersawOsc(0, 0.5f, 0.7f)};
        d.filter = presetLowPass(6000, 0.1f);
        d.effects.delay = Delay{375, 0.35f, 0.22f};
        d.effects.reverb = Reverb{0.7f, 0.4f, 0.25f};
        // Amp and level are set after the effects; each assignment writes a separate member, so
        // the order makes no difference.
        d.amp = {0.005f, 0.3f, 0.8f, 0.3f};
        d.level = 0.38f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("hoover", "Hoover", PatchKind::lead);
        // The supersaw has detune 0.9 and mix 0.8, with a pulse at octave -1 and width 0.3 under
        // it.
        d.oscillators = {presetSupersawOsc(0, 0.9f, 0.8f), presetOsc(Wave::pulse, -1, 0, 1, 0.3f)};
        // Every optional argument is passed at its default, so this equals presetLadder(2500,
        // 0.1f).
        d.filter = presetLadder(2500, 0.1f, 0, std::nullopt, 1, 1);
        d.play = Play::legato;
        d.glide = 0.15f;
        d.effects.phaser = Phaser{0.3f, 0.7f, 0.4f, 0.5f};
        d.effects.chorus = Chorus{0.6f, 0.6f, 0.4f};
        d.amp = {0.02f, 0.3f, 0.9f, 0.3f};
        d.level = 0.317f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fuzz-lead", "Fuzz Lead", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::pulse), presetOsc(Wave::saw, 0, 6, 0.6f)};
        // Also equal to presetLadder with only cutoff and resonance, here 3000 and 0.2.
        d.filter = presetLadder(3000, 0.2f, 0, std::nullopt, 1, 1);
        d.amp = {0.005f, 0.2f, 0.9f, 0.15f};
        d.level = 0.225f;
        d.vibrato = SoundDesign::Wobble{0, 6, 0.015f};
        d.shaper = SoundDesign::Shaper{8, 1, 0.9f};
        d.effects.delay = Delay{330, 0.3f, 0.18f};
        d.play = Play::legato;
        d.glide = 0.05f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("theremin", "Theremin", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::sine), presetOsc(Wave::triangle, 0, 0, 0.15f)};
        d.amp = {0.08f, 0.2f, 0.9f, 0.3f};
        d.level = 0.304f;
        d.vibrato = SoundDesign::Wobble{0, 6, 0.02f};
        d.effects.reverb = Reverb{0.6f, 0.4f, 0.3f};
        d.play = Play::legato;
        // Glide 0.3, the longest in this file.
        d.glide = 0.3f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("folded-lead", "Folded Lead", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::triangle)};
        // A single triangle through a ladder at 4000 whose optional arguments are all at their
        // defaults.
        d.filter = presetLadder(4000, 0.15f, 0, std::nullopt, 1, 1);
        d.amp = {0.005f, 0.3f, 0.8f, 0.2f};
        d.level = 0.313f;
        // Shaper values 3, 2 and 1; the middle value is 2 here, while screamer and fuzz-lead use
        // 1.
        d.shaper = SoundDesign::Shaper{3, 2, 1};
        d.effects.delay = Delay{250, 0.3f, 0.15f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fm-lead", "FM Lead", PatchKind::lead);
        // A single FM oscillator with one modulator whose first value is 2, at the default level
        // and ratio of 1.
        d.oscillators = {presetFmOsc({{2, 0.8f, {0.001f, 0.6f, 0.3f, 0.2f}, true}})};
        d.amp = {0.005f, 0.3f, 0.85f, 0.2f};
        d.level = 0.276f;
        d.effects.chorus = Chorus{0.5f, 0.4f, 0.3f};
        d.effects.delay = Delay{300, 0.3f, 0.15f};
        list.push_back(std::move(d));
    }
}

} // namespace vl::factory
