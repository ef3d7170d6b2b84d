#include "app/designs/FactoryDesigns.h"

#include "app/designs/DrumKit.h"
#include "app/designs/InstrumentDesigns.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vl {

namespace {

using Osc = SoundDesign::Osc;
using Wave = SoundDesign::Osc::Wave;
using Env = SoundDesign::Envelope;
using Filter = SoundDesign::Filter;
using Mode = SoundDesign::Filter::Mode;
using Play = SoundDesign::Play;
using Reverb = SoundDesign::Effects::Reverb;
using Chorus = SoundDesign::Effects::Chorus;
using Delay = SoundDesign::Effects::Delay;
using Phaser = SoundDesign::Effects::Phaser;
using Tremolo = SoundDesign::Effects::Tremolo;
using Step = SoundDesign::Generator::Step;

SoundDesign factoryDesign(std::string slug, std::string name, PatchKind kind) {
    SoundDesign design;
    design.slug = std::move(slug);
    design.name = std::move(name);
    design.kind = kind;
    return design;
}

Osc presetOsc(Wave wave, float octave = 0, float fine = 0, float level = 1, float width = 0.5f) {
    return {.wave = wave, .octave = octave, .fine = fine, .level = level, .width = width};
}

Osc presetFixedOsc(Wave wave, float octave = 0, float fine = 0, float level = 1) {
    return {.wave = wave, .octave = octave, .fine = fine, .level = level, .fixed = true};
}

Filter presetFilter(Mode mode, float cutoff, float resonance, float envAmount = 0, std::optional<Env> envelope = std::nullopt) {
    return {.mode = mode, .cutoff = cutoff, .resonance = resonance, .envAmount = envAmount, .envelope = envelope};
}

Filter presetLowPass(float cutoff, float resonance, float envAmount = 0, std::optional<Env> envelope = std::nullopt) {
    return presetFilter(Mode::lowPass, cutoff, resonance, envAmount, envelope);
}

Filter presetLadder(float cutoff, float resonance, float envAmount = 0, std::optional<Env> envelope = std::nullopt,
              float drive = 1, int version = 1) {
    return {.cutoff = cutoff,
            .resonance = resonance,
            .envAmount = envAmount,
            .envelope = envelope,
            .ladder = true,
            .drive = drive,
            .ladderVersion = version};
}

Osc presetStringOsc(float decay, float brightness, float damping, float pick, float release) {
    return {.model = Osc::String{decay, brightness, damping, pick, release}};
}

Osc presetFmOsc(std::vector<SoundDesign::Modulator> modulators, float level = 1, float ratio = 1) {
    return {.level = level, .model = Osc::FM{ratio, std::move(modulators)}};
}

Osc presetSupersawOsc(float octave, float detune, float mix) {
    return {.wave = Wave::saw, .octave = octave, .model = Osc::Supersaw{detune, mix}};
}

SoundDesign::Hall presetHall(float size, float decay, float predelay, float tone, float modulation, float lowCut,
                       float mix) {
    return {size, decay, predelay, tone, modulation, lowCut, mix};
}

// ---- Basses -------------------------------------------------------------------------------------

void addBasses(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("round-saw-bass", "Round Saw Bass", PatchKind::bass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, -1, 0, 0.6f)};
        d.filter = presetLowPass(260, 0.25f, 2.5f, Env{0.001f, 0.25f, 0.2f, 0.15f});
        d.amp = {0.002f, 0.3f, 0.8f, 0.08f};
        d.level = 0.276f;
        list.push_back(std::move(d));
    }
    {
        // Two saws a few cents apart beat against each other under a dark filter; a sine holds the root.
        SoundDesign d = factoryDesign("reese-bass", "Reese Bass", PatchKind::bass);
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
        d.filter = presetLadder(220, 0.82f, 4, Env{0.001f, 0.18f, 0.1f, 0.1f}, 3, 1);
        d.amp = {0.001f, 0.25f, 0.7f, 0.05f};
        d.level = 0.513f;
        d.effects.delay = Delay{250, 0.35f, 0.18f};
        d.play = Play::legato;
        d.glide = 0.07f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fm-bass", "FM Bass", PatchKind::bass);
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
        d.shaper = SoundDesign::Shaper{6, 0, 0.8f};
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("upright-bass", "Upright Bass", PatchKind::bass);
        d.oscillators = {presetStringOsc(2.5f, 0.35f, 0.7f, 0.25f, 0.15f)};
        d.amp = {0.001f, 0, 1, 0.4f};
        d.level = 0.477f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("growl-bass", "Growl Bass", PatchKind::bass);
        d.oscillators = {presetSupersawOsc(-1, 0.3f, 0.5f)};
        d.filter = presetLadder(250, 0.5f, 0, std::nullopt, 3, 1);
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
        d.shaper = SoundDesign::Shaper{10, 1, 1, 300.0f, 0.2f, 1.0f};
        d.tone = presetLadder(3000, 0.6f, 0, std::nullopt, 1, 2);
        d.play = Play::mono;
        list.push_back(std::move(d));
    }
}

