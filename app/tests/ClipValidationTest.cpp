/*
 * Checks the clip rules without a model. parseKeyAndScale turns free text into a root and scale
 * kind, or throws a ClipError saying what is missing. validateClip gathers every clip-level
 * problem into one message, but reports a key or scale problem alone and note problems only for an
 * otherwise valid clip. Each invalid note is told by its first problem, with at most six listed. A
 * valid clip comes back normalised, with out-of-key notes snapped or listed and same-pitch
 * overlaps fixed by fixOverlaps. Fields holds one valid set of inputs, and each case changes only
 * what it tests.
 */
#include "app/clips/ClipValidation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

using K = MusicalScale::Kind;
using Notes = std::vector<Clip::Note>;
using Text = std::optional<std::string>;

// The refusal of the scale name "pent", which lists every scale.
const std::string unknownPent = "Unknown scale “pent”. Scales: major, minor, harmonic minor, melodic minor, "
                                "dorian, phrygian, lydian, mixolydian, locrian, major pentatonic, minor "
                                "pentatonic, blues, chromatic.";

// The fields of a clip to check, valid until a test changes one.
struct Fields {
    // The defaults make a valid clip: 4 bars of 4 beats (16 beats), one note, no key and no
    // snapping.
    std::string name = "Line";
    int lengthBars = 4;
    int beatsPerBar = 4;
    Text key;
    double tempo = 120;
    Text scale;
    Notes notes = {{0, 1, 60, 0.8}};
    bool snap = false;

    // Forwards the fields in the order validateClip takes them.
    ValidatedClip validate() const {
        return validateClip(name, lengthBars, beatsPerBar, key, tempo, scale, notes, snap);
    }
    // A ClipError becomes its message and a success becomes "valid". Any other exception leaves
    // and fails the test.
    std::string refusal() const {
        try {
            validate();
        } catch (const ClipError& error) {
            return error.message();
        }
        return "valid";
    }
};

// A case either reads a scale with message "read", or reads nothing and expects a refusal. The
// roots follow C = 0, as A gives 9 and Bb gives 10.
TEST(ParseKeyAndScale, ReadsAKeyOrSaysWhatIsMissing) {
    struct Case {
        Text key;
        Text scale;
        std::optional<MusicalScale> read;
        std::string message; // or "read"
    };
    // Blank text counts as absent. A suffix such as "Am" or "F# dorian" is read only when no
    // separate scale is given: "Am" with "minor" is refused as an unknown key. A key without a
    // scale, or a scale without a key, is refused with its own sentence.
    const Case cases[] = {
        {{}, {}, std::nullopt, "read"},
        {" \t", "  ", std::nullopt, "read"},
        {"A", "minor", MusicalScale(9, K::minor), "read"},
        {" Bb ", "\tDorian mode", MusicalScale(10, K::dorian), "read"},
        {"Am", {}, MusicalScale(9, K::minor), "read"},
        {"F# dorian", "", MusicalScale(6, K::dorian), "read"},
        {{}, "minor", std::nullopt, "Give the key's root note with the scale, e.g. key A, scale minor."},
        {"  ", "minor", std::nullopt, "Give the key's root note with the scale, e.g. key A, scale minor."},
        {"H", "minor", std::nullopt, "Unknown key “H”. Use a note name: C, C#, Db, D … B."},
        {" H\t", {}, std::nullopt, "Unknown key “H”. Use a note name: C, C#, Db, D … B."},
        {"Hm", {}, std::nullopt, "Unknown key “Hm”. Use a note name: C, C#, Db, D … B."},
        {"Am", "minor", std::nullopt, "Unknown key “Am”. Use a note name: C, C#, Db, D … B."},
        {"A", " pent ", std::nullopt, unknownPent},
        {"A", {}, std::nullopt, "Give a scale with the key, e.g. key A, scale minor."},
    };
    for (const Case& c : cases) {
        // Labels each failure with the inputs, using "(none)" for an absent one.
        const std::string label = c.key.value_or("(none)") + " / " + c.scale.value_or("(none)");
        std::string message = "read";
        std::optional<MusicalScale> read;
        try {
            // read stays empty whenever the call throws, so both the message and the result are
            // checked.
            read = parseKeyAndScale(c.key, c.scale);
        } catch (const ClipError& error) {
            message = error.message();
        }
        EXPECT_EQ(message, c.message) << label;
        EXPECT_EQ(read, c.read) << label;
    }
}

