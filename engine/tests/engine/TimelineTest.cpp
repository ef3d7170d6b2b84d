// Musical time through the C interface: timelines applied at their samples, the tick clock driving
// the note modules, harmonies changing on bar lines, and the release of generated notes at a stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineHost.h"

namespace {

using enginetest::Host;

// euclid (and, when asked, chord notes after it) into the voice of a sine patch.
se_patch* euclidPatch(bool chordNotes) {
    se_patch* patch = se_patch_new();
    se_patch_add_node(patch, "euclid", "euclid@1");
    enginetest::addSineVoice(patch);
    if (chordNotes) {
        se_patch_add_node(patch, "chords", "chordnotes@1");
        se_patch_set_param(patch, "chords", "from", 3); // the chord's root
        se_patch_set_param(patch, "chords", "span", 1); // one octave: one candidate
        se_patch_add_link(patch, "n1", "euclid", "notes", "chords", "in");
        se_patch_add_link(patch, "n2", "chords", "out", "voice", "notes");
    } else {
        se_patch_add_link(patch, "n1", "euclid", "notes", "voice", "notes");
    }
    return patch;
}

// Builds a timeline whose tick position is tick at sample, applied at that same sample, with the
// origin at zero and 4 beats per bar; centiBpm 12000 is 120 BPM.
se_timeline playingAt(int64_t sample, int64_t tick = 0, int64_t centiBpm = 12000, bool playing = true) {
    se_timeline t{};
    t.tick = tick;
    t.sample = sample;
    t.centi_bpm = centiBpm;
    t.origin = 0;
    t.apply_at = sample;
    t.beats_per_bar = 4;
    t.playing = playing ? 1 : 0;
    return t;
}

// Keeps the events of kind 1, the hits this file counts; kind 2 is checked below as the note off.
std::vector<se_played_event> ons(const std::vector<se_played_event>& events) {
    std::vector<se_played_event> result;
    for (const auto& e : events)
        if (e.kind == 1) result.push_back(e);
    return result;
}

TEST(Timeline, EuclidPlaysItsHitsAtTheirSamples) {
    Host host;
    host.load(euclidPatch(false), 128);
    const int64_t start = 1000;
    // Renders part of the stream before the timeline is sent, so its start at sample 1000 is
    // applied in the middle of the stream instead of at sample zero.
    host.render(size_t(start) - 128);
    const se_timeline timeline = playingAt(start);
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &timeline));
    host.render(200000);
    const auto played = host.played();
    const auto hits = ons(played);
    ASSERT_GE(hits.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        // At 120 BPM and 48000 samples per second one beat is 24000 samples, and euclid hits once
        // per beat here.
        EXPECT_EQ(hits[i].sample_time, start + int64_t(i) * 24000) << i;
        EXPECT_EQ(hits[i].generated, 1);
        EXPECT_EQ(hits[i].note, 60);
        // i % 4 == 0 marks the first hit of each four-hit cycle, the accented one.
        EXPECT_FLOAT_EQ(hits[i].velocity, i % 4 == 0 ? 0.95f : 0.8f) << "the first hit of each cycle is accented";
    }
    // Each hit lasts half a sixteenth: 120 ticks, 3000 samples.
    ASSERT_EQ(played[1].kind, 2);
    EXPECT_EQ(played[1].sample_time, start + 3000);
    EXPECT_EQ(host.allocations, 0u);
}

TEST(Timeline, AFutureTimelineAndATempoChangeTakeEffectAtTheirSamples) {
    Host host;
    host.load(euclidPatch(false), 128);
    // Starts playing at sample 5000, then doubles the tempo at sample 17000 (tick 480 at 120 BPM).
    const se_timeline first = playingAt(5000);
    se_timeline faster = playingAt(17000, 480, 24000);
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &first));
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &faster));
    host.render(100000, 4096);
    const auto hits = ons(host.played());
    ASSERT_GE(hits.size(), 3u);
    EXPECT_EQ(hits[0].sample_time, 5000);
    // The next hit at tick 960 comes 480 ticks after the change, 6000 samples at 240 BPM; after it
    // one beat is 12000 samples.
    EXPECT_EQ(hits[1].sample_time, 17000 + 6000) << "480 ticks at 240 BPM";
    EXPECT_EQ(hits[2].sample_time, 17000 + 6000 + 12000);
}