// ---- Leads --------------------------------------------------------------------------------------

void addLeads(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("supersaw", "Supersaw", PatchKind::lead);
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
        d.filter = presetLadder(2200, 0.6f, 1, Env{0.005f, 0.3f, 0.6f, 0.2f}, 2.5f);
        d.amp = {0.003f, 0.2f, 0.9f, 0.15f};
        d.level = 0.216f;
        d.vibrato = SoundDesign::Wobble{0, 6.5f, 0.015f};
        d.shaper = SoundDesign::Shaper{9, 1, 0.85f};
        d.effects.delay = Delay{330, 0.3f, 0.18f};
        d.play = Play::legato;
        d.glide = 0.05f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("whistle", "Whistle", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::sine), presetOsc(Wave::noise, 0, 0, 0.02f)};
        d.filter = presetFilter(Mode::lowPass, 6000, 0.05f);
        d.amp = {0.04f, 0.2f, 0.9f, 0.15f};
        d.level = 0.335f;
        d.vibrato = SoundDesign::Wobble{0, 5.5f, 0.01f};
        d.effects.reverb = Reverb{0.5f, 0.4f, 0.25f};
        d.play = Play::legato;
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
        d.glide = 0.12f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("trance-lead", "Trance Lead", PatchKind::lead);
        d.oscillators = {presetSupersawOsc(0, 0.5f, 0.7f)};
        d.filter = presetLowPass(6000, 0.1f);
        d.effects.delay = Delay{375, 0.35f, 0.22f};
        d.effects.reverb = Reverb{0.7f, 0.4f, 0.25f};
        d.amp = {0.005f, 0.3f, 0.8f, 0.3f};
        d.level = 0.38f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("hoover", "Hoover", PatchKind::lead);
        d.oscillators = {presetSupersawOsc(0, 0.9f, 0.8f), presetOsc(Wave::pulse, -1, 0, 1, 0.3f)};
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
        d.glide = 0.3f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("folded-lead", "Folded Lead", PatchKind::lead);
        d.oscillators = {presetOsc(Wave::triangle)};
        d.filter = presetLadder(4000, 0.15f, 0, std::nullopt, 1, 1);
        d.amp = {0.005f, 0.3f, 0.8f, 0.2f};
        d.level = 0.313f;
        d.shaper = SoundDesign::Shaper{3, 2, 1};
        d.effects.delay = Delay{250, 0.3f, 0.15f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fm-lead", "FM Lead", PatchKind::lead);
        d.oscillators = {presetFmOsc({{2, 0.8f, {0.001f, 0.6f, 0.3f, 0.2f}, true}})};
        d.amp = {0.005f, 0.3f, 0.85f, 0.2f};
        d.level = 0.276f;
        d.effects.chorus = Chorus{0.5f, 0.4f, 0.3f};
        d.effects.delay = Delay{300, 0.3f, 0.15f};
        list.push_back(std::move(d));
    }
}

// ---- Pads ---------------------------------------------------------------------------------------

void addPads(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("analog-strings", "Analog Strings", PatchKind::pad);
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
        d.oscillators = {presetOsc(Wave::saw, 0, -8), presetOsc(Wave::saw, 0, 8), presetOsc(Wave::triangle, 0, 0, 0.5f)};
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
        d.filter = presetLadder(450, 0.35f, 1, Env{1.5f, 2, 0.5f, 2.5f}, 1.5f);
        d.amp = {1.2f, 1, 0.9f, 2.5f};
        d.level = 0.24f;
        d.effects.chorus = Chorus{0.25f, 0.5f, 0.3f};
        d.effects.reverb = Reverb{0.85f, 0.6f, 0.35f};
        list.push_back(std::move(d));
    }
}

