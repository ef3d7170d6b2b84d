// The compiled render against the interpreter: patches compiled to WebAssembly and run in Node.js play
// what the interpreter plays, sample for sample, over many calls of uneven length, with notes, settings
// and voice signals changing between calls, for every count of lanes and with lanes left out.
#include "CompiledRenderHarness.h"
#include "testsupport/SignalMeasures.h"
#include "vlpl/ReferenceModules.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

using namespace vlpl_test;
using vltest::estimatePitch;
using vltest::peak;
using vltest::toneAmplitude;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Voice signals of a played note per lane: pitch, gate, velocity and a slow mod.
SignalRows notes(float base, float gate) {
    SignalRows rows{};
    for (size_t k = 0; k < 8; ++k) {
        rows[0][k] = base * float(1 + k) / 2;      // freq
        rows[1][k] = k % 3 == 2 ? 0 : gate;        // gate
        rows[2][k] = 0.25f + 0.1f * float(k);      // velocity
        rows[3][k] = 0.5f;                         // touch
        rows[4][k] = 60 + float(k);                // note
        rows[5][k] = 0;                            // bend
        rows[6][k] = 0.125f * float(k) - 0.3f;     // mod
    }
    return rows;
}

// Calls of uneven length with notes, gates, pitches and a setting changing between them. `change`
// changes a setting for call c (nothing when it does nothing).
template <class Change>
void workout(Duet& duet, int32_t calls, Change change) {
    const int32_t lengths[] = {1, 37, 128, 5, 0, 64, 300, 2, 17, 96};
    for (int32_t c = 0; c < calls; ++c) {
        if (c % 4 == 1) duet.note(c % 8 % 3, c % 8 == 1);
        change(c);
        duet.signals(notes(220.0f + 30.0f * float(c % 5), c % 6 < 4 ? 1.0f : 0.0f));
        duet.render(lengths[c % 10]);
    }
}

TEST(CompiledRender, ReferencePatchesPlayAsTheInterpreter) {
    const std::string text = referenceModulesText();
    struct Case {
        const char* what;
        std::string patch;
        size_t instance; // the setting changed between calls
        size_t setting;
        double low, high;
    };
    const Case cases[] = {
        {"Voice", "v = Voice(glide: 20 ms)\nv.hz -> out", 0, 0, 0, 0.05},
        {"Phasor", "p = Phasor()\nvoice -> p -> out", 0, 0, 0, 0},
        {"Sine", "s = Sine()\nvoice.mod -> s -> out", 0, 0, 0, 0},
        {"VCA", "a = VCA(level: 0.5)\nvoice.mod -> a -> out\nvoice.gate -> a.gain", 0, 0, 0.1, 0.9},
        {"Envelope", "e = Envelope(attack: 2 ms, decay: 3 ms, sustain: 0.5, release: 4 ms)\nvoice.gate -> e -> out",
         0, 2, 0.2, 0.8},
        {"Delay", "d = Delay(time: 10)\nvoice.freq -> d.freq\nvoice.mod -> d -> out", 0, 0, 3, 40},
        {"Phasor, Sine, Delay", "p = Phasor()\ns = Sine()\nd = Delay(time: 7)\nvoice -> p -> s -> d -> out",
         2, 0, 1, 30},
        {"the default sound", defaultSound(), 4, 0, 0.1, 1},
        {"all seven",
         "v = Voice(glide: 20 ms)\nph = Phasor()\nsn = Sine()\n"
         "env = Envelope(attack: 5 ms, release: 30 ms)\n"
         "amp = VCA(level: 0.8)\nd = Delay(time: 25, trim: -8)\nf = Filter(cutoff: 2 kHz, resonance: 0.3)\n"
         "v.hz -> ph -> sn -> f -> amp -> out\nvoice.gate -> env -> amp.gain, f.env\namp -> d\nd' -> f.mod",
         4, 0, 0.2, 1},
    };
    std::vector<std::unique_ptr<Duet>> duets;
    for (const Case& c : cases)
        for (int32_t lanes : {8, 3}) {
            duets.push_back(std::make_unique<Duet>(text, c.patch, lanes, 48000,
                                                   std::string(c.what) + " on " + std::to_string(lanes)));
            Duet& duet = *duets.back();
            if (!duet.ok()) continue;
            workout(duet, 40, [&](int32_t call) {
                if (c.high > c.low && call % 7 == 3)
                    duet.setting(c.instance, c.setting, call % 2 == 0 ? c.low : c.high);
            });
        }
    std::vector<Duet*> all;
    for (auto& duet : duets) all.push_back(duet.get());
    play(all, 1);
}


