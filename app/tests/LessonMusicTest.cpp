// A lesson's music as clips: riffs with their repetitions, accents and holds; strummed notes; the
// parts, excerpts and timings of performances.
#include "app/lessons/Lesson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::Clip;
using vl::Lesson;

// Each bar is a list of quarter-beat steps: a number plays one pitch, a list plays a chord and
// null rests. Steps named in accents play at velocity 1.0 and the others at 0.7. The holds map
// sets a step's length in beats, here step 3 to 0.5, and steps without a hold last 0.2.
Lesson::Riff twoBarRiff() {
    return vl::readLessonRiff(R"({"tempo": 96, "bars": [[60, null, null, [64, 67]], [null, 62]],
                                  "accents": [0, 3], "holds": {"3": 0.5}})");
}

TEST(LessonRiffClip, RepeatsTheBarsWithAccentsAndHolds) {
    const Clip once = twoBarRiff().makeClip(1);
    EXPECT_EQ(once.name, "Lesson riff");
    EXPECT_EQ(once.schemaVersion, 1);
    EXPECT_EQ(once.lengthBars, 2);
    EXPECT_EQ(once.beatsPerBar, 4);
    EXPECT_EQ(once.tempo, 96);
    EXPECT_FALSE(once.key || once.scale || once.prompt);
    // In bar one, step 3 lands at 3 × 0.25 = 0.75. Bar two starts at beat 4, so its step 1 lands
    // at 4.25. Chord pitches share a start.
    const std::vector<Clip::Note> notes = {
        {0, 0.2, 60, 1.0}, {0.75, 0.5, 64, 1.0}, {0.75, 0.5, 67, 1.0}, {4.25, 0.2, 62, 0.7}};
    EXPECT_EQ(once.notes, notes);

    // A repeat count of zero or below still gives one pass.
    EXPECT_EQ(twoBarRiff().makeClip(0), once);
    EXPECT_EQ(twoBarRiff().makeClip(-4), once);
    // Each pass is shifted by 2 bars × 4 beats = 8 beats, so the last note of the third pass is at
    // 4.25 + 16 = 20.25.
    const Clip thrice = twoBarRiff().makeClip(3);
    EXPECT_EQ(thrice.lengthBars, 6);
    ASSERT_EQ(thrice.notes.size(), 12u);
    EXPECT_EQ(thrice.notes[4], (Clip::Note{8, 0.2, 60, 1.0})); // the second pass starts at beat 8
    EXPECT_EQ(thrice.notes[11], (Clip::Note{20.25, 0.2, 62, 0.7}));
}

// A bar may hold more than sixteen steps. Step 17 plays at 17 × 0.25 = 4.25, which is inside the
// second bar's time although the clip has one bar.
TEST(LessonRiffClip, PlaysStepsPastSixteenInTheNextBarsTime) {
    std::string bar = "[";
    for (int step = 0; step < 18; ++step)
        bar += step ? ", null" : "null";
    // The last four characters are the final "null", so only step 17 sounds.
    bar.replace(bar.size() - 4, 4, "72");
    const Lesson::Riff riff = vl::readLessonRiff(R"({"tempo": 120, "bars": [)" + bar + "]]}");
    const Clip clip = riff.makeClip(1);
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].start, 4.25);
    // With no bars the clip is zero bars long whatever the repeat count.
    EXPECT_EQ(vl::readLessonRiff(R"({"tempo": 120, "bars": []})").makeClip(2).lengthBars, 0);
}

// The fields are pitches, seconds held, strum gap in seconds and velocity. At tempo 60 a beat is a
// second. Pitch i starts at i × strum and each note lasts the full hold, so the last note ends at
// 1 + 2 = 3 beats and fits in one bar.
TEST(LessonNotesClip, StrumsAndHoldsTheBars) {
    Lesson::Notes chord{{60, 64, 67}, 2, 0.5, 0.85};
    const Clip clip = chord.makeClip();
    EXPECT_EQ(clip.name, "Lesson notes");
    EXPECT_EQ(clip.tempo, 60);
    EXPECT_EQ(clip.lengthBars, 1);
    const std::vector<Clip::Note> notes = {{0, 2, 60, 0.85}, {0.5, 2, 64, 0.85}, {1, 2, 67, 0.85}};
    EXPECT_EQ(clip.notes, notes);

    Lesson::Notes many;
    for (int pitch = 40; pitch < 80; ++pitch)
        many.pitches.push_back(pitch);
    many.seconds = 30;
    many.strum = 1;
    // Forty pitches strummed a second apart put the last start at 39 s. Held 30 s, it ends at 69
    // s, which would need 18 bars of 4 beats.
    EXPECT_EQ(many.makeClip().lengthBars, 16); // 69 s held at 16 bars
    // One pitch held 5 beats spills into a second bar.
    Lesson::Notes five{{60}, 5, 0, 1};
    EXPECT_EQ(five.makeClip().lengthBars, 2);
}

Lesson::Performance performance(const std::string& json) {
    return vl::readLessonPerformance(json);
}

// Joins part names with commas and writes "-" for the unnamed part.
std::string partNames(const std::vector<Lesson::Performance::Part>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ",") + part.name.value_or("-");
    return out;
}