// ---- Keys ---------------------------------------------------------------------------------------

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
        d.oscillators = {presetFmOsc({{1, 0.45f, {0.001f, 0.6f, 0.08f, 0.3f}, true}, {14, 0.08f, {0.001f, 0.06f, 0, 0.05f}, true}})};
        d.amp = {0.002f, 2.5f, 0.15f, 0.4f};
        d.level = 0.349f;
        d.effects.chorus = Chorus{0.6f, 0.3f, 0.25f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("harpsichord", "Harpsichord", PatchKind::keys);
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
        d.shaper = SoundDesign::Shaper{3, 0, 0.6f};
        d.effects.chorus = Chorus{4, 0.25f, 0.3f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("clav-string", "String Clav", PatchKind::keys);
        d.oscillators = {presetStringOsc(0.8f, 0.9f, 0.3f, 0.04f, 0.05f)};
        d.filter = presetLadder(2500, 0.3f, 0, std::nullopt, 1, 1);
        d.amp = {0.001f, 0, 1, 0.1f};
        d.level = 1;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("fm-organ", "FM Organ", PatchKind::keys);
        d.oscillators = {presetFmOsc({{1, 0.2f, {0.01f, 0, 1, 0.1f}, false}}),
                         presetFmOsc({{1, 0.1f, {0.01f, 0, 1, 0.1f}, false}}, 0.5f, 2)};
        d.amp = {0.006f, 0, 1, 0.08f};
        d.level = 0.246f;
        d.effects.chorus = Chorus{5, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
}

// ---- Plucks -------------------------------------------------------------------------------------

SoundDesign physicalPluck(std::string slug, std::string name, SoundDesign::Physical physical, float ampRelease,
                          float level, Reverb reverb) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), PatchKind::pluck);
    d.oscillators = {{.model = physical}};
    d.amp = {0.001f, 0, 1, ampRelease};
    d.level = level;
    d.effects.reverb = reverb;
    return d;
}

SoundDesign stringDesign(std::string slug, std::string name, PatchKind kind, Osc::String string, float ampRelease,
                         float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), kind);
    d.oscillators = {{.model = string}};
    d.amp = {0.001f, 0, 1, ampRelease};
    d.level = level;
    return d;
}

void addPlucks(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("synth-pluck", "Synth Pluck", PatchKind::pluck);
        d.oscillators = {presetOsc(Wave::saw, 0, -6), presetOsc(Wave::saw, 0, 6)};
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
    list.push_back(physicalPluck("wooden-guitar", "Wooden Guitar", {false, 0.003f, 0.65f, 5, 0.55f, 0.05f, 0.14f, 0.6f, 0.0f, 1},
                                 0.8f, 0.688f, {0.45f, 0.5f, 0.15f}));
    list.push_back(physicalPluck("wire-harp", "Wire Harp", {true, 0.003f, 0.8f, 8, 0.25f, 0.15f, 0.3f, 3, 1.0f, 1.2f}, 3,
                                 0.49f, {0.75f, 0.4f, 0.3f}));
    list.push_back(physicalPluck("box-banjo", "Box Banjo", {false, 0.002f, 0.9f, 2, 0.35f, 0, 0.08f, 0.3f, 2.0f, 0.8f},
                                 0.4f, 0.685f, {0.35f, 0.5f, 0.12f}));
    list.push_back(physicalPluck("pizzicato-violin", "Pizzicato Violin",
                                 {false, 0.003f, 0.75f, 1.2f, 0.5f, 0, 0.15f, 0.15f, 3.0f, 1}, 0.3f, 0.875f,
                                 {0.6f, 0.45f, 0.25f}));
    {
        SoundDesign d = stringDesign("muted-guitar", "Muted Guitar", PatchKind::pluck, {0.4f, 0.5f, 0.8f, 0.15f, 0.05f}, 0.1f, 0.912f);
        d.effects.delay = Delay{250, 0.25f, 0.15f};
        list.push_back(std::move(d));
    }
}

// ---- Bells --------------------------------------------------------------------------------------

SoundDesign fmDesign(std::string slug, std::string name, PatchKind kind, SoundDesign::Modulator modulator, Env amp,
                     float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), kind);
    d.oscillators = {presetFmOsc({modulator})};
    d.amp = amp;
    d.level = level;
    return d;
}

