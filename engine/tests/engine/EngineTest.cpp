// The engine through its C interface, as a host sees it.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "engine/EngineHost.h"
#include "synthengine.h"
#include "testsupport/SignalMeasures.h"

namespace {

using enginetest::Host;

// Builds a voice patch through the C interface: the voice's frequency drives a phasor whose phase
// feeds a sine, and the VCA scales it by the envelope, the velocity and a level of 0.25. The
// caller owns the patch and must free it with se_patch_free.
se_patch* defaultPatchBuilder() {
    se_patch* patch = se_patch_new();
    const char* nodes[][2] = {{"voice", "voice@1"}, {"phasor", "osc.phasor@1"}, {"sine", "osc.sine@1"},
                              {"env", "env.adsr@1"}, {"vca", "vca@1"},          {"out", "out@1"}};
    for (auto& node : nodes) se_patch_add_node(patch, node[0], node[1]);
    se_patch_add_link(patch, "l1", "voice", "freq", "phasor", "freq");
    se_patch_add_link(patch, "l2", "phasor", "out", "sine", "phase");
    se_patch_add_link(patch, "l3", "sine", "out", "vca", "in");
    se_patch_add_link(patch, "l4", "voice", "gate", "env", "gate");
    se_patch_add_link(patch, "l5", "env", "out", "vca", "gain");
    se_patch_add_link(patch, "l6", "voice", "velocity", "vca", "gain2");
    se_patch_add_link(patch, "l7", "vca", "out", "out", "in");
    // The 8 ms release is what lets the voice count fall to zero within the rate / 20 frames that
    // ANewEnginePlaysItsDefaultPatch renders after its note off.
    se_patch_set_param(patch, "env", "attack", 0.005f);
    se_patch_set_param(patch, "env", "decay", 0);
    se_patch_set_param(patch, "env", "release", 0.008f);
    se_patch_set_param(patch, "vca", "level", 0.25f);
    return patch;
}

TEST(Engine, ANewEnginePlaysItsDefaultPatch) {
    // The same checks at three rates show that pitch, level and the sample clock follow the
    // engine's rate and not a fixed one.
    for (double rate : {48000.0, 44100.0, 96000.0}) {
        Host host(rate);
        se_engine_note_on(host.engine, 69, 1.0f);
        host.render(size_t(rate / 2));
        // The window starts at rate / 10 (4800 frames at 48 kHz), well past the 5 ms attack, so
        // only the steady tone is measured.
        const auto steady = std::span<const float>(host.left).subspan(size_t(rate / 10), 8192);
        EXPECT_NEAR(vltest::estimatePitch(steady, rate, 100), 440.0, 0.2) << rate;
        EXPECT_NEAR(vltest::toneAmplitude(steady, 440, rate), 0.25, 0.003) << rate;
        EXPECT_EQ(host.left, host.right);
        EXPECT_EQ(se_engine_active_voices(host.engine), 1);
        // The clock counts rendered frames: 24000 at 48 kHz, 22050 at 44.1 kHz.
        EXPECT_EQ(se_engine_sample_time(host.engine), int64_t(rate / 2));

        se_engine_note_off(host.engine, 69);
        host.render(size_t(rate / 20));
        EXPECT_EQ(se_engine_active_voices(host.engine), 0) << "the 8 ms release is over";
        EXPECT_EQ(host.allocations, 0u);
        const auto played = host.played();
        ASSERT_EQ(played.size(), 2u);
        // Kind 1 is the note on and kind 2 the note off. The note on is sent before any render, so
        // it is stamped 0; the note off is stamped with the clock after the first render, rate /
        // 2.
        EXPECT_EQ(played[0].kind, 1);
        EXPECT_EQ(played[0].note, 69);
        EXPECT_EQ(played[0].velocity, 1.0f);
        EXPECT_EQ(played[0].sample_time, 0);
        EXPECT_EQ(played[1].kind, 2);
        EXPECT_EQ(played[1].sample_time, int64_t(rate / 2));
        EXPECT_EQ(played[1].generated, 0);
    }
}

TEST(Engine, NotesStartAtTheirExactSample) {
    Host host;
    // After this render the engine's clock is 1000, so a note at 1100 lands on frame 100 of the
    // next 256-frame buffer.
    host.render(1000); // S = 1000
    ASSERT_TRUE(se_engine_note_on_at(host.engine, 60, 0.5f, 1000 + 100));
    host.render(256);
    const std::span<const float> buffer(host.left.data() + 1000, 256);
    for (size_t i = 0; i <= 100; ++i) ASSERT_EQ(buffer[i], 0.0f) << i; // the phase starts at 0 on frame 100
    EXPECT_NE(buffer[101], 0.0f);
    const auto played = host.played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].sample_time, 1100);

    // A note three buffers ahead waits in the engine and sounds exactly at its sample.
    const int64_t later = se_engine_sample_time(host.engine) + 3 * 256 + 17;
    ASSERT_TRUE(se_engine_note_on_at(host.engine, 72, 1.0f, later));
    host.render(4 * 256);
    // The first note's report was already taken by the earlier played(), so index 0 is the new
    // note.
    EXPECT_EQ(host.played().at(0).sample_time, later);
}

