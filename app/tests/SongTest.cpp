// The song's own questions: which tracks are heard, whether it can play, its loop and seeds, the
// chords it reads and the harmony the engines are given.
#include "SongFixtures.h"
#include "app/clips/Song.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using vl::Song;
using namespace vl::fixtures;

// Tracks written as their flags: "-" plain, "m" muted, "s" solo, "ms" both.
Song songOfFlags(const std::vector<std::string>& flags) {
    // Tracks are named T0, T1 and so on by position, each one bar with one note, so only the mute
    // and solo flags tell them apart.
    std::vector<Song::Track> tracks;
    for (const std::string& flag : flags) {
        Song::Track track = trackOf("T" + std::to_string(tracks.size()), 1, {note(0, 57)});
        track.muted = flag.find('m') != std::string::npos;
        track.solo = flag.find('s') != std::string::npos;
        tracks.push_back(std::move(track));
    }
    return songOf(std::move(tracks));
}

struct AudibleCase {
    const char* name;
    std::vector<std::string> flags;
    std::vector<bool> audible;
};

class AudibleTracks : public testing::TestWithParam<AudibleCase> {};

// The cases show the rule: when any track is solo, only solo tracks are heard, muted or not;
// without a solo, every unmuted track is heard. The play pattern's parts hold the indices of
// exactly the audible tracks, in order.
TEST_P(AudibleTracks, SoloWinsOverMute) {
    const Song song = songOfFlags(GetParam().flags);
    std::vector<bool> audible;
    for (const Song::Track& track : song.tracks) audible.push_back(song.isAudible(track));
    EXPECT_EQ(audible, GetParam().audible);

    std::vector<int> parts;
    for (std::size_t i = 0; i < audible.size(); ++i)
        if (audible[i]) parts.push_back(int(i));
    EXPECT_EQ(song.playPattern().parts, parts);
}

INSTANTIATE_TEST_SUITE_P(
    Song, AudibleTracks,
    testing::Values(AudibleCase{"NoneMutedNoneSolo", {"-", "-", "-"}, {true, true, true}},
                    AudibleCase{"MutedAreSilent", {"m", "-", "m"}, {false, true, false}},
                    AudibleCase{"AMutedSoloIsHeardAlone", {"ms", "-"}, {true, false}},
                    AudibleCase{"TwoSolos", {"s", "-", "s", "m"}, {true, false, true, false}},
                    AudibleCase{"AllMuted", {"m", "m"}, {false, false}}),
    [](const testing::TestParamInfo<AudibleCase>& info) { return std::string(info.param.name); });

// With no track to take beats from, the bar falls back to four beats of 960 ticks, and the loop is
// that single bar.
TEST(Song, ASongWithoutTracksCannotPlayAndCountsFourBeatsABar) {
    const Song song = songOf({});
    EXPECT_FALSE(song.canPlay());
    const vl::ClipScheduler::Pattern pattern = song.playPattern();
    EXPECT_TRUE(pattern.parts.empty());
    EXPECT_EQ(pattern.barTicks, 4 * 960);
    EXPECT_EQ(pattern.lengthTicks, 4 * 960);
}

// All muted: nothing plays, but the bar still has track 0's beats.
TEST(Song, AllTracksMutedCannotPlayAndKeepTrackZerosBeats) {
    // Muted tracks still set the bar: track 0's three beats give 3 * 960 ticks, while no part and
    // no step is played.
    Song song = songOf({muted(trackOf("A", 1, {note(0, 57)})), muted(trackOf("B", 2, {note(0, 60)}))});
    song.tracks[0].clip.beatsPerBar = 3;
    EXPECT_FALSE(song.canPlay());
    const vl::ClipScheduler::Pattern pattern = song.playPattern();
    EXPECT_TRUE(pattern.parts.empty());
    EXPECT_TRUE(pattern.steps.empty());
    EXPECT_EQ(pattern.barTicks, 3 * 960);
}

TEST(Song, AnAudibleTrackWithoutNotesPlaysOnlyWhenItsSoundPlaysByItself) {
    Song song = songOf({trackOf("Pad", 1, {}), muted(trackOf("Lead", 1, {note(0, 69)}))}, {"Am", "F", "C", "G"});
    EXPECT_FALSE(song.canPlay());
    // Neither the empty pad nor the muted lead can sound, so the chords do not stretch the loop
    // and it stays one bar.
    EXPECT_EQ(song.playPattern().lengthTicks, 1 * 4 * 960);

    // The rhythm plays by itself and stretches the loop to the four readable chords.
    song.tracks[0].patch = selfPlayingSound();
    EXPECT_TRUE(song.canPlay());
    EXPECT_EQ(song.playPattern().lengthTicks, 4 * 4 * 960);
    EXPECT_EQ(song.loopBars(), 4);
    // Unreadable symbols do not count.
    song.chords = {"Am", "H7", "F"};
    // H7 does not read, leaving Am and F, so the loop is two bars.
    EXPECT_EQ(song.loopBars(), 2);
    // A muted track's sound does not stretch the loop.
    song.tracks[0].muted = true;
    EXPECT_EQ(song.loopBars(), 1);
}