void addBells(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("music-box", "Music Box", PatchKind::bell);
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
        d.effects.reverb = Reverb{0.75f, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
    {
        // Soft mallets on tuned bars, the motor's tremolo beating through them.
        SoundDesign d = fmDesign("vibraphone", "Vibraphone", PatchKind::bell, {4, 0.12f, {0.001f, 0.5f, 0, 0.4f}, true},
                                 {0.001f, 2.8f, 0, 1.5f}, 0.271f);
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
        d.effects.delay = Delay{450, 0.4f, 0.25f};
        d.effects.reverb = Reverb{0.8f, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
}

// ---- Brass --------------------------------------------------------------------------------------

void addBrass(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("brass-section", "Brass Section", PatchKind::brass);
        d.oscillators = {presetOsc(Wave::saw, 0, -5), presetOsc(Wave::saw, 0, 5)};
        d.filter = presetLowPass(600, 0.15f, 2, Env{0.08f, 0.3f, 0.6f, 0.2f});
        d.amp = {0.04f, 0.2f, 0.85f, 0.2f};
        d.level = 0.197f;
        d.vibrato = SoundDesign::Wobble{0, 5, 0.004f};
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.3f};
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        // One horn: a saw and a softer pulse, the filter opening as the player blows.
        SoundDesign d = factoryDesign("synth-horn", "Synth Horn", PatchKind::brass);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::pulse, 0, 3, 0.4f, 0.45f)};
        d.filter = presetLowPass(500, 0.2f, 2.2f, Env{0.1f, 0.4f, 0.5f, 0.25f});
        d.amp = {0.05f, 0.3f, 0.85f, 0.25f};
        d.level = 0.189f;
        d.vibrato = SoundDesign::Wobble{0, 5, 0.005f};
        d.effects.reverb = Reverb{0.55f, 0.5f, 0.2f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("power-brass", "Power Brass", PatchKind::brass);
        d.oscillators = {presetOsc(Wave::saw, 0, -8), presetOsc(Wave::saw, 0, 8), presetOsc(Wave::saw, -1, 0, 0.5f)};
        d.filter = presetLadder(800, 0.2f, 2.5f, Env{0.04f, 0.35f, 0.55f, 0.2f}, 2);
        d.amp = {0.02f, 0.3f, 0.9f, 0.2f};
        d.level = 0.229f;
        d.shaper = SoundDesign::Shaper{2.5f, 0, 0.4f};
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.25f};
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.22f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("jump-brass", "Jump Brass", PatchKind::brass);
        d.oscillators = {presetSupersawOsc(0, 0.25f, 0.5f)};
        d.filter = presetLadder(700, 0.15f, 2.5f, Env{0.03f, 0.4f, 0.5f, 0.2f}, 1.5f, 1);
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.2f};
        d.amp = {0.01f, 0.2f, 0.8f, 0.2f};
        d.level = 0.266f;
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = fmDesign("fm-brass", "FM Brass", PatchKind::brass, {1, 0.5f, {0.08f, 0.3f, 0.6f, 0.2f}, true},
                                 {0.06f, 0.2f, 0.85f, 0.2f}, 0.293f);
        d.effects.reverb = Reverb{0.5f, 0.5f, 0.18f};
        list.push_back(std::move(d));
    }
}

// ---- Drums --------------------------------------------------------------------------------------

SoundDesign presetDrum(std::string slug, std::string name, std::vector<Osc> oscillators, std::optional<Filter> filter,
                 Env amp, float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), PatchKind::drums);
    d.oscillators = std::move(oscillators);
    d.filter = std::move(filter);
    d.amp = amp;
    d.level = level;
    return d;
}