TEST(Engine, EventEntriesLimitTheirValues) {
    // What reaches the voices shows in the played events: note 200 is note 72, velocity 2 is 1.
    Host host;
    // Each entry is sent with a time of -1 and checked only through what the played events report:
    // note 200 arrives as 72, velocity 2 as 1, and both a negative velocity and NaN as 0.
    se_engine_note_on_at(host.engine, 200, 2.0f, -1);
    se_engine_note_on_at(host.engine, 61, -0.5f, -1);
    se_engine_note_on_at(host.engine, 62, NAN, -1);
    host.render(64);
    const auto played = host.played();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].note, 72);
    EXPECT_EQ(played[0].velocity, 1.0f);
    EXPECT_EQ(played[1].velocity, 0.0f);
    EXPECT_EQ(played[2].velocity, 0.0f);
}

TEST(Engine, TheSeventeenthHeldNoteStealsTheOldest) {
    Host host;
    // Seventeen held notes against sixteen voices: each note on is still reported, but only 16
    // voices sound.
    for (int n = 0; n < 17; ++n) se_engine_note_on(host.engine, 40 + n, 1.0f);
    host.render(256);
    EXPECT_EQ(se_engine_active_voices(host.engine), 16);
    EXPECT_EQ(host.played().size(), 17u);
    // Releasing the first note finds no held voice with it: nothing to release, nothing reported.
    se_engine_note_off(host.engine, 40);
    // Only the release of note 41 is reported, since its voice was still held.
    se_engine_note_off(host.engine, 41);
    host.render(256);
    const auto played = host.played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].note, 41);
    EXPECT_EQ(played[0].kind, 2);
}

TEST(Engine, TheEventRingRefusesThe1025thEvent) {
    Host host;
    // The far-off time keeps every event waiting, so the ring fills: 1024 are accepted.
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(se_engine_note_on_at(host.engine, 60, 1, 100000)) << i;
    EXPECT_FALSE(se_engine_note_on_at(host.engine, 60, 1, 100000));
    EXPECT_FALSE(se_engine_pitch_bend(host.engine, 1, -1));
    // The refused note on, the refused pitch bend and this unchecked note on make the three
    // dropped events counted below.
    se_engine_note_on(host.engine, 60, 1);
    EXPECT_EQ(se_engine_dropped_events(host.engine), 3u);
    host.render(64);
    EXPECT_TRUE(se_engine_mod_wheel(host.engine, 0.5f, -1)) << "a render emptied the ring";
}

