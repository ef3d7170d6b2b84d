// The pattern notation: a song's context, default chords, steps, the three builders, whole songs and
// tracks for sound designs.
#include "SongFixtures.h"
#include "app/clips/PatternNotation.h"
#include "app/visuals/BuiltInShader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using vl::Clip;
using vl::PatternContext;
using vl::Song;
using namespace vl::fixtures;

// Every symbol the tests pass here parses, because the parse result is dereferenced directly; the
// chord, context and expectation helpers below all build on this.
vl::Chord chord(const char* symbol) {
    return *vl::Chord::parse(symbol);
}

// The key is always A and the scale always minor, whatever the chords, so a context over "C/E"
// still stamps its clips A minor; the tempo defaults to 120.
PatternContext context(std::vector<const char*> symbols, double tempo = 120) {
    PatternContext made;
    for (const char* symbol : symbols) made.chords.push_back(chord(symbol));
    made.key = "A";
    made.scale = "minor";
    made.tempo = tempo;
    return made;
}

// Starts are matched exactly, which holds because every start the builders make in these tests is
// a sum of quarter beats, and those are exact in binary.
std::vector<int> pitchesAt(const Clip& clip, double start) {
    std::vector<int> out;
    for (const Clip::Note& n : clip.notes)
        if (n.start == start) out.push_back(n.pitch);
    return out;
}

// Starts come in the clip's own note order, so comparing against an ascending list also checks
// that the notes come out sorted by time.
std::vector<double> starts(const Clip& clip) {
    std::vector<double> out;
    for (const Clip::Note& n : clip.notes) out.push_back(n.start);
    return out;
}

// ---- Context and default chords ----------------------------------------------------------------

struct ContextCase {
    // The instantiation's name generator uses this as the test name suffix.
    const char* name;
    // A key or scale left as nullopt reaches songOf as absent, as in the NothingGivenIsAMinor
    // case.
    std::optional<std::string> key, scale;
    std::vector<std::string> chords;
    // Parsed with the same helper, so the comparison is between Chord values rather than strings.
    std::vector<const char*> expectedChords;
    const char* expectedKey;
    const char* expectedScale;
};

class SongContext : public testing::TestWithParam<ContextCase> {};

TEST_P(SongContext, ReadsKeyScaleAndChords) {
    // The tempo is set after songOf to show that the context carries it through unchanged.
    Song song = songOf({}, GetParam().chords, GetParam().key, GetParam().scale);
    song.tempo = 93;
    const PatternContext made = vl::patternNotationContext(song);
    std::vector<vl::Chord> expected;
    for (const char* symbol : GetParam().expectedChords) expected.push_back(chord(symbol));
    EXPECT_EQ(made.chords, expected);
    EXPECT_EQ(made.key, GetParam().expectedKey);
    EXPECT_EQ(made.scale, GetParam().expectedScale);
    EXPECT_EQ(made.tempo, 93);
}