void addDrums(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = presetDrum("kick-808", "808 Kick", {presetFixedOsc(Wave::sine, -3)}, std::nullopt, {0.001f, 0.7f, 0, 0.7f},
                             0.367f);
        d.pitchDrop = SoundDesign::PitchDrop{2.5f, 0.06f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = presetDrum("punch-kick", "Punch Kick", {presetFixedOsc(Wave::sine, -3, 30), presetOsc(Wave::noise, 0, 0, 0.12f)},
                             presetLowPass(900, 0.1f, 3, Env{0.001f, 0.02f, 0, 0.02f}), {0.001f, 0.3f, 0, 0.3f}, 0.382f);
        d.pitchDrop = SoundDesign::PitchDrop{3, 0.035f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = presetDrum("snare", "Snare", {presetFixedOsc(Wave::triangle, -1, -60, 0.5f), presetOsc(Wave::noise)},
                             presetFilter(Mode::highPass, 900, 0.1f), {0.001f, 0.2f, 0, 0.2f}, 0.568f);
        d.pitchDrop = SoundDesign::PitchDrop{1, 0.03f};
        d.effects.reverb = Reverb{0.3f, 0.5f, 0.12f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = presetDrum("clap", "Clap", {presetOsc(Wave::noise), presetOsc(Wave::noise)}, presetFilter(Mode::bandPass, 1300, 0.3f),
                             {0.001f, 0.18f, 0, 0.18f}, 0.68f);
        d.effects.reverb = Reverb{0.4f, 0.4f, 0.2f};
        list.push_back(std::move(d));
    }
    list.push_back(presetDrum("closed-hat", "Closed Hat", {presetOsc(Wave::noise)}, presetFilter(Mode::highPass, 8000, 0.2f),
                        {0.001f, 0.05f, 0, 0.05f}, 0.348f));
    list.push_back(presetDrum("open-hat", "Open Hat", {presetOsc(Wave::noise)}, presetFilter(Mode::highPass, 7000, 0.25f),
                        {0.001f, 0.35f, 0, 0.35f}, 0.203f));
    {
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
        SoundDesign d = presetDrum("distorted-kick", "Distorted Kick", {presetFixedOsc(Wave::sine, -3)}, std::nullopt,
                             {0.001f, 0.35f, 0, 0.35f}, 0.285f);
        d.pitchDrop = SoundDesign::PitchDrop{3, 0.04f};
        d.shaper = SoundDesign::Shaper{6, 0, 1};
        list.push_back(std::move(d));
    }
}

// ---- Effects ------------------------------------------------------------------------------------

void addEffects(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("laser-zap", "Laser Zap", PatchKind::fx);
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
        d.filter = presetFilter(Mode::bandPass, 200, 0.4f, 6, Env{4, 0.5f, 1, 0.5f});
        d.amp = {3, 0.5f, 1, 0.6f};
        d.level = 0.316f;
        d.effects.reverb = Reverb{0.8f, 0.3f, 0.35f};
        list.push_back(std::move(d));
    }
    {
        // Low saws an octave apart under a slowly breathing filter, lost in echoes and a vast room.
        SoundDesign d = factoryDesign("space-drone", "Space Drone", PatchKind::fx);
        d.oscillators = {presetOsc(Wave::saw, -1, -4), presetOsc(Wave::saw, -1, 4), presetOsc(Wave::triangle, 1, 0, 0.2f)};
        d.filter = presetLowPass(500, 0.4f);
        d.filterWobble = SoundDesign::Wobble{0, 0.08f, 1.2f};
        d.amp = {2, 1, 0.9f, 4};
        d.level = 0.271f;
        d.effects.delay = Delay{700, 0.5f, 0.3f};
        d.effects.reverb = Reverb{0.95f, 0.4f, 0.5f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("phaser-sweep", "Phaser Sweep", PatchKind::fx);
        d.oscillators = {presetOsc(Wave::saw, 0, -5), presetOsc(Wave::saw, 0, 5), presetOsc(Wave::noise, 0, 0, 0.1f)};
        d.filter = presetLowPass(4000, 0.2f);
        d.amp = {0.3f, 1, 0.9f, 1.5f};
        d.level = 0.194f;
        d.effects.phaser = Phaser{0.2f, 0.95f, 0.7f, 0.8f};
        d.effects.reverb = Reverb{0.7f, 0.5f, 0.3f};
        list.push_back(std::move(d));
    }
}

// ---- Operator designs ---------------------------------------------------------------------------

using Op = SoundDesign::Operators::Op;

Osc presetOperatorOsc(SoundDesign::Operators operators, float level = 1) {
    return {.level = level, .model = std::move(operators)};
}

// The e-piano's four operator stacks: two near the fundamental and two bright tines an octave of
// modulation above, each pair a cent or eight apart.
SoundDesign ePiano(std::string slug, std::string name, Op low, Op high, float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), PatchKind::keys);
    Op lowDetuned = low;
    lowDetuned.fine = 1;
    Op highDetuned = high;
    highDetuned.fine = 8;
    const Env tine{0.001f, 1.6f, 0, 0.4f};
    d.oscillators = {presetOperatorOsc({.modulators = {low}}),
                     presetOperatorOsc({.envelope = tine, .modulators = {high}}, 0.55f),
                     presetOperatorOsc({.fine = 1, .modulators = {lowDetuned}}, 0.7f),
                     presetOperatorOsc({.fine = 8, .envelope = tine, .modulators = {highDetuned}}, 0.385f)};
    d.amp = {0.002f, 4.5f, 0.12f, 0.5f};
    d.level = level;
    d.effects.hall = presetHall(0.3f, 1.3f, 12, 0.6f, 0.4f, 250, 0.2f);
    return d;
}