// Three inputs from the voice: a from freq, b from gate, c from velocity; the lanes hold the values the
// edge cases need (NaN, negative zero's neighbours, 1e6, 1e-9, lo above hi).
const char* const threeInputs = "m = M()\nvoice.freq -> m.a\nvoice.gate -> m.b\nvoice.velocity -> m.c\nm -> out";

SignalRows edgeRows(size_t rotate) {
    const Row a = {-0.25f, 1, nan, 3, -2, 0.5f, 1e6f, 1e-9f};
    const Row b = {2, nan, 1, 3, -5, 0.5f, 0, -1};
    const Row c = {1, 0, -1, 2, nan, 5, -3, 0.25f};
    SignalRows rows{};
    for (size_t k = 0; k < 8; ++k) {
        rows[0][k] = a[(k + rotate) % 8];
        rows[1][k] = b[(k + rotate) % 8];
        rows[2][k] = c[(k + 3 * rotate) % 8];
    }
    return rows;
}

// Every expression as a single-precision output (the quad form where it may) and through a local of
// full precision (the half form), over calls of uneven length at 8 and 3 lanes.
TEST(CompiledRender, ExpressionsComputeAsTheInterpreter) {
    const char* expressions[] = {
        "min(a, b)",
        "max(a, b)",
        "min(b, a) + max(b, a)",
        "clamp(a, b, c)",
        "wrap(a)",
        "wrap(a * 0.5 - 3)",
        "a == b",
        "(a < b) + (a <= b) * 2 + (a > b) * 4 + (a >= b) * 8 + (a != b) * 16",
        "not a",
        "a and b",
        "a or c",
        "not (a < b and b < c) or c == 0",
        "if a > b then a else b",
        "if b > 0 then exp(a * 0.001) else c",
        "if c then a / b else a * b",
        "exp(a * 0.01)",
        "sin(a)",
        "sin(a + 0)",
        "cos(a) + tan(b) + asin(c * 0.1)",
        "exp2(c) + log(abs(a)) + log2(abs(b))",
        "a ^ b",
        "sqrt(abs(a)) + abs(b) + floor(c)",
        "a / b - c",
        "-a + b * c",
        "single(a + 0.1)",
        "single(a) * 0.1 + 1",
    };
    std::vector<std::unique_ptr<Duet>> duets;
    for (const char* expression : expressions)
        for (bool local : {false, true})
            for (int32_t lanes : {8, 3}) {
                const std::string body = local ? "  in a\n  in b\n  in c\n  out y\n  t = " + std::string(expression) +
                                                     "\n  y = t"
                                               : "  in a\n  in b\n  in c\n  out y\n  y = " + std::string(expression);
                duets.push_back(std::make_unique<Duet>(moduleOf(body), threeInputs, lanes, 48000,
                                                       std::string(expression) + (local ? " (full)" : "") + " on " +
                                                           std::to_string(lanes)));
                Duet& duet = *duets.back();
                for (size_t c = 0; c < 4; ++c) {
                    duet.signals(edgeRows(c));
                    duet.render(int32_t(1 + 3 * c));
                }
            }
    std::vector<Duet*> all;
    for (auto& duet : duets) all.push_back(duet.get());
    play(all, 1);
}

// Delayed reads below one sample, NaN, between samples and beyond the line; block and rest on the
// module's clock over calls of uneven length; noise on every lane and on lanes left out.
TEST(CompiledRender, DelaysClocksAndNoise) {
    struct Case {
        const char* what;
        const char* body;
        uint32_t mask;
    };
    const Case cases[] = {
        {"delays", "  in a\n  in b\n  out y\n  history w: 0.001 s\n  n = n' + 1\n  w = a * n + sin(n * 0.1)\n"
                   "  y = w@b + w@(b + 0.25) * 0.5",
         0},
        {"delay of a single value", "  in a\n  in b\n  out y\n  history y: 0.001 s\n  y = a + y@b * 0.5", 0},
        {"block and rest", "  in a\n  in b\n  out y\n  y = block(16) + 100 * rest(16) + 1000 * block(1)", 0},
        {"noise", "  in a\n  in b\n  out y\n  t = noise()\n  y = noise() + t * 0.5", 0},
        {"noise on some lanes", "  in a\n  in b\n  out y\n  y = noise() + (if a > 0 then noise() else 0)", 0b10110101},
        {"noise in a local on some lanes", "  in a\n  in b\n  out y\n  t = noise() * a\n  y = t", 0b01001011},
    };
    std::vector<std::unique_ptr<Duet>> duets;
    const int32_t lengths[] = {1, 7, 16, 0, 33, 5, 64, 2};
    for (const Case& c : cases) {
        duets.push_back(std::make_unique<Duet>(moduleOf(c.body), "m = M()\nvoice.freq -> m.a\nvoice.gate -> m.b\nm -> out",
                                               8, 48000, c.what));
        Duet& duet = *duets.back();
        SignalRows rows{};
        rows[0] = {1, -2, 3, 0.5f, 10, -1, 2, 4};
        rows[1] = {0.5f, nan, 1.5f, 1e9f, 2.5f, 1, 0, 57.5f};
        duet.signals(rows);
        for (int32_t length : lengths) duet.render(length, c.mask);
    }
    std::vector<Duet*> all;
    for (auto& duet : duets) all.push_back(duet.get());
    play(all, 0);
}