TEST(Song, TheLoopIsTheLeastCommonMultipleOfTheAudibleClips) {
    Song song = songOf({trackOf("A", 2, {note(0, 57)}), trackOf("B", 3, {note(0, 60)}), trackOf("C", 5, {note(0, 64)})});
    // Clips of 2, 3 and 5 bars give 30 bars. Muting C leaves 2 and 3, giving 6.
    EXPECT_EQ(song.loopBars(), 30);
    EXPECT_EQ(song.playPattern().lengthTicks, 30 * 4 * 960);
    song.tracks[2].muted = true;
    EXPECT_EQ(song.loopBars(), 6);
    // Past 64 bars the longer of the two.
    song.tracks[2].muted = false;
    song.tracks[2].clip.lengthBars = 11;
    // With 11 in place of 5, the least common multiple of 2, 3 and 11 is 66, which is over 64, so
    // the loop falls back to 11 bars.
    EXPECT_EQ(song.loopBars(), 11);
}

// A clip in a file can claim any length; it counts for at most 1024 bars, so that the other clips
// do not repeat billions of times.
TEST(Song, AClipOfAbsurdLengthCountsForAThousandAndTwentyFourBars) {
    Song song = songOf({trackOf("Long", 2'000'000'000, {note(0, 57)}), trackOf("Short", 1, {note(0, 60)})});
    EXPECT_EQ(song.loopBars(), 1024);
    const vl::ClipScheduler::Pattern pattern = song.playPattern();
    EXPECT_EQ(pattern.lengthTicks, 1024 * 4 * 960);
    // The capped clip plays its note once and the one-bar clip plays 1024 times, for 1 + 1024
    // notes, and the pattern holds two steps for each.
    EXPECT_EQ(pattern.steps.size(), 2u * (1 + 1024));
}

TEST(Song, SeedsCoverEveryTrackAudibleOrNot) {
    // Track 1 is muted and track 2 never had a seed set, yet both appear. The unset seed reads 0,
    // and the 32-bit maximum passes unchanged into the 64-bit map.
    Song song = songOf({trackOf("A", 1, {note(0, 57)}), muted(trackOf("B", 1, {})), trackOf("C", 1, {})});
    song.tracks[0].seed = 4294967295u;
    song.tracks[1].seed = 12;
    const std::map<int, std::uint64_t> seeds{{0, 4294967295u}, {1, 12}, {2, 0}};
    EXPECT_EQ(song.playPattern().seeds, seeds);
}

TEST(Song, ReadableChordsSkipWhatDoesNotRead) {
    // The empty string and H7 are dropped, while C/E reads and is kept.
    const Song song = songOf({}, {"Am", "H7", "F", "", "C/E"});
    const std::vector<vl::Chord> expected{*vl::Chord::parse("Am"), *vl::Chord::parse("F"), *vl::Chord::parse("C/E")};
    EXPECT_EQ(song.readableChords(), expected);
}

// A harmony holds the key's root as a pitch class, the scale as semitone steps from it, and each
// chord as its root pitch class with its intervals.
struct HarmonyCase {
    const char* name;
    std::optional<std::string> key, scale;
    std::vector<std::string> chords;
    vl::SynthEngine::Harmony harmony;
};

class Harmony : public testing::TestWithParam<HarmonyCase> {};

TEST_P(Harmony, IsTheKeyTheScaleAndTheChordsThatRead) {
    EXPECT_EQ(vl::makeHarmony(GetParam().key, GetParam().scale, GetParam().chords), GetParam().harmony);
}

// Semitone steps of the major and natural minor scales.
const std::vector<int> major{0, 2, 4, 5, 7, 9, 11}, minor{0, 2, 3, 5, 7, 8, 10};

// With no chord that reads, the harmony holds one chord on the key's root, stacked from the
// scale's first, third and fifth degrees; in A minor pentatonic those are 0, 5 and 10. An
// unreadable key, or a scale without a key, falls back to C major.
INSTANTIATE_TEST_SUITE_P(
    Song, Harmony,
    testing::Values(
        HarmonyCase{"NothingGivenIsCMajor", {}, {}, {}, {0, major, {{0, {0, 4, 7}}}}},
        HarmonyCase{"UnreadableChordsAreSkipped", {}, {}, {"Am", "H7", "F"}, {0, major, {{9, {0, 3, 7}}, {5, {0, 4, 7}}}}},
        HarmonyCase{"ACombinedKey", "Am", {}, {}, {9, minor, {{9, {0, 3, 7}}}}},
        HarmonyCase{"KeyAndScale", "A", "minor pentatonic", {}, {9, {0, 3, 5, 7, 10}, {{9, {0, 5, 10}}}}},
        HarmonyCase{"ASlashBassIsDropped", "C", "major", {"C/E", "G7"}, {0, major, {{0, {0, 4, 7}}, {7, {0, 4, 7, 10}}}}},
        HarmonyCase{"AnUnreadableKeyIsCMajor", "H", "minor", {}, {0, major, {{0, {0, 4, 7}}}}},
        HarmonyCase{"AScaleWithoutKeyIsCMajor", {}, "dorian", {"Dm"}, {0, major, {{2, {0, 3, 7}}}}}),
    [](const testing::TestParamInfo<HarmonyCase>& info) { return std::string(info.param.name); });

} // namespace