// Both timelines apply at sample 3000; the spacing of 12000 samples fits only the 240 BPM one (60
// BPM would give 48000).
TEST(Timeline, TwoTimelinesWaitingForTheSameSampleOnlyTheSecondApplies) {
    Host host;
    host.load(euclidPatch(false), 128);
    const se_timeline slow = playingAt(3000, 0, 6000);
    const se_timeline fast = playingAt(3000, 0, 24000);
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &slow));
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &fast));
    host.render(20000);
    const auto hits = ons(host.played());
    ASSERT_GE(hits.size(), 2u);
    EXPECT_EQ(hits[1].sample_time - hits[0].sample_time, 12000);
}

TEST(Timeline, StoppingReleasesGeneratedNotesAtTheStopSample) {
    Host host;
    se_patch* patch = euclidPatch(false);
    // A gate of four sixteenths lasts one beat, so the first note would end at 24128 if nothing
    // stopped it.
    se_patch_set_param(patch, "euclid", "gate", 4); // notes of four sixteenths
    host.load(patch, 128);
    const se_timeline play = playingAt(128);
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &play));
    host.render(10000);
    // 10128 is the end of the 128 + 10000 samples rendered so far; the stop applies 500 samples
    // later, at 10628, before the note would end.
    se_timeline stop = playingAt(10128 + 500, 0, 12000, false);
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &stop));
    host.render(30000);
    const auto played = host.played();
    // After the stop no further hits come, so only the first note's on and its forced off are
    // reported.
    ASSERT_EQ(played.size(), 2u) << "one note, released by the stop and never again";
    EXPECT_EQ(played[1].kind, 2);
    EXPECT_EQ(played[1].sample_time, 10628);
    EXPECT_EQ(played[1].generated, 1);
    // No voice is left sounding once the stop has released the generated note.
    EXPECT_EQ(se_engine_active_voices(host.engine), 0);
}

TEST(Timeline, AHarmonySentWhilePlayingAppliesFromTheNextBar) {
    Host host;
    host.load(euclidPatch(true), 128);
    const se_timeline play = playingAt(128);
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &play));
    // One bar is 4 beats, 96000 samples: render into the middle of bar 3.
    host.render(2 * 96000 + 30000);
    se_harmony harmony{};
    harmony.key = 0;
    harmony.scale = 0x0AB5;
    harmony.chord_count = 1;
    harmony.chord_roots[0] = 2; // D
    harmony.chord_intervals[0] = 0x091;
    ASSERT_TRUE(se_engine_set_harmony(host.engine, &harmony));
    host.render(2 * 96000);
    // Bar 4 begins 3 bars after the timeline start at sample 128; hits before it keep note 60, and
    // later hits take the new chord root, D, as note 62.
    const int64_t barFour = 128 + 3 * 96000;
    for (const auto& hit : ons(host.played())) {
        if (hit.sample_time < barFour) EXPECT_EQ(hit.note, 60) << hit.sample_time;
        else EXPECT_EQ(hit.note, 62) << hit.sample_time;
    }
}

// Refusals: a tempo of zero, a null timeline and a null harmony. The command queue takes 16
// harmonies; the 17th is refused and counted as one dropped event.
TEST(Timeline, EntriesRefuseAndLimit) {
    Host host;
    se_timeline t = playingAt(0, 0, 0);
    EXPECT_FALSE(se_engine_set_timeline(host.engine, &t)) << "a tempo of 0";
    EXPECT_FALSE(se_engine_set_timeline(host.engine, nullptr));
    EXPECT_FALSE(se_engine_set_harmony(host.engine, nullptr));
    se_harmony harmony{};
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(se_engine_set_harmony(host.engine, &harmony)) << i;
    EXPECT_FALSE(se_engine_set_harmony(host.engine, &harmony)) << "the command queue holds 16";
    EXPECT_EQ(se_engine_dropped_events(host.engine), 1u);
    t.centi_bpm = 12000;
    // Even with the queue full, a timeline is still accepted.
    EXPECT_TRUE(se_engine_set_timeline(host.engine, &t)) << "a timeline waits in its own block when the queue is full";
    host.render(256);
    // Rendering one block drains the queue, so a harmony is accepted again.
    EXPECT_TRUE(se_engine_set_harmony(host.engine, &harmony));
}

} // namespace
