// The harmony check: which notes and tracks are checked, the three findings with their edges, the
// order of the findings, their sentences, and the sweep against comparing every pair.
#include "SongFixtures.h"
#include "app/clips/HarmonyCheck.h"
#include "app/clips/MusicalScale.h"
#include "app/clips/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using vl::Clip;
using vl::Song;
using vl::HarmonyCheck::Problem;
using namespace vl::fixtures;
using Kind = Problem::Kind;

std::vector<std::string> descriptions(const std::vector<Problem>& problems) {
    std::vector<std::string> out;
    for (const Problem& problem : problems) out.push_back(problem.description());
    return out;
}

TEST(HarmonyCheck, DescriptionsAndKindNames) {
    EXPECT_EQ((Problem{Kind::outOfKey, "Bass", 2, 0, 39, {}}).description(), "Bass: D#2 at bar 3 beat 1 is out of key");
    EXPECT_EQ((Problem{Kind::offChord, "Keys", 0, 2, 61, {}}).description(),
              "Keys: C#4 at bar 1 beat 3 is on the beat but not in the chord");
    EXPECT_EQ((Problem{Kind::clash, "Lead", 11, 1.5, 72, "Pad"}).description(),
              "Lead: C5 at bar 12 beat 2.5 clashes with Pad a semitone away");
    EXPECT_EQ((Problem{Kind::clash, "Lead", 0, 0.125, 72, {}}).description(),
              "Lead: C5 at bar 1 beat 1.125 clashes with another track a semitone away");
    EXPECT_EQ(Problem::rawValue(Kind::outOfKey), "out of key");
    EXPECT_EQ(Problem::rawValue(Kind::offChord), "not in the chord");
    EXPECT_EQ(Problem::rawValue(Kind::clash), "clash");
}

TEST(HarmonyCheck, AHarmoniousSongHasNoProblems) {
    const Song song = songOf({trackOf("Bass", 1, {note(0, 45, 1), note(1, 52, 1)}), trackOf("Keys", 1, {note(0, 60, 2)})},
                             {"Am"}, "A", "minor");
    EXPECT_TRUE(vl::HarmonyCheck::check(song).empty());
}

TEST(HarmonyCheck, ANoteOutOfKeyIsReportedWhereItPlays) {
    // D#2 in bar 3 of a 4-bar clip over A minor: out of key, and on the beat outside A minor's chord.
    const Song song = songOf({trackOf("Bass", 4, {note(8, 39)})}, {"Am"}, "A", "minor");
    EXPECT_EQ(descriptions(vl::HarmonyCheck::check(song)),
              (std::vector<std::string>{"Bass: D#2 at bar 3 beat 1 is out of key",
                                        "Bass: D#2 at bar 3 beat 1 is on the beat but not in the chord"}));
}

TEST(HarmonyCheck, AOneBarClipIsCheckedInEveryBarOfTheLoop) {
    // The 4-bar pad makes the loop 4 bars; the lead's wrong note is reported four times.
    const Song song = songOf({trackOf("Lead", 1, {note(0.5, 63)}), trackOf("Pad", 4, {note(0, 57, 1)})}, {}, "A", "minor");
    const std::vector<Problem> problems = vl::HarmonyCheck::check(song);
    ASSERT_EQ(problems.size(), 4u);
    for (int bar = 0; bar < 4; ++bar) {
        EXPECT_EQ(problems[std::size_t(bar)], (Problem{Kind::outOfKey, "Lead", bar, 0.5, 63, {}}));
    }
}

struct SelectionCase {
    const char* name;
    Song song;
    std::vector<std::string> tracksReported;
};

class CheckedTracks : public testing::TestWithParam<SelectionCase> {};

TEST_P(CheckedTracks, MutedDrumAndEffectTracksAreLeftOut) {
    std::vector<std::string> tracks;
    for (const Problem& problem : vl::HarmonyCheck::check(GetParam().song)) tracks.push_back(problem.track);
    EXPECT_EQ(tracks, GetParam().tracksReported);
}

// Each track plays one D#4 (out of A minor) at beat 0.5.
Song::Track wrong(const std::string& name, const std::string& kind = "") {
    return trackOf(name, 1, {note(0.5, 63)}, soundOfKind(kind));
}