// No key and no scale gives A minor with its default chords. "F#m" as a key splits into root F#
// and scale minor. Flats print as sharps (Bb becomes A#), and "Dorian mode" reads as dorian.
// Unreadable chord symbols are dropped, and the key's default chords apply only when none reads.
// An unreadable key falls back to A minor while readable chords are kept.
INSTANTIATE_TEST_SUITE_P(
    PatternNotation, SongContext,
    testing::Values(
        ContextCase{"NothingGivenIsAMinor", {}, {}, {}, {"Am", "F", "C", "G"}, "A", "minor"},
        ContextCase{"LocrianTakesTheMajorTypeChords", "C", "locrian", {}, {"C", "G", "Am", "F"}, "C", "locrian"},
        ContextCase{"ACombinedKey", "F#m", {}, {}, {"F#m", "D", "A", "E"}, "F#", "minor"},
        ContextCase{"FlatsPrintAsSharps", "Bb", "Dorian mode", {"Gm7", "C/E"}, {"Gm7", "C/E"}, "A#", "dorian"},
        ContextCase{"TheChordsThatReadAreKept", "A", "minor", {"Am", "H7", "F"}, {"Am", "F"}, "A", "minor"},
        ContextCase{"NoChordReadsSoTheKeysChordsApply", "E", "minor", {"H7", "?"}, {"Em", "C", "G", "D"}, "E", "minor"},
        // A symbol that reads although its words do not ("C/ E" is C over E, but "C/" is nothing):
        // the words that read count.
        ContextCase{"WordsOfASymbol", "C", "major", {"C/ E"}, {"E"}, "C", "major"},
        ContextCase{"AnUnreadableKeyIsAMinor", "H", "minor", {"D"}, {"D"}, "A", "minor"}),
    [](const testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

// Roots are pitch classes that wrap modulo 12, so 14 gives D and -3 gives A. Minor-type scales get
// i VI III VII: for root 9 that is Am, 9+8=17→F, 9+3=12→C, 9+10=19→G. These are minor, dorian,
// blues, harmonic and melodic minor, minor pentatonic and phrygian. The rest, chromatic and
// locrian included, get I V vi IV, as root 0 gives C G Am F.
TEST(PatternNotation, DefaultChordsAreIVIIIIVIIInMinorTypesAndIVviIVElsewhere) {
    using Kind = vl::MusicalScale::Kind;
    const std::vector<std::tuple<int, Kind, const char*>> cases{
        {9, Kind::minor, "Am F C G"},          {0, Kind::major, "C G Am F"},
        {4, Kind::dorian, "Em C G D"},         {2, Kind::mixolydian, "D A Bm G"},
        {11, Kind::blues, "Bm G D A"},         {7, Kind::harmonicMinor, "Gm D# A# F"},
        {5, Kind::chromatic, "F C Dm A#"},     {10, Kind::minorPentatonic, "A#m F# C# G#"},
        {1, Kind::phrygian, "C#m A E B"},      {3, Kind::melodicMinor, "D#m B F# C#"},
        {6, Kind::lydian, "F# C# D#m B"},      {8, Kind::majorPentatonic, "G# D# Fm C#"},
        {14, Kind::locrian, "D A Bm G"},       {-3, Kind::minor, "Am F C G"}};
    // The root and the scale's display name are streamed into any failure so the rows can be told
    // apart.
    for (const auto& [root, kind, expected] : cases)
        EXPECT_EQ(vl::defaultChords(root, kind), expected) << root << " " << vl::MusicalScale::displayName(kind);
}

// ---- Steps -------------------------------------------------------------------------------------

TEST(PatternNotation, StepsAreGraphemesWithoutWhiteSpaceAndBars) {
    // Steps are grapheme clusters, so an accented letter and the two regional indicators of a flag
    // each count once. Tabs, CR, LF, no-break and ideographic spaces and bar lines are all
    // dropped, so a line of only those gives no steps.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"x=.| x\t.\r\n=", {"x", "=", ".", "x", ".", "="}},
        {"e\u0301x", {"e\u0301", "x"}},                 // a letter with a combining accent is one step
        {"\U0001F1E9\U0001F1EAo", {"\U0001F1E9\U0001F1EA", "o"}}, // so is a flag
        {"x\u00A0x\u3000g", {"x", "x", "g"}},           // white space of any script goes
        {"||  ", {}},
        {"", {}}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(vl::patternSteps(text), expected) << text;
}

// repeatSteps cycles from the first step until it reaches the count and cuts longer input. Given
// no steps it fills with "." rests, and a count of zero gives nothing.
TEST(PatternNotation, RepeatedStepsAreCutOrRepeatedFromTheFirst) {
    EXPECT_EQ(vl::repeatSteps({"x", "."}, 5), (std::vector<std::string>{"x", ".", "x", ".", "x"}));
    EXPECT_EQ(vl::repeatSteps({"1", "2", "3", "4"}, 2), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(vl::repeatSteps({}, 3), (std::vector<std::string>{".", ".", "."}));
    EXPECT_TRUE(vl::repeatSteps({"x"}, 0).empty());
}

// ---- Chord rhythm ------------------------------------------------------------------------------

TEST(PatternNotation, TheAmFCGChordRhythm) {
    // Sixteen steps of a quarter beat fill one four-beat bar. With four chords the clip spans four
    // bars, one chord each, at the context's tempo, key and scale.
    const Clip clip = vl::chordClip("x==.x=..x==.x=..", 62, 0.7, context({"Am", "F", "C", "G"}, 96));
    EXPECT_EQ(clip.lengthBars, 4);
    EXPECT_EQ(clip.beatsPerBar, 4);
    EXPECT_EQ(clip.tempo, 96);
    EXPECT_EQ(clip.key, "A");
    EXPECT_EQ(clip.scale, "minor");
    // The chord builder sets no name and no prompt of its own.
    EXPECT_EQ(clip.name, "");
    EXPECT_EQ(clip.prompt, std::nullopt);
    // Four bars, each with four hits (the x at steps 0, 4, 8 and 12) of three tones.
    ASSERT_EQ(clip.notes.size(), 4u * 4 * 3);
    // Bar 1: A minor at beats 0 and 1 (a held hit and a shorter one), and likewise at 2 and 3,
    // in ascending pitch.
    const double lengths[] = {0.7125, 0.475, 0.7125, 0.475};
    for (int beat = 0; beat < 4; ++beat)
        for (int tone = 0; tone < 3; ++tone) {
            // Notes are ordered by start, then by pitch within a hit, so the index is beat × 3 +
            // tone.
            const Clip::Note& made = clip.notes[std::size_t(beat * 3 + tone)];
            EXPECT_EQ(made.start, beat);
            EXPECT_DOUBLE_EQ(made.length, lengths[beat]);
            // Every hit here falls on a whole beat, so 0.08 is added to the 0.7 passed in.
            EXPECT_DOUBLE_EQ(made.velocity, 0.78);
            EXPECT_EQ(made.pitch, (std::array{57, 60, 64}[std::size_t(tone)]));
        }
    // Each bar takes the chord of the same index: beat 4 opens bar 2 with F, and beat 12 opens bar
    // 4 with G.
    EXPECT_EQ(pitchesAt(clip, 4), (std::vector<int>{57, 60, 65})); // bar 2 plays F
    EXPECT_EQ(pitchesAt(clip, 12), (std::vector<int>{59, 62, 67})); // bar 4 plays G
}

struct RhythmCase {
    const char* name;
    const char* pattern;
    std::vector<double> starts;  // of the hits, one a chord
    std::vector<double> lengths; // of each hit
};

class ChordRhythm : public testing::TestWithParam<RhythmCase> {};

TEST_P(ChordRhythm, HitsAndHolds) {
    // C5 has two tones, so every second note starts a new hit, which the stride of the loop relies
    // on.
    const Clip clip = vl::chordClip(GetParam().pattern, 60, 0.5, context({"C5"}));
    std::vector<double> hitStarts, hitLengths;
    for (std::size_t i = 0; i < clip.notes.size(); i += 2) {
        hitStarts.push_back(clip.notes[i].start);
        hitLengths.push_back(clip.notes[i].length);
    }
    EXPECT_EQ(hitStarts, GetParam().starts);
    ASSERT_EQ(hitLengths.size(), GetParam().lengths.size());
    for (std::size_t i = 0; i < hitLengths.size(); ++i) EXPECT_DOUBLE_EQ(hitLengths[i], GetParam().lengths[i]);
}

// A lone step lasts 0.2 beats, and a held one 0.95 of its span: four steps give 0.95, sixteen give
// 3.8. Only lowercase x starts a hit, so "X" is silent, as is "=" at the start or after a rest. A
// shorter line repeats to fill the bar. A longer one is cut to sixteen steps, which drops the
// second hit of the twenty-step line.
INSTANTIATE_TEST_SUITE_P(
    PatternNotation, ChordRhythm,
    testing::Values(RhythmCase{"ASingleStep", "x...............", {0}, {0.2}},
                    RhythmCase{"HeldFourSteps", "x===............", {0}, {0.95}},
                    RhythmCase{"OneChordABar", "x===============", {0}, {3.8}},
                    RhythmCase{"AHoldAfterARestIsARest", "=x.=....x.......", {0.25, 2}, {0.2, 0.2}},
                    RhythmCase{"BigXIsARest", "X...x...........", {1}, {0.2}},
                    RhythmCase{"AShortLineRepeats", "x...", {0, 1, 2, 3}, {0.2, 0.2, 0.2, 0.2}},
                    RhythmCase{"ALongLineIsCut", "x===============x===", {0}, {3.8}},
                    // Spaces and bar lines change nothing.
                    RhythmCase{"SpacesAndBars", "x==. x=.. | x==. x=..", {0, 1, 2, 3}, {0.7125, 0.475, 0.7125, 0.475}}),
    [](const testing::TestParamInfo<RhythmCase>& info) { return std::string(info.param.name); });

// "x.x....." repeats over the bar. The first hit is on beat 0 and gets 0.5 + 0.08 = 0.58, while
// the last note belongs to the hit at beat 3.5 and stays at 0.5. With 0.95 the on-beat value would
// be 1.03, held at 1.0.
TEST(PatternNotation, HitsOnTheBeatAreLouderUpToFull) {
    const Clip soft = vl::chordClip("x.x.....", 60, 0.5, context({"C"}));
    EXPECT_DOUBLE_EQ(soft.notes.front().velocity, 0.58);
    EXPECT_DOUBLE_EQ(soft.notes.back().velocity, 0.5);
    const Clip loud = vl::chordClip("x...............", 60, 0.95, context({"C"}));
    EXPECT_EQ(loud.notes.front().velocity, 1.0);
}

// With an empty chord list, both chordClip and degreeClip give a one-bar clip without notes, and
// no default chords are filled in.
TEST(PatternNotation, WithoutChordsHitsAndDigitsAreRests) {
    PatternContext none = context({});
    for (const Clip& clip : {vl::chordClip("x=x=", 60, 0.7, none), vl::degreeClip("1358", 48, true, none)}) {
        EXPECT_EQ(clip.lengthBars, 1);
        EXPECT_TRUE(clip.notes.empty());
    }
}

// ---- Degree line -------------------------------------------------------------------------------

TEST(PatternNotation, ABassLineOverCOverE) {
    // The digits sit at sixteenths 0, 3, 6, 8, 11 and 14, which are beats 0, 0.75, 1.5, 2, 2.75
    // and 3.5. With the bass flag, degree 1 plays the slash bass E (40) instead of C, 5 gives G
    // (43) and 8 the octave of C (48).
    const Clip clip = vl::degreeClip("1..1..5.8..1..5.", 36, true, context({"C/E"}));
    EXPECT_EQ(starts(clip), (std::vector<double>{0, 0.75, 1.5, 2, 2.75, 3.5}));
    std::vector<int> pitches;
    for (const Clip::Note& n : clip.notes) pitches.push_back(n.pitch);
    EXPECT_EQ(pitches, (std::vector<int>{40, 40, 43, 48, 40, 43})); // E2 under the C, G2, C3
    // Degrees on a whole beat get 0.9 and the others 0.72: compare beat 0.75 with beats 0 and 2.
    EXPECT_EQ(clip.notes[0].velocity, 0.9);
    EXPECT_EQ(clip.notes[1].velocity, 0.72);
    EXPECT_EQ(clip.notes[3].velocity, 0.9);
    EXPECT_DOUBLE_EQ(clip.notes[0].length, 0.2);
    // Without the bass flag degree 1 is the root.
    EXPECT_EQ(vl::degreeClip("1", 36, false, context({"C/E"})).notes.front().pitch, 36);
    // A chord without a slash bass plays its root.
    EXPECT_EQ(vl::degreeClip("1", 36, true, context({"Am"})).notes.front().pitch, 45);
}

// Each single-digit line repeats over the bar, making sixteen notes of the same pitch.
TEST(PatternNotation, DegreesOfTheBarsChord) {
    // Over A minor (no seventh, no ninth) above C4: 3 the minor third, 5 the fifth, 7 and 8 the
    // octave, 9 the ninth, every other digit the root.
    const std::vector<std::pair<char, int>> cases{{'1', 69}, {'2', 69}, {'3', 72}, {'4', 69}, {'5', 76},
                                                  {'6', 69}, {'7', 81}, {'8', 81}, {'9', 83}, {'0', 69}};
    for (const auto& [digit, pitch] : cases) {
        const Clip clip = vl::degreeClip(std::string(1, digit), 60, false, context({"Am"}));
        ASSERT_EQ(clip.notes.size(), 16u) << digit; // the line repeats over the bar
        EXPECT_EQ(clip.notes.front().pitch, pitch) << digit;
    }
    // Each bar its chord; a held degree lasts 0.95 of its steps.
    const Clip clip = vl::degreeClip("3===............", 48, false, context({"Am", "Cmaj7"}));
    EXPECT_EQ(pitchesAt(clip, 0), std::vector<int>{60});
    EXPECT_EQ(pitchesAt(clip, 4), std::vector<int>{52});
    EXPECT_DOUBLE_EQ(clip.notes.front().length, 0.95);
}

// ---- Drum line ---------------------------------------------------------------------------------

TEST(PatternNotation, DrumLinesAreAsLongAsTheirSteps) {
    // Drum lines are neither repeated nor cut. The bar count is the step count over sixteen,
    // rounded up and at least one, so 20 steps give 2 and 33 give 3.
    const std::vector<std::pair<std::string, int>> cases{
        {"x...x...x...x...o...", 2}, {"x...x...x...x...", 1}, {"", 1}, {"x", 1}, {std::string(33, '.'), 3}};
    for (const auto& [line, bars] : cases) EXPECT_EQ(vl::drumClip(line, 36, "A", "minor", 100).lengthBars, bars) << line;
}

TEST(PatternNotation, DrumHitsByLetter) {
    // Without the spaces and the bar line the steps are x o g X 1 = . and only x, o and g sound,
    // at 1.0, 0.75 and 0.45. They fall on consecutive quarter beats, all at the given pitch, with
    // key, scale and tempo taken from the arguments.
    const Clip clip = vl::drumClip("x o|g X 1 = .", 38, "D", "dorian", 87);
    ASSERT_EQ(clip.notes.size(), 3u);
    // Each note's fields in order: start, length, pitch, velocity.
    const std::vector<Clip::Note> expected{{0, 0.2, 38, 1.0}, {0.25, 0.2, 38, 0.75}, {0.5, 0.2, 38, 0.45}};
    EXPECT_EQ(clip.notes, expected);
    EXPECT_EQ(clip.key, "D");
    EXPECT_EQ(clip.scale, "dorian");
    EXPECT_EQ(clip.tempo, 87);
    EXPECT_TRUE(vl::drumClip("", 38, "D", "dorian", 87).notes.empty());
}

// ---- Songs and tracks --------------------------------------------------------------------------

TEST(PatternNotation, ASongOfTracksOverItsContext) {
    // Bb/D in the context is stored on the song as "A#/D", so the chords go back out as symbols
    // with sharps.
    const PatternContext made = context({"Am", "Bb/D", "G7"}, 105);
    const Song song = vl::makeSong("Night", "pulse", {trackOf("Bass", 1, {}), trackOf("Keys", 1, {})}, made);
    EXPECT_EQ(song.schemaVersion, 1);
    EXPECT_EQ(song.name, "Night");
    EXPECT_EQ(song.tempo, 105);
    EXPECT_EQ(song.key, "A");
    EXPECT_EQ(song.scale, "minor");
    EXPECT_EQ(song.chords, (std::vector<std::string>{"Am", "A#/D", "G7"}));
    ASSERT_EQ(song.tracks.size(), 2u);
    EXPECT_EQ(song.tracks[1].name, "Keys");
    ASSERT_TRUE(song.visual.has_value());
    // The visual is the one the named built-in shader makes, and an unknown name leaves the song
    // without a visual instead of failing.
    EXPECT_EQ(*song.visual, vl::BuiltInShader::find("pulse")->visual());
    EXPECT_EQ(song.visual->builtIn(), "pulse");
    EXPECT_EQ(vl::makeSong("Night", "no-such-visual", {}, made).visual, std::nullopt);
}

// A design of the kind with one saw, and with a euclid generator when asked.
vl::SoundDesign FakeDesign(std::string slug, vl::PatchKind kind, bool generator = false) {
    vl::SoundDesign design;
    design.name = "Design " + slug;
    design.slug = std::move(slug);
    design.kind = kind;
    design.oscillators = {{.wave = vl::SoundDesign::Osc::Wave::saw}};
    design.amp = {0.01f, 0.2f, 0.8f, 0.2f};
    // With a generator chain the design counts as making its own notes, which the empty-clip test
    // below relies on.
    if (generator) design.generator = vl::SoundDesign::Generator{.chain = {{"euclid", "euclid@1", {}}}};
    return design;
}

struct DesignCase {
    const char* name;
    std::string slug;
    vl::PatchKind kind;
    std::size_t notes;     // over Am F C G
    Clip::Note first;      // the first note made
    int lengthBars;
};

class DesignTrack : public testing::TestWithParam<DesignCase> {};

TEST_P(DesignTrack, FitsThePatternOfTheDesignsKind) {
    const DesignCase& c = GetParam();
    // Four chords at tempo 90 set the bar count for the melodic kinds, and the tempo and key for
    // every kind.
    const Song::Track track = vl::designTrack(FakeDesign(c.slug, c.kind), context({"Am", "F", "C", "G"}, 90));
    EXPECT_EQ(track.name, "Design " + c.slug);
    // The patch id is the slug under "factory.". Drums get volume 0.6 and every other kind 0.7.
    EXPECT_EQ(track.patch.id, "factory." + c.slug);
    EXPECT_EQ(track.volume, c.kind == vl::PatchKind::drums ? 0.6 : 0.7);
    EXPECT_FALSE(track.muted);
    EXPECT_FALSE(track.solo);
    EXPECT_EQ(track.seed, 0u);
    EXPECT_EQ(track.clip.lengthBars, c.lengthBars);
    EXPECT_EQ(track.clip.tempo, 90);
    EXPECT_EQ(track.clip.key, "A");
    ASSERT_EQ(track.clip.notes.size(), c.notes);
    const Clip::Note& first = track.clip.notes.front();
    EXPECT_EQ(first.start, c.first.start);
    EXPECT_DOUBLE_EQ(first.length, c.first.length);
    EXPECT_EQ(first.pitch, c.first.pitch);
    EXPECT_DOUBLE_EQ(first.velocity, c.first.velocity);
}

using K = vl::PatchKind;
INSTANTIATE_TEST_SUITE_P(
    PatternNotation, DesignTrack,
    testing::Values(DesignCase{"Basic", "sine", K::basic, 16, {0, 0.2, 69, 0.9}, 4},
                    DesignCase{"Lead", "saw-lead", K::lead, 12, {0, 0.7125, 76, 0.9}, 4},
                    DesignCase{"Pad", "warm-pad", K::pad, 12, {0, 3.8, 57, 0.68}, 4},
                    DesignCase{"Brass", "horns", K::brass, 12, {0, 3.8, 57, 0.68}, 4},
                    DesignCase{"Keys", "piano", K::keys, 48, {0, 0.7125, 57, 0.78}, 4},
                    DesignCase{"Bass", "sub", K::bass, 24, {0, 0.2, 45, 0.9}, 4},
                    DesignCase{"Pluck", "pluck", K::pluck, 32, {0, 0.2, 69, 0.9}, 4},
                    DesignCase{"Bell", "glass", K::bell, 32, {0, 0.2, 69, 0.9}, 4},
                    DesignCase{"Kick", "kick-808", K::drums, 4, {0, 0.2, 60, 1.0}, 1},
                    DesignCase{"Snare", "snare", K::drums, 2, {1, 0.2, 60, 1.0}, 1},
                    DesignCase{"ClosedHat", "closed-hat", K::drums, 8, {0, 0.2, 60, 0.75}, 1},
                    DesignCase{"OpenHat", "open-hat", K::drums, 4, {0.5, 0.2, 60, 0.75}, 1},
                    DesignCase{"Shaker", "shaker", K::drums, 16, {0, 0.2, 60, 0.45}, 1},
                    DesignCase{"Rim", "rim", K::drums, 5, {0.5, 0.2, 60, 1.0}, 1},
                    DesignCase{"OtherDrum", "tom", K::drums, 2, {0, 0.2, 60, 1.0}, 1},
                    // One long note in the last bar.
                    DesignCase{"Effect", "riser", K::fx, 1, {12, 4, 60, 0.8}, 4}),
    [](const testing::TestParamInfo<DesignCase>& info) { return std::string(info.param.name); });

TEST(PatternNotation, ADesignThatMakesItsOwnNotesGetsAnEmptyClip) {
    // The clip still spans one bar per chord, three here, and keeps the context's scale, only
    // without notes; the drums volume still applies.
    const Song::Track track = vl::designTrack(FakeDesign("euclid-kit", K::drums, true), context({"Am", "F", "C"}));
    EXPECT_TRUE(track.clip.notes.empty());
    EXPECT_EQ(track.clip.lengthBars, 3);
    EXPECT_EQ(track.clip.scale, "minor");
    EXPECT_EQ(track.volume, 0.6);
}

} // namespace
