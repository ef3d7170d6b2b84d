// The song file: what is refused and with which message, the defaults of absent keys, the exact
// text the writer makes, and songs that read back equal.
#include "SongFixtures.h"
#include "app/clips/ClipError.h"
#include "app/clips/PatternNotation.h"
#include "app/clips/Song.h"
#include "app/visuals/BuiltInShader.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <string>

namespace {

using vl::Song;
using namespace vl::fixtures;

// A patch object as a song embeds it, and a clip object: the least each reader takes.
const std::string minimalPatch = R"({"id": "p", "name": "P", "nodes": [], "schemaVersion": 1})";
// Cases that test a track's other keys splice this in unchanged, so the refusal a case expects
// comes from the key under test and not from the clip.
const std::string minimalClip = R"({"lengthBars": 1, "schemaVersion": 1, "tempo": 120})";

// A song file of one track object, given whole.
std::string songWithTrack(const std::string& track) {
    // Wraps the given text as the only element of "tracks", with a valid version and tempo, so a
    // case's message names that track as tracks[0]. For example, songWithTrack("{}") yields a song
    // refused with "tracks[0]: the key \"name\" is missing."
    return R"({"schemaVersion": 1, "tempo": 120, "tracks": [)" + track + "]}";
}

// Turns a decode into one string so each case can be checked with a single EXPECT_EQ: the
// ClipError's message when decode throws, or "read" when it returns. Any other exception is not
// caught and reaches the test runner as a failure.
std::string decodeMessage(const std::string& bytes) {
    try {
        Song::decode(bytes);
    } catch (const vl::ClipError& error) {
        return error.message();
    }
    return "read";
}

// The name becomes the suffix of the generated test through the lambda at the end of the
// instantiation, so each name must be unique and made only of letters, digits and underscores.
struct RefusalCase {
    const char* name;
    std::string bytes;
    std::string message;
};

class SongRefusal : public testing::TestWithParam<RefusalCase> {};

// The message is compared whole, so a change to its wording, its path or its punctuation fails the
// case.
TEST_P(SongRefusal, SaysWhatIsWrongAndWhere) {
    EXPECT_EQ(decodeMessage(GetParam().bytes), GetParam().message);
}

// Paths in the messages follow the JSON: "The document" for the root, keys joined by dots and list
// indices in brackets, as in tracks[0].clip.notes[0].pitch. A nested patch or clip gives its own
// message after its path, as in the three cases about newer versions.
INSTANTIATE_TEST_SUITE_P(
    SongFile, SongRefusal,
    testing::Values(
        RefusalCase{"NewerVersion", R"({"schemaVersion": 2, "tempo": 120, "tracks": []})",
                    "This song needs a newer Vellora (song format v2)."},
        // The version is read first: a newer file is refused whatever else it lacks.
        RefusalCase{"NewerVersionBeforeAnythingElse", R"({"schemaVersion": 12, "tracks": "none"})",
                    "This song needs a newer Vellora (song format v12)."},
        RefusalCase{"NoVersion", R"({"tempo": 120, "tracks": []})",
                    "not a valid song: The document: the key \"schemaVersion\" is missing."},
        RefusalCase{"NoTempo", R"({"schemaVersion": 1, "tracks": []})",
                    "not a valid song: The document: the key \"tempo\" is missing."},
        RefusalCase{"NoTracks", R"({"schemaVersion": 1, "tempo": 120})",
                    "not a valid song: The document: the key \"tracks\" is missing."},
        RefusalCase{"NullTempo", R"({"schemaVersion": 1, "tempo": null, "tracks": []})",
                    "not a valid song: tempo: a value is required, found null."},
        RefusalCase{"TempoAsText", R"({"schemaVersion": 1, "tempo": "fast", "tracks": []})",
                    "not a valid song: tempo: expected a number, found string."},
        RefusalCase{"ChordNotText", R"({"schemaVersion": 1, "tempo": 120, "chords": ["Am", 7], "tracks": []})",
                    "not a valid song: chords[1]: expected a string, found number."},
        RefusalCase{"NotAnObject", "[]", "not a valid song: The document: expected an object, found array."},
        RefusalCase{"NotJSON", "{\"schemaVersion\": 1,",
                    "not a valid song: parse error at line 1, column 21: syntax error while parsing object key "
                    "- unexpected end of input; expected string literal"},
        RefusalCase{"TrackWithoutName", songWithTrack(R"({"patch": )" + minimalPatch + R"(, "clip": )" + minimalClip + "}"),
                    "not a valid song: tracks[0]: the key \"name\" is missing."},
        RefusalCase{"TrackWithoutPatch", songWithTrack(R"({"name": "A", "clip": )" + minimalClip + "}"),
                    "not a valid song: tracks[0]: the key \"patch\" is missing."},
        RefusalCase{"TrackWithoutClip", songWithTrack(R"({"name": "A", "patch": )" + minimalPatch + "}"),
                    "not a valid song: tracks[0]: the key \"clip\" is missing."},
        RefusalCase{"IdNotAUUID",
                    songWithTrack(R"({"id": "track-1", "name": "A", "patch": )" + minimalPatch + R"(, "clip": )" +
                                  minimalClip + "}"),
                    "not a valid song: tracks[0].id: \"track-1\" is not a UUID."},
        RefusalCase{"SeedBelowZero",
                    songWithTrack(R"({"seed": -1, "name": "A", "patch": )" + minimalPatch + R"(, "clip": )" +
                                  minimalClip + "}"),
                    "not a valid song: tracks[0].seed: the number -1 does not fit in a 32-bit unsigned integer."},
        RefusalCase{"MutedAsNumber",
                    songWithTrack(R"({"muted": 1, "name": "A", "patch": )" + minimalPatch + R"(, "clip": )" +
                                  minimalClip + "}"),
                    "not a valid song: tracks[0].muted: expected true or false, found number."},
        RefusalCase{"PatchOfANewerVersion",
                    songWithTrack(R"({"name": "A", "patch": {"schemaVersion": 9}, "clip": )" + minimalClip + "}"),
                    "not a valid song: tracks[0].patch: This sound needs a newer Vellora (sound format v9)."},
        RefusalCase{"PatchWithoutName",
                    songWithTrack(R"({"name": "A", "patch": {"id": "p", "nodes": [], "schemaVersion": 1}, "clip": )" +
                                  minimalClip + "}"),
                    "not a valid song: tracks[0].patch: the key \"name\" is missing."},
        RefusalCase{"ClipOfANewerVersion",
                    songWithTrack(R"({"name": "A", "patch": )" + minimalPatch +
                                  R"(, "clip": {"lengthBars": 1, "schemaVersion": 2, "tempo": 120}})"),
                    "not a valid song: tracks[0].clip: This clip needs a newer Vellora (clip format v2)."},
        RefusalCase{"ClipNoteOfTheWrongType",
                    songWithTrack(R"({"name": "A", "patch": )" + minimalPatch +
                                  R"(, "clip": {"lengthBars": 1, "schemaVersion": 1, "tempo": 120, "notes": )"
                                  R"([{"start": 0, "length": 1, "pitch": "C4", "velocity": 1}]}})"),
                    "not a valid song: tracks[0].clip.notes[0].pitch: expected an integer, found string."},
        RefusalCase{"ClipNotAnObject", songWithTrack(R"({"name": "A", "patch": )" + minimalPatch + R"(, "clip": 4})"),
                    "not a valid song: tracks[0].clip: expected an object, found number."},
        RefusalCase{"VisualWithoutShader", R"({"schemaVersion": 1, "tempo": 120, "tracks": [], "visual": {}})",
                    "not a valid song: visual: the key \"shader\" is missing."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Made only when it runs: a parameter of the table above would be built in every process that
// lists the tests.
TEST(SongFile, AFileLargerThanSixtyFourMebibytesIsRefusedUnread) {
    // The expected text puts the limit at 67108864 bytes, which is 64 × 1024 × 1024, and the input
    // is one byte more. Spaces alone are not JSON, yet the size message wins over a parse error,
    // so the size is checked before any parsing.
    EXPECT_EQ(decodeMessage(std::string(Song::maxFileBytes + 1, ' ')),
              "not a valid song: The document is 67108865 bytes long; at most 67108864 are read.");
}

// A long list of objects under a key the reader does not know reads at once: a reader that walks
// the enclosing list after every object it closes would take minutes over this one.
TEST(SongFile, ALongListOfObjectsReadsWithoutStalling) {
    // "mood" is a key the song reader does not know, and it sits after the required keys, so the
    // whole cost of the test is skipping the list.
    std::string bytes = R"({"schemaVersion": 1, "tempo": 120, "tracks": [], "mood": [)";
    constexpr int count = 400'000;
    // Each object after the first adds three bytes, ",{}", so reserving count × 3 grows the string
    // only once while the loop appends.
    bytes.reserve(bytes.size() + std::size_t(count) * 3);
    for (int i = 0; i < count; ++i) bytes += i == 0 ? "{}" : ",{}";
    bytes += "]}";
    EXPECT_EQ(decodeMessage(bytes), "read");
}

// A second track that fails fails the whole song: nothing partial comes back.
TEST(SongFile, ATrackThatDoesNotReadRefusesTheSong) {
    // Two good tracks, then "{}" at index 2: the refusal names tracks[2], which shows indices
    // count from 0 over every track and that the earlier tracks do not let a partial song through.
    const std::string good = R"({"name": "A", "patch": )" + minimalPatch + R"(, "clip": )" + minimalClip + "}";
    EXPECT_EQ(decodeMessage(R"({"schemaVersion": 1, "tempo": 120, "tracks": [)" + good + ", " + good + ", {}]}"),
              "not a valid song: tracks[2]: the key \"name\" is missing.");
}

// A track's volume defaults to 0.8 and its seed to 0; muted and solo default to false. The song's
// schemaVersion is the 1 the file gave, not a default.
TEST(SongFile, AbsentKeysTakeTheirDefaults) {
    const Song song = Song::decode(
        songWithTrack(R"({"name": "A", "patch": )" + minimalPatch + R"(, "clip": )" + minimalClip + "}"));
    EXPECT_EQ(song.schemaVersion, 1);
    EXPECT_EQ(song.name, "");
    EXPECT_EQ(song.key, std::nullopt);
    EXPECT_EQ(song.scale, std::nullopt);
    EXPECT_TRUE(song.chords.empty());
    EXPECT_EQ(song.visual, std::nullopt);
    ASSERT_EQ(song.tracks.size(), 1u);
    const Song::Track& track = song.tracks[0];
    EXPECT_EQ(track.volume, 0.8);
    EXPECT_FALSE(track.muted);
    EXPECT_FALSE(track.solo);
    EXPECT_EQ(track.seed, 0u);
    EXPECT_EQ(track.patch.id, "p");
    EXPECT_EQ(track.clip.lengthBars, 1);
}

// For optional keys, null reads like absence. Required keys differ: the NullTempo case above shows
// a null tempo is refused.
TEST(SongFile, NullCountsAsAbsentForTheOptionalKeys) {
    const Song song = Song::decode(
        R"({"schemaVersion": 1, "tempo": 120, "name": null, "key": null, "scale": null, "chords": null,)"
        R"( "visual": null, "tracks": [{"id": null, "volume": null, "muted": null, "solo": null, "seed": null,)"
        R"( "name": "A", "patch": )" +
        minimalPatch + R"(, "clip": )" + minimalClip + "}]}");
    EXPECT_EQ(song.key, std::nullopt);
    EXPECT_EQ(song.visual, std::nullopt);
    EXPECT_EQ(song.tracks.at(0).volume, 0.8);
    EXPECT_EQ(song.tracks.at(0).seed, 0u);
}

// The pattern asks for upper-case hex, a 4 as the first digit of the third group and 8, 9, A or B
// to open the fourth, which is the form of a random UUID. Two reads of the same bytes giving
// different ids shows the id is not derived from the file's content.
TEST(SongFile, ATrackWithoutIdGetsANewUUIDEachTimeItIsRead) {
    const std::string bytes =
        songWithTrack(R"({"name": "A", "patch": )" + minimalPatch + R"(, "clip": )" + minimalClip + "}");
    const std::string first = Song::decode(bytes).tracks.at(0).id;
    const std::string second = Song::decode(bytes).tracks.at(0).id;
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_TRUE(std::regex_match(second, uuid)) << second;
    EXPECT_NE(first, second);
}

// A lower-case id is accepted and kept upper-case, the same form as the ids generated for tracks
// without one.
TEST(SongFile, AnIdInLowerCaseIsTheSameUUID) {
    const Song song = Song::decode(songWithTrack(R"({"id": "0b8e6a8c-3c1d-4f0e-9a55-2d1f6f0c8b21", "name": "A",)"
                                                 R"( "patch": )" +
                                                 minimalPatch + R"(, "clip": )" + minimalClip + "}"));
    EXPECT_EQ(song.tracks.at(0).id, "0B8E6A8C-3C1D-4F0E-9A55-2D1F6F0C8B21");
}

// Version 0 is kept as 0 on the Song rather than raised to 1. The unknown "mood" holds nested
// objects and arrays, which are skipped without error.
TEST(SongFile, VersionZeroReadsAsTheCurrentFormatAndUnknownKeysAreIgnored) {
    const Song song = Song::decode(R"({"schemaVersion": 0, "tempo": 90, "tracks": [], "mood": {"x": [1, 2]}})");
    EXPECT_EQ(song.schemaVersion, 0);
    EXPECT_EQ(song.tempo, 90);
}

// Every key sorted, two spaces a level, the sound and the clip in their own forms, the seed because
// it is not 0, no key, scale or visual lines when they are absent.
TEST(SongFile, TheWriterMakesPrettyJSONWithSortedKeys) {
    // The patch is then replaced by an empty Patch given only an id and a name, so the expected
    // text shows what an otherwise empty sound writes: empty "links", "nodes" and "tags".
    Song::Track track = trackOf("Keys", 1, {{0, 0.7125, 57, 0.78}});
    track.id = "0B8E6A8C-3C1D-4F0E-9A55-2D1F6F0C8B21";
    track.patch = vl::Patch{};
    track.patch.id = "p";
    track.patch.name = "P";
    track.clip.tempo = 96.5;
    track.volume = 0.65;
    track.seed = 3;
    track.solo = true;
    Song song = songOf({track}, {"Am", "F"}, "A", "minor");
    song.name = "Small";
    song.tempo = 96.5;
    // Keys appear in byte order, so "schemaVersion" comes before "tempo" and "id" before "muted".
    // "muted": false is written though it is the default, unlike a zero seed. Numbers such as
    // 0.7125 and 96.5 appear as short decimals.
    EXPECT_EQ(song.jsonData(), R"({
  "chords": [
    "Am",
    "F"
  ],
  "key": "A",
  "name": "Small",
  "scale": "minor",
  "schemaVersion": 1,
  "tempo": 96.5,
  "tracks": [
    {
      "clip": {
        "beatsPerBar": 4,
        "lengthBars": 1,
        "notes": [
          {
            "length": 0.7125,
            "pitch": 57,
            "start": 0,
            "velocity": 0.78
          }
        ],
        "schemaVersion": 1,
        "tempo": 96.5
      },
      "id": "0B8E6A8C-3C1D-4F0E-9A55-2D1F6F0C8B21",
      "muted": false,
      "name": "Keys",
      "patch": {
        "id": "p",
        "links": [],
        "meta": {
          "tags": []
        },
        "name": "P",
        "nodes": [],
        "schemaVersion": 1
      },
      "seed": 3,
      "solo": true,
      "volume": 0.65
    }
  ]
})");
    // With these cleared, the "key" and "scale" lines disappear, but "chords": [] and "tracks": []
    // are still written. songOf sets no visual, so neither text has a "visual" line.
    song.key.reset();
    song.scale.reset();
    song.chords.clear();
    song.tracks.clear();
    EXPECT_EQ(song.jsonData(),
              "{\n  \"chords\": [],\n  \"name\": \"Small\",\n  \"schemaVersion\": 1,\n  \"tempo\": 96.5,\n"
              "  \"tracks\": []\n}");
}

// Only a seed of 0 is omitted. 4294967295 is the largest 32-bit unsigned value and is written as a
// plain integer followed by a comma, since "solo" comes after it. Together with the SeedBelowZero
// refusal, this covers both ends of the range.
TEST(SongFile, ASeedOfZeroIsNotWritten) {
    Song song = songOf({trackOf("A", 1, {})});
    EXPECT_EQ(song.jsonData().find("\"seed\""), std::string::npos);
    song.tracks[0].seed = 4294967295u;
    EXPECT_NE(song.jsonData().find("\"seed\": 4294967295,"), std::string::npos);
    EXPECT_EQ(Song::decode(song.jsonData()).tracks.at(0).seed, 4294967295u);
}

// A song of what the pattern notation makes (lengths such as 0.7125, velocities such as 0.78),
// doubles that no float holds, names with quotes and non-Latin letters, every flag and a visual.
TEST(SongFile, ASavedSongReadsBackEqual) {
    // The tempo 97.123456789 is a double that no float holds, so reading it back equal shows the
    // writer keeps doubles at full precision.
    const vl::PatternContext context{{*vl::Chord::parse("Am"), *vl::Chord::parse("F"), *vl::Chord::parse("C/E"),
                                      *vl::Chord::parse("G7")},
                                     "A", "minor", 97.123456789};
    std::vector<Song::Track> tracks;
    const char* patterns[] = {"x==.x=..x==.x=..", "x===============", "x.x.x=..x.x.x=.."};
    // Eight tracks, with sounds alternating between a default sound tagged "pad" and a
    // self-playing one. The first three clips come from the chord patterns and the rest from
    // degreeClip with the flag alternating. Track 0's seed is 0 × 977 = 0, which is not written
    // and must still read back as 0.
    for (int i = 0; i < 8; ++i) {
        Song::Track track;
        track.name = i == 0 ? "Bass “low” \"end\"" : "Spur " + std::to_string(i) + " — Ünïcødé";
        track.patch = i % 2 == 0 ? soundOfKind("pad") : selfPlayingSound();
        track.clip = i < 3 ? vl::chordClip(patterns[i], 62, 0.7, context)
                           : vl::degreeClip("1..1..5.8..1..5.", 36, i % 2 == 1, context);
        track.clip.prompt = "a riff in A minor";
        // 0.1 × i + 1/3 gives volumes with no short decimal form. For i = 1 it is exactly the 0.1
        // + 1.0 / 3.0 checked below.
        track.volume = 0.1 * i + 1.0 / 3.0;
        track.muted = i == 2;
        track.solo = i == 5;
        track.seed = std::uint32_t(i * 977);
        tracks.push_back(std::move(track));
    }
    Song song = vl::makeSong("Round trip", "pulse", std::move(tracks), context);
    // The round trip is meant to cover a visual, so the test stops here if makeSong did not give
    // the song one.
    ASSERT_TRUE(song.visual.has_value());

    const std::string written = song.jsonData();
    const Song read = Song::decode(written);
    // Equality shows the reader loses nothing the writer writes. Writing the read song again and
    // getting the same text shows the writer's output depends only on the song.
    EXPECT_EQ(read, song);
    EXPECT_EQ(read.tempo, 97.123456789);
    EXPECT_EQ(read.tracks.at(1).volume, 0.1 + 1.0 / 3.0);
    EXPECT_EQ(read.jsonData(), written);
}

struct NonFiniteCase {
    const char* name;
    // Each case's lambda captures nothing, so it converts to this plain function pointer.
    void (*spoil)(Song&);
    const char* message;
};

class SongWriterRefusal : public testing::TestWithParam<NonFiniteCase> {};

// A number JSON cannot hold is refused when written, rather than written as something that would
// make the file unreadable.
TEST_P(SongWriterRefusal, RefusesNumbersThatAreNotFinite) {
    // One note is needed so the ClipNote case can change notes[0]. The name "Bass" appears in
    // curly quotes in the track messages.
    Song song = songOf({trackOf("Bass", 1, {note(0, 45)})});
    GetParam().spoil(song);
    try {
        (void)song.jsonData();
        // Reached only when jsonData returns. Only ClipError is caught; any other exception fails
        // the test through the runner.
        FAIL() << "written";
    } catch (const vl::ClipError& error) {
        EXPECT_EQ(error.message(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SongFile, SongWriterRefusal,
    testing::Values(
        NonFiniteCase{"Tempo", [](Song& s) { s.tempo = std::nan(""); }, "The song's tempo is not a finite number."},
        NonFiniteCase{"Volume", [](Song& s) { s.tracks[0].volume = INFINITY; },
                      "Track “Bass”: its volume is not a finite number."},
        NonFiniteCase{"ClipNote", [](Song& s) { s.tracks[0].clip.notes[0].velocity = std::nan(""); },
                      "Track “Bass”: its clip holds a number that is not finite."},
        NonFiniteCase{"ClipTempo", [](Song& s) { s.tracks[0].clip.tempo = -INFINITY; },
                      "Track “Bass”: its clip holds a number that is not finite."},
        NonFiniteCase{"Visual",
                      [](Song& s) {
                          // The shader is copied from the default built-in visual, so only the
                          // infinite maximum on its first parameter keeps it from being written.
                          vl::VisualShader shader = vl::BuiltInShader::defaultVisual().shader();
                          shader.params[0].max = INFINITY;
                          s.visual = vl::Visual(shader);
                      },
                      "The song's visual holds a number that is not finite."}),
    [](const testing::TestParamInfo<NonFiniteCase>& info) { return std::string(info.param.name); });

} // namespace
