// The track mixer through its C interface, with real part engines: signal parts whose output is known
// to the sample, and parts playing the default patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <thread>
#include <vector>

#include "synthengine.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/OfflineRender.h"
#include "testsupport/SignalMeasures.h"

namespace {

// The limiter's look-ahead at 48 kHz, in the mixer and in a part engine's master alike.
constexpr size_t lookAhead48 = 72;

// What a signal part plays, as a function of its engine's sample clock.
struct Signal {
    enum Kind { Dc, Impulse, Sine };
    Kind kind = Dc;
    float left = 0, right = 0; // amplitude of each channel
    double leftHz = 0, rightHz = 0;
    int64_t at = 0; // the impulse's frame
    double rate = 48000;

    float value(int64_t t, bool rightChannel) const {
        const float amplitude = rightChannel ? right : left;
        switch (kind) {
        case Dc:
            return amplitude;
        case Impulse:
            return t == at ? amplitude : 0.0f;
        case Sine: {
            const double hz = rightChannel ? rightHz : leftHz;
            return float(amplitude * std::sin(2 * std::numbers::pi * hz * double(t) / rate));
        }
        }
        return 0;
    }
};

Signal dcSignal(float left, float right) {
    return {Signal::Dc, left, right};
}
Signal impulseSignal(float left, float right, int64_t at) {
    return {Signal::Impulse, left, right, 0, 0, at};
}
Signal sineSignal(float left, double leftHz, float right, double rightHz, double rate = 48000) {
    return {Signal::Sine, left, right, leftHz, rightHz, 0, rate};
}

void renderSignal(void* user, const se_host_event*, uint32_t, const se_host_transport* transport, float* left,
                  float* right, uint32_t frames) {
    const auto& signal = *static_cast<const Signal*>(user);
    const auto start = int64_t(transport->sample_time);
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = signal.value(start + i, false);
        right[i] = signal.value(start + i, true);
    }
}

// A part engine. With a signal it plays that signal through a hosted instrument into a master at full
// volume, so its output is the signal itself, exactly, one master look-ahead late; without one it
// plays the default patch.
struct Part {
    se_engine* engine;
    Signal signal;

    explicit Part(double rate) : engine(se_engine_create(512, rate)) {}
    Part(Signal s, double rate) : engine(se_engine_create(512, rate)), signal(s) {
        signal.rate = rate;
        se_patch* patch = se_patch_new();
        se_patch_add_node(patch, "out", "out@1");
        se_patch_add_node(patch, "voices", "voices@1");
        se_patch_add_node(patch, "master", "master@1");
        se_patch_add_node(patch, "plug", "au.instrument@1");
        se_patch_set_param(patch, "master", "volume", 1);
        se_patch_set_host_renderer(patch, "plug", renderSignal, &signal);
        se_patch_add_link(patch, "l", "plug", "left", "master", "left");
        se_patch_add_link(patch, "r", "plug", "right", "master", "right");
        se_load_error error{};
        EXPECT_EQ(se_engine_load_patch(engine, patch, &error), 0) << error.detail;
        se_patch_free(patch);
    }
    ~Part() { se_engine_destroy(engine); }
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // The engine's own output over the next `frames` frames, rendered directly.
    vltest::StereoBuffer renderDirectly(size_t frames) {
        return vltest::renderOffline(
            frames, 512, [&](float* l, float* r, uint32_t n) { se_engine_render(engine, l, r, n); });
    }
};

// A mixer and its part engines, rendered as an audio device would, every render inside an allocation trap.
struct Rig {
    double rate;
    se_mixer* mixer;
    std::vector<std::unique_ptr<Part>> parts;
    std::vector<se_engine*> engines;
    uint64_t allocations = 0;

    explicit Rig(uint32_t capacity = 512, double sampleRate = 48000)
        : rate(sampleRate), mixer(se_mixer_create(capacity, sampleRate)) {}
    ~Rig() { se_mixer_destroy(mixer); }

    Part& add(Signal signal) { return keep(std::make_unique<Part>(signal, rate)); }
    Part& addDefault() { return keep(std::make_unique<Part>(rate)); }

    // One device callback.
    void call(float* left, float* right, uint32_t frames, uint64_t hostTime = 0, int64_t partCount = -1) {
        const uint32_t count = partCount < 0 ? uint32_t(engines.size()) : uint32_t(partCount);
        vltest::AllocationTrap trap;
        se_mixer_render(mixer, engines.data(), count, left, right, frames, hostTime);
        allocations += trap.total();
    }