// Bars, beats per bar and tempo problems are joined in that order. An unknown key or scale
// replaces them all, and note problems are not checked while a clip-level problem stands.
TEST(ValidateClip, ClipProblemsAreToldTogetherAndAKeyProblemAlone) {
    struct Case {
        const char* label;
        // A plain function pointer: the capture-less lambdas below convert to it.
        void (*change)(Fields&);
        std::string message;
    };
    const Case cases[] = {
        {"valid", [](Fields&) {}, "valid"},
        {"all three",
         [](Fields& f) {
             f.lengthBars = 0;
             f.beatsPerBar = 3;
             // Tempo is accepted from 20 to 300 inclusive, and NaN and infinity are refused by
             // value, printed as "nan" and "inf".
             f.tempo = 12.5;
         },
         "lengthBars must be 1–16, not 0. Only 4 beats per bar are supported for now. tempo must be 20–300 "
         "BPM, "
         "not 12.5."},
        {"with an unknown key",
         [](Fields& f) {
             f.lengthBars = 0;
             f.beatsPerBar = 3;
             f.tempo = 12.5;
             f.key = "H";
         },
         "Unknown key “H”. Use a note name: C, C#, Db, D … B."},
        {"17 bars", [](Fields& f) { f.lengthBars = 17; }, "lengthBars must be 1–16, not 17."},
        {"16 bars", [](Fields& f) { f.lengthBars = 16; }, "valid"},
        {"1 bar", [](Fields& f) { f.lengthBars = 1; }, "valid"},
        {"-1 bars", [](Fields& f) { f.lengthBars = -1; }, "lengthBars must be 1–16, not -1."},
        {"tempo 20", [](Fields& f) { f.tempo = 20; }, "valid"},
        {"tempo 300", [](Fields& f) { f.tempo = 300; }, "valid"},
        {"tempo 300.5", [](Fields& f) { f.tempo = 300.5; }, "tempo must be 20–300 BPM, not 300.5."},
        {"tempo 19.99", [](Fields& f) { f.tempo = 19.99; }, "tempo must be 20–300 BPM, not 19.99."},
        {"tempo NaN", [](Fields& f) { f.tempo = std::nan(""); }, "tempo must be 20–300 BPM, not nan."},
        {"tempo inf", [](Fields& f) { f.tempo = std::numeric_limits<double>::infinity(); },
         "tempo must be 20–300 BPM, not inf."},
        {"no notes", [](Fields& f) { f.notes.clear(); }, "A clip needs at least one note."},
        {"513 notes",
         [](Fields& f) {
             // Notes 0.01 long keep all 513 inside the 16 beats, so only the count of 513 (cap
             // 512) is reported.
             f.notes.assign(513, {0, 0.01, 60, 1});
         },
         "A clip holds at most 512 notes, not 513."},
        {"512 notes",
         [](Fields& f) {
             f.notes.assign(512, {0, 0.01, 60, 1});
         },
         "valid"},
        {"bad notes in a bad clip",
         [](Fields& f) {
             f.tempo = 1000;
             f.notes = {{0, 1, 200, 1}};
         },
         "tempo must be 20–300 BPM, not 1000."},
        {"an unknown scale",
         [](Fields& f) {
             f.key = "A";
             f.scale = "pent";
             f.notes = {{0, 1, 200, 1}};
         },
         unknownPent},
    };
    // Each case starts from fresh valid fields, so changes never carry over.
    for (const Case& c : cases) {
        Fields fields;
        c.change(fields);
        EXPECT_EQ(fields.refusal(), c.message) << c.label;
    }
}

