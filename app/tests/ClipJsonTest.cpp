/*
 * Tests for a clip's JSON form and its helpers. numberText turns a number into text, jsonData
 * writes a clip with sorted keys, and Clip::decode reads bytes back or throws a ClipError, whose
 * message the refusal helper returns. The tests check round trips, defaults and tolerance when
 * reading, the order in which faults are reported, the limits on file size and nesting, the
 * one-line summary, and the equality and hashing of notes. Every case compares against literal
 * text, so any change to a message or to the formatting shows up here.
 */
#include "SynthEngine/patch/Patch.h"
#include "app/clips/Clip.h"
#include "app/clips/NumberText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

namespace vl {
namespace {

// Clip files may nest as deep as sound files, and no deeper.
static_assert(Clip::maxFileDepth == Patch::maxFileDepth);

// Returns the message of the ClipError that decode throws, or "read" when the bytes decode; any
// other exception escapes and fails the test.
std::string refusal(std::string_view bytes) {
    try {
        Clip::decode(bytes);
    } catch (const ClipError& error) {
        return error.message();
    }
    return "read";
}

// Whole finite values print as integers with no point, even one as large as 4611686018427387904.
// Others follow printf %g with six significant digits, which turns 1e20 into 1e+20 and rounds 1/3
// to 0.333333. Negative zero prints as 0, and both NaNs print as nan.
TEST(NumberText, WholeValuesWithoutAPointOthersAsPrintfG) {
    const std::pair<double, const char*> cases[] = {
        {124.0, "124"},
        {16.0, "16"},
        {-2.0, "-2"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {1.0 / 3.0, "0.333333"},
        {0.00001, "1e-05"},
        {123456789.5, "1.23457e+08"},
        {0.2 + 0.25 + 0.25, "0.7"},
        {4611686018427387904.0, "4611686018427387904"},
        {1e20, "1e+20"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(numberText(value), text) << text;
}

// The default clip is checked at its ends: the first six notes, index 43 and the last note. Starts
// and lengths are in beats, so 15.75 is the last sixteenth of bar 4.
TEST(Clip, TheDefaultClipIsTheAcidBassline) {
    const Clip& clip = Clip::defaultClip();
    EXPECT_EQ(clip.name, "Acid bassline");
    // The summary names the range from the lowest pitch to the highest, with 60 named C4, so 45 is
    // A2.
    EXPECT_EQ(clip.summary(), "4 bars at 124 BPM in A minor, 52 notes (F2–A3)");
    ASSERT_EQ(clip.notes.size(), 52u);
    // Bar 1 begins A2! A2 A3 A2 - A2 G3!; bar 4 ends … A3 E3 - C3 B2.
    const Clip::Note first[] = {{0, 0.2, 45, 1.0},    {0.25, 0.2, 45, 0.7}, {0.5, 0.2, 57, 0.7},
                                {0.75, 0.2, 45, 0.7}, {1.25, 0.2, 45, 0.7}, {1.5, 0.2, 55, 1.0}};
    for (std::size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(clip.notes[i], first[i]) << i;
    EXPECT_EQ(clip.notes[43], (Clip::Note{13.25, 0.2, 49, 0.7})); // C#3
    EXPECT_EQ(clip.notes[51], (Clip::Note{15.75, 0.2, 47, 0.7})); // B2
    EXPECT_EQ(Clip::decode(clip.jsonData()), clip);
}

// The empty clip writes only the keys that always have a value, sorted and indented by two spaces.
// Name, key, scale and prompt are left out while unset or empty.
TEST(Clip, TheEmptyClipIsWhatAClipStartsAs) {
    EXPECT_EQ(Clip::empty(), Clip());
    EXPECT_EQ(Clip::empty().summary(), "4 bars at 120 BPM, no notes");
    EXPECT_EQ(Clip::empty().jsonData(), R"({
  "beatsPerBar": 4,
  "lengthBars": 4,
  "notes": [],
  "schemaVersion": 1,
  "tempo": 120
})");
}

// The expected text shows keys sorted at every level, notes included. Whole doubles such as start
// 0 and velocity 1 are printed without a fraction, and the curly quotes in the prompt are written
// as they are rather than escaped.
TEST(Clip, FilesListEveryKeySortedAndWholeNumbersWithoutAFraction) {
    Clip clip;
    clip.name = "Walk";
    clip.lengthBars = 2;
    clip.tempo = 97.5;
    clip.key = "A";
    clip.scale = "dorian";
    clip.prompt = "a “walking” bass";
    clip.notes = {{0, 0.45, 46, 1}, {7.5, 0.1, 53, 0.333333}};
    const std::string written = clip.jsonData();
    EXPECT_EQ(written, R"({
  "beatsPerBar": 4,
  "key": "A",
  "lengthBars": 2,
  "name": "Walk",
  "notes": [
    {
      "length": 0.45,
      "pitch": 46,
      "start": 0,
      "velocity": 1
    },
    {
      "length": 0.1,
      "pitch": 53,
      "start": 7.5,
      "velocity": 0.333333
    }
  ],
  "prompt": "a “walking” bass",
  "scale": "dorian",
  "schemaVersion": 1,
  "tempo": 97.5
})");
    EXPECT_EQ(Clip::decode(written), clip);
}

TEST(Clip, WritingNeverFailsAndWritesOnlyJson) {
    Clip clip;
    // The name holds a byte that is not valid UTF-8, along with quotes and a newline. The writer
    // replaces the byte with the three bytes searched for below and escapes the quotes and the
    // newline, so the output stays valid JSON.
    clip.name = "bad \xff byte, \"quotes\" and a\nline";
    // NaN and infinity have no JSON form, so they are written as null.
    clip.tempo = std::nan("");
    clip.notes = {{std::numeric_limits<double>::infinity(), 1, 60, 1}};
    const std::string written = clip.jsonData();
    EXPECT_NE(written.find("\"name\": \"bad \xEF\xBF\xBD byte, \\\"quotes\\\" and a\\nline\",\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("\"start\": null,\n"), std::string::npos) << written;
    EXPECT_TRUE(written.ends_with("\"tempo\": null\n}")) << written;
    // A number JSON cannot hold makes the file unreadable rather than another clip.
    EXPECT_EQ(refusal(written), "not a valid clip: tempo: a value is required, found null.");
}

// These values need all seventeen digits, or are subnormal, near the ends of the double range or
// negative zero, and all must compare equal after a write and a read. The writer therefore cannot
// use numberText's six digits.
TEST(Clip, NumbersKeepEveryBitOnTheirWayThroughTheFile) {
    Clip clip;
    clip.tempo = 123.456789012345;
    clip.notes = {{1.0 / 3.0, 0.1 + 0.2, 60, 0.7}, {1e-300, 1e300, 0, 5e-324}, {-0.0, -4, -1, 1}};
    EXPECT_EQ(Clip::decode(clip.jsonData()), clip);
}

// Unknown keys are dropped on reading and are not written back. A null under an optional key reads
// as that key's default, so beatsPerBar returns to 4 and notes stays empty.
TEST(Clip, ReadingFillsDefaultsAndIgnoresUnknownKeysAndNulls) {
    const Clip clip = Clip::decode(
        R"({"schemaVersion": 1, "lengthBars": 2, "tempo": 90, "mood": "dark", "key": null, "scale": null,
            "prompt": null, "name": null, "notes": null, "beatsPerBar": null})");
    Clip expected;
    expected.lengthBars = 2;
    expected.tempo = 90;
    EXPECT_EQ(clip, expected);
    EXPECT_EQ(clip.jsonData().find("name"), std::string::npos);
    EXPECT_EQ(clip.jsonData().find("mood"), std::string::npos);

    // Older versions are read; whole numbers may be written with a fraction.
    const Clip old = Clip::decode(
        R"({"schemaVersion": 0, "lengthBars": 4.0, "beatsPerBar": 3, "tempo": 100,
            "key": "Bb", "scale": "Dorian mode", "prompt": "", "name": "",
            "notes": [{"start": 1, "length": 2, "pitch": 60.0, "velocity": 1, "tie": true}]})");
    EXPECT_EQ(old.schemaVersion, 0);
    EXPECT_EQ(old.lengthBars, 4);
    EXPECT_EQ(old.beatsPerBar, 3);
    EXPECT_EQ(old.key, "Bb");
    EXPECT_EQ(old.scale, "Dorian mode");
    EXPECT_EQ(old.prompt, "");
    // The note's unknown "tie" key is dropped just like the clip's unknown keys.
    EXPECT_EQ(old.notes, (std::vector<Clip::Note>{{1, 2, 60, 1}}));
    // Nested values under keys no clip has are passed over; a later key wins over an earlier one.
    const Clip nested = Clip::decode(R"({"schemaVersion": 1, "lengthBars": 1, "tempo": 60,
        "notes": [{"start": 9, "length": 9, "pitch": 9, "velocity": 9}],
        "notes": [{"start": 0, "length": 1, "pitch": 60, "velocity": 1, "tags": [{"notes": [], "name": "x"}]}],
        "extra": {"notes": {"name": "y"}, "tempo": "z"}, "tempo": 90})");
    // The second "notes" array replaced the first. The notes and name keys nested under "tags" and
    // "extra" were never taken as the clip's own.
    EXPECT_EQ(nested.notes, (std::vector<Clip::Note>{{0, 1, 60, 1}}));
    // The last tempo, 90, wins over 60, and the string "z" under "extra" is never checked as a
    // number.
    EXPECT_EQ(nested.tempo, 90);
    EXPECT_EQ(nested.name, "");
    // Reading checks no limits.
    const Clip wild = Clip::decode(R"({"schemaVersion": -7, "lengthBars": -3, "tempo": 1e308,
        "notes": [{"start": -1, "length": 0, "pitch": 500, "velocity": 9}]})");
    // A negative bar count and a pitch of 500 are kept exactly as read.
    EXPECT_EQ(wild.lengthBars, -3);
    EXPECT_EQ(wild.notes[0].pitch, 500);
}

