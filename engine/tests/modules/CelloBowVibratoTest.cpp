// The bow and the vibrato of the cello family: strokes and bow changes, where the bow goes and how
// hard it presses, the dynamics it follows, its end; the vibrato's width, rate, onset and wander; and
// the per-note draws that replay a performance bit for bit.
#include "modules/cello/BowModule.h"
#include "modules/cello/VibratoModule.h"

#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

using se::graph::BowModule;
using se::graph::VibratoModule;
using vltest::ModuleHarness;

constexpr double rate = 48000;

void noteOn(ModuleHarness& bench, int32_t flags, float velocity = 0.7f, float note = 60) {
    bench.voice.gate = 1;
    bench.voice.velocity = bench.voice.velocity2 = velocity;
    bench.voice.note = note;
    if (bench.info().findInput("gate") >= 0) bench.input("gate", 1);
    bench.start(flags);
}

void noteOff(ModuleHarness& bench) {
    bench.voice.gate = 0;
    if (bench.info().findInput("gate") >= 0) bench.input("gate", 0);
}

// The sign of the bow speed once the stroke is under way.
double strokeSign(ModuleHarness& bow) {
    const auto speed = bow.render(int64_t(0.2 * rate))["speed"];
    return speed.back() > 0 ? 1 : -1;
}

TEST(Bow, NewStrokesAlternateAndASlurOnASoundingVoiceChangesTheBow) {
    ModuleHarness bow("bow@1");
    EXPECT_FALSE(bow.busy());
    double previous = 0;
    for (int stroke = 0; stroke < 4; ++stroke) {
        // A start with flags 0 after the release has run out is a new stroke too.
        noteOn(bow, stroke == 2 ? 0 : 1);
        const double sign = strokeSign(bow);
        EXPECT_EQ(bow.as<BowModule>().phase(), BowModule::Stroke);
        if (stroke > 0) {
            EXPECT_EQ(sign, -previous) << "stroke " << stroke;
        }
        previous = sign;
        noteOff(bow);
        bow.render(int64_t(0.2 * rate));
    }

    // A slur: the old stroke slows to a stop, then the bow moves the other way.
    noteOn(bow, 1);
    const double first = strokeSign(bow);
    noteOn(bow, 0);
    const auto change = bow.render(int64_t(0.2 * rate))["speed"];
    EXPECT_EQ(bow.as<BowModule>().phase(), BowModule::BowChange);
    EXPECT_EQ(change[10] > 0 ? 1.0 : -1.0, first) << "the old stroke fades first";
    EXPECT_EQ(change.back() > 0 ? 1.0 : -1.0, -first);
    const auto least = *std::min_element(change.begin(), change.end(), [](float a, float b) {
        return std::fabs(a) < std::fabs(b);
    });
    EXPECT_LT(std::fabs(least), 0.01f) << "the bow stops as it turns";

    // Two quick slurs: the second arrives while the first still fades the stroke that was sounding
    // (-first), so that stroke is the one it leaves, and the bow turns back to it.
    noteOn(bow, 0);
    bow.render(int64_t(0.01 * rate));
    noteOn(bow, 0);
    const auto quick = bow.render(int64_t(0.2 * rate))["speed"];
    EXPECT_EQ(quick.back() > 0 ? 1.0 : -1.0, first);
}

TEST(Bow, StaysBetweenBridgeAndFingerboardAndPressesHarderNearTheBridge) {
    struct Held {
        float position, force;
    };
    auto hold = [](float contact, float velocity) {
        ModuleHarness bow("bow@1");
        bow.set("contact", contact);
        noteOn(bow, 1, velocity);
        const auto out = bow.render(int64_t(0.8 * rate));
        for (const auto& output : {out["position"]}) {
            for (float p : output) {
                EXPECT_GE(p, 0.03f);
                EXPECT_LE(p, 0.4f);
            }
        }
        return Held{out["position"].back(), out["force"].back()};
    };
    const Held near = hold(0.5f, 0.7f), middle = hold(1, 0.7f), far = hold(2, 0.7f);
    EXPECT_LT(near.position, middle.position);
    EXPECT_LT(middle.position, far.position);
    EXPECT_GT(near.force, 1.5f * middle.force);
    EXPECT_GT(middle.force, 1.5f * far.force);
    // Louder: nearer the bridge and heavier.
    const Held soft = hold(1, 0.1f), loud = hold(1, 1);
    EXPECT_LT(loud.position, soft.position);
    EXPECT_GT(loud.force, 2 * soft.force);
    // The extremes keep it in range (checked sample by sample inside hold).
    hold(0.5f, 1);
    hold(2, 0);
}