    // Device callbacks of `buffer` frames; frames the mixer leaves unwritten come back as NaN.
    vltest::StereoBuffer render(size_t frames, size_t buffer = 480, int64_t partCount = -1) {
        return vltest::renderOffline(frames, buffer,
                                     [&](float* l, float* r, uint32_t n) { call(l, r, n, 0, partCount); });
    }

private:
    Part& keep(std::unique_ptr<Part> part) {
        engines.push_back(part->engine);
        parts.push_back(std::move(part));
        return *parts.back();
    }
};

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::span<const float> slice(const std::vector<float>& v, size_t from, size_t count) {
    return std::span<const float>(v).subspan(from, count);
}

// ---- Calls, chunks and channels -----------------------------------------------------------------

TEST(Mixer, AZeroFrameRenderChangesNothing) {
    // Two rigs with the same parts and the same pending requests; one also renders 0 frames.
    Rig a, b;
    for (Rig* rig : {&a, &b}) {
        rig->add(sineSignal(0.3f, 440, 0.2f, 660));
        rig->add(dcSignal(0.1f, -0.1f));
        rig->render(1000);
        se_mixer_set_gain(rig->mixer, 0, 0.5f);
        se_mixer_set_delay(rig->mixer, 1, 300);
        se_mixer_set_monitor(rig->mixer, 2);
        se_mixer_fade_to(rig->mixer, 0.5f, 0.01f);
    }
    float left[4] = {7, 7, 7, 7}, right[4] = {7, 7, 7, 7};
    a.call(left, right, 0, 12345);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(left[i], 7.0f);
        EXPECT_EQ(right[i], 7.0f);
    }
    for (Part* part : {a.parts[0].get(), a.parts[1].get()}) {
        EXPECT_EQ(se_engine_sample_time(part->engine), 1000) << "no part was rendered";
        int64_t sample = 0;
        uint64_t host = 0;
        EXPECT_FALSE(se_engine_read_time_stamp(part->engine, &sample, &host)) << "nor stamped";
    }
    EXPECT_EQ(se_mixer_fade_level(a.mixer), 1.0f) << "the fade request is still pending";
    const auto afterA = a.render(4800);
    const auto afterB = b.render(4800);
    EXPECT_EQ(afterA.left, afterB.left);
    EXPECT_EQ(afterA.right, afterB.right);
    EXPECT_EQ(a.allocations, 0u);
}

TEST(Mixer, ChunksOfTheCapacityJoinSeamlessly) {
    // Delays across chunk edges, a limited peak, a monitor and a fade: none depends on where the
    // chunks fall, so every capacity and device buffer gives the same stream.
    const auto build = [](Rig& rig) {
        rig.add(sineSignal(0.3f, 440, 0.25f, 660));
        rig.add(impulseSignal(0.6f, 0.5f, 20000));
        rig.add(dcSignal(0.05f, 0.1f));
        se_mixer_set_gain(rig.mixer, 1, 2);
        se_mixer_set_delay(rig.mixer, 0, 700);
        se_mixer_set_monitor(rig.mixer, 2);
        se_mixer_fade_to(rig.mixer, 0.5f, 0.3f);
    };
    Rig reference(8192);
    build(reference);
    const auto expected = reference.render(30000, 30000);

    struct Case {
        uint32_t capacity;
        size_t buffer;
    } cases[] = {{0, 7}, {1, 5}, {64, 300}, {100, 100}, {512, 512}, {512, 1500}, {4096, 1000}};
    for (const Case& c : cases) {
        Rig rig(c.capacity);
        build(rig);
        const auto out = rig.render(30000, c.buffer);
        EXPECT_EQ(out.left, expected.left) << c.capacity << " / " << c.buffer;
        EXPECT_EQ(out.right, expected.right) << c.capacity << " / " << c.buffer;
        EXPECT_EQ(rig.allocations, 0u);
        EXPECT_EQ(se_engine_sample_time(rig.parts[0]->engine), 30000);
    }
    EXPECT_GT(vltest::rms(expected.left), 0.05) << "the stream is not silence";
}

