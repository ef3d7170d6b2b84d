// The Player through the C interface: timed notes handed to the performer ahead of time, human
// timing, velocities shaped into a pianist's range, the melody brought out, the automatic pedal and
// rubato, all measured on the played notes the engine reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/EngineHost.h"

namespace {

using enginetest::Host;

// Each field is written as the perform@1 parameter of the same name by trackPatch. With every
// shaping amount at zero the Player passes notes through unchanged (tested below); phrase is the
// phrase length in bars used by rubato, and seed selects the take.
struct PlayerSettings {
    float feel = 0, dynamics = 0, voicing = 0, pedal = 0, rubato = 0, phrase = 4, seed = 0;
};

// The default sound's voice with the track's notes reaching it, through a Player when asked.
se_patch* trackPatch(const PlayerSettings* player) {
    // Starts from a track node feeding a sine voice; the caller owns the returned patch, which is
    // handed to Host::load.
    se_patch* patch = se_patch_new();
    se_patch_add_node(patch, "track", "notes.in@1");
    enginetest::addSineVoice(patch);
    se_patch_set_param(patch, "env", "release", 0.008f);
    if (player != nullptr) {
        // A non-null player puts perform@1 between track and voice; the null path links the track
        // straight to the voice and serves as the reference for pass-through.
        se_patch_add_node(patch, "player", "perform@1");
        const std::pair<const char*, float> values[] = {
            {"feel", player->feel},   {"dynamics", player->dynamics}, {"voicing", player->voicing},
            {"pedal", player->pedal}, {"rubato", player->rubato},     {"phrase", player->phrase},
            {"seed", player->seed}};
        // Every setting is written, zeros included, so the test never depends on the node's own
        // defaults.
        for (const auto& [name, value] : values) se_patch_set_param(patch, "player", name, value);
        se_patch_add_link(patch, "n1", "track", "notes", "player", "in");
        se_patch_add_link(patch, "n2", "player", "out", "voice", "notes");
    } else {
        se_patch_add_link(patch, "n1", "track", "notes", "voice", "notes");
    }
    return patch;
}

// centiBpm is in hundredths of a BPM (12000 is 120 BPM). sample and apply_at are both at, so the
// timeline takes effect at that sample, with the tick left at zero by the value-initialisation.
void startTimeline(Host& host, int64_t at, int64_t centiBpm, bool playing = true) {
    se_timeline t{};
    t.sample = at;
    t.centi_bpm = centiBpm;
    t.apply_at = at;
    t.beats_per_bar = 4;
    t.playing = playing ? 1 : 0;
    // An ASSERT in a void helper only returns from the helper; the calling test goes on.
    ASSERT_TRUE(se_engine_set_timeline(host.engine, &t));
}

// Velocity is 0..1, the tests scale it by 127; on and off are absolute sample times.
struct TimedNote {
    int note;
    float velocity;
    int64_t on, off; // sample times; -1 for live
};

// Queues each note's on and then its off, in list order; a re-struck note and overlapping notes of
// one key go in exactly as listed.
void push(Host& host, const std::vector<TimedNote>& notes) {
    for (const TimedNote& n : notes) {
        ASSERT_TRUE(se_engine_note_on_at(host.engine, n.note, n.velocity, n.on));
        ASSERT_TRUE(se_engine_note_off_at(host.engine, n.note, n.off));
    }
}

// Returns the earliest note on of the note in report order, or null when there is none; the
// pointer is valid only while the vector lives.
const se_played_event* firstOn(const std::vector<se_played_event>& events, int note) {
    for (const auto& e : events)
        if (e.kind == SE_PLAYED_NOTE_ON && e.note == note) return &e;
    return nullptr;
}

// The note off counterpart of firstOn, with the same null and lifetime rules.
const se_played_event* firstOff(const std::vector<se_played_event>& events, int note) {
    for (const auto& e : events)
        if (e.kind == SE_PLAYED_NOTE_OFF && e.note == note) return &e;
    return nullptr;
}

// Played events of a phrase rendered on a fresh engine, with or without a Player.
std::vector<se_played_event> playPhrase(const PlayerSettings* player, const std::vector<TimedNote>& notes,
                                        bool playing, uint64_t* allocations = nullptr) {
    // A fresh Host for each call, so two renders of the same phrase share no engine state.
    Host host;
    host.load(trackPatch(player), 256);
    // With playing set, the transport runs from sample 256 at 120 BPM; otherwise no timeline is
    // sent and the transport stays stopped.
    if (playing) startTimeline(host, 256, 12000);
    push(host, notes);
    // Three seconds at 48000 samples per second; every note in these tests ends well inside that.
    host.render(48000 * 3);
    // The host's allocation count is copied out only when the caller asks for it.
    if (allocations) *allocations = host.allocations;
    return host.played();
}

// Runs one phrase full of edge cases through the direct path and through a Player with every
// shaping amount at zero, and requires the two event lists to match field by field.
TEST(Player, WithEverySettingAtZeroNotesPassUnchanged) {
    // A chord, a re-struck note, overlapping notes of one key, a note off without its note and a
    // live note: the performer must reproduce every quirk of the direct path.
    const std::vector<TimedNote> phrase = {
        {48, 0.7f, 4000, 30000},  {60, 1.0f, 4000, 12000},  {64, 0.5f, 4000, 12000},
        {67, 0.3f, 4001, 12000},  {60, 0.9f, 12000, 20000}, {72, 0.8f, 20000, 26000},
        {72, 0.6f, 22000, 24000}, {74, 0.4f, 28000, 28000}, {50, 0.2f, 33000, 33100},
        {52, 0.6f, -1, 40000},
    };
    // Every shaping amount is zero, phrase stays at 4 and the seed at 0, so the performer should
    // have nothing to change.
    const PlayerSettings zero{0, 0, 0, 0, 0, 4, 0};
    // Both transport states are tried because some shaping (rubato) behaves differently on a
    // playing transport, and pass-through must hold in both.
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        uint64_t allocations = 0;
        const auto direct = playPhrase(nullptr, phrase, playing);
        const auto performed = playPhrase(&zero, phrase, playing, &allocations);
        ASSERT_EQ(performed.size(), direct.size());
        // Guards against both renders producing almost nothing, in which case the equality checks
        // above would pass trivially.
        ASSERT_GT(direct.size(), 15u);
        for (size_t i = 0; i < direct.size(); ++i) {
            EXPECT_EQ(performed[i].sample_time, direct[i].sample_time) << i;
            EXPECT_EQ(performed[i].kind, direct[i].kind) << i;
            EXPECT_EQ(performed[i].note, direct[i].note) << i;
            EXPECT_EQ(performed[i].velocity, direct[i].velocity) << i;
            EXPECT_EQ(performed[i].generated, direct[i].generated) << i;
        }
        // Only the performed render reports its count, so this requires the Player path to render
        // without any allocation the host counts.
        EXPECT_EQ(allocations, 0u);
    }
}