// Problems are checked as pitch, start, length, then velocity, and only the first is told. {-1, 0,
// 130, 9} therefore names just the pitch. NaN or infinite starts and lengths fail the "0 or more"
// and "more than 0" rules.
TEST(ValidateClip, EachInvalidNoteIsToldByItsFirstProblem) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        Clip::Note note;
        const char* problem; // after "Note 1 (pitch … at beat …)", or "valid"
    };
    const Case cases[] = {
        {{0, 1, 130, 1}, "(pitch 130 at beat 0): pitch must be 0–127."},
        {{0, 1, -1, 1}, "(pitch -1 at beat 0): pitch must be 0–127."},
        {{-1, 0, 130, 9}, "(pitch 130 at beat -1): pitch must be 0–127."},
        {{-0.5, 1, 60, 1}, "(pitch 60 at beat -0.5): start must be 0 or more."},
        {{nan, 1, 60, 1}, "(pitch 60 at beat nan): start must be 0 or more."},
        {{16, 1, 60, 1},
         "(pitch 60 at beat 16): starts after the clip ends (it is 16 beats long, beats 0 to 16)."},
        {{inf, 1, 60, 1}, "(pitch 60 at beat inf): start must be 0 or more."},
        {{1, 0, 60, 1}, "(pitch 60 at beat 1): length must be more than 0 beats."},
        {{1, -1, 60, 1}, "(pitch 60 at beat 1): length must be more than 0 beats."},
        {{1, nan, 60, 1}, "(pitch 60 at beat 1): length must be more than 0 beats."},
        {{1, inf, 60, 1}, "(pitch 60 at beat 1): length must be more than 0 beats."},
        {{15.75, 0.5, 60, 1},
         "(pitch 60 at beat 15.75): ends at beat 16.25, after the clip's end at 16. Shorten it."},
        {{15.75, 0.25, 60, 1}, "valid"},
        {{15.75, 0.2500000005, 60, 1}, "valid"},
        {{15.75, 0.250000002, 60, 1},
         "(pitch 60 at beat 15.75): ends at beat 16, after the clip's end at 16. Shorten it."},
        {{0, 1, 60, -0.1}, "(pitch 60 at beat 0): velocity must be 0–1, not -0.1."},
        {{0, 1, 60, 1.5}, "(pitch 60 at beat 0): velocity must be 0–1, not 1.5."},
        {{0, 1, 60, nan}, "(pitch 60 at beat 0): velocity must be 0–1, not nan."},
        {{0, 1, 60, 0}, "valid"},
        {{0, 1, 0, 1}, "valid"},
        {{0, 1, 127, 1}, "valid"},
    };
    for (const Case& c : cases) {
        Fields fields;
        fields.notes = {c.note};
        // The valid cases expect "valid". The others expect the single-note prefix plus the case's
        // own text.
        const std::string expected = std::string_view(c.problem) == "valid"
                                         ? "valid"
                                         : "1 of 1 notes are invalid. Note 1 " + std::string(c.problem);
        EXPECT_EQ(fields.refusal(), expected) << c.problem;
    }
}

// Valid notes are skipped, but numbering keeps their positions, so the second invalid note is told
// as Note 3.
TEST(ValidateClip, InvalidNotesAreCountedAndAtMostSixListed) {
    Fields fields;
    fields.notes = {{0, 1, 130, 1}, {1, 1, 60, 1}, {2.5, 1, 60, 1.5}};
    EXPECT_EQ(fields.refusal(),
              "2 of 3 notes are invalid. Note 1 (pitch 130 at beat 0): pitch must be 0–127. "
              "Note 3 (pitch 60 at beat 2.5): velocity must be 0–1, not 1.5.");

    fields.notes.clear();
    // Eight notes where only the fourth (i == 3, pitch 60) is valid. Seven are invalid, so six are
    // listed and the rest are summed up as "…and 1 more".
    for (int i = 0; i < 8; ++i) fields.notes.push_back({double(i), 1, i == 3 ? 60 : 200 + i, 1});
    EXPECT_EQ(
        fields.refusal(),
        "7 of 8 notes are invalid. Note 1 (pitch 200 at beat 0): pitch must be 0–127. Note 2 (pitch 201 at "
        "beat 1): pitch must be 0–127. Note 3 (pitch 202 at beat 2): pitch must be 0–127. Note 5 (pitch 204 "
        "at beat 4): pitch must be 0–127. Note 6 (pitch 205 at beat 5): pitch must be 0–127. Note 7 (pitch "
        "206 at beat 6): pitch must be 0–127. …and 1 more.");
    // Dropping the last note leaves six invalid ones, all listed with no "more" suffix.
    fields.notes.resize(7); // six invalid: all listed
    EXPECT_TRUE(fields.refusal().ends_with("Note 7 (pitch 206 at beat 6): pitch must be 0–127."))
        << fields.refusal();
}