TEST(Bow, FollowsTheLatestVelocityWhenDynamicsAreLeftAtMinusOneAndGlidesWhenLinked) {
    ModuleHarness bow("bow@1");
    noteOn(bow, 1, 0.3f);
    bow.render(64);
    EXPECT_NEAR(bow.as<BowModule>().dynamics(), 0.3, 1e-6) << "jumps at the stroke";
    bow.voice.velocity2 = 0.9f; // a legato retune carries a new velocity
    bow.render(int64_t(1.0 * rate));
    EXPECT_NEAR(bow.as<BowModule>().dynamics(), 0.9, 0.01);
    noteOff(bow);
    bow.render(int64_t(0.3 * rate));
    noteOn(bow, 1, 0.2f);
    bow.render(1);
    EXPECT_NEAR(bow.as<BowModule>().dynamics(), 0.2, 1e-6) << "every new stroke jumps to the voice";

    // A linked dynamics input glides across strokes, except at the first note after prepare.
    ModuleHarness linked("bow@1");
    linked.input("dynamics", 0.8f);
    noteOn(linked, 1);
    linked.render(1);
    EXPECT_NEAR(linked.as<BowModule>().dynamics(), 0.8, 1e-6);
    noteOff(linked);
    linked.render(int64_t(0.3 * rate));
    linked.input("dynamics", 0.2f);
    noteOn(linked, 1);
    linked.render(int64_t(0.18 * rate));
    EXPECT_NEAR(linked.as<BowModule>().dynamics(), 0.2 + 0.6 * std::exp(-1.0), 0.01) << "one time constant";
}

TEST(Bow, ItsForceFallsToExactlyZeroAfterTheReleaseAndThenItIsIdle) {
    ModuleHarness bow("bow@1");
    noteOn(bow, 1);
    bow.render(int64_t(0.5 * rate));
    noteOff(bow);
    const auto out = bow.render(int64_t(0.3 * rate));
    EXPECT_EQ(out["force"].back(), 0.0f);
    EXPECT_EQ(out["speed"].back(), 0.0f);
    EXPECT_FALSE(bow.busy());
    EXPECT_EQ(bow.as<BowModule>().phase(), BowModule::Idle);

    // A note whose gate is already low starts its stroke and releases on the next sample.
    ModuleHarness brief("bow@1");
    brief.voice.note = 60;
    brief.start(1);
    brief.render(1);
    EXPECT_EQ(brief.as<BowModule>().phase(), BowModule::Stroke);
    brief.render(1);
    EXPECT_EQ(brief.as<BowModule>().phase(), BowModule::Release);
    const auto force = brief.render(int64_t(0.2 * rate))["force"];
    EXPECT_EQ(force.back(), 0.0f);
    EXPECT_FALSE(brief.busy());
}

// Notes 60, 62 (a slur), 64, then a new stroke: the same on fresh modules, and no two notes alike.
template <class Read>
std::vector<float> perform(const char* type, Read read) {
    ModuleHarness bench(type);
    std::vector<float> out;
    auto take = [&](int64_t frames) {
        const auto r = read(bench.render(frames));
        out.insert(out.end(), r.begin(), r.end());
    };
    noteOn(bench, 1, 0.7f, 60);
    take(12000);
    noteOn(bench, 0, 0.7f, 62);
    take(12000);
    noteOff(bench);
    take(20000);
    noteOn(bench, 1, 0.7f, 60);
    take(12000);
    return out;
}

TEST(CelloFamily, APerformanceReplaysBitForBitOnFreshModulesAndNotesDiffer) {
    const auto bowSpeed = [](vltest::Rendered r) { return r["speed"]; };
    const auto vibrato = [](vltest::Rendered r) { return r["out"]; };
    EXPECT_EQ(perform("bow@1", bowSpeed), perform("bow@1", bowSpeed));
    EXPECT_EQ(perform("vibrato@1", vibrato), perform("vibrato@1", vibrato));
    // The first and the last note are both note 60 strokes; their draws differ.
    const auto speed = perform("bow@1", bowSpeed);
    const auto first = std::vector<float>(speed.begin() + 2000, speed.begin() + 10000);
    const auto last = std::vector<float>(speed.end() - 10000, speed.end() - 2000);
    EXPECT_NE(first, last);
}