// Feel moves each note of a four-note chord within 2208 samples (46 ms at 48000 per second) of its
// written time, and equal seeds must give equal takes.
TEST(Player, FeelPlacesTimedNotesAroundTheirTimeAndATakeReplaysFromItsSeed) {
    const int64_t at = 20000;
    const std::vector<TimedNote> chord = {{60, 0.6f, at, at + 9000},
                                          {64, 0.6f, at, at + 9000},
                                          {67, 0.6f, at, at + 9000},
                                          {72, 0.6f, at, at + 9000}};
    std::vector<std::vector<int64_t>> starts;
    // Seeds 0, 1, 2, 1: the repeat of seed 1 in the fourth take is what the replay check compares
    // against.
    for (float seed : {0.0f, 1.0f, 2.0f, 1.0f}) {
        SCOPED_TRACE(seed);
        const PlayerSettings feel{1, 0, 0, 0, 0, 4, seed};
        const auto played = playPhrase(&feel, chord, false);
        std::vector<int64_t> take;
        for (const TimedNote& n : chord) {
            const se_played_event* on = firstOn(played, n.note);
            ASSERT_NE(on, nullptr);
            // The lower bound allows notes to come early, but by no more than the same 2208
            // samples as the upper bound.
            EXPECT_GE(on->sample_time, at - 2208) << "never before the performer has the note";
            EXPECT_LE(on->sample_time, at + 2208);
            // Feel must never shape a velocity below one MIDI step.
            EXPECT_GE(on->velocity, 1.0f / 127) << n.note;
            take.push_back(on->sample_time);
        }
        starts.push_back(take);
    }
    // Takes 1 and 3 share seed 1, so their start lists must be identical; takes 0 and 2 must
    // differ from take 1.
    EXPECT_EQ(starts[1], starts[3]) << "the same seed plays the same take";
    EXPECT_NE(starts[0], starts[1]);
    EXPECT_NE(starts[1], starts[2]);
}