// The version is checked before anything else, so a newer file is refused even when its other keys
// are wrong or missing. After that, missing keys, nulls and wrong types are reported by their
// path, such as notes[0].pitch. Integers must fit their field, and 1e400 overflows inside the
// parser, giving the parser's own message.
TEST(Clip, RefusesNewerVersionsAndMalformedFilesWithTheirMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"schemaVersion": 2, "lengthBars": 4, "tempo": 120})",
         "This clip needs a newer Vellora (clip format v2)."},
        // The version is read first: a newer file is not judged by this version's keys.
        {R"({"schemaVersion": 12, "tempo": "fast"})", "This clip needs a newer Vellora (clip format v12)."},
        {R"({"schemaVersion": 1, "tempo": 120})",
         R"(not a valid clip: The document: the key "lengthBars" is missing.)"},
        {R"({"lengthBars": 4, "tempo": 120})",
         R"(not a valid clip: The document: the key "schemaVersion" is missing.)"},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": null})",
         "not a valid clip: tempo: a value is required, found null."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": "fast"})",
         "not a valid clip: tempo: expected a number, found string."},
        {R"({"schemaVersion": 1, "lengthBars": 2.5, "tempo": 120})",
         "not a valid clip: lengthBars: expected an integer, found number."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "key": 5})",
         "not a valid clip: key: expected a string, found number."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "name": false})",
         "not a valid clip: name: expected a string, found boolean."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "notes": {}})",
         "not a valid clip: notes: expected an array, found object."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "notes": [{"start": 0, "length": 1, "pitch": 60}]})",
         R"(not a valid clip: notes[0]: the key "velocity" is missing.)"},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "notes": [{"start": 0, "length": 1, "pitch": 60,
            "velocity": 1}, 7]})",
         "not a valid clip: notes[1]: expected an object, found number."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "notes": [{"start": 0, "length": 1,
            "pitch": 10000000000, "velocity": 1}]})",
         "not a valid clip: notes[0].pitch: the number 10000000000 does not fit in a 32-bit integer."},
        {R"({"schemaVersion": 1, "lengthBars": 18446744073709551615, "tempo": 120})",
         "not a valid clip: lengthBars: the number 18446744073709551615 does not fit in a 64-bit integer."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 1e400})",
         "not a valid clip: number overflow parsing '1e400'"},
        {"[1, 2]", "not a valid clip: The document: expected an object, found array."},
        {"7", "not a valid clip: The document: expected an object, found number."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": [120]})",
         "not a valid clip: tempo: expected a number, found array."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "notes": [{"start": 0, "length": 1, "pitch": "60",
            "velocity": 1}]})",
         "not a valid clip: notes[0].pitch: expected an integer, found string."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "notes": [{"start": 0, "length": 1, "pitch": 60,
            "velocity": {"soft": 1}}]})",
         "not a valid clip: notes[0].velocity: expected a number, found object."},
        // What is refused does not depend on the order of keys: the version first, wherever it
        // stands, then the clip's fields, then the notes in order, each field in order.
        {R"({"tempo": "fast", "lengthBars": 4, "schemaVersion": 3})",
         "This clip needs a newer Vellora (clip format v3)."},
        {R"({"notes": [{"start": 0}], "tempo": "fast", "lengthBars": 4, "schemaVersion": 1})",
         "not a valid clip: tempo: expected a number, found string."},
        {R"({"notes": [{"start": 0, "length": 1, "pitch": 60, "velocity": 1}, {"velocity": null, "start": "x"}, 5],
            "schemaVersion": 1, "lengthBars": 4, "tempo": 120})",
         "not a valid clip: notes[1].start: expected a number, found string."},
        {R"({"notes": [{"start": 0, "length": 1, "pitch": 60, "velocity": 1}, [], {"start": "x"}],
            "schemaVersion": 1, "lengthBars": 4, "tempo": 120})",
         "not a valid clip: notes[1]: expected an object, found array."},
        {R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "notes": [{"start": 0, "length": 1, "pitch": 60,
            "velocity": null}]})",
         "not a valid clip: notes[0].velocity: a value is required, found null."},
    };
    for (const auto& [bytes, message] : cases) EXPECT_EQ(refusal(bytes), message) << bytes;

    // For bytes that are not JSON at all, only the prefix of the message is fixed, because the
    // rest comes from the parser. The test therefore checks only that something follows the
    // prefix.
    for (const char* malformed : {"", "{", R"({"schemaVersion": 1,})", "{\"schemaVersion\": 1} x", "NaN"}) {
        const std::string message = refusal(malformed);
        EXPECT_TRUE(message.starts_with("not a valid clip: ")) << malformed << " → " << message;
        EXPECT_GT(message.size(), std::string_view("not a valid clip: ").size()) << malformed;
    }
}