// In A minor, 61 (C#) and 66 (F#) are out and 64 (E) is in. Without snapping, the two are listed
// and the notes are untouched. With snapping, each moves down a semitone, to 60 and 65, and the
// count is 2.
TEST(ValidateClip, NotesOutsideTheScaleAreSnappedOrListed) {
    Fields fields;
    fields.key = "A";
    fields.scale = "minor";
    fields.notes = {{0, 1, 61, 0.8}, {1, 1, 64, 0.8}, {2, 1, 66, 0.8}};

    const ValidatedClip kept = fields.validate();
    EXPECT_EQ(kept.snapped, 0);
    EXPECT_EQ(kept.outOfKeyNotes, (Notes{{0, 1, 61, 0.8}, {2, 1, 66, 0.8}}));
    EXPECT_EQ(kept.clip.notes, fields.notes);

    fields.snap = true;
    const ValidatedClip snapped = fields.validate();
    EXPECT_EQ(snapped.snapped, 2);
    EXPECT_TRUE(snapped.outOfKeyNotes.empty());
    EXPECT_EQ(snapped.clip.notes, (Notes{{0, 1, 60, 0.8}, {1, 1, 64, 0.8}, {2, 1, 65, 0.8}}));

    // Without a key nothing is out of key.
    fields.key.reset();
    fields.scale.reset();
    EXPECT_EQ(fields.validate().snapped, 0);
    EXPECT_EQ(fields.validate().clip.notes, fields.notes);
}

// Stored names are normalised: "Bb" becomes "A#", " c sharp " becomes "C#", "Dorian mode" becomes
// "dorian", "Natural-Minor" becomes "minor", and "harmonic_minor" becomes "harmonic minor". Blank
// text stores no key or scale.
TEST(ValidateClip, TheCleanClipCarriesTheNormalisedKeyAndNoPrompt) {
    struct Case {
        Text key;
        Text scale;
        Text storedKey;
        Text storedScale;
    };
    const Case cases[] = {
        {"Bb", "Dorian mode", "A#", "dorian"},
        {"Am", {}, "A", "minor"},
        {" c sharp ", "Natural-Minor", "C#", "minor"},
        {"F#", "harmonic_minor", "F#", "harmonic minor"},
        {{}, {}, {}, {}},
        {"", "", {}, {}},
    };
    for (const Case& c : cases) {
        Fields fields;
        fields.name = "Riff";
        fields.tempo = 97.5;
        fields.lengthBars = 2;
        fields.key = c.key;
        fields.scale = c.scale;
        fields.snap = true;
        const Clip clip = fields.validate().clip;
        Clip expected;
        expected.name = "Riff";
        expected.tempo = 97.5;
        expected.lengthBars = 2;
        expected.key = c.storedKey;
        expected.scale = c.storedScale;
        // The notes are copied from the result, so the comparison checks only the other fields
        // against a default-constructed Clip.
        expected.notes = clip.notes;
        EXPECT_EQ(clip, expected) << c.key.value_or("(none)");
    }
}