TEST(Mixer, OnlyTheFirstChunkCarriesTheHostTime) {
    Rig rig(100);
    rig.add(dcSignal(0.1f, 0.1f));
    rig.add(sineSignal(0.1f, 440, 0.1f, 440));
    std::vector<float> left(350), right(350);
    struct Call {
        uint64_t hostTime;
        int64_t stampSample; // -1: no stamp yet
        uint64_t stampHost;
    } calls[] = {
        {0, -1, 0},          // a host time of 0 passes none
        {12345, 350, 12345}, // the stamp is the sample time before the call, not that of a later chunk
        {0, 350, 12345},     // the last stamp stays
        {99, 1050, 99},
    };
    int64_t before = 0;
    for (const Call& c : calls) {
        rig.call(left.data(), right.data(), 350, c.hostTime);
        before += 350;
        for (auto& part : rig.parts) {
            EXPECT_EQ(se_engine_sample_time(part->engine), before);
            int64_t sample = -1;
            uint64_t host = 0;
            const bool stamped = se_engine_read_time_stamp(part->engine, &sample, &host);
            EXPECT_EQ(stamped, c.stampSample >= 0) << c.hostTime;
            if (!stamped) continue;
            EXPECT_EQ(sample, c.stampSample) << c.hostTime;
            EXPECT_EQ(host, c.stampHost) << c.hostTime;
        }
    }
}

TEST(Mixer, MonoRendersHearOnlyTheLeftChannels) {
    // The mono parts carry loud and different right channels; the reference parts repeat their left
    // channels on the right. A mono render must equal the reference's left output: the right
    // channels neither sound nor drive the limiter.
    const auto build = [](Rig& rig, bool rightIsLeft) {
        Signal tone = sineSignal(0.3f, 440, 0.9f, 1000);
        Signal click = impulseSignal(0.5f, 0.9f, 10000);
        if (rightIsLeft) {
            tone.right = tone.left;
            tone.rightHz = tone.leftHz;
            click.right = click.left;
        }
        rig.add(tone);
        rig.add(click);
        se_mixer_set_gain(rig.mixer, 1, 2); // the click sums to 1.0 + the tone on the left
        se_mixer_set_monitor(rig.mixer, 2);
    };
    Rig reference;
    build(reference, true);
    const auto expected = reference.render(20000);

    for (bool sameBuffer : {false, true}) {
        Rig rig;
        build(rig, false);
        const auto out = vltest::renderOffline(20000, 480, [&](float* l, float* r, uint32_t n) {
            rig.call(l, sameBuffer ? l : nullptr, n);
            if (sameBuffer) std::fill_n(r, n, 0.0f);
        });
        EXPECT_EQ(out.left, expected.left) << (sameBuffer ? "right is left" : "no right output");
        const bool untouched =
            std::all_of(out.right.begin(), out.right.end(), [](float x) { return std::isnan(x); });
        EXPECT_TRUE(sameBuffer || untouched) << "a right buffer that was not handed over is never touched";
        EXPECT_EQ(rig.allocations, 0u);
    }
}

TEST(Mixer, OnlyTheFirstEightPartsAreHeard) {
    // Part i clicks at frame 1000 (i + 1) with its own level, heard a master and a limiter look-ahead later.
    constexpr int total = 10;
    const auto clickLevel = [](int i) { return 0.05f * float(i + 1); };
    struct Case {
        int64_t count;
        int heard;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {8, 8}, {9, 8}, {10, 8}};
    for (const Case& c : cases) {
        Rig rig;
        for (int i = 0; i < total; ++i) rig.add(impulseSignal(clickLevel(i), -clickLevel(i), 1000 * (i + 1)));
        const auto out = rig.render(12000, 480, c.count);
        for (int i = 0; i < total; ++i) {
            const size_t at = size_t(1000 * (i + 1)) + 2 * lookAhead48;
            const float expected = i < c.heard ? clickLevel(i) : 0.0f;
            EXPECT_EQ(out.left[at], expected) << c.count << " parts, part " << i;
            EXPECT_EQ(out.right[at], -expected) << c.count << " parts, part " << i;
            EXPECT_EQ(se_engine_sample_time(rig.parts[size_t(i)]->engine), i < c.heard ? 12000 : 0)
                << "parts past the eighth are not rendered";
        }
        double energy = 0;
        for (float x : out.left) energy += double(x) * x;
        double expectedEnergy = 0;
        for (int i = 0; i < c.heard; ++i) expectedEnergy += double(clickLevel(i)) * clickLevel(i);
        EXPECT_NEAR(energy, expectedEnergy, 1e-9) << c.count << " parts: nothing else sounds";
    }

    Rig none;
    std::vector<float> left(256, 5), right(256, 5);
    se_mixer_render(none.mixer, nullptr, 0, left.data(), right.data(), 256, 0);
    EXPECT_EQ(vltest::peak(left), 0.0f) << "no parts: silence";
    EXPECT_EQ(vltest::peak(right), 0.0f);
}

