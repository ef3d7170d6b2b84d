// The part mixer over real part engines, each playing a fake instrument whose sound is known to the
// sample: delays, gains, the limit, the fade and the listening modes, measured in the rendered sound.
#include "SynthEngine/mixer/EngineMixer.h"

#include "FakeInstrument.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"

#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <vector>

namespace vl {
namespace {

using namespace fixtures;

// Every rig here runs at 48000 frames per second, so the half-second fade below is 24000 frames.
constexpr double rate = 48000;

// A mixer whose parts play fake instruments through a master at full volume.
struct MixerRig {
    EngineMixer mixer;
    std::vector<std::shared_ptr<FakeInstrument>> plugs;

    // Each part engine of the rig takes at most 512 frames per render.
    explicit MixerRig(int parts) : mixer(parts, 512, rate) {}

    // Gives the part a new fake instrument under the name "plug" and then loads the plugged patch
    // on that part's engine; level and impulseAt go to the instrument.
    void play(int part, float level, std::int64_t impulseAt = -1) {
        auto plug = std::make_shared<FakeInstrument>(rate, level, impulseAt);
        SynthEngine& engine = *mixer.parts()[std::size_t(part)];
        engine.setHostedInstrument(plug, "plug");
        engine.load(pluggedPatch());
        // The rig keeps every instrument it made, in the order played.
        plugs.push_back(std::move(plug));
    }