// A file of exactly maxFileBytes is read, while one byte more is refused by its size alone. As the
// message shows, the limit is 1048576 bytes.
TEST(Clip, RefusesFilesTooLargeOrTooDeepToBeAClip) {
    std::string large = R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "name": ")";
    // The name fills the limit, leaving two bytes for the closing quote and brace.
    const std::size_t nameSize = Clip::maxFileBytes - large.size() - 2;
    large += std::string(nameSize, 'x') + "\"}";
    ASSERT_EQ(large.size(), Clip::maxFileBytes);
    EXPECT_EQ(Clip::decode(large).name.size(), nameSize);
    EXPECT_EQ(refusal(large + " "),
              "not a valid clip: The document is 1048577 bytes long; at most 1048576 are read.");

    // The unknown key holds depth-1 nested arrays, and the enclosing object adds one more level,
    // so the whole file is exactly depth levels deep.
    const auto nested = [](int depth) {
        return R"({"schemaVersion": 1, "lengthBars": 4, "tempo": 120, "future": )" +
               std::string(std::size_t(depth - 1), '[') + std::string(std::size_t(depth - 1), ']') + "}";
    };
    EXPECT_EQ(refusal(nested(Clip::maxFileDepth)), "read");
    EXPECT_EQ(refusal(nested(Clip::maxFileDepth + 1)),
              "not a valid clip: The document nests deeper than 128 levels.");
    // A hundred thousand open brackets are refused for their depth, which is reported before the
    // missing closing brackets are.
    EXPECT_EQ(refusal(std::string(100000, '[')),
              "not a valid clip: The document nests deeper than 128 levels.");
}