// ---- Delays -------------------------------------------------------------------------------------

TEST(Mixer, ADelayedPartIsHeardExactlyThatMuchLater) {
    struct Case {
        uint32_t request, frames;
    } cases[] = {{0, 0},       {1, 1},         {100, 100},     {511, 511},     {512, 512},         {513, 513},
                 {5000, 5000}, {16383, 16383}, {16384, 16383}, {20000, 16383}, {UINT32_MAX, 16383}};
    for (const Case& c : cases) {
        Rig rig;
        rig.add(impulseSignal(0.5f, 0, 1000)); // undelayed, on the left
        rig.add(impulseSignal(0, 0.5f, 1000)); // delayed, on the right
        se_mixer_set_delay(rig.mixer, 1, c.request);
        se_mixer_set_delay(rig.mixer, 8, 1000); // no such part
        const auto out = rig.render(1000 + 2 * lookAhead48 + 16383 + 100);
        const size_t left = vltest::firstAbove(out.left, 0.1f);
        const size_t right = vltest::firstAbove(out.right, 0.1f);
        ASSERT_LT(right, out.right.size()) << c.request;
        EXPECT_EQ(left, 1000 + 2 * lookAhead48) << c.request;
        EXPECT_EQ(right - left, c.frames) << c.request;
        EXPECT_EQ(out.right[right], 0.5f) << c.request;
        EXPECT_EQ(vltest::peak(slice(out.right, right + 1, out.right.size() - right - 1)), 0.0f) << c.request;
    }
}

TEST(Mixer, ADelaySwitchedOnLaterFindsTheRecentPast) {
    // The same tone on the left from part 0 and on the right from part 1; part 1 is delayed by 1000
    // frames from frame 2400 on and plays on at once with what it played 1000 frames before.
    Rig rig;
    rig.add(sineSignal(0.4f, 440, 0, 0));
    rig.add(sineSignal(0, 0, 0.4f, 440));
    auto out = rig.render(2400);
    se_mixer_set_delay(rig.mixer, 1, 1000);
    const auto later = rig.render(4800);
    out.left = concat(out.left, later.left);
    out.right = concat(out.right, later.right);
    for (size_t t = 2 * lookAhead48; t < 2400 + lookAhead48; ++t) ASSERT_EQ(out.right[t], out.left[t]) << t;
    for (size_t t = 2400 + lookAhead48; t < out.right.size(); ++t)
        ASSERT_EQ(out.right[t], out.left[t - 1000]) << t;
    EXPECT_GT(vltest::peak(slice(out.right, 2400 + lookAhead48, 1000)), 0.39f);
}

TEST(Mixer, APartThatComesBackDoesNotReplayItsOldSound) {
    // A delayed part plays long enough to fill its delay line, is left out of three calls and comes
    // back: its first delayed frames are the silence of its absence, not its sound of long ago.
    Rig rig;
    rig.add(sineSignal(0.3f, 440, 0.3f, 440));
    se_mixer_set_delay(rig.mixer, 0, 2000);
    rig.render(20160);
    rig.render(2880, 960, 0);
    const auto back = rig.render(4800);
    EXPECT_EQ(vltest::peak(slice(back.left, lookAhead48, 2000)), 0.0f);
    EXPECT_EQ(vltest::peak(slice(back.right, lookAhead48, 2000)), 0.0f);
    EXPECT_GT(vltest::peak(slice(back.left, 2000 + 2 * lookAhead48, 1000)), 0.29f) << "then it plays again";
}

// ---- Gains --------------------------------------------------------------------------------------