SoundDesign operatorDesign(std::string slug, std::string name, PatchKind kind, float carrierRatio, std::vector<Op> ops,
                           Env amp, float level) {
    SoundDesign d = factoryDesign(std::move(slug), std::move(name), kind);
    d.oscillators = {presetOperatorOsc({.ratio = carrierRatio, .modulators = std::move(ops)})};
    d.amp = amp;
    d.level = level;
    return d;
}

void addOperatorDesigns(std::vector<SoundDesign>& list) {
    const Env lowEnvelope{0.001f, 2.5f, 0.15f, 0.5f};
    const Op tineModulator{.ratio = 12, .index = 0.16f, .envelope = Env{0.001f, 0.18f, 0, 0.08f}, .velocity = 1,
                           .keyScale = 0.5f};
    list.push_back(ePiano("e-piano", "E-Piano", {.ratio = 3, .index = 0.12f, .envelope = lowEnvelope, .velocity = 0.5f},
                          tineModulator, 0.082f));
    list.push_back(ePiano("e-piano-root66", "E-Piano (root66)",
                          {.ratio = 1, .index = 0.2f, .envelope = lowEnvelope, .velocity = 0.5f}, tineModulator, 0.102f));
    {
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
        SoundDesign d = operatorDesign(
            "glass-celesta", "Glass Celesta", PatchKind::bell, 2,
            {{.ratio = 3.5f, .index = 0.24f, .envelope = Env{0.001f, 0.5f, 0, 0.5f}, .velocity = 0.5f},
             {.ratio = 1.01f, .index = 0.05f, .envelope = Env{0.001f, 2, 0, 2}}},
            {0.001f, 3.2f, 0, 3.2f}, 0.26f);
        d.effects.hall = presetHall(0.65f, 4.5f, 25, 0.7f, 0.6f, 300, 0.35f);
        list.push_back(std::move(d));
    }
}

// ---- Grain designs ------------------------------------------------------------------------------

SoundDesign::Grains presetGrains(float grain, float density, float position, float spray, float pitch, float pitchSpray,
                           float shimmer, float window, bool freeze, float mix, float spread = 0.7f) {
    return {grain, density, position, spray, pitch, pitchSpray, shimmer, window, freeze, mix, spread};
}