// Bar counts are singular for one, and the tempo prints as numberText would, nan included. The key
// part appears only when the key reads as a root: "Bb" becomes A#, and "Am" supplies minor, while
// "H", or "A" with no scale, drops the key part. "Dorian mode" becomes dorian. With pitches
// outside 0–127 the range is given as plain numbers.
TEST(Clip, SummariesSayBarsTempoKeyAndTheRangeOfNotes) {
    const auto clip = [](int bars, double tempo, std::optional<std::string> key,
                         std::optional<std::string> scale, std::vector<int> pitches) {
        Clip out;
        out.lengthBars = bars;
        out.tempo = tempo;
        out.key = std::move(key);
        out.scale = std::move(scale);
        for (const int pitch : pitches) out.notes.push_back({0, 1, pitch, 1});
        return out;
    };
    const std::pair<Clip, const char*> cases[] = {
        {clip(1, 90, {}, {}, {60}), "1 bar at 90 BPM, 1 note (C4)"},
        {clip(2, 97.5, {}, {}, {60, 60}), "2 bars at 97.5 BPM, 2 notes (C4)"},
        {clip(0, 120, {}, {}, {}), "0 bars at 120 BPM, no notes"},
        {clip(4, 120, "Bb", "Dorian mode", {62, 50, 74}), "4 bars at 120 BPM in A# dorian, 3 notes (D3–D5)"},
        {clip(4, 120, "Am", {}, {57}), "4 bars at 120 BPM in A minor, 1 note (A3)"},
        {clip(4, 120, "H", "minor", {57}), "4 bars at 120 BPM, 1 note (A3)"},
        {clip(4, 120, "A", {}, {57}), "4 bars at 120 BPM, 1 note (A3)"},
        {clip(4, 120.25, {}, "minor", {128, -3, 60}), "4 bars at 120.25 BPM, 3 notes (-3–128)"},
        {clip(16, std::nan(""), {}, {}, {}), "16 bars at nan BPM, no notes"},
    };
    for (const auto& [c, summary] : cases) EXPECT_EQ(c.summary(), summary);
}

// Of the seven notes, the repeat of the first and the one starting at -0.0 fall together with the
// first, which leaves five. Equality and hashing must therefore both treat -0.0 as 0. ClipErrors
// compare by their message.
TEST(Clip, NotesAreEqualAndHashedByAllFourFields) {
    const std::unordered_set<Clip::Note> notes = {{0, 1, 60, 1},   {0, 1, 60, 0.5}, {0, 1, 61, 1},
                                                  {0, 2, 60, 1},   {1, 1, 60, 1},   {0, 1, 60, 1},
                                                  {-0.0, 1, 60, 1}};
    EXPECT_EQ(notes.size(), 5u);
    EXPECT_TRUE(notes.contains({0, 2, 60, 1}));
    EXPECT_NE(ClipError("a"), ClipError("b"));
    EXPECT_EQ(ClipError("a"), ClipError("a"));
}

} // namespace
} // namespace vl