TEST(Mixer, GainsAreLimitedGlideAndLandOnTheirTarget) {
    struct Case {
        float request, target;
    } cases[] = {{3, 2}, {-1, 0}, {2, 2}, {0.5f, 0.5f}, {0.3f, 0.3f}, {1.7f, 1.7f}, {NAN, 0}, {INFINITY, 2}};
    for (const Case& c : cases) {
        Rig rig;
        rig.add(dcSignal(0.25f, -0.25f));
        rig.render(4800); // the part's master and the limiter pass 0.25 from frame 144 on
        se_mixer_set_gain(rig.mixer, 0, c.request);
        se_mixer_set_gain(rig.mixer, 8, 0);          // no such part
        se_mixer_set_gain(rig.mixer, UINT32_MAX, 0); // nor this one
        const auto out = rig.render(48000);
        // The 10 ms glide: 480 frames after the change, 1 - 1/e of the way (the output lags by m).
        const float glided = 0.25f * (c.target + (1 - c.target) * float(std::exp(-1.0)));
        EXPECT_NEAR(out.left[lookAhead48 + 479], glided, 2e-4f) << c.request;
        // And then exactly the target: a float glide alone would hang a few ulps short of it.
        EXPECT_EQ(out.left.back(), 0.25f * c.target) << c.request;
        EXPECT_EQ(out.right.back(), -0.25f * c.target) << c.request;
        EXPECT_EQ(rig.allocations, 0u);
    }
}

// A mixer built to replace another (the device changed its rate) is given the part gains before it
// renders: they hold from its first frame, so a muted part stays silent instead of gliding down from 1.
TEST(Mixer, GainsSetBeforeTheFirstRenderHoldFromTheFirstFrame) {
    Rig rig;
    rig.add(dcSignal(0.25f, -0.25f));
    rig.add(dcSignal(0.5f, 0.5f));
    se_mixer_set_gain(rig.mixer, 0, 0);
    se_mixer_set_gain(rig.mixer, 1, 0.5f);
    const auto out = rig.render(4800);
    for (size_t i = 0; i < out.left.size(); ++i) {
        // The parts' masters pass their signal from frame 72 on, the mixer's limiter 72 frames later.
        const float expected = i < 2 * lookAhead48 ? 0.0f : 0.25f;
        ASSERT_EQ(out.left[i], expected) << i;
        ASSERT_EQ(out.right[i], expected) << i;
    }
    EXPECT_EQ(rig.allocations, 0u);
}

// ---- Limiter ------------------------------------------------------------------------------------

TEST(Mixer, AQuietSumPassesUnchangedLookAheadFramesLater) {
    struct Case {
        double rate;
        size_t lookAhead;
    } cases[] = {{44100, 66}, {48000, 72}, {96000, 144}, {192000, 255}, {4000, 8}};
    for (const Case& c : cases) {
        const Signal signal = sineSignal(0.6f, 220, -0.5f, 330, c.rate);
        Rig rig(512, c.rate);
        rig.add(signal);
        const size_t frames = size_t(c.rate / 4);
        const auto out = rig.render(frames, 333);
        Part twin(signal, c.rate);
        const auto direct = twin.renderDirectly(frames);
        EXPECT_EQ(vltest::peak(slice(out.left, 0, c.lookAhead)), 0.0f) << c.rate;
        for (size_t t = 0; t + c.lookAhead < frames; ++t) {
            ASSERT_EQ(out.left[t + c.lookAhead], direct.left[t]) << c.rate << " frame " << t;
            ASSERT_EQ(out.right[t + c.lookAhead], direct.right[t]) << c.rate << " frame " << t;
        }
        EXPECT_GT(vltest::peak(direct.left), 0.59f);
    }
}

TEST(Mixer, ALoudFrameIsLimitedSmoothlyAndTheGainRecovers) {
    // A level of 0.25 and one frame of 2.0 (0.25 + 0.875 at gain 2) on both channels.
    Rig rig;
    rig.add(dcSignal(0.25f, 0.25f));
    rig.add(impulseSignal(0.875f, 0.875f, 24000));
    se_mixer_set_gain(rig.mixer, 1, 2);
    const auto out = rig.render(24000 + 2 * 48000);
    const size_t loud = 24000 + lookAhead48; // the loud frame in the sum
    const size_t heard = loud + lookAhead48; // and at the output
    const auto gainAt = [&](size_t t) { return out.left[t] / 0.25f; };

    EXPECT_LE(vltest::peak(out.left), 0.966f);
    EXPECT_LE(vltest::peak(out.right), 0.966f);
    EXPECT_GE(out.left[heard], 0.95f) << "the loud frame is brought down, not removed";
    EXPECT_EQ(out.left[loud - 1], 0.25f) << "nothing changes before the loud frame enters the look-ahead";
    // Over the m frames before it the gain falls smoothly, close to 0.966 / 2 by the loud frame.
    for (size_t t = loud; t < heard; ++t) ASSERT_LT(gainAt(t), gainAt(t - 1)) << t;
    EXPECT_GT(gainAt(loud), 0.9f);
    EXPECT_NEAR(gainAt(heard - 1), 0.483f, 0.01f);
    // Then it recovers with an 80 ms time constant...
    const float dip = 1 - gainAt(heard + 1);
    EXPECT_NEAR((1 - gainAt(heard + 1 + 3840)) / dip, std::exp(-1.0f), 0.01f);
    // ...all the way: a quiet sum passes unchanged again.
    EXPECT_EQ(out.left.back(), 0.25f);
    EXPECT_EQ(out.right.back(), 0.25f);
}