// Notes are sorted by start, then pitch, then longer first. Same-pitch notes starting within a
// billionth of a beat merge into one with the longest length and the loudest velocity. Otherwise
// an overlapping earlier note ends where the later one starts. count is the number of fixes. A
// trimmed note no longer overlaps later ones, so the 0–4 note cut to 0–1 leaves the note at 3
// alone.
TEST(FixOverlaps, SortsNotesAndMergesOrTrimsOverlapsOfOnePitch) {
    struct Case {
        const char* label;
        Notes notes;
        Notes fixed;
        int count;
    };
    const Case cases[] = {
        {"start together: merged, longest and loudest",
         {{0, 1, 60, 0.7}, {0, 0.5, 60, 1.0}},
         {{0, 1, 60, 1.0}},
         1},
        {"start apart: the first ends where the second starts",
         {{0, 2, 60, 0.7}, {1, 1, 60, 0.9}},
         {{0, 1, 60, 0.7}, {1, 1, 60, 0.9}},
         1},
        {"within a billionth: together",
         {{0.0000000005, 0.5, 60, 0.2}, {0, 1, 60, 0.7}},
         {{0, 1, 60, 0.7}},
         1},
        {"touching: no overlap", {{1, 1, 60, 0.7}, {0, 1, 60, 0.7}}, {{0, 1, 60, 0.7}, {1, 1, 60, 0.7}}, 0},
        {"other pitches: no overlap",
         {{0, 2, 62, 0.7}, {0, 2, 60, 0.7}, {1, 1, 64, 0.7}},
         {{0, 2, 60, 0.7}, {0, 2, 62, 0.7}, {1, 1, 64, 0.7}},
         0},
        {"equal starts and pitches: the longer first",
         {{0, 0.5, 60, 0.9}, {0, 1, 60, 0.1}, {0, 0.5, 61, 0.5}},
         {{0, 1, 60, 0.9}, {0, 0.5, 61, 0.5}},
         1},
        {"a chain: each ends where the next starts",
         {{0, 2, 60, 1}, {0.5, 2, 60, 1}, {1, 2, 60, 1}},
         {{0, 0.5, 60, 1}, {0.5, 0.5, 60, 1}, {1, 2, 60, 1}},
         2},
        {"a long note over two: trimmed by the first, then free",
         {{0, 4, 60, 1}, {1, 0.5, 60, 1}, {3, 0.5, 60, 1}},
         {{0, 1, 60, 1}, {1, 0.5, 60, 1}, {3, 0.5, 60, 1}},
         1},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        const FixedOverlaps fixed = fixOverlaps(c.notes);
        EXPECT_EQ(fixed.notes, c.fixed) << c.label;
        EXPECT_EQ(fixed.count, c.count) << c.label;
    }
}

// A start compared with plain < gives no strict weak ordering once NaN is present. Of 100 notes,
// 34 have i % 3 == 0 and a NaN start; all 100 must survive, with the 66 numbered starts first and
// in order.
TEST(FixOverlaps, NotesThatAreNoNumbersSortLastWithoutHarm) {
    const double nan = std::nan("");
    Notes notes;
    for (int i = 0; i < 100; ++i) notes.push_back({i % 3 == 0 ? nan : double(100 - i), 1, 60 + i % 5, 1});
    const FixedOverlaps fixed = fixOverlaps(notes);
    ASSERT_EQ(fixed.notes.size(), 100u);
    for (std::size_t i = 0; i < 66; ++i) EXPECT_FALSE(std::isnan(fixed.notes[i].start)) << i;
    for (std::size_t i = 66; i < 100; ++i) EXPECT_TRUE(std::isnan(fixed.notes[i].start)) << i;
    EXPECT_TRUE(std::is_sorted(fixed.notes.begin(), fixed.notes.begin() + 66,
                               [](const Clip::Note& a, const Clip::Note& b) { return a.start < b.start; }));
}

// After sorting, the two notes at 0 merge into {0, 1, 60, 1.0}. The note at 1.5 would run to 2.5,
// so it is cut to 0.5 by the note at 2, giving 2 fixes.
TEST(ValidateClip, OverlapsAreFixedInTheCleanClip) {
    Fields fields;
    fields.notes = {{2, 1, 60, 0.5}, {0, 1, 60, 0.7}, {0, 0.5, 60, 1.0}, {1.5, 1, 60, 0.5}};
    const ValidatedClip validated = fields.validate();
    EXPECT_EQ(validated.overlapsFixed, 2);
    EXPECT_EQ(validated.clip.notes, (Notes{{0, 1, 60, 1.0}, {1.5, 0.5, 60, 0.5}, {2, 1, 60, 0.5}}));
}

} // namespace
} // namespace vl