// How the loop puts instances together: two wires summed at an input, a group without steady values,
// steady values waiting for their sources, a delayed wire, a partial quad; every lane count from 1 to 8
// and lanes left out.
TEST(CompiledRender, PatchesAtEveryLaneCount) {
    const std::string text = referenceModulesText();
    const char* const adder = "module Add\n  in x\n  in z\n  out y\n  n = n' + 1\n  y = x + z * 0.5 + n * 0.001\nend\n";
    struct Case {
        const char* what;
        std::string modules;
        std::string patch;
    };
    const Case cases[] = {
        {"two wires summed", adder, "s = Add()\nvoice.freq -> s.x\nvoice.mod -> s.x\nvoice.gate -> s.z\ns -> out"},
        {"two instances into one input and the output",
         adder, "s = Add()\nt = Add()\nvoice.mod -> s.x\nvoice.freq -> t.x\ns -> t.z\nt -> out\ns -> out"},
        {"steady values waiting for their sources",
         text, "v = Voice(glide: 5 ms)\np = Phasor()\na = VCA(level: 0.5)\nv.hz -> p -> a -> out\nv.strength -> a.gain"},
        {"a delayed wire", text, "p = Phasor()\ns = Sine()\nvoice -> p\np' -> s -> out"},
        {"Phasor, Sine, Delay", text, "p = Phasor()\ns = Sine()\nd = Delay(time: 3)\nvoice -> p -> s -> d -> out"},
        {"the default sound", text, defaultSound()},
    };
    std::vector<std::unique_ptr<Duet>> duets;
    for (const Case& c : cases)
        for (int32_t lanes = 1; lanes <= 8; ++lanes)
            for (uint32_t mask : {0u, 0b10110101u}) {
                const uint32_t used = mask & ((1u << lanes) - 1);
                if (mask != 0 && used == 0) continue;
                duets.push_back(std::make_unique<Duet>(c.modules, c.patch, lanes, 48000,
                                                       std::string(c.what) + " on " + std::to_string(lanes) +
                                                           (mask != 0 ? " masked" : "")));
                Duet& duet = *duets.back();
                if (!duet.ok()) continue;
                const int32_t lengths[] = {3, 0, 50, 1, 129};
                for (int32_t call = 0; call < 10; ++call) {
                    if (call == 4) duet.note(0, false);
                    duet.signals(notes(200.0f + 40.0f * float(call % 3), call < 7 ? 1.0f : 0.0f));
                    duet.render(lengths[call % 5], used);
                }
            }
    std::vector<Duet*> all;
    for (auto& duet : duets) all.push_back(duet.get());
    play(all, 1);
}


// The render script plays a compiled module to a WAV file: the default sound on note 69 is a 440 Hz
// tone at a quarter of full level once the attack is over, and a chord of two notes holds both pitches.
TEST(CompiledRender, TheRenderScriptWritesTheDefaultSoundToAWavFile) {
    CompiledPatch p(referenceModulesText(), defaultSound());
    ASSERT_TRUE(p.compile(48000)) << p.problem.message;
    std::string settings;
    for (float value : settingArray(p.patch())) settings += (settings.empty() ? "" : ",") + jsNumber(value);
    WasmTools tools;
    const std::vector<float> one = tools.renderWav(p.bytes(), "--settings " + settings + " --notes 69 --seconds 0.5");
    ASSERT_EQ(one.size(), 24000u);
    const std::span<const float> held(one.data() + 4800, one.size() - 4800);
    EXPECT_NEAR(estimatePitch(held, 48000), 440.0, 0.5);
    EXPECT_NEAR(peak(held), 0.25f, 0.01f);

    const std::vector<float> two =
        tools.renderWav(p.bytes(), "--settings " + settings + " --notes 57,76 --seconds 0.5 --block 100");
    ASSERT_EQ(two.size(), 24000u);
    const std::span<const float> chord(two.data() + 4800, two.size() - 4800);
    EXPECT_NEAR(toneAmplitude(chord, 220, 48000), 0.25, 0.02);
    EXPECT_NEAR(toneAmplitude(chord, 659.2551, 48000), 0.25, 0.02);
}