// ---- Fade ---------------------------------------------------------------------------------------

TEST(Mixer, FadesFollowHalfACosineFromTheLevelReached) {
    struct Step {
        float level, seconds;
        float start, end; // the ramp
        uint32_t frames48, frames441;
    } steps[] = {
        {0, 0.5f, 1, 0, 24000, 22050},  // out over half a second
        {2, 0.0625f, 0, 1, 3000, 2756}, // back in; the level is limited to 1
        {0.25f, 0, 1, 0.25f, 0, 0},     // no time: a jump at the next chunk
        {-1, NAN, 0.25f, 0, 0, 0},      // limited to 0, a time that is not a number is none
        {1, 0.25f, 0, 1, 12000, 11025}, // back to idle
    };
    for (double rate : {48000.0, 44100.0}) {
        Rig rig(441, rate);
        rig.add(dcSignal(0.5f, -0.5f));
        rig.render(4410, 441);
        EXPECT_EQ(se_mixer_fade_level(rig.mixer), 1.0f);
        for (const Step& s : steps) {
            const uint32_t length = rate == 48000 ? s.frames48 : s.frames441;
            se_mixer_fade_to(rig.mixer, s.level, s.seconds);
            const auto out = rig.render(length + 4410, 441);
            for (uint32_t k = 0; k < length; ++k) {
                const double shape = 0.5 - 0.5 * std::cos(std::numbers::pi * k / length);
                const double level = s.start + (s.end - s.start) * shape;
                ASSERT_NEAR(out.left[k], 0.5 * level, 1e-6) << rate << " " << s.level << " frame " << k;
                ASSERT_NEAR(out.right[k], -0.5 * level, 1e-6) << rate << " " << s.level << " frame " << k;
            }
            for (size_t k = length; k < out.left.size(); ++k) ASSERT_EQ(out.left[k], 0.5f * s.end) << k;
            EXPECT_EQ(se_mixer_fade_level(rig.mixer), s.end);
        }
        // Idle at 1 again: the samples are the limiter's, untouched.
        const auto idle = rig.render(4410, 441);
        EXPECT_TRUE(std::all_of(idle.left.begin(), idle.left.end(), [](float x) { return x == 0.5f; }));
        EXPECT_EQ(rig.allocations, 0u);
    }
}

TEST(Mixer, FadeRequestsAreTakenAtChunkBoundaries) {
    Rig rig(480);
    rig.add(dcSignal(0.5f, 0.5f));
    rig.render(4800);
    // Two requests before one chunk: the latest wins.
    se_mixer_fade_to(rig.mixer, 0, 0);
    se_mixer_fade_to(rig.mixer, 0.5f, 0);
    EXPECT_EQ(rig.render(480).left.front(), 0.25f);

    // A ramp redirected halfway carries on from the level it reached, without a step.
    se_mixer_fade_to(rig.mixer, 1, 0);
    rig.render(480);
    se_mixer_fade_to(rig.mixer, 0, 1);
    const auto first = rig.render(12000);
    const double reached = 1 - (0.5 - 0.5 * std::cos(std::numbers::pi * 11999 / 48000));
    EXPECT_NEAR(se_mixer_fade_level(rig.mixer), reached, 1e-6) << "published after every chunk";
    se_mixer_fade_to(rig.mixer, 1, 0.1f);
    const auto second = rig.render(4800 + 480);
    EXPECT_EQ(second.left.front(), first.left.back());
    EXPECT_GT(second.left[100], second.left[0]) << "and rises";
    EXPECT_EQ(second.left.back(), 0.5f);
    EXPECT_EQ(se_mixer_fade_level(rig.mixer), 1.0f);
}

// ---- Monitor ------------------------------------------------------------------------------------