// Each case lists expected velocities scaled by 127, so an unchanged 0.5 reads 63.5.
TEST(Player, DynamicsAndVoicingShapeVelocities) {
    struct Case {
        const char* name;
        PlayerSettings settings;
        std::vector<TimedNote> notes;
        std::vector<std::pair<int, float>> expected; // note, velocity × 127
    };
    // Dynamics: full velocity becomes 92 at note 60, 87.5 at 48 and 83 at 36, that is 4.5 less per
    // octave down, while 84 also gives 92; 0.05 rises to 20 at note 60 and to 35 at note 100; 0.5
    // stays 63.5. Voicing alone adds 12 to the top note (63.5 to 75.5); with dynamics the lower
    // notes land at 80 and 81.5.
    const Case cases[] = {
        {"dynamics: loud notes into the pianist's range, louder up high",
         {0, 1, 0, 0, 0, 4, 0},
         {{60, 1.0f, 4000, 5000},
          {48, 1.0f, 6000, 7000},
          {36, 1.0f, 8000, 9000},
          {84, 1.0f, 10000, 11000},
          {60, 0.05f, 12000, 13000},
          {100, 0.05f, 14000, 15000},
          {60, 0.5f, 16000, 17000}},
         {{60, 92}, {48, 87.5f}, {36, 83}, {84, 92}, {60, 20}, {100, 35}, {60, 63.5f}}},
        {"voicing: the chord's top note twelve units louder",
         {0, 0, 1, 0, 0, 4, 0},
         {{60, 0.5f, 4000, 9000}, {64, 0.5f, 4000, 9000}, {67, 0.5f, 4000, 9000}},
         {{60, 63.5f}, {64, 63.5f}, {67, 75.5f}}},
        {"voicing with dynamics: the others pulled into 20..80",
         {0, 1, 1, 0, 0, 4, 0},
         {{60, 1.0f, 4000, 9000}, {64, 1.0f, 4000, 9000}, {67, 1.0f, 4000, 9000}},
         {{60, 80}, {64, 81.5f}, {67, 92}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto played = playPhrase(&c.settings, c.notes, false);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const auto [note, velocity] = c.expected[i];
            // The n-th note on of a note matches the n-th expectation of that note.
            const auto nth = std::count_if(c.expected.begin(), c.expected.begin() + ptrdiff_t(i),
                                           [&](const auto& e) { return e.first == note; });
            const se_played_event* on = nullptr;
            long seen = 0;
            for (const auto& e : played)
                if (e.kind == SE_PLAYED_NOTE_ON && e.note == note && seen++ == nth) on = &e;
            ASSERT_NE(on, nullptr) << note;
            EXPECT_NEAR(on->velocity * 127, velocity, 1e-3) << note;
        }
    }
}

// Voicing plays the melody notes of a timed chord 864 samples (18 ms at 48000 per second) early
// and louder, while every note off stays at its written time.
TEST(Player, VoicingBringsTheMelodyOfATimedChordAhead) {
    struct Case {
        std::vector<int> chord;
        std::vector<int> melody;
    };
    // The top note is always the melody; a note an octave below it joins the melody only when no
    // other chord note lies between the two.
    const Case cases[] = {
        {{60, 64, 67}, {67}},
        {{55, 67}, {55, 67}},     // an octave: both are the melody
        {{60, 64, 67, 72}, {72}}, // notes between the octave: only the top
        {{48, 52, 55, 60, 64}, {64}},
    };
    const int64_t at = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chord.front());
        std::vector<TimedNote> notes;
        for (int n : c.chord) notes.push_back({n, 0.5f, at, at + 6000});
        const PlayerSettings voicing{0, 0, 1, 0, 0, 4, 0};
        const auto played = playPhrase(&voicing, notes, false);
        for (int n : c.chord) {
            const bool melody = std::find(c.melody.begin(), c.melody.end(), n) != c.melody.end();
            const se_played_event* on = firstOn(played, n);
            ASSERT_NE(on, nullptr) << n;
            // The transport is stopped here, so nothing but voicing moves the note on.
            EXPECT_EQ(on->sample_time, melody ? at - 864 : at) << n << ": 18 ms ahead";
            // 0.5 × 127 = 63.5 for the accompaniment, plus 12 for the melody.
            EXPECT_NEAR(on->velocity * 127, melody ? 75.5f : 63.5f, 1e-3) << n;
            const se_played_event* off = firstOff(played, n);
            ASSERT_NE(off, nullptr) << n;
            EXPECT_EQ(off->sample_time, at + 6000) << n << ": the note ends at its own time";
        }
    }
}