INSTANTIATE_TEST_SUITE_P(
    HarmonyCheck, CheckedTracks,
    testing::Values(SelectionCase{"MutedEvenWhenSolo", songOf({solo(muted(wrong("A"))), wrong("B")}, {}, "A", "minor"), {"B"}},
                    SelectionCase{"SoloPlaysNoPart", songOf({solo(wrong("A")), wrong("B")}, {}, "A", "minor"), {"A", "B"}},
                    SelectionCase{"DrumsAndEffects",
                                  songOf({wrong("Kit", "drums"), wrong("Riser", "fx"), wrong("Lead", "lead")}, {}, "A", "minor"),
                                  {"Lead"}},
                    // Without a readable key nothing is out of key (no key is assumed).
                    SelectionCase{"NoReadableKey", songOf({wrong("A")}, {}, "H", "minor"), {}},
                    SelectionCase{"NoKeyAtAll", songOf({wrong("A")}), {}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(HarmonyCheck, WithoutReadableChordsOnlyTheKeyIsChecked) {
    // C#4 against C4 at once would clash, and C#4 on the beat is off an A minor chord.
    const Song song =
        songOf({trackOf("A", 1, {note(0, 61, 1)}), trackOf("B", 1, {note(0, 60, 1)})}, {"H7", "?"}, "A", "minor");
    EXPECT_EQ(vl::HarmonyCheck::check(song), (std::vector<Problem>{{Kind::outOfKey, "A", 0, 0, 61, {}}}));
}

TEST(HarmonyCheck, OnTheBeatMeansWithinAHundredthOfABeat) {
    const std::vector<std::pair<double, bool>> cases{{0, true},    {1.005, true}, {0.995, true}, {1.5, false},
                                                     {1.01, false}, {2.25, false}, {3.991, true}};
    for (const auto& [start, offChord] : cases) {
        // D4 is no tone of A minor but is in the key.
        const Song song = songOf({trackOf("Lead", 1, {note(start, 62, 0.1)})}, {"Am"}, "A", "minor");
        EXPECT_EQ(vl::HarmonyCheck::check(song).size(), offChord ? 1u : 0u) << start;
    }
}

TEST(HarmonyCheck, TheChordIsTheBarsChordOfTheProgression) {
    // C4 on every first beat of an 8-bar loop over Am F C G: a tone of every chord but G.
    Song song = songOf({trackOf("Keys", 1, {note(0, 60)}), trackOf("Pad", 8, {})}, {"Am", "F", "C", "G"});
    std::vector<int> bars;
    for (const Problem& problem : vl::HarmonyCheck::check(song)) bars.push_back(problem.bar);
    EXPECT_EQ(bars, (std::vector<int>{3, 7}));
}

struct ClashCase {
    const char* name;
    const char* chord;
    Clip::Note first, second; // of the tracks "One" and "Two"
    std::vector<Problem> problems;
};

class Clash : public testing::TestWithParam<ClashCase> {};

TEST_P(Clash, ASemitoneApartAtTheSameTime) {
    const Song song =
        songOf({trackOf("One", 1, {GetParam().first}), trackOf("Two", 1, {GetParam().second})}, {GetParam().chord});
    EXPECT_EQ(vl::HarmonyCheck::check(song), GetParam().problems);
}

INSTANTIATE_TEST_SUITE_P(
    HarmonyCheck, Clash,
    testing::Values(
        // B3 against C5 is 13 semitones apart: a minor second an octave up. Starting together, both
        // report it.
        ClashCase{"MinorNinthStartingTogether", "G", note(0.5, 59, 1), note(0.5, 72, 1),
                  {{Kind::clash, "One", 0, 0.5, 59, "Two"}, {Kind::clash, "Two", 0, 0.5, 72, "One"}}},
        ClashCase{"MajorSeventh", "F", note(0.5, 60, 1), note(0.5, 71, 1),
                  {{Kind::clash, "One", 0, 0.5, 60, "Two"}, {Kind::clash, "Two", 0, 0.5, 71, "One"}}},
        // C is not a tone of A major, so C against C# clashes although C# is one. The later note
        // reports it.
        ClashCase{"OneToneOfTheChord", "A", note(0.5, 60, 2), note(0.75, 61, 1), {{Kind::clash, "Two", 0, 0.75, 61, "One"}}},
        ClashCase{"AWholeToneNever", "G", note(0.5, 60, 1), note(0.5, 62, 1), {}},
        ClashCase{"BothTonesOfTheChordNever", "Cmaj7", note(0.5, 59, 1), note(0.5, 60, 1), {}},
        ClashCase{"AnOverlapOfExactlyAHundredthNever", "G", note(0.5, 60, 0.26), note(0.75, 61, 1), {}},
        ClashCase{"AnOverlapOfMoreThanAHundredth", "G", note(0.5, 60, 0.2625), note(0.75, 61, 1),
                  {{Kind::clash, "Two", 0, 0.75, 61, "One"}}},
        ClashCase{"OneAfterTheOther", "G", note(0.5, 60, 0.25), note(0.75, 61, 1), {}}),
    [](const testing::TestParamInfo<ClashCase>& info) { return std::string(info.param.name); });

// The chord of the note that reports decides: B and C are both tones of Cmaj7 in bar 1, but the C
// that starts in bar 2 hears A major, of which C is no tone.
TEST(HarmonyCheck, TheReportingNotesChordDecides) {
    const Song song = songOf({trackOf("One", 2, {note(3.5, 71, 1)}), trackOf("Two", 2, {note(4.25, 72, 1)})},
                             {"Cmaj7", "A"});
    EXPECT_EQ(vl::HarmonyCheck::check(song), (std::vector<Problem>{{Kind::clash, "Two", 1, 0.25, 72, "One"}}));
    const Song earlier = songOf({trackOf("One", 2, {note(3.5, 71, 1)}), trackOf("Two", 2, {note(3.75, 72, 1)})},
                                {"Cmaj7", "A"});
    EXPECT_TRUE(vl::HarmonyCheck::check(earlier).empty());
}

TEST(HarmonyCheck, TracksOfOneNameAreNeverComparedWithEachOther) {
    const Song same = songOf({trackOf("Track 1", 1, {note(0.5, 60, 1)}), trackOf("Track 1", 1, {note(0.5, 61, 1)})}, {"G"});
    EXPECT_TRUE(vl::HarmonyCheck::check(same).empty());
    const Song third = songOf({trackOf("Track 1", 1, {note(0.5, 60, 1)}), trackOf("Track 1", 1, {note(0.5, 61, 1)}),
                               trackOf("Track 2", 1, {note(0.75, 61, 1)})},
                              {"G"});
    // Track 2's C# clashes with the first track's C; the second track's C# with nothing.
    EXPECT_EQ(vl::HarmonyCheck::check(third), (std::vector<Problem>{{Kind::clash, "Track 2", 0, 0.75, 61, "Track 1"}}));
}

TEST(HarmonyCheck, ProblemsAreOrderedByBarBeatAndTrack) {
    const Song song = songOf({trackOf("Bass", 2, {note(4, 61), note(2.5, 63)}), trackOf("Arp", 2, {note(4, 63), note(2.5, 61)}),
                              trackOf("Zed", 2, {note(0.5, 70)})},
                             {"Am"}, "A", "minor");
    EXPECT_EQ(descriptions(vl::HarmonyCheck::check(song)),
              (std::vector<std::string>{"Zed: A#4 at bar 1 beat 1.5 is out of key",
                                        "Arp: C#4 at bar 1 beat 3.5 is out of key",
                                        "Bass: D#4 at bar 1 beat 3.5 is out of key",
                                        "Arp: D#4 at bar 2 beat 1 is out of key",
                                        "Arp: D#4 at bar 2 beat 1 is on the beat but not in the chord",
                                        "Bass: C#4 at bar 2 beat 1 is out of key",
                                        "Bass: C#4 at bar 2 beat 1 is on the beat but not in the chord"}));
}

TEST(HarmonyCheck, ANoteGivesItsFindingsInTheOrderKeyChordClashes) {
    // D#4 on beat 1 against D4 and E4 of two other tracks (both out of A minor's chord).
    const Song song = songOf({trackOf("Lead", 1, {note(1, 63, 1)}), trackOf("Pad", 1, {note(0, 62, 2)}),
                              trackOf("Bell", 1, {note(0.5, 64, 2)})},
                             {"Am"}, "A", "minor");
    EXPECT_EQ(vl::HarmonyCheck::check(song),
              (std::vector<Problem>{{Kind::offChord, "Pad", 0, 0, 62, {}},
                                    {Kind::outOfKey, "Lead", 0, 1, 63, {}},
                                    {Kind::offChord, "Lead", 0, 1, 63, {}},
                                    {Kind::clash, "Lead", 0, 1, 63, "Pad"},
                                    {Kind::clash, "Lead", 0, 1, 63, "Bell"}}));
}

// ---- The sweep against every pair -----------------------------------------------------------------

// The check as stated, comparing every copy with every copy.
std::vector<Problem> everyPair(const Song& song) {
    std::optional<vl::MusicalScale> scale;
    if (song.key || song.scale) scale = vl::MusicalScale::parse(song.key.value_or(""), song.scale.value_or(""));
    const std::vector<vl::Chord> chords = song.readableChords();
    const int beatsPerBar = song.tracks.empty() ? 4 : song.tracks[0].clip.beatsPerBar;
    const double songBeats = double(song.playPattern().lengthTicks / song.playPattern().barTicks) * beatsPerBar;
    struct Entry {
        std::string track;
        double start, length;
        int pitch;
    };
    std::vector<Entry> entries;
    for (const Song::Track& track : song.tracks) {
        if (track.muted || !vl::HarmonyCheck::isTonal(track.patch)) continue;
        const double clipBeats = double(track.clip.lengthBars * track.clip.beatsPerBar);
        for (double offset = 0; offset < songBeats; offset += clipBeats)
            for (const Clip::Note& n : track.clip.notes) entries.push_back({track.name, n.start + offset, n.length, n.pitch});
    }
    std::vector<Problem> problems;
    for (const Entry& e : entries) {
        const int bar = int(e.start / beatsPerBar);
        const double beat = e.start - bar * beatsPerBar;
        if (scale && !scale->contains(e.pitch)) problems.push_back({Kind::outOfKey, e.track, bar, beat, e.pitch, {}});
        if (chords.empty()) continue;
        const vl::Chord& chord = chords[std::size_t(bar) % chords.size()];
        const std::vector<int> tones = chord.pitchClasses();
        const auto isTone = [&](int p) { return std::count(tones.begin(), tones.end(), vl::pitchClass(p)) > 0; };
        if (std::fabs(beat - std::round(beat)) < 0.01 && !isTone(e.pitch))
            problems.push_back({Kind::offChord, e.track, bar, beat, e.pitch, {}});
        for (const Entry& o : entries) {
            if (o.track == e.track) continue;
            const bool overlap = e.start + e.length - 0.01 > o.start && o.start + o.length - 0.01 > e.start;
            const int apart = std::abs(e.pitch - o.pitch) % 12;
            if (overlap && (apart == 1 || apart == 11) && !(isTone(e.pitch) && isTone(o.pitch)) && e.start >= o.start)
                problems.push_back({Kind::clash, e.track, bar, beat, e.pitch, o.track});
        }
    }
    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        if (a.bar != b.bar) return a.bar < b.bar;
        if (a.beat != b.beat) return a.beat < b.beat;
        return a.track < b.track;
    });
    return problems;
}

// Dense songs: notes on a grid of 32nds and off it, short and very long, in a few octaves, tracks of
// one name, clips of different lengths.
TEST(HarmonyCheck, TheSweepFindsWhatComparingEveryPairFinds) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 12; ++round) {
        std::vector<Song::Track> tracks;
        const int trackCount = 2 + int(random() % 5);
        for (int t = 0; t < trackCount; ++t) {
            const int bars = 1 + int(random() % 3);
            std::vector<Clip::Note> notes;
            const int noteCount = int(random() % 40);
            for (int n = 0; n < noteCount; ++n) {
                const double start = random() % 3 == 0 ? double(random() % 1000) / 1000.0 * bars * 4
                                                        : double(random() % unsigned(bars * 32)) / 8.0;
                const double length = random() % 10 == 0 ? double(random() % 16) : double(1 + random() % 8) / 8.0;
                notes.push_back({start, length, 48 + int(random() % 30), 1.0});
            }
            tracks.push_back(trackOf(random() % 4 == 0 ? "Same" : "T" + std::to_string(t), bars, notes,
                                     soundOfKind(random() % 6 == 0 ? "drums" : "")));
            tracks.back().muted = random() % 7 == 0;
        }
        const Song song = songOf(std::move(tracks), {"Am", "F", "C/E", "G7", "Dm9"}, "A", "minor");
        const std::vector<Problem> expected = everyPair(song);
        EXPECT_EQ(vl::HarmonyCheck::check(song), expected) << "round " << round;
        EXPECT_GT(expected.size(), 0u);
    }
}

} // namespace