// Mid and side amplitudes of a stereo tone over its settled second half.
struct Width {
    double mid, side;
};
Width widthOf(const vltest::StereoBuffer& out, double hz) {
    const size_t half = out.left.size() / 2;
    std::vector<float> mid(half), side(half);
    for (size_t i = 0; i < half; ++i) {
        mid[i] = 0.5f * (out.left[half + i] + out.right[half + i]);
        side[i] = 0.5f * (out.left[half + i] - out.right[half + i]);
    }
    return {vltest::toneAmplitude(mid, hz, 48000), vltest::toneAmplitude(side, hz, 48000)};
}

TEST(Mixer, MonitorModes) {
    // One tone, louder on the left: mid 0.25, side 0.15.
    const auto build = [](Rig& rig, uint32_t mode) {
        rig.add(sineSignal(0.4f, 1000, 0.1f, 1000));
        se_mixer_set_monitor(rig.mixer, mode);
    };
    Rig off, laptop;
    build(off, 0);
    build(laptop, 2);
    const auto plain = off.render(24000);
    const auto laptopOut = laptop.render(24000);
    const Width plainWidth = widthOf(plain, 1000);
    ASSERT_NEAR(plainWidth.side / plainWidth.mid, 0.6, 1e-3);

    struct Case {
        uint32_t mode;
        const char* name;
    } cases[] = {{0, "off"},
                 {1, "phone"},
                 {2, "laptop"},
                 {5, "5 counts as laptop"},
                 {UINT32_MAX, "so does the largest"}};
    for (const Case& c : cases) {
        Rig rig;
        build(rig, c.mode);
        const auto out = rig.render(24000);
        const Width width = widthOf(out, 1000);
        EXPECT_NEAR(width.mid, plainWidth.mid, 0.02) << c.name << ": 1 kHz passes";
        switch (c.mode) {
        case 0:
            EXPECT_EQ(out.left, plain.left) << c.name << ": untouched";
            EXPECT_EQ(out.right, plain.right) << c.name;
            break;
        case 1:
            EXPECT_EQ(out.left, out.right) << c.name << ": mono";
            EXPECT_LT(width.side, 1e-6) << c.name;
            break;
        default:
            EXPECT_NEAR(width.side / width.mid, 0.3, 2e-3) << c.name << ": half the width";
            EXPECT_EQ(out.left, laptopOut.left) << c.name;
            EXPECT_EQ(out.right, laptopOut.right) << c.name;
        }
    }

    // Switching back to off leaves the output untouched from the next chunk on.
    Rig phone;
    build(phone, 1);
    auto out = phone.render(9600);
    se_mixer_set_monitor(phone.mixer, 0);
    const auto after = phone.render(14400);
    EXPECT_TRUE(std::equal(after.left.begin(), after.left.end(), plain.left.begin() + 9600));
    EXPECT_TRUE(std::equal(after.right.begin(), after.right.end(), plain.right.begin() + 9600));
    EXPECT_EQ(phone.allocations + laptop.allocations, 0u);
}

TEST(Mixer, MonitorFiltersSoundLikeSmallSpeakers) {
    // Gain of a centred tone through each monitor: a fourth-order Butterworth high-pass and a
    // second-order low-pass, both -3 dB at their corners (above its corner the digital low-pass falls
    // faster than its analog model: it reaches zero at half the sample rate).
    struct Case {
        uint32_t mode;
        double hz, gain, tolerance;
    } cases[] = {
        {1, 75, 0.0039, 0.001},  {1, 150, 0.0624, 0.005},  {1, 300, 0.7071, 0.01},  {1, 1000, 1.0, 0.02},
        {1, 6000, 0.7071, 0.01}, {1, 15000, 0.0764, 0.01}, {2, 75, 0.0624, 0.005},  {2, 150, 0.7071, 0.01},
        {2, 1000, 1.0, 0.01},    {2, 12000, 0.7071, 0.01}, {2, 40, 0.0051, 0.0015},
    };
    for (const Case& c : cases) {
        Rig plain, rig;
        for (Rig* r : {&plain, &rig}) r->add(sineSignal(0.5f, c.hz, 0.5f, c.hz));
        se_mixer_set_monitor(rig.mixer, c.mode);
        const double in = widthOf(plain.render(48000), c.hz).mid;
        const double out = widthOf(rig.render(48000), c.hz).mid;
        EXPECT_NEAR(out / in, c.gain, c.tolerance) << "mode " << c.mode << " at " << c.hz << " Hz";
    }
}

// ---- Real parts and threads -------------------------------------------------------------------------

