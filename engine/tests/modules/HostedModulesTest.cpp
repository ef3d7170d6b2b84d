// The hosted plug-in modules against a fake host that records every call it gets.
#include "modules/hosted/HostedEffectModule.h"
#include "modules/hosted/HostedInstrumentModule.h"
#include "tests/modules/ModuleHarness.h"
#include "testsupport/AllocationTrap.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using se::graph::HostedEffectModule;
using se::graph::HostedInstrumentModule;
using vltest::ModuleHarness;

// Records calls in fixed arrays (the module calls it on the audio thread, inside allocation traps).
// As an instrument it adds 0.25 to the left and -0.25 to the right buffer; as an effect it doubles them.
struct FakeHost {
    // Holds the arguments of one render call; `events` keeps at most the first 128, while
    // `eventCount` is the count that was passed, so it can exceed what was copied.
    struct RenderCall {
        bool eventsNull;
        std::array<se_host_event, 128> events;
        uint32_t eventCount;
        const se_host_transport* transport;
        float* left;
        float* right;
        uint32_t frames;
    };
    // Holds one parameter call; up to 16 changes are copied, and `count` is the count passed,
    // however many were kept.
    struct ParamsCall {
        std::array<se_host_param_change, 16> changes;
        uint32_t count;
        uint32_t frames;
    };

    bool effect = false;
    // Only the first eight calls are recorded, but `renderCount` keeps counting past them, so a
    // test can still check how many blocks were rendered.
    std::array<RenderCall, 8> renders{};
    int renderCount = 0;
    std::array<ParamsCall, 8> paramCalls{};
    int paramCallCount = 0;

    // Static with a `void*` user argument so the module can hold it as a plain function pointer;
    // `user` is the `FakeHost` that `HostedBench` puts in `userData`.
    static void render(void* user, const se_host_event* events, uint32_t count,
                       const se_host_transport* transport, float* left, float* right, uint32_t frames) {
        auto& host = *static_cast<FakeHost*>(user);
        // Calls past the eighth are not recorded but are still counted and still change the audio.
        if (host.renderCount < int(host.renders.size())) {
            RenderCall& call = host.renders[size_t(host.renderCount)];
            // Both a null pointer and an empty list arrive with a count of 0; this flag tells the
            // two apart.
            call.eventsNull = events == nullptr;
            for (uint32_t i = 0; i < count && i < call.events.size(); ++i) call.events[i] = events[i];
            call.eventCount = count;
            call.transport = transport;
            call.left = left;
            call.right = right;
            call.frames = frames;
        }
        ++host.renderCount;
        // The instrument adds to the buffers instead of writing them, so an output of exactly 0.25
        // shows the module zeroed them first; the effect doubles in place, so the output is twice
        // the input only if the buffers already held it.
        for (uint32_t f = 0; f < frames; ++f) {
            if (host.effect) {
                left[f] *= 2;
                right[f] *= 2;
            } else {
                left[f] += 0.25f;
                right[f] += -0.25f;
            }
        }
    }

    // Uses the same scheme as `render`: the first eight calls are kept, and every call is counted.
    static void params(void* user, const se_host_param_change* changes, uint32_t count, uint32_t frames) {
        auto& host = *static_cast<FakeHost*>(user);
        if (host.paramCallCount < int(host.paramCalls.size())) {
            ParamsCall& call = host.paramCalls[size_t(host.paramCallCount)];
            for (uint32_t i = 0; i < count && i < call.changes.size(); ++i) call.changes[i] = changes[i];
            call.count = count;
            call.frames = frames;
        }
        ++host.paramCallCount;
    }
};

// A hosted node's bench, bound to a fake host the way the compile step binds the real one.
struct HostedBench {
    FakeHost host;
    ModuleHarness bench;
    // Bound in the constructor from `bench`, which is declared before it and so is already built.
    HostedInstrumentModule& module;

    // Without `bindRender` the render pointer stays null, the silent case. The transport pointer
    // is the bench's own record, which tests compare by identity.
    HostedBench(const char* type, bool bindRender, bool bindParams = false)
        : bench(type, 48000), module(bench.as<HostedInstrumentModule>()) {
        // Only the exact type "au.effect@1" makes the fake double its buffers; any other type
        // makes it add.
        host.effect = std::string(type) == "au.effect@1";
        module.render = bindRender ? &FakeHost::render : nullptr;
        module.paramsCallback = bindParams ? &FakeHost::params : nullptr;
        module.userData = &host;
        module.transport = bench.transportRecord();
    }

