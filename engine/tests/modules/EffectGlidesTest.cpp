// The effects that glide their settings toward the values they are given sound as they did before the
// glide kept only its coefficient, value and target: the same samples, bit for bit, at two rates, with
// settings that jump while the sound runs (the digests were taken before the change).
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using vltest::ModuleHarness;

struct Jump {
    const char* setting;
    float before, after;
};

struct Case {
    const char* kind;
    std::vector<Jump> jumps;
    uint64_t digest;
};

TEST(EffectGlides, EffectsSoundBitForBitAsBefore) {
    const Case cases[] = {
        {"fx.reverb@1",
         {{"size", 0.3f, 0.9f}, {"damping", 0.2f, 0.7f}, {"mix", 0.6f, 0.3f}},
         0x03a8a3101865561aull},
        {"fx.phaser@1",
         {{"depth", 0.4f, 1.0f}, {"feedback", 0.2f, 0.8f}, {"mix", 0.7f, 0.2f}},
         0x1389d69988d39245ull},
        {"fx.delay@1",
         {{"time", 40, 7}, {"feedback", 0.3f, 0.7f}, {"mix", 0.5f, 0.9f}, {"pingPong", 0, 1}},
         0xd7463a9262cecaacull},
        {"fx.chorus@1", {{"depth", 0.3f, 0.9f}, {"mix", 0.4f, 0.8f}}, 0x8481ab0d44acdec4ull},
        {"fx.granular@1",
         {{"mix", 0.5f, 1.0f}, {"grain", 60, 20}, {"density", 8, 30}},
         0xe05cc4822a9f7d3aull},
    };
    for (const Case& c : cases) {
        uint64_t hash = vltest::digestStart;
        bool heard = false;
        for (double rate : {44100.0, 96000.0}) {
            ModuleHarness bench(c.kind, rate);
            for (const Jump& jump : c.jumps) bench.set(jump.setting, jump.before);
            bench.input("left", vltest::noise(9000, 5));
            bench.input("right", vltest::noise(9000, 6));
            std::vector<std::vector<float>> parts;
            auto first = bench.render(4000, 100);
            parts.push_back(std::move(first)["left"]);
            for (const Jump& jump : c.jumps) bench.set(jump.setting, jump.after);
            auto second = bench.render(5000, 64);
            parts.push_back(second["left"]);
            parts.push_back(std::move(second)["right"]);
            for (const auto& part : parts) {
                for (float s : part) heard = heard || s != 0;
                hash = vltest::digest(hash, part);
            }
        }
        EXPECT_TRUE(heard) << c.kind;
        EXPECT_EQ(hash, c.digest) << c.kind << std::hex << " digest 0x" << hash;
    }
}

} // namespace