std::vector<float> vibratoNote(float depth, float intensity, float drift, float delay, double seconds,
                               double hz = 261.63) {
    ModuleHarness vibrato("vibrato@1");
    vibrato.set("depth", depth);
    vibrato.set("drift", drift);
    vibrato.set("delay", delay);
    vibrato.input("intensity", intensity);
    vibrato.input("freq", float(hz));
    noteOn(vibrato, 1, 0.7f, 60);
    return vibrato.render(int64_t(seconds * rate))["out"];
}

// The vibrato's width in cents from 0.6 s to 1.1 s: the same note at depth 0 draws the same numbers
// and so has the same wander, which the difference takes out.
double widthInCents(float depth, float intensity, double hz = 261.63) {
    const auto out = vibratoNote(depth, intensity, 0, 0, 1.1, hz);
    const auto wander = vibratoNote(0, intensity, 0, 0, 1.1, hz);
    double width = 0;
    for (size_t i = size_t(0.6 * rate); i < out.size(); ++i)
        width = std::max(width, 1200 * std::fabs(double(out[i]) - double(wander[i])));
    return width;
}

TEST(Vibrato, DepthZeroLeavesOnlyTheWanderOfThreeCents) {
    const auto out = vibratoNote(0, 1, 1, 0.2f, 6);
    float largest = 0;
    for (float v : out) largest = std::max(largest, std::fabs(v) * 1200);
    EXPECT_LE(largest, 3.0f);
    EXPECT_GT(largest, 0.5f) << "the wander moves";
}

TEST(Vibrato, LoudnessWidensItAndSoftnessNarrowsItByFifteenPercent) {
    const double medium = widthInCents(30, 0.5f);
    EXPECT_NEAR(widthInCents(30, 1) / medium, 1.15, 0.002);
    EXPECT_NEAR(widthInCents(30, 0) / medium, 0.85, 0.002);
    // Middle C: 30 cents × the per-note depth draw (±20 %) × the pitch factor 1.125; the floor is 11.
    EXPECT_GT(medium, 30 * 0.8 * 1.125);
    EXPECT_LT(medium, 30 * 1.2 * 1.125);
    const double narrow = widthInCents(2, 0.5f);
    EXPECT_NEAR(narrow / medium, 11 / (30 * 1.125), 0.002);
    // Higher notes are wider, up to 1.2 times at 16 semitones above note 50; lower ones narrower.
    EXPECT_NEAR(widthInCents(30, 0.5f, 830.61) / medium, 1.2 / 1.125, 0.002);
    EXPECT_NEAR(widthInCents(30, 0.5f, 46.25) / medium, 0.85 / 1.125, 0.002);
}

// The lengths of the vibrato's cycles (between rising zero crossings of the detrended offset).
std::vector<double> cycleLengths(const std::vector<float>& out, double from, double to) {
    std::vector<double> lengths;
    double last = -1;
    const size_t cycle = size_t(rate / 5.4);
    for (size_t i = size_t(from * rate); i < size_t(to * rate); ++i) {
        auto at = [&](size_t k) {
            double mean = 0;
            for (size_t j = k - cycle / 2; j < k - cycle / 2 + cycle; ++j) mean += out[j];
            return out[k] - mean / double(cycle);
        };
        if (at(i - 1) < 0 && at(i) >= 0) {
            if (last >= 0) lengths.push_back(double(i) - last);
            last = double(i);
        }
    }
    return lengths;
}