TEST(Engine, FiveLoadsWithoutARender) {
    Host host;
    se_patch* patch = defaultPatchBuilder();
    se_load_error error;
    for (int i = 0; i < 4; ++i) {
        // Filling the record with a byte pattern first shows that a successful load writes both
        // its code and an empty detail.
        std::memset(&error, 0x5a, sizeof error);
        EXPECT_EQ(se_engine_load_patch(host.engine, patch, &error), 0) << i;
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(error.detail[0], '\0');
    }
    // Four graphs wait for the audio thread, so the fifth load is refused with code 9, the busy
    // refusal, and the engine hands nothing more over.
    EXPECT_EQ(se_engine_load_patch(host.engine, patch, &error), 9);
    EXPECT_EQ(error.code, 9);
    EXPECT_STREQ(error.node, "");
    EXPECT_STREQ(error.item, "");
    EXPECT_STREQ(error.detail, "a previous patch is still being loaded");
    uint64_t handed = 0, taken = 0;
    se_engine_patch_counts(host.engine, &handed, &taken);
    EXPECT_EQ(handed, 4u);
    EXPECT_EQ(taken, 0u);
    host.render(64);
    se_engine_patch_counts(host.engine, &handed, &taken);
    // One buffer takes over a single waiting graph, which leaves room for exactly one more load.
    EXPECT_EQ(taken, 1u) << "one graph taken over per buffer";
    EXPECT_EQ(se_engine_load_patch(host.engine, patch, nullptr), 0);
    // 256 frames in buffers of 64 are four buffers, which take over the remaining four graphs:
    // taken goes from 1 to 5.
    host.render(64 * 4, 64);
    se_engine_patch_counts(host.engine, &handed, &taken);
    EXPECT_EQ(handed, 5u);
    EXPECT_EQ(taken, 5u);
    EXPECT_EQ(host.allocations, 0u);
    // Null outputs must be accepted here.
    se_engine_patch_counts(host.engine, nullptr, nullptr);
    se_patch_free(patch);
}

TEST(Engine, LoadErrorsAreCopiedIntoTheRecord) {
    Host host;
    se_patch* patch = se_patch_new();
    se_patch_add_node(patch, "out", "out@1");
    // A long id, cut to 63 bytes without splitting its two-byte characters.
    std::string id(40, 'a');
    for (int i = 0; i < 20; ++i) id += "\xc3\xa9";
    se_patch_add_node(patch, id.c_str(), "fx.reverb@2");
    se_patch_add_node(patch, "voices", "voices@1");
    se_load_error error;
    const int32_t code = se_engine_load_patch(host.engine, patch, &error);
    // A reverb without a master module is refused with code 7 before the id matters.
    EXPECT_EQ(code, 7);
    EXPECT_EQ(error.code, 7);
    EXPECT_STREQ(error.detail, "effects need a Master module");
    se_patch_free(patch);

    se_patch* unknown = se_patch_new();
    se_patch_add_node(unknown, id.c_str(), "nothing@1");
    EXPECT_EQ(se_engine_load_patch(host.engine, unknown, &error), 1);
    // The record holds at most 63 bytes: 40 plus 11 two-byte characters is 62, and a twelfth
    // character would make 64, so the cut falls at 62 instead of splitting a character.
    EXPECT_EQ(std::strlen(error.node), 62u) << "40 ASCII bytes and 11 whole two-byte characters";
    EXPECT_EQ(std::string(error.node), id.substr(0, 62));
    EXPECT_EQ(se_engine_refused_node(host.engine), id) << "asked for, the node comes whole";
    EXPECT_STREQ(error.detail, "nothing@1");
    se_patch_free(unknown);
    se_patch* loads = defaultPatchBuilder();
    EXPECT_EQ(se_engine_load_patch(host.engine, loads, nullptr), 0);
    // A successful load clears the refused node.
    EXPECT_STREQ(se_engine_refused_node(host.engine), "") << "after a load that succeeded";
    se_patch_free(loads);
}