    // Fills the next free slot and bumps `paramCount`. The flag is stored as 0 or 1.
    void addParam(uint64_t address, float value, float min, float max, bool logarithmic) {
        auto& slot = module.params[module.paramCount++];
        slot.address = address;
        slot.value = value;
        slot.min = min;
        slot.max = max;
        slot.logarithmic = logarithmic ? 1 : 0;
    }
    // The amount is in units of half the parameter's range, as the expected values below show: 0.5
    // moves a 0..10 value by 2.5.
    void modulate(int slot, float amount) {
        module.params[slot].modulated = 1;
        module.params[slot].modulation = amount;
    }
};

// The queued event is gone after the render even though nothing played it, so the queue is emptied
// on every block.
TEST(HostedInstrument, WithoutARenderFunctionIsSilentAndDropsItsEvents) {
    HostedBench node("au.instrument@1", false);
    // The braces are offset, kind, note and velocity, matching the fields checked in the next
    // test.
    ASSERT_TRUE(node.module.queueEvent({3, 1, 60, 0.5f}));
    const auto out = node.bench.render(200, 100);
    for (const auto& channel : out.outputs)
        for (float v : channel) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(node.module.eventCount, 0);
}

// The events are queued out of offset order. The host must see offset 0 (note 48) before offset
// 10.
TEST(HostedInstrument, RendersTheBlocksEventsOnceAndEmptiesTheQueue) {
    HostedBench node("au.instrument@1", true);
    ASSERT_TRUE(node.module.queueEvent({10, 1, 60, 0.5f}));
    ASSERT_TRUE(node.module.queueEvent({0, 2, 48, 0}));
    // There is one block per render here, so exactly two host calls are expected.
    const auto first = node.bench.render(100, 100);
    const auto second = node.bench.render(50, 50);

    ASSERT_EQ(node.host.renderCount, 2);
    const auto& call = node.host.renders[0];
    ASSERT_EQ(call.eventCount, 2u);
    EXPECT_EQ(call.events[0].note, 48);
    EXPECT_EQ(call.events[1].offset, 10u);
    EXPECT_EQ(call.events[1].kind, 1);
    EXPECT_EQ(call.events[1].velocity, 0.5f);
    EXPECT_EQ(call.transport, node.bench.transportRecord());
    EXPECT_EQ(call.frames, 100u);
    EXPECT_EQ(node.host.renders[1].eventCount, 0u) << "events are played once";
    EXPECT_EQ(node.host.renders[1].frames, 50u);
    // The fake adds to the buffers: the module cleared them first.
    for (const auto* out : {&first, &second}) {
        for (float v : (*out)["left"]) ASSERT_EQ(v, 0.25f);
        for (float v : (*out)["right"]) ASSERT_EQ(v, -0.25f);
    }
}

// With 300 frames in blocks of 100, a bound effect is called three times. The event queued to it
// is dropped either way.
TEST(HostedEffect, PassesItsInputThroughOrLetsThePlugInProcessItInPlace) {
    for (bool bound : {false, true}) {
        HostedBench node("au.effect@1", bound);
        std::vector<float> left(300), right(300);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = std::sin(0.05f * float(i));
            right[i] = std::cos(0.02f * float(i));
        }
        node.bench.input("left", left);
        node.bench.input("right", right);
        node.module.queueEvent({0, 1, 60, 1});
        const auto out = node.bench.render(300, 100);
        const float factor = bound ? 2 : 1;
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(out["left"][i], left[i] * factor) << i;
            ASSERT_EQ(out["right"][i], right[i] * factor) << i;
        }
        EXPECT_EQ(node.host.renderCount, bound ? 3 : 0);
        if (bound) {
            EXPECT_TRUE(node.host.renders[0].eventsNull) << "an effect gets no events";
            EXPECT_EQ(node.host.renders[0].eventCount, 0u);
        }
        EXPECT_EQ(node.module.eventCount, 0);
    }
}