// With the transport stopped, the automatic pedal goes down at a bass note and holds every
// released note until a different bass note arrives.
TEST(Player, ThePedalHoldsReleasedNotesUntilTheNextBassNote) {
    const PlayerSettings pedal{0, 0, 0, 1, 0, 4, 0};
    // Expected: 64 and 67, released at 9000 and 15000, and the re-struck 48 all sound until 20000,
    // when the new bass note 43 changes the pedal; 43 and 72 are then held past the end of the
    // three-second render.
    const auto played = playPhrase(&pedal,
                                   {{48, 0.6f, 4000, 6000},    // bass: the pedal goes down
                                    {64, 0.6f, 8000, 9000},    // held by the pedal
                                    {48, 0.6f, 12000, 13000},  // the same bass note: no change
                                    {67, 0.6f, 14000, 15000},  // held
                                    {43, 0.6f, 20000, 22000},  // a new bass note: the pedal changes
                                    {72, 0.6f, 24000, 25000}}, // held until 8 s after its release
                                   false);
    const auto offAt = [&](int note) {
        std::vector<int64_t> times;
        for (const auto& e : played)
            if (e.kind == SE_PLAYED_NOTE_OFF && e.note == note) times.push_back(e.sample_time);
        return times;
    };
    // 48 was struck twice but gets one note off, because its release at 13000 falls while the
    // pedal holds it.
    EXPECT_EQ(offAt(48), std::vector<int64_t>{20000})
        << "the re-struck bass note rings on without a note off";
    EXPECT_EQ(offAt(64), std::vector<int64_t>{20000});
    EXPECT_EQ(offAt(67), std::vector<int64_t>{20000});
    EXPECT_TRUE(offAt(43).empty()) << "the new bass note is held by the pedal";
    EXPECT_TRUE(offAt(72).empty());

    // A second engine holds one note alone, to measure how long the pedal lets a released note
    // ring when no bass note follows.
    Host host; // the longest ring: 8 s after the release
    host.load(trackPatch(&pedal), 256);
    push(host, {{72, 0.6f, 4000, 5000}});
    // Renders 512 samples past the expected note off at 5000 + 384000, so that event falls inside
    // the render.
    host.render(5000 + 8 * 48000 + 512);
    const auto events = host.played();
    const se_played_event* off = firstOff(events, 72);
    ASSERT_NE(off, nullptr);
    // 8 × 48000 samples is exactly the 8 seconds.
    EXPECT_EQ(off->sample_time, 5000 + 8 * 48000);
}

// Rubato delays a note by an amount set by its position in the phrase, and the delay has an upper
// bound.
TEST(Player, RubatoSlowsThePhraseEnds) {
    // 4/4 at 120 BPM, phrases of 4 bars: 8 s, 384000 samples.
    struct Case {
        double position; // of the phrase
        int64_t late;    // samples: 98 ms, 143 ms, 0 ms, 98 ms, 93 ms
    };
    // Position 1.0 is the start of the next phrase, so it gets the same 4710 samples as position
    // 0.0; near 0.82 there is no delay.
    const Case cases[] = {{0.0, 4710}, {0.22, 6881}, {0.82, 0}, {1.0, 4710}, {0.5, 4461}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The timeline starts at sample 256, so the phrase positions are measured from there: 0.22
        // gives 256 + 84480.
        const int64_t at = 256 + int64_t(std::llround(c.position * 384000));
        const PlayerSettings rubato{0, 0, 0, 0, 1, 4, 0};
        Host host;
        host.load(trackPatch(&rubato), 256);
        startTimeline(host, 256, 12000);
        push(host, {{60, 0.6f, at, at + 12000}});
        // Renders 24000 samples past the note, more than any delay expected here.
        host.render(size_t(at + 24000));
        const auto events = host.played();
        const se_played_event* on = firstOn(events, 60);
        ASSERT_NE(on, nullptr);
        EXPECT_EQ(on->sample_time - at, c.late);
    }

    // At 30 BPM a phrase lasts 32 s: the delay is limited to half a second.
    const PlayerSettings most{0, 0, 0, 0, 1.5f, 4, 0};
    Host host;
    host.load(trackPatch(&most), 256);
    // 3000 hundredths is 30 BPM: a 2-second beat, so 16 beats make a 32-second phrase.
    startTimeline(host, 256, 3000);
    // 0.22 × 1536000 = 337920 samples into the phrase; the int64 conversion truncates.
    const int64_t at = 256 + int64_t(0.22 * 16 * 2 * 48000); // 16 beats of 2 s
    push(host, {{60, 0.6f, at, at + 1000}});
    host.render(size_t(at + 48000));
    const auto events = host.played();
    const se_played_event* on = firstOn(events, 60);
    ASSERT_NE(on, nullptr);
    // 24000 samples is half a second at 48000 per second.
    EXPECT_EQ(on->sample_time - at, 24000);
}

// Rubato on a stopped transport leaves the note at its own time, 20000.
TEST(Player, RubatoWaitsForThePlayingTransport) {
    const PlayerSettings rubato{0, 0, 0, 0, 1, 4, 0};
    const auto played = playPhrase(&rubato, {{60, 0.6f, 20000, 30000}}, false);
    const se_played_event* on = firstOn(played, 60);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->sample_time, 20000);
}

} // namespace