    // Device buffers of 480 frames.
    StereoSamples render(std::size_t frames) {
        StereoSamples out{std::vector<float>(frames), std::vector<float>(frames)};
        // A render of 20000 frames goes as 41 buffers of 480 and one of 320; each call writes at
        // the offset already done, with host time 0.
        for (std::size_t done = 0; done < frames; done += 480) {
            const auto n = std::uint32_t(std::min<std::size_t>(480, frames - done));
            mixer.render(out.left.data() + done, out.right.data() + done, n, 0);
        }
        return out;
    }
};

// Where a signal first exceeds a level.
std::size_t onset(const std::vector<float>& signal, float level = 0.01f) {
    // Gives an index at or past the end when the level is never exceeded, which the ASSERT_LT
    // checks below rely on.
    return vltest::firstAbove(signal, level);
}

TEST(EngineMixer, MakesItsPartEnginesAtItsRate) {
    // 8 parts, up to 4096 frames each, at 44100: each part engine takes the mixer's rate and frame
    // limit, and partHandles lines up with parts by index.
    const EngineMixer mixer(8, 4096, 44100);
    ASSERT_EQ(mixer.parts().size(), 8u);
    EXPECT_EQ(mixer.partCount(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(mixer.parts()[i]->sampleRate(), 44100);
        EXPECT_EQ(mixer.parts()[i]->maxFrames(), 4096u);
        EXPECT_EQ(mixer.partHandles()[i], mixer.parts()[i]->handle());
    }
    EXPECT_EQ(mixer.sampleRate(), 44100);
    // The fade level starts at full, 1.
    EXPECT_EQ(mixer.fadeLevel(), 1.0f);
}

TEST(EngineMixer, MonitorsByRawValue) {
    EXPECT_EQ(EngineMixer::monitorFromRawValue(0), EngineMixer::Monitor::off);
    EXPECT_EQ(EngineMixer::monitorFromRawValue(1), EngineMixer::Monitor::phone);
    EXPECT_EQ(EngineMixer::monitorFromRawValue(2), EngineMixer::Monitor::laptop);
    // Only 0, 1 and 2 name monitors; 3 and -1 give no value.
    EXPECT_FALSE(EngineMixer::monitorFromRawValue(3));
    EXPECT_FALSE(EngineMixer::monitorFromRawValue(-1));
}

TEST(EngineMixer, MonitorsHaveLabelsForPeopleInTheirOrder) {
    std::vector<std::string_view> labels;
    for (const EngineMixer::Monitor monitor : EngineMixer::allMonitors)
        labels.push_back(EngineMixer::label(monitor));
    EXPECT_EQ(labels, (std::vector<std::string_view>{"Off", "Phone speaker", "Laptop speakers"}));
}

TEST(EngineMixer, ADelayedPartIsHeardExactlyThatMuchLater) {
    struct Case {
        std::int64_t part;      // the part the delay is asked for
        std::int64_t requested; // frames
        std::int64_t heard;     // how much later part 1 sounds than part 0
    };
    // Delays are clamped to 0 through 16383 frames: 20000 is heard as 16383 and -5 as 0; part 9
    // does not exist among two, and a delay of 0 on part 0 changes nothing.
    const Case cases[] = {{1, 300, 300}, {1, 1, 1}, {1, 20000, 16383}, {1, -5, 0}, {9, 300, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        MixerRig rig(2);
        rig.play(0, 0.25f, 1000); // on both channels
        rig.play(1, 0.5f, 1000);
        rig.mixer.setDelay(c.part, c.requested);
        const StereoSamples out = rig.render(20000);
        std::vector<float> first(out.left.size()), second(out.left.size());
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            // Part 0 plays 0.25 and part 1 plays 0.5, so an exact 0.25 or 0.75 (both at once)
            // marks part 0 sounding and 0.5 or 0.75 marks part 1; onset then finds where each
            // begins.
            first[i] = out.left[i] == 0.25f || out.left[i] == 0.75f ? 1.0f : 0.0f;
            second[i] = out.left[i] == 0.5f || out.left[i] == 0.75f ? 1.0f : 0.0f;
        }
        const std::size_t at0 = onset(first), at1 = onset(second);
        ASSERT_LT(at0, out.left.size()) << c.requested;
        ASSERT_LT(at1, out.left.size()) << c.requested;
        EXPECT_EQ(std::int64_t(at1) - std::int64_t(at0), c.heard)
            << "delay " << c.requested << " on part " << c.part;
    }
}

TEST(EngineMixer, ALoudSumIsLimited) {
    MixerRig rig(4);
    // Four parts at 0.5 each sum to 2.0 at frame 24000.
    for (int part = 0; part < 4; ++part) rig.play(part, 0.5f, 24000); // a 2.0 impulse in the sum
    const StereoSamples out = rig.render(48000);
    // The limit keeps both channels at or under 0.966.
    EXPECT_LE(vltest::peak(out.left), 0.966f);
    EXPECT_LE(vltest::peak(out.right), 0.966f);
    EXPECT_GT(vltest::peak(out.left), 0.9f) << "limited, not silenced";
}

TEST(EngineMixer, GainsAreLimitedToZeroToTwo) {
    struct Case {
        float requested, heard;
    };
    // The level 0.2 times the gain: 0.5 gives 0.1, 3.0 is clamped to 2 and gives 0.4, and -1 is
    // clamped to 0 and gives silence.
    const Case cases[] = {{0.5f, 0.1f}, {3.0f, 0.4f}, {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        MixerRig rig(1);
        rig.play(0, 0.2f);
        rig.mixer.setGain(0, c.requested);
        // A one-part mixer has no part 12; the call is ignored and part 0 keeps its gain.
        rig.mixer.setGain(12, 2.0f); // no such part: ignored
        const StereoSamples out = rig.render(9600);
        EXPECT_NEAR(out.left.back(), c.heard, 1e-6f) << c.requested;
        EXPECT_NEAR(out.right.back(), c.heard, 1e-6f) << c.requested;
    }
}

TEST(EngineMixer, AFadeOfHalfASecondTakes24000Frames) {
    MixerRig rig(1);
    rig.play(0, 0.5f);
    rig.render(4800);
    // Fade to 0 over 0.5 seconds, 24000 frames at 48000.
    rig.mixer.fade(0.0f, 0.5);
    // 12000 frames is half the fade, where a raised cosine stands at 0.5.
    rig.render(12000);
    EXPECT_NEAR(rig.mixer.fadeLevel(), 0.5f, 1e-3f) << "half way down a raised cosine";
    // 12000 + 11520 = 23520, leaving 480 frames of the fade.
    rig.render(11520);
    EXPECT_GT(rig.mixer.fadeLevel(), 1e-4f) << "480 frames before its end";
    rig.render(480);
    EXPECT_LT(rig.mixer.fadeLevel(), 1e-6f) << "24000 frames";
    // One buffer after the end the level reads exactly 0, and the next render is silent.
    rig.render(480);
    EXPECT_EQ(rig.mixer.fadeLevel(), 0.0f);
    EXPECT_EQ(vltest::peak(rig.render(480).left), 0.0f);

    // The target 1.5 is clamped to 1 and a negative time means no ramp, so the next buffer is at
    // full level and part 0's 0.5 comes through unchanged.
    rig.mixer.fade(1.5f, -2.0); // level 1 at once
    rig.render(480);
    EXPECT_EQ(rig.mixer.fadeLevel(), 1.0f);
    EXPECT_EQ(rig.render(480).left.back(), 0.5f);
}

TEST(EngineMixer, MonitorModesChangeWhatIsHeard) {
    std::vector<std::vector<float>> heard;
    for (const EngineMixer::Monitor monitor : EngineMixer::allMonitors) {
        MixerRig rig(1);
        // One impulse of 0.5 at frame 4800 on a single part, rendered under each monitor in
        // allMonitors order, so heard holds off, phone and laptop in that order.
        rig.play(0, 0.5f, 4800);
        rig.mixer.setMonitor(monitor);
        const StereoSamples out = rig.render(9600);
        EXPECT_EQ(out.left, out.right) << int(monitor) << ": the part plays the same on both channels";
        heard.push_back(out.left);
    }
    EXPECT_EQ(vltest::peak(heard[0]), 0.5f) << "off: the impulse unchanged";
    EXPECT_LT(vltest::peak(heard[1]), 0.4f) << "phone: an impulse through a 300 Hz to 6 kHz band";
    EXPECT_LT(vltest::peak(heard[2]), 0.5f) << "laptop: through a 150 Hz to 12 kHz band";
    EXPECT_NE(heard[1], heard[2]) << "the two speakers sound different";
}

TEST(EngineMixer, RendersIntoNewArraysOrTheCallersBuffers) {
    MixerRig rig(2);
    rig.play(0, 0.25f);
    // The frame-count form returns new arrays; 0 frames gives two empty ones.
    EXPECT_TRUE(rig.mixer.render(0).left.empty());
    EXPECT_TRUE(rig.mixer.render(0).right.empty());
    const StereoSamples arrays = rig.mixer.render(2000);
    ASSERT_EQ(arrays.left.size(), 2000u);
    EXPECT_EQ(arrays.left.back(), 0.25f);
    EXPECT_EQ(arrays.right.back(), 0.25f);
    // 2000 frames is three chunks of 512 and one of 464.
    EXPECT_EQ(rig.mixer.parts()[0]->sampleTime(), 2000) << "in chunks of at most 512 frames";
    EXPECT_FALSE(rig.mixer.parts()[0]->lastTimeStamp()) << "no host time, no stamp";

    // An audio callback: a host time stamps every part, and nothing is allocated.
    std::vector<float> left(480), right(480);
    std::uint64_t allocations = 0;
    {
        const vltest::AllocationTrap trap;
        // The pointer form writes into the caller's 480-frame buffers with host time 123456789,
        // while the trap counts allocations made during the call.
        rig.mixer.render(left.data(), right.data(), 480, 123456789);
        allocations = trap.total();
    }
    EXPECT_EQ(allocations, 0u);
    for (const auto& part : rig.mixer.parts())
        EXPECT_EQ(part->lastTimeStamp(), (SynthEngine::TimeStamp{2000, 123456789}));
}

TEST(EngineMixerDeathTest, CallerErrorsStopTheProgram) {
    // A mixer takes 1 to 8 parts; 0 and 9 end the program.
    EXPECT_DEATH(EngineMixer(0, 512, rate), "1 to 8 parts");
    EXPECT_DEATH(EngineMixer(9, 512, rate), "1 to 8 parts");
    EngineMixer mixer(1, 512, rate);
    // Part indexes must fit in 32 unsigned bits: -1 and 2 to the 32nd end the program, while an
    // index that fits but names no part, as 12 and 9 above, is ignored.
    EXPECT_DEATH(mixer.setGain(-1, 1), "32 unsigned bits");
    EXPECT_DEATH(mixer.setDelay(std::int64_t(1) << 32, 10), "32 unsigned bits");
    // A negative frame count ends the program.
    EXPECT_DEATH(mixer.render(-1), "frames");
}

} // namespace
} // namespace vl