// Ties keep their arrival order, as a stable sort would. In the third case the offsets 7,2,7,2,0
// order as 0 (note 4), 2 (notes 1, 3), then 7 (notes 0, 2).
TEST(HostedInstrument, EventQueueKeepsOffsetOrderWithArrivalOrderForTies) {
    struct Case {
        std::vector<uint32_t> offsets; // queued in this order; event n carries note n
        std::vector<uint8_t> notes;    // the queue afterwards
    };
    const Case cases[] = {
        {{5, 3, 9, 0}, {3, 1, 0, 2}},
        {{4, 4, 4}, {0, 1, 2}},
        {{7, 2, 7, 2, 0}, {4, 1, 3, 0, 2}},
        {{511, 0, 511}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        HostedBench node("au.instrument@1", false);
        for (size_t n = 0; n < c.offsets.size(); ++n)
            ASSERT_TRUE(node.module.queueEvent({c.offsets[n], 1, uint8_t(n), 1}));
        std::vector<uint8_t> notes;
        for (int32_t i = 0; i < node.module.eventCount; ++i) notes.push_back(node.module.events[i].note);
        EXPECT_EQ(notes, c.notes);
    }
}

// The trap shows that filling, refusing and clearing the queue allocate nothing. Because 37 and
// 512 share no factor, the 128 offsets are distinct and arrive scrambled.
TEST(HostedInstrument, EventQueueRefusesThe129thEvent) {
    HostedBench node("au.instrument@1", true);
    vltest::AllocationTrap trap;
    for (uint32_t i = 0; i < 128; ++i)
        ASSERT_TRUE(node.module.queueEvent({(i * 37) % 512, 1, uint8_t(i), 1})) << i;
    EXPECT_FALSE(node.module.queueEvent({0, 2, 1, 0}));
    EXPECT_EQ(node.module.eventCount, 128);
    for (int32_t i = 1; i < 128; ++i)
        ASSERT_LE(node.module.events[i - 1].offset, node.module.events[i].offset);
    node.module.clearEvents();
    EXPECT_EQ(node.module.eventCount, 0);
    EXPECT_TRUE(node.module.queueEvent({0, 2, 1, 0}));
    EXPECT_EQ(trap.total(), 0u);
}

TEST(HostedParameters, ModulationMovesTheValueWithinItsRange) {
    struct Case {
        const char* what;
        float value, min, max;
        bool logarithmic;
        float modulation;
        double sent;
    };
    // Linear: the value plus modulation times half the range, then clamped; 5 + 0.5·5 = 7.5.
    // Logarithmic: 200 lies a third of the way up 20..20000 in log space, and a modulation of 1
    // moves it half the log range. With a minimum of 0 the mapping falls back to linear: 50 +
    // 0.5·50 = 75.
    const Case cases[] = {
        {"linear, half the range per unit", 5, 0, 10, false, 0.5f, 7.5},
        {"linear, clamped at the top", 5, 0, 10, false, 4, 10},
        {"linear, clamped at the bottom", 2, -1, 1, false, -3, -1},
        {"logarithmic, unmodulated", 200, 20, 20000, true, 0, 200},
        {"logarithmic, in log space", 200, 20, 20000, true, 1, 20 * std::pow(1000.0, 1.0 / 3 + 0.5)},
        {"logarithmic, value below the minimum", 1, 20, 20000, true, 0, 20},
        {"logarithmic flag with a minimum of 0 maps linearly", 50, 0, 100, true, 0.5f, 75},
        {"an empty range sends the value", 3, 3, 3, true, 1, 3},
    };
    for (const Case& c : cases) {
        // A fresh node for each case, so each case's first block sends exactly one change.
        HostedBench node("au.instrument@1", true, true);
        node.addParam(0x1234, c.value, c.min, c.max, c.logarithmic);
        node.modulate(0, c.modulation);
        node.bench.render(64);
        ASSERT_EQ(node.host.paramCallCount, 1) << c.what;
        const auto& call = node.host.paramCalls[0];
        ASSERT_EQ(call.count, 1u) << c.what;
        EXPECT_EQ(call.frames, 64u);
        EXPECT_EQ(call.changes[0].address, 0x1234u);
        EXPECT_NEAR(call.changes[0].value, c.sent, std::fabs(c.sent) * 1e-5) << c.what;
    }
}

// On the first block every modulated parameter is sent, even one whose modulation is 0. After
// that, a parameter is sent only when its modulated value moves.
TEST(HostedParameters, OnlyModulatedParametersThatMoveAreSent) {
    for (const char* type : {"au.instrument@1", "au.effect@1"}) {
        HostedBench node(type, true, true);
        node.addParam(1, 0.5f, 0, 1, false);   // never modulated
        node.addParam(2, 0.5f, 0, 1, false);   // modulated, steady
        node.addParam(3, 100, 10, 1000, true); // modulated, moving
        node.modulate(1, 0.2f);
        node.modulate(2, 0);

        node.bench.render(32);
        ASSERT_EQ(node.host.paramCallCount, 1) << type;
        ASSERT_EQ(node.host.paramCalls[0].count, 2u) << "all changes in one call";
        EXPECT_EQ(node.host.paramCalls[0].changes[0].address, 2u);
        EXPECT_EQ(node.host.paramCalls[0].changes[1].address, 3u);

        // An unmodulated parameter is never sent, even when its value changes while playing.
        node.module.params[0].value = 0.9f;         // a live change of an unmodulated parameter
        node.module.params[2].modulation = 0.5e-6f; // moves less than a millionth of the range
        node.bench.render(32);
        EXPECT_EQ(node.host.paramCallCount, 1) << "nothing moved enough: no call";

        // Parameter 3 sits half way up 10..1000 in log space, and 0.1 moves it 0.05 further,
        // giving 10·100^0.55.
        node.module.params[2].modulation = 0.1f;
        node.bench.render(16);
        ASSERT_EQ(node.host.paramCallCount, 2);
        const auto& call = node.host.paramCalls[1];
        ASSERT_EQ(call.count, 1u);
        EXPECT_EQ(call.changes[0].address, 3u);
        EXPECT_NEAR(call.changes[0].value, 10 * std::pow(100.0, 0.5 + 0.05), 1e-3);
        // The call carries the block's frame count, here 16.
        EXPECT_EQ(call.frames, 16u);
    }
}

// With no parameter callback, `sent` stays 0, yet the audio is still rendered once.
TEST(HostedParameters, NothingIsSentWithoutACallback) {
    HostedBench node("au.instrument@1", true, false);
    node.addParam(7, 0.5f, 0, 1, false);
    node.modulate(0, 0.5f);
    node.bench.render(64);
    EXPECT_EQ(node.module.params[0].sent, 0);
    EXPECT_EQ(node.host.renderCount, 1);
}

// Only a bound instrument renders on release. A bound effect and an unbound instrument make no
// call at all.
TEST(HostedInstrument, ReleaseRendersOneBlockWithAReleaseAllEvent) {
    struct Case {
        const char* type;
        bool bound;
        int renders;
    };
    const Case cases[] = {
        {"au.instrument@1", true, 1}, {"au.instrument@1", false, 0}, {"au.effect@1", true, 0}};
    for (const Case& c : cases) {
        HostedBench node(c.type, c.bound);
        node.module.queueEvent({5, 1, 60, 1});
        // The test owns these buffers. The pointer checks below show the host writes straight into
        // them.
        std::array<float, 64> left{}, right{};
        {
            vltest::AllocationTrap trap;
            node.module.release(left.data(), right.data(), 64);
            EXPECT_EQ(trap.total(), 0u);
        }
        ASSERT_EQ(node.host.renderCount, c.renders) << c.type;
        // Release leaves the queued event in place; it sends only its own release-all event.
        EXPECT_EQ(node.module.eventCount, 1) << "the queue is not touched";
        if (c.renders == 0) continue;
        const auto& call = node.host.renders[0];
        ASSERT_EQ(call.eventCount, 1u);
        EXPECT_EQ(call.events[0].offset, 0u);
        // A release-all event is kind 3 at offset 0, with note 0 and velocity 0.
        EXPECT_EQ(call.events[0].kind, 3);
        EXPECT_EQ(call.events[0].note, 0);
        EXPECT_EQ(call.events[0].velocity, 0.0f);
        EXPECT_EQ(call.frames, 64u);
        EXPECT_EQ(call.left, left.data());
        EXPECT_EQ(call.right, right.data());
        EXPECT_EQ(call.transport, node.bench.transportRecord());
    }
}

} // namespace