TEST(Engine, SetParamFindsNodesAndSettings) {
    Host host;
    // Set-param results: 0 when found, 2 for an unknown node, 8 for an unknown setting; setting
    // names match case-sensitively.
    EXPECT_EQ(se_engine_set_param(host.engine, "env", "release", -1, 0.5f), 0);
    EXPECT_EQ(se_engine_set_param(host.engine, "nope", "release", -1, 0.5f), 2);
    EXPECT_EQ(se_engine_set_param(host.engine, "env", "Release", -1, 0.5f), 8);

    se_patch* patch = se_patch_new();
    se_patch_add_node(patch, "out", "out@1");
    se_patch_add_node(patch, "voices", "voices@1");
    se_patch_add_node(patch, "master", "master@1");
    se_patch_add_node(patch, "plug", "au.instrument@1");
    // The hosted instrument's parameter 12 is then reachable only by the name "p12".
    se_patch_set_host_param(patch, "plug", 12, false, 0.5f, 0, 1);
    ASSERT_EQ(se_engine_load_patch(host.engine, patch, nullptr), 0);
    se_patch_free(patch);
    EXPECT_EQ(se_engine_set_param(host.engine, "plug", "p12", -1, 0.5f), 0);
    for (const char* bad : {"p", "p12x", "p13", "p99999999999999999999999"})
        EXPECT_EQ(se_engine_set_param(host.engine, "plug", bad, -1, 0.5f), 8) << bad;
    EXPECT_EQ(se_engine_set_param(host.engine, "env", "release", -1, 0.5f), 2) << "the loaded patch has no env";
}

TEST(Engine, MonoRendersLeaveTheRightChannelAlone) {
    Host host;
    se_engine_note_on(host.engine, 69, 1.0f);
    std::vector<float> left(512, 9.0f);
    // A null right buffer renders the left channel alone at the patch's 0.25.
    se_engine_render(host.engine, left.data(), nullptr, 512);
    EXPECT_NEAR(vltest::peak(left), 0.25f, 0.01f);
    std::vector<float> same(512, 9.0f);
    se_engine_render(host.engine, same.data(), same.data(), 512);
    // With one buffer for both channels, the peak stays near 0.25: the two sides do not add up
    // into it.
    EXPECT_LE(vltest::peak(same), 0.26f);
}

TEST(Engine, TimeStampsAndZeroFrameRenders) {
    Host host;
    int64_t sample = 0;
    uint64_t hostTime = 0;
    // No stamp exists before a stamped render.
    EXPECT_FALSE(se_engine_read_time_stamp(host.engine, &sample, &hostTime));
    float l[64], r[64];
    se_engine_render_stamped(host.engine, l, r, 64, 777);
    se_engine_render_stamped(host.engine, l, r, 64, 888);
    ASSERT_TRUE(se_engine_read_time_stamp(host.engine, &sample, &hostTime));
    // The stamp holds the clock at the start of the last stamped call: 64, with that call's host
    // time.
    EXPECT_EQ(sample, 64);
    EXPECT_EQ(hostTime, 888u);
    // A zero-frame render leaves the clock at 128.
    se_engine_render(host.engine, l, r, 0);
    EXPECT_EQ(se_engine_sample_time(host.engine), 128);
}

TEST(Engine, ScopeReadings) {
    Host host;
    se_patch* patch = defaultPatchBuilder();
    se_patch_add_node(patch, "scope", "analyzer@1");
    se_patch_add_link(patch, "s", "sine", "out", "scope", "in");
    ASSERT_EQ(se_engine_load_patch(host.engine, patch, nullptr), 0);
    se_patch_free(patch);
    se_engine_note_on(host.engine, 69, 1.0f);
    host.render(10000, 500);
    std::vector<float> samples(16384);
    uint64_t total = 0;
    // The scope keeps only the newest 8192 samples of the 10000 it saw, while the total counts
    // them all.
    EXPECT_EQ(se_engine_read_scope(host.engine, "scope", samples.data(), 16384, &total), 8192u);
    EXPECT_EQ(total, 10000u);
    // The newest 100 samples: the sine before the envelope, ending at the last rendered frame.
    std::vector<float> newest(100);
    EXPECT_EQ(se_engine_read_scope(host.engine, "scope", newest.data(), 100, &total), 100u);
    EXPECT_EQ(newest.back(), samples[8191]);
    // The scope taps the sine before the VCA, so the output is 0.25 times the scope's last sample
    // once the envelope is full and the velocity is 1.
    EXPECT_NEAR(host.left.back(), 0.25f * newest.back(), 1e-4f) << "the scope taps the sine before the VCA";
    // Reading a node that is not a scope gives no samples and a total of 0.
    EXPECT_EQ(se_engine_read_scope(host.engine, "sine", samples.data(), 100, &total), 0u);
    EXPECT_EQ(total, 0u);
}

