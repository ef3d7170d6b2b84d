// The compiled render against the interpreter: patches compiled to WebAssembly and run in Node.js play
// what the interpreter plays, sample for sample, over many calls of uneven length, with notes, settings
// and voice signals changing between calls, for every count of lanes and with lanes left out.
#include "CompiledRenderHarness.h"
#include "vlpl/ReferenceModules.h"

#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sstream>

namespace {

using namespace vlpl_test;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::string referenceText() {
    return se::dsp_level::referenceModulesText();
}

std::string defaultSound() {
    std::ifstream file(VL_ENGINE_TEST_DATA "/default-sound.vlpl");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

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
    const std::string text = referenceText();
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

} // namespace
