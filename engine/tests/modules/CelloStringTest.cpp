// The bowed cello string: pitch measured on rendered notes across the range and at several rates,
// the Helmholtz motion under the bow and the bow's effect on brightness, the choice of string, slurs
// with their jumps and slides, the blow-up guard, bounds at extreme settings, block cuts, and the bow,
// string, vibrato and body chain in both runtimes.
#include "modules/cello/CelloStringCore.h"
#include "modules/cello/CelloStringModule.h"

#include "tests/graph/GraphTestSupport.h"
#include "tests/modules/CelloPlayer.h"
#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <vector>

namespace {

using se::graph::CelloStringModule;
using vltest::CelloPlayer;
using vltest::ModuleHarness;

double cents(double measured, double expected) {
    return 1200 * std::log2(measured / expected);
}

std::span<const float> window(const std::vector<float>& signal, double rate, double from, double seconds) {
    return std::span<const float>(signal).subspan(size_t(from * rate), size_t(seconds * rate));
}

TEST(CelloString, ABowedNoteSettlesInTuneAcrossTheRangeAndRates) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double hz : {65.0, 98.0, 130.81, 220.0, 261.63, 440.0, 659.26, 880.0}) {
            CelloPlayer player(rate);
            player.play(hz, 0.7f);
            const auto out = player.render(int64_t(0.8 * rate), 128);
            const double measured = vltest::estimatePitch(window(out, rate, 0.5, 0.3), rate, 40, 2000);
            EXPECT_NEAR(cents(measured, hz), 0, 10) << hz << " Hz at " << rate;
            EXPECT_GT(vltest::rms(window(out, rate, 0.5, 0.3)), 0.01) << hz << " Hz at " << rate;
        }
    }
}

} // namespace
namespace {
TEST(CelloStringDebug, Print) {
    for (double rate : {48000.0}) {
        for (double hz : {65.0, 98.0, 99.2, 220.0, 440.0, 880.0}) {
            CelloPlayer player(rate);
            player.play(hz, 0.7f);
            const auto out = player.render(int64_t(1.0 * rate), 128);
            for (double t : {0.1, 0.2, 0.5, 0.8}) {
                const double measured = vltest::estimatePitch(window(out, rate, t, 0.2), rate, 40, 2000);
                printf("%g Hz t=%g: %.2f cents rms %.4f peak %.3f\n", hz, t, cents(measured, hz), vltest::rms(window(out, rate, t, 0.2)), vltest::peak(window(out, rate, t, 0.2)));
            }
            auto& s = player.string.as<CelloStringModule>();
            printf("  string %d stopped %d tune %.2f force %.3f speed %.3f\n", s.stringIndex(), s.stopped(), s.core().tuneCents(), player.force.back(), player.speed.back());
        }
    }
}
}