TEST(Engine, XyReadings) {
    Host host;
    se_patch* patch = defaultPatchBuilder();
    se_patch_add_node(patch, "xy", "xyplot@1");
    se_patch_add_link(patch, "x", "sine", "out", "xy", "x");
    ASSERT_EQ(se_engine_load_patch(host.engine, patch, nullptr), 0);
    se_patch_free(patch);
    se_engine_note_on(host.engine, 69, 1.0f);
    host.render(48000, 480);
    // Each point takes four floats, and the settings array takes 19.
    std::vector<float> points(8192 * 4), settings(19);
    int64_t first = -1;
    // The graph was taken over in the first buffer: points 0..47,999 exist.
    EXPECT_EQ(se_engine_read_xy(host.engine, "xy", 0, 1 << 30, points.data(), 8192, &first, settings.data()), 4096u);
    // 48000 - 43904 = 4096: the newest 4096 points come back.
    EXPECT_EQ(first, 43904);
    EXPECT_FLOAT_EQ(settings[15], 0.97f) << "the zoom setting";
    EXPECT_EQ(points[4096 * 4 - 1], 1.0f) << "a sounding voice draws at full brightness";
    // The range end is exclusive: 40320 + 1680 = 42000.
    EXPECT_EQ(se_engine_read_xy(host.engine, "xy", 0, 42000, points.data(), 8192, &first, nullptr), 1680u);
    EXPECT_EQ(first, 40320);
    // A range past the rendered frames yields no points, with first set to its start.
    EXPECT_EQ(se_engine_read_xy(host.engine, "xy", 48000, 50000, points.data(), 8192, &first, nullptr), 0u);
    EXPECT_EQ(first, 48000);
}

TEST(Engine, PortReadings) {
    Host host;
    se_engine_note_on(host.engine, 69, 1.0f);
    host.render(4800, 480);
    uint32_t value = 0, second = 0;
    ASSERT_TRUE(se_engine_read_port(host.engine, "vca", "out", &value, &second));
    float peak;
    // The port's level comes back as float bits in a uint32, so it is copied rather than
    // converted.
    std::memcpy(&peak, &value, 4);
    EXPECT_NEAR(peak, 0.25f, 0.002f);
    // Each output of a module has its own slot: the voice's gate and frequency.
    ASSERT_TRUE(se_engine_read_port(host.engine, "voice", "gate", &value, &second));
    std::memcpy(&peak, &value, 4);
    EXPECT_EQ(peak, 1.0f);
    ASSERT_TRUE(se_engine_read_port(host.engine, "voice", "freq", &value, &second));
    std::memcpy(&peak, &value, 4);
    EXPECT_NEAR(peak, 440.0f, 0.01f);
    EXPECT_FALSE(se_engine_read_port(host.engine, "voice", "nope", &value, &second));
    EXPECT_FALSE(se_engine_read_port(host.engine, "vca", "in", &value, &second)) << "inputs are not published";
    EXPECT_FALSE(se_engine_read_port(host.engine, "nope", "out", &value, &second));
}