// Random patches of the reference modules: each input fed from nothing, a voice signal, an earlier
// instance or (delayed) any instance, the sound from one or two outputs. Every one compiles, validates
// and plays as the interpreter over calls with notes and settings changing.
TEST(CompiledRender, RandomPatchesOfTheReferenceModules) {
    struct Kind {
        const char* name;
        std::vector<const char*> inputs;
        std::vector<const char*> outputs;
        const char* setting; // one changed between calls
    };
    const Kind kinds[] = {
        {"Voice", {}, {"hz", "opened", "strength", "key", "wheel"}, "glide"},
        {"Phasor", {"freq"}, {"y"}, nullptr},
        {"Sine", {"phase"}, {"y"}, nullptr},
        {"VCA", {"x", "gain", "gain2"}, {"y"}, "level"},
        {"Envelope", {"gate"}, {"level"}, "attack"},
        {"Delay", {"x", "seconds", "freq"}, {"y"}, "time"},
    };
    const char* signals[] = {"freq", "gate", "velocity", "touch", "note", "bend", "mod"};
    std::mt19937 random(20261214);
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    const std::string text = referenceModulesText();
    std::vector<std::unique_ptr<Duet>> duets;
    for (int32_t round = 0; round < 24; ++round) {
        const size_t count = 2 + pick(4);
        std::vector<size_t> chosen;
        std::string patch;
        for (size_t i = 0; i < count; ++i) {
            chosen.push_back(pick(std::size(kinds)));
            patch += "i" + std::to_string(i) + " = " + kinds[chosen[i]].name + "()\n";
        }
        for (size_t i = 0; i < count; ++i)
            for (const char* input : kinds[chosen[i]].inputs) {
                const std::string to = "i" + std::to_string(i) + "." + input;
                switch (pick(4)) {
                case 0:
                    break;
                case 1:
                    patch += std::string("voice.") + signals[pick(7)] + " -> " + to + "\n";
                    break;
                case 2: {
                    if (i == 0) break;
                    const size_t from = pick(i);
                    const Kind& source = kinds[chosen[from]];
                    patch += "i" + std::to_string(from) + "." + source.outputs[pick(source.outputs.size())] + " -> " +
                             to + "\n";
                    break;
                }
                default: {
                    const size_t from = pick(count);
                    const Kind& source = kinds[chosen[from]];
                    patch += "i" + std::to_string(from) + "." + source.outputs[pick(source.outputs.size())] + "' -> " +
                             to + "\n";
                    break;
                }
                }
            }
        for (size_t k = 0, outs = 1 + pick(2); k < outs; ++k) {
            const size_t from = pick(count);
            patch += "i" + std::to_string(from) + "." + kinds[chosen[from]].outputs[0] + " -> out\n";
        }
        const int32_t lanes = 1 + int32_t(pick(8));
        duets.push_back(std::make_unique<Duet>(text, patch, lanes, round % 3 == 0 ? 44100 : 48000,
                                               "random patch " + std::to_string(round) + " on " +
                                                   std::to_string(lanes) + ":\n" + patch));
        Duet& duet = *duets.back();
        if (!duet.ok()) continue;
        const size_t changed = pick(count);
        workout(duet, 16, [&](int32_t call) {
            const Kind& kind = kinds[chosen[changed]];
            if (kind.setting == nullptr || call % 5 != 2) return;
            const Module* module = duet.patch().instances[changed].module;
            const int32_t k = [&] {
                for (size_t j = 0; j < module->settings.size(); ++j)
                    if (module->settings[j].name == kind.setting) return int32_t(j);
                return -1;
            }();
            if (k < 0) return;
            const Setting& setting = module->settings[size_t(k)];
            duet.setting(changed, size_t(k), setting.low + (setting.high - setting.low) * double(pick(100)) / 400);
        });
    }
    std::vector<Duet*> all;
    for (auto& duet : duets) all.push_back(duet.get());
    play(all, 1, true);
}

} // namespace