TEST(Vibrato, DriftZeroKeepsItsRateAndWidthSteadyAndLateNotesFasterOnlyWithDrift) {
    auto spread = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *hi / *lo - 1;
    };
    const auto steady = vibratoNote(40, 0.5f, 0, 0, 4.5);
    const auto drifting = vibratoNote(40, 0.5f, 2, 0, 4.5);
    const auto steadyEarly = cycleLengths(steady, 0.6, 1.2), steadyLate = cycleLengths(steady, 3.5, 4.4);
    EXPECT_LT(spread(steadyEarly), 0.02) << "no jitter, no wobble";
    const double early = std::accumulate(steadyEarly.begin(), steadyEarly.end(), 0.0) / double(steadyEarly.size());
    const double late = std::accumulate(steadyLate.begin(), steadyLate.end(), 0.0) / double(steadyLate.size());
    EXPECT_NEAR(late / early, 1, 0.01) << "no late speed-up";
    const auto driftEarly = cycleLengths(drifting, 0.6, 1.2), driftLate = cycleLengths(drifting, 3.5, 4.4);
    EXPECT_GT(spread(driftEarly) + spread(driftLate), 0.04);
    const double driftedEarly = std::accumulate(driftEarly.begin(), driftEarly.end(), 0.0) / double(driftEarly.size());
    const double driftedLate = std::accumulate(driftLate.begin(), driftLate.end(), 0.0) / double(driftLate.size());
    EXPECT_LT(driftedLate, driftedEarly) << "faster late in a long note";
}

TEST(Vibrato, DelayZeroWidensFromTheFirstFramesAndADelayWaits) {
    for (float delay : {0.0f, 0.5f}) {
        ModuleHarness vibrato("vibrato@1");
        vibrato.set("delay", delay);
        noteOn(vibrato, 1);
        vibrato.render(int64_t(0.02 * rate));
        const double env = vibrato.as<VibratoModule>().envelope();
        if (delay == 0)
            EXPECT_GT(env, 0.0) << "widening 20 ms in";
        else
            EXPECT_EQ(env, 0.0) << "still waiting";
    }
    // A slur restarts it from a share of its width.
    ModuleHarness vibrato("vibrato@1");
    noteOn(vibrato, 1);
    vibrato.render(int64_t(1.5 * rate));
    EXPECT_DOUBLE_EQ(vibrato.as<VibratoModule>().envelope(), 1);
    noteOn(vibrato, 0);
    vibrato.render(1);
    EXPECT_NEAR(vibrato.as<VibratoModule>().envelope(), 0.4, 1e-9);
}

TEST(CelloFamily, BowAndVibratoStateTheirBytesAndSwapTheirState) {
    EXPECT_EQ(se::graph::findModuleInfo("bow@1")->bytesFor(48000), sizeof(BowModule));
    EXPECT_EQ(se::graph::findModuleInfo("vibrato@1")->bytesFor(96000), sizeof(VibratoModule));
    for (const char* type : {"bow@1", "vibrato@1"}) {
        ModuleHarness playing(type), reference(type), fresh(type);
        noteOn(playing, 1);
        noteOn(reference, 1);
        playing.render(5000);
        reference.render(5000);
        fresh.voice = playing.voice;
        if (fresh.info().findInput("gate") >= 0) fresh.input("gate", 1);
        fresh.swapStateWith(playing);
        EXPECT_EQ(fresh.render(3000).outputs, reference.render(3000).outputs) << type;
    }
}

} // namespace

// The bow's loudness ratio and the string's 2^pitch come from a second-order series near an exact
// anchor: along slow glides, a vibrato and jumps it stays within its stated bound of exp2.
TEST(CelloFamily, TheSlowExponentialStaysWithinItsBoundOfExp2) {
    struct Walk {
        const char* name;
        double reach;
        double (*x)(int);
    };
    const Walk walks[] = {
        {"a slow glide up", 0.004, [](int i) { return -3 + 1e-5 * i; }},
        {"a slow glide down", 0.02, [](int i) { return 2 - 3e-5 * i; }},
        {"a vibrato of 17 cents", 0.004, [](int i) { return 7.5 + 0.0142 * std::sin(i * 0.0007); }},
        {"jumps of half an octave", 0.004, [](int i) { return (i / 50) % 2 == 0 ? 8.0 : 7.5 + 1e-6 * i; }},
        {"a start far from 0", 0.02, [](int i) { return 40.0 + 1e-4 * i; }},
    };
    for (const Walk& walk : walks) {
        se::graph::cello::SlowExp2 slow;
        const double bound = std::pow(std::numbers::ln2 * walk.reach, 3) / 6 * std::exp2(walk.reach) + 4e-16;
        double worst = 0;
        for (int i = 0; i < 20000; ++i) {
            const double x = walk.x(i), exact = std::exp2(x);
            worst = std::max(worst, std::fabs(slow(x, walk.reach) / exact - 1));
        }
        EXPECT_LT(worst, bound) << walk.name;
        EXPECT_GT(worst, 0) << walk.name << ": the series is in use, not exp2 at every step";
    }
}