TEST(LessonPerformance, ListsAndKeepsParts) {
    const Lesson::Performance named = performance(R"({"parts": {"lead": [[0, 72, 1, 1]], "bass": [[0, 36, 1, 1]]}})");
    // Named parts come out in name order, not in the order the JSON gives them.
    EXPECT_EQ(partNames(named.selectedParts()), "bass,lead");
    const Lesson::Performance both =
        performance(R"({"notes": [[0, 60, 1, 1]], "parts": {"lead": [[0, 72, 1, 1]], "bass": [[0, 36, 1, 1]]}})");
    // Top-level notes become an unnamed part that is listed first.
    EXPECT_EQ(partNames(both.selectedParts()), "-,bass,lead");
    // The name list filters only named parts, and the unnamed part stays.
    EXPECT_EQ(partNames(both.selectedParts(std::nullopt, std::nullopt, std::vector<std::string>{"bass"})), "-,bass");
    // A part whose notes all fall outside the excerpt stays.
    const auto late = both.selectedParts(5.0, 8.0);
    EXPECT_EQ(partNames(late), "-,bass,lead");
    EXPECT_TRUE(late[1].notes.empty());
}

// Notes are given as start, pitch, length and velocity in seconds.
TEST(LessonPerformance, CutsAnExcerpt) {
    const Lesson::Performance p =
        performance(R"({"notes": [[3, 60, 1, 1], [6, 62, 10, 0.5], [7, 64, 0.5, 0.5, 99], [8, 65, 1, 1], [5, 66]]})");
    // The note at 3 ends on the excerpt's start and the note at 8 starts on its end, so both drop
    // out. So does the two-number note.
    const auto parts = p.selectedParts(4.0, 8.0);
    ASSERT_EQ(parts.size(), 1u);
    const std::vector<Lesson::Performance::Note> notes = {{2, 62, 3.5, 0.5}, {3, 64, 0.5, 0.5}};
    // Kept notes are shifted so the excerpt begins at 0, and 6 becomes 2.
    EXPECT_EQ(parts[0].notes, notes); // start 2, length 3.5; the fifth number is dropped
    const auto clips = p.makeClips(4.0, 8.0);
    // The clip time runs to the end of the latest kept note, 2 + 3.5.
    EXPECT_EQ(clips.seconds, 5.5);
}

// With a grid, one beat is one grid step and a bar is one beat, so 1 s becomes start 2 at tempo
// 120. With neither grid nor tempo, a beat is a second and the clip stops at 16 bars. With a
// tempo, seconds are scaled to beats: 100 s at 120 gives 200 beats and 51 bars, past sixteen.
TEST(LessonPerformance, TimesClipsByGridTempoOrSeconds) {
    struct Case {
        std::string name;
        std::string json;
        int bars;
        int beatsPerBar;
        double tempo;
        double firstStart;
    };
    const std::vector<Case> cases = {
        {"grid", R"({"grid": 0.5, "notes": [[1, 60, 2, 1]]})", 7, 1, 120, 2},
        {"seconds", R"({"notes": [[1, 60, 2, 1]]})", 1, 4, 60, 1},
        {"seconds held at 16 bars", R"({"notes": [[100, 60, 2, 1]]})", 16, 4, 60, 100},
        {"tempo", R"({"tempo": 120, "notes": [[1, 60, 2, 1]]})", 2, 4, 120, 2},
        {"tempo past 16 bars", R"({"tempo": 120, "notes": [[100, 60, 2, 1]]})", 51, 4, 120, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clips = performance(c.json).makeClips();
        ASSERT_EQ(clips.parts.size(), 1u);
        const Clip& clip = clips.parts[0].second;
        EXPECT_EQ(clip.name, "Lesson performance");
        EXPECT_EQ(clip.lengthBars, c.bars);
        EXPECT_EQ(clip.beatsPerBar, c.beatsPerBar);
        EXPECT_EQ(clip.tempo, c.tempo);
        ASSERT_EQ(clip.notes.size(), 1u);
        EXPECT_EQ(clip.notes[0].start, c.firstStart);
    }
}

// Pitches are cut toward zero and kept only in 0 to 127, so 60.7 gives 60, -0.5 gives 0 and 128 or
// 1e300 drop. Negative starts and lengths of zero or below drop. Velocities are clamped to 0 to 1.
TEST(LessonPerformance, PassesOverNotesAClipCannotPlay) {
    const Lesson::Performance p = performance(
        R"({"notes": [[1, 60.7, 1, 0.8], [0, -0.5, 1, 1], [0, 127.9, 1, 1.5], [0, 128, 1, 1], [0, -1, 1, 1],
                      [-1, 60, 1, 1], [0, 60, 0, 1], [0, 60, -1, 1], [0, 61, 1, -2], [0, 1e300, 1, 1]]})");
    const auto clips = p.makeClips();
    const std::vector<Clip::Note> notes = {{1, 1, 60, 0.8}, {0, 1, 0, 1}, {0, 1, 127, 1}, {0, 1, 61, 0}};
    EXPECT_EQ(clips.parts[0].second.notes, notes);
    // A note hours long with a grid does not overflow the bar count.
    EXPECT_GT(performance(R"({"grid": 0.05, "notes": [[0, 60, 1e300, 1]]})").makeClips().parts[0].second.lengthBars,
              1000);
}

} // namespace