TEST(Mixer, PartsPlayingTheDefaultPatch) {
    // Three parts play A4, E5 and A5 (0.25 each); gains 0.5 and 2, and the third part 0.1 s late.
    Rig rig;
    const double hz[] = {440.0, 659.2551, 880.0};
    const int notes[] = {69, 76, 81};
    for (int note : notes) se_engine_note_on(rig.addDefault().engine, note, 1.0f);
    se_mixer_set_gain(rig.mixer, 0, 0.5f);
    se_mixer_set_gain(rig.mixer, 1, 2);
    se_mixer_set_delay(rig.mixer, 2, 4800);
    const auto out = rig.render(48000, 256);
    const auto early = slice(out.left, 1000, 3000);
    const auto steady = slice(out.left, 24000, 16384);
    EXPECT_NEAR(vltest::toneAmplitude(steady, hz[0], 48000), 0.125, 0.004);
    EXPECT_NEAR(vltest::toneAmplitude(steady, hz[1], 48000), 0.5, 0.01);
    EXPECT_NEAR(vltest::toneAmplitude(steady, hz[2], 48000), 0.25, 0.006);
    EXPECT_LT(vltest::toneAmplitude(early, hz[2], 48000), 0.002) << "the delayed part is not heard yet";
    EXPECT_GT(vltest::toneAmplitude(early, hz[1], 48000), 0.4);
    EXPECT_EQ(out.left, out.right);
    EXPECT_LE(vltest::peak(out.left), 0.966f);
    EXPECT_EQ(rig.allocations, 0u);
}

TEST(Mixer, ABusyRenderAllocatesNothing) {
    Rig rig(256);
    for (int i = 0; i < 4; ++i) se_engine_note_on(rig.addDefault().engine, 60 + 4 * i, 1.0f);
    for (int i = 0; i < 5; ++i) rig.add(sineSignal(0.5f, 200.0 + 100 * i, 0.4f, 300.0 + 100 * i));
    std::vector<float> left(1000), right(1000);
    for (uint32_t call = 0; call < 200; ++call) {
        se_mixer_set_gain(rig.mixer, call % 8, float(call % 3));
        se_mixer_set_delay(rig.mixer, call % 8, call * 97);
        se_mixer_set_monitor(rig.mixer, call / 20 % 3);
        if (call % 10 == 0) se_mixer_fade_to(rig.mixer, float(call % 20) / 20, 0.02f);
        rig.call(left.data(), call % 7 == 0 ? nullptr : right.data(), 1000, call % 2 ? 0 : 1000 + call);
    }
    EXPECT_EQ(rig.allocations, 0u);
    EXPECT_LE(vltest::peak(left), 2.0f);
}

// Setters run on a control thread while the audio thread renders; run it under the tsan preset too.
TEST(Mixer, SettersOnAControlThread) {
    Rig rig(128);
    rig.add(dcSignal(0.25f, 0.25f));
    rig.add(sineSignal(0.2f, 500, 0.2f, 700));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        while (!done.load()) se_mixer_render(rig.mixer, rig.engines.data(), 2, l.data(), r.data(), 128, 0);
    });
    for (uint32_t i = 0; i < 20000; ++i) {
        se_mixer_set_gain(rig.mixer, i % 2, float(i % 5) / 2);
        se_mixer_set_delay(rig.mixer, i % 2, i % 1000);
        se_mixer_set_monitor(rig.mixer, i % 3);
        se_mixer_fade_to(rig.mixer, float(i % 4) / 4, 0.001f);
        const float level = se_mixer_fade_level(rig.mixer);
        EXPECT_TRUE(level >= 0 && level <= 1);
    }
    done = true;
    audio.join();
    // The last requests win: only the level part at gain 1, no monitor, no fade.
    se_mixer_set_gain(rig.mixer, 0, 1);
    se_mixer_set_gain(rig.mixer, 1, 0);
    se_mixer_set_monitor(rig.mixer, 0);
    se_mixer_fade_to(rig.mixer, 1, 0);
    const auto out = rig.render(24000);
    EXPECT_EQ(out.left.back(), 0.25f);
    EXPECT_EQ(out.right.back(), 0.25f);
}

TEST(Mixer, Creation) {
    for (double rate : {0.0, -48000.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(se_mixer_create(512, rate), nullptr) << rate;
    se_mixer* mixer = se_mixer_create(0, 48000);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(se_mixer_fade_level(mixer), 1.0f);
    se_mixer_destroy(mixer);
    se_mixer_destroy(nullptr);
}

} // namespace