// The effect section's head: what the voices play goes through a delay into the master, and every
// output along the way publishes its level while a note sounds, and none after the sound ends.
TEST(Engine, TheVoicesMixAndTheEffectsPublishTheirLevels) {
    // Buffers of 64 and 512 frames must give the same levels.
    for (uint32_t buffer : {64u, 512u}) {
        SCOPED_TRACE(buffer);
        Host host;
        se_patch* patch = defaultPatchBuilder();
        se_patch_add_node(patch, "voices", "voices@1");
        se_patch_add_node(patch, "delay", "fx.delay@1");
        // Feedback 0 leaves the delay a single echo, so its output falls silent within the render
        // after the note off.
        se_patch_set_param(patch, "delay", "feedback", 0);
        se_patch_add_node(patch, "master", "master@1");
        se_patch_add_link(patch, "L1", "voices", "left", "delay", "left");
        se_patch_add_link(patch, "R1", "voices", "right", "delay", "right");
        se_patch_add_link(patch, "L2", "delay", "left", "master", "left");
        se_patch_add_link(patch, "R2", "delay", "right", "master", "right");
        host.load(patch, buffer);
        const auto peak = [&](const char* node, const char* port) {
            uint32_t value = 0, second = 0;
            EXPECT_TRUE(se_engine_read_port(host.engine, node, port, &value, &second)) << node << "." << port;
            float read;
            std::memcpy(&read, &value, 4);
            return read;
        };
        se_engine_note_on(host.engine, 69, 1.0f);
        host.render(4800, buffer);
        const float vca = peak("vca", "out");
        EXPECT_NEAR(vca, 0.25f, 0.002f);
        for (const char* port : {"left", "right"}) {
            // The voice's output pans it to the middle: each side carries the sine at some level.
            EXPECT_GT(peak("voices", port), 0.1f) << port;
            EXPECT_LE(peak("voices", port), vca) << port;
            EXPECT_GT(peak("delay", port), 0.1f) << port;
        }
        se_engine_note_off(host.engine, 69);
        host.render(48000, buffer); // the release, then the delay's one echo
        for (const char* port : {"left", "right"}) {
            EXPECT_EQ(peak("voices", port), 0.0f) << port;
            EXPECT_EQ(peak("delay", port), 0.0f) << port;
        }
    }
}

TEST(Engine, LateLinksOfTheDefaultPatch) {
    Host host;
    // With a null buffer and no capacity, the call still returns the count, and the patch built at
    // creation has no late links.
    EXPECT_EQ(se_engine_late_links(host.engine, nullptr, 0), 0u);
}

// A control thread pushes notes while the audio thread renders and a reading thread takes the played
// notes: one producer and one consumer on each ring. Run it under the tsan preset too.
TEST(Engine, ControlAudioAndReadingThreads) {
    Host host;
    std::atomic<bool> done{false};
    uint64_t refused = 0;
    // The producer retries each refused event. Every refusal is also counted by
    // se_engine_dropped_events, so the producer counts them to subtract later.
    std::thread producer([&] {
        for (int i = 0; i < 4000; ++i) {
            while (!se_engine_note_on_at(host.engine, 40 + i % 40, 0.5f, -1)) {
                ++refused;
                std::this_thread::yield();
            }
            while (!se_engine_note_off_at(host.engine, 40 + i % 40, -1)) {
                ++refused;
                std::this_thread::yield();
            }
        }
    });
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        while (!done.load()) se_engine_render(host.engine, l.data(), r.data(), 128);
    });
    uint64_t reports = 0;
    // The reader drains played reports concurrently with rendering, as the single consumer of that
    // ring.
    std::thread reader([&] {
        se_played_event event;
        while (!done.load())
            while (se_engine_pop_played_event(host.engine, &event)) ++reports;
    });
    producer.join();
    // The pause gives the audio thread time to play the last events the producer sent before both
    // threads stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    audio.join();
    reader.join();
    // A final render on this thread plays whatever is still waiting, and played() takes the
    // reports the reader missed.
    host.render(128);
    reports += host.played().size();
    const uint64_t lostReports = se_engine_dropped_events(host.engine) - refused;
    // 4000 note ons and 4000 note offs make 8000 reports, each either received or counted as a
    // drop beyond the producer's refusals.
    EXPECT_EQ(reports + lostReports, 8000u) << "every note was played, or its report counted as lost";
}

} // namespace