void addGrainDesigns(std::vector<SoundDesign>& list) {
    {
        SoundDesign d = factoryDesign("grain-bloom", "Grain Bloom", PatchKind::pad);
        d.oscillators = {presetOsc(Wave::saw), presetOsc(Wave::triangle, 1, 0, 0.4f)};
        d.filter = presetLowPass(2400, 0.1f);
        d.amp = {0.002f, 0.6f, 0, 0.5f};
        d.level = 0.712f;
        d.grains = presetGrains(220, 60, 0, 0.35f, 0, 0.12f, 0.2f, 0, true, 0.9f);
        d.effects.chorus = Chorus{0.3f, 0.5f, 0.35f};
        d.effects.reverb = Reverb{0.85f, 0.5f, 0.35f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("glass-rain", "Glass Rain", PatchKind::fx);
        d.oscillators = {presetOsc(Wave::sine), presetOsc(Wave::sine, 2, 3, 0.3f)};
        d.amp = {0.001f, 0.25f, 0, 0.25f};
        d.level = 0.708f;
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
        SoundDesign d = factoryDesign("dust-drone", "Dust Drone", PatchKind::fx);
        d.oscillators = {presetOsc(Wave::saw, -1), presetOsc(Wave::pulse, -1, 5, 0.6f, 0.3f)};
        d.filter = presetLowPass(900, 0.3f);
        d.amp = {1.5f, 1, 0.9f, 3};
        d.level = 0.231f;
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
        d.effects.granular = presetGrains(250, 50, 0, 0.5f, 0, 0.1f, 0.35f, 0, false, 0.45f, 0.9f);
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = factoryDesign("grain-keys", "Grain Keys", PatchKind::keys);
        d.oscillators = {presetOsc(Wave::triangle), presetOsc(Wave::sine, 1, 0, 0.3f)};
        d.amp = {0.002f, 1.2f, 0, 0.6f};
        d.level = 0.55f;
        d.grains = presetGrains(90, 35, 0, 0.15f, 0, 0.05f, 0.1f, 0, false, 0.5f);
        d.effects.chorus = Chorus{0.4f, 0.4f, 0.3f};
        d.effects.reverb = Reverb{0.6f, 0.5f, 0.25f};
        list.push_back(std::move(d));
    }
}

// ---- Song-part sounds ---------------------------------------------------------------------------

Step presetEuclid(float steps, float hits, float rotate, float rate, float velocity, float accent, float gate) {
    return {"euclid",
            "euclid@1",
            {{"steps", steps},
             {"hits", hits},
             {"rotate", rotate},
             {"rate", rate},
             {"velocity", velocity},
             {"accent", accent},
             {"gate", gate}}};
}

SoundDesign songPart(const std::vector<SoundDesign>& bases, std::string slug, std::string name, const std::string& base,
                     std::vector<Step> chain) {
    const auto found = std::find_if(bases.begin(), bases.end(), [&](const SoundDesign& d) { return d.slug == base; });
    if (found == bases.end()) throw std::logic_error("the song-part sound " + slug + " names no base " + base);
    SoundDesign d = *found;
    d.slug = std::move(slug);
    d.name = std::move(name);
    d.generator = SoundDesign::Generator{std::move(chain), {}, {}};
    d.base = base;
    return d;
}

std::vector<SoundDesign> makeSongPartDesigns(const std::vector<SoundDesign>& bases) {
    std::vector<SoundDesign> list;
    list.push_back(songPart(bases, "euclid-kick", "Euclid Kick", "punch-kick", {presetEuclid(16, 4, 0, 2, 0.9f, 0, 0.5f)}));
    list.push_back(songPart(bases, "backbeat-clap", "Backbeat Clap", "clap", {presetEuclid(16, 2, 4, 2, 0.7f, 0, 0.5f)}));
    list.push_back(songPart(bases, "offbeat-hat", "Off-beat Hat", "open-hat", {presetEuclid(16, 4, 2, 2, 0.55f, 0, 0.5f)}));
    list.push_back(songPart(bases, "euclid-hats", "Euclid Hats", "closed-hat",
                            {presetEuclid(16, 9, 0, 2, 0.35f, 0.2f, 0.5f),
                             {"chance", "chance@1", {{"amount", 0.8f}, {"humanise", 0.25f}}}}));
    list.push_back(songPart(bases, "root-bass", "Root Bass", "rubber-bass",
                            {presetEuclid(16, 5, 2, 2, 0.85f, 0.15f, 0.8f),
                             {"chords", "chordnotes@1", {{"from", 3}, {"octave", 2}, {"span", 2}}},
                             {"chance", "chance@1", {{"amount", 0.95f}}}}));
    {
        SoundDesign d = songPart(bases, "chord-stabs", "Chord Stabs", "tine-piano",
                                 {presetEuclid(16, 4, 3, 2, 0.7f, 0, 0.8f),
                                  {"chords", "chordnotes@1", {{"from", 0}, {"order", 5}, {"octave", 4}, {"span", 1}}}});
        d.effects.delay = Delay{375, 0.4f, 0.28f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = songPart(bases, "wandering-bells", "Wandering Bells", "temple-bell",
                                 {presetEuclid(7, 3, 0, 1, 0.6f, 0.15f, 2),
                                  {"chords", "chordnotes@1", {{"from", 2}, {"order", 4}, {"octave", 5}, {"span", 2}}},
                                  {"chance", "chance@1", {{"amount", 0.65f}, {"humanise", 0.15f}}}});
        d.generator->extra = {{"drift", "drift@1", {{"bars", 8}, {"centre", 0.6f}, {"depth", 0.3f}}}};
        d.generator->links = {{"drift.out", "chance.amount"}};
        d.effects.reverb = Reverb{0.9f, 0.4f, 0.45f};
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = songPart(bases, "riff-on-7", "Riff on 7", "tine-piano",
                                 {presetEuclid(7, 3, 0, 2, 0.72f, 0.15f, 1.5f),
                                  {"notes", "chordnotes@1", {{"from", 0}, {"order", 0}, {"octave", 4}, {"span", 2}}},
                                  {"chance", "chance@1", {{"amount", 0.95f}, {"humanise", 0.25f}}}});
        d.level = 0.527f;
        d.effects.delay = Delay{381.35593f, 0.42f, 0.3f};
        d.effects.hall = presetHall(0.6f, 3.8f, 20, 0.72f, 0.5f, 250, 0.3f);
        list.push_back(std::move(d));
    }
    {
        SoundDesign d = songPart(bases, "bell-on-9", "Bell on 9", "glass-celesta",
                                 {presetEuclid(9, 2, 1, 2, 0.5f, 0.12f, 1.5f),
                                  {"notes", "chordnotes@1", {{"from", 0}, {"order", 3}, {"octave", 5}, {"span", 1}}},
                                  {"chance", "chance@1", {{"amount", 0.8f}, {"humanise", 0.12f}}}});
        d.level = 0.1855f;
        d.effects.hall = presetHall(0.6f, 3.8f, 20, 0.72f, 0.5f, 250, 0.38f);
        list.push_back(std::move(d));
    }
    return list;
}

std::vector<SoundDesign> makeBaseDesigns() {
    std::vector<SoundDesign> list;
    addBasses(list);
    addLeads(list);
    addPads(list);
    addKeys(list);
    addPlucks(list);
    addBells(list);
    addBrass(list);
    addDrums(list);
    for (const SoundDesign& design : DrumKit::kitDesigns()) list.push_back(design);
    addEffects(list);
    addOperatorDesigns(list);
    addGrainDesigns(list);
    for (const SoundDesign& design : pianoDesigns()) list.push_back(design);
    for (const SoundDesign& design : celloDesigns()) list.push_back(design);
    return list;
}

} // namespace

const std::vector<SoundDesign>& baseDesigns() {
    static const std::vector<SoundDesign> designs = makeBaseDesigns();
    return designs;
}

std::vector<SoundDesign> buildFactoryDesigns() {
    std::vector<SoundDesign> list = makeBaseDesigns();
    for (SoundDesign& design : makeSongPartDesigns(list)) list.push_back(std::move(design));
    return list;
}

const std::vector<SoundDesign>& songPartDesigns() {
    static const std::vector<SoundDesign> designs = makeSongPartDesigns(baseDesigns());
    return designs;
}

const std::vector<SoundDesign>& factoryDesigns() {
    static const std::vector<SoundDesign> designs = [] {
        std::vector<SoundDesign> list = baseDesigns();
        for (const SoundDesign& design : songPartDesigns()) list.push_back(design);
        return list;
    }();
    return designs;
}

const std::set<std::string, std::less<>>& newFactoryNames() {
    static const std::set<std::string, std::less<>> names{
        "Concert Grand", "Upright Piano",         "Felt Piano",     "Honky-Tonk Piano",
        "E-Piano",       "E-Piano (root66)",      "E-Piano DX",     "Cello (gut, intimate)",
        "Cello (bright)", "Cello (passionate)",   "Cello (concert hall)", "Driven Pulse Bass"};
    return names;
}

const SoundDesign* findFactoryDesign(std::string_view slug) {
    for (const SoundDesign& design : factoryDesigns())
        if (design.slug == slug) return &design;
    return nullptr;
}

std::string unknownDesignMessage(std::string_view slug) {
    return "no factory design is called \xE2\x80\x9C" + std::string(slug) + "\xE2\x80\x9D";
}

int designTestNote(PatchKind kind) {
    switch (kind) {
    case PatchKind::lead:
    case PatchKind::pluck:
    case PatchKind::bell:
        return 67;
    case PatchKind::bass:
        return 40;
    default:
        return 60;
    }
}

} // namespace vl
