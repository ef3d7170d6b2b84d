// Bindings: the source a text names and the label that names it back, the source object's JSON, the
// measurement of each source and the easing of the bound signals into the knobs.
#include "SynthEngine/json/JsonDocument.h"
#include "app/shader/VisualDriver.h"
#include "app/visuals/VisualBindingText.h"
#include "app/visualsrender/tests/RenderFixtures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace rendertest;
using Source = VisualBinding::Source;

// A song of two tracks, "Drums" and "Bass"; the bass plays a filter "osc" and a reverb "room".
struct TwoTrackSong {
    // osc is a filter and room a reverb, so their labels come from their types. lfo and lfo2 share
    // one type, so labels must tell them apart by id.
    Patch drums = patchOf({node("kick", "osc.sine@1")});
    Patch bass = patchOf({node("osc", "filter.svf@1"), node("room", "fx.reverb@2"), node("lfo", "osc.sine@1"),
                          node("lfo2", "osc.sine@1")});
    // Track index 0 is Drums and 1 is Bass; song() hands out a span over this vector, which stays
    // alive as long as the fixture.
    std::vector<BindingTrack> tracks{{"Drums", &drums}, {"Bass", &bass}};
    std::span<const BindingTrack> song() const { return tracks; }
};

// One parse case: the text, whether the song's tracks are passed, and the source expected, or
// nullopt where the text must be rejected.
struct TextCase {
    const char* text;
    bool withSong;
    std::optional<Source> expected;
};

TEST(BindingText, ReadsEachKindOfSource) {
    const TwoTrackSong fixture;
    // As the cases show, tabs, blanks and non-breaking spaces around the text are dropped, but a
    // line break is not. Keywords ignore case. Track numbers are one-based, so "track:2" is
    // Track{1}; a plus sign is allowed, while zero, negatives, a double sign, words and numbers
    // too large to hold are rejected. Track names need the song and ignore case. A knob or signal
    // without a track takes the default track.
    const std::vector<TextCase> cases = {
        {"  Level ", false, VisualBinding::Loudness{}},
        {"\tvolume\u00A0", false, VisualBinding::Loudness{}},
        {"EVERY NOTE", false, VisualBinding::Notes{}},
        {"hits", false, VisualBinding::Notes{}},
        {"beat", false, std::nullopt},
        {"level\n", false, std::nullopt}, // a line break is not a blank
        {"track:2", false, VisualBinding::Track{1}},
        {"track:2", true, VisualBinding::Track{1}},
        {"track: +3", false, VisualBinding::Track{2}},
        {"track:0", false, std::nullopt},
        {"track:-1", false, std::nullopt},
        {"track:", false, std::nullopt},
        {"track:two", false, std::nullopt},
        {"track:+-2", false, std::nullopt},
        {"track:99999999999999999999", false, std::nullopt},
        {"track:bass", true, VisualBinding::Track{1}},
        {"TRACK:Drums", true, VisualBinding::Track{0}},
        {"knob:bass/osc.cutoff", true, VisualBinding::Knob{1, "osc", "cutoff"}},
        {"knob:Lead/osc.cutoff", true, std::nullopt},
        {"knob:bass/osc.cutoff", false, std::nullopt},
        {"knob:osc.cutoff", true, VisualBinding::Knob{5, "osc", "cutoff"}},
        {"knob:osc.cutoff.fine", false, VisualBinding::Knob{5, "osc", "cutoff.fine"}},
        {"signal:osc", false, std::nullopt},
        {"knob:.cutoff", false, std::nullopt},
        {"knob:osc.", false, std::nullopt},
        {"Knob:Bass/ osc.cutoff", true, VisualBinding::Knob{1, " osc", "cutoff"}},
        {"knob:Bass/group/osc.cutoff", true, VisualBinding::Knob{1, "group/osc", "cutoff"}},
        {"knob:group/osc.cutoff", true, std::nullopt},
        {"signal:Drums/kick.out", true, VisualBinding::Signal{0, "kick", "out"}},
        {"signal: lfo.out", false, VisualBinding::Signal{5, "lfo", "out"}},
        {"scope:lfo.out", false, std::nullopt},
    };
    for (const TextCase& c : cases) {
        const auto song = c.withSong ? std::optional(fixture.song()) : std::nullopt;
        // The 5 is the track used when the text names none, hence Knob{5, …} for
        // "knob:osc.cutoff".
        EXPECT_EQ(bindingSourceFromText(c.text, song, 5), c.expected)
            << "‘" << c.text << "’ with song " << c.withSong;
    }
}

TEST(BindingText, TrackNamedLikeANumberWordIsFound) {
    Patch empty = patchOf({});
    const std::vector<BindingTrack> tracks{{"Drums", &empty}, {"TWO", &empty}};
    // Without a song, "track:two" is rejected. Here a track is named "TWO", and text that is not a
    // number is matched against the names regardless of case.
    EXPECT_EQ(bindingSourceFromText("track:two", std::span(tracks), 0), Source(VisualBinding::Track{1}));
}

TEST(BindingLabel, NamesTracksModulesAndSettings) {
    const TwoTrackSong fixture;
    Patch bass = fixture.bass;
    // The rename is made on a copy of the bass patch, so the fixture's own labels are unchanged
    // for the cases above.
    bass.nodes[0].setName(std::string("Growl"));
    const std::vector<BindingTrack> named{{"Drums", &fixture.drums}, {"Bass", &bass}};
    // Track and module are joined by a middle dot with a blank on each side.
    const std::string dot = " \u00B7 ";
    const struct {
        Source source;
        bool withSong;
        std::string label;
    } cases[] = {
        {VisualBinding::Loudness{}, true, "Loudness"},
        {VisualBinding::Notes{}, false, "Every note"},
        {VisualBinding::Track{1}, true, "Bass hits"},
        {VisualBinding::Track{1}, false, "Track 2 hits"},
        {VisualBinding::Track{7}, true, "Track 8 hits"},
        {VisualBinding::Knob{1, "osc", "cutoff"}, true, "Bass" + dot + "Filter cutoff"},
        {VisualBinding::Knob{1, "room", "lowCut"}, true, "Bass" + dot + "Reverb low cut"},
        {VisualBinding::Knob{1, "osc", "cutoff"}, false, "Track 2" + dot + "osc cutoff"},
        {VisualBinding::Knob{1, "nowhere", "cutoff"}, true, "Bass" + dot + "nowhere cutoff"},
        // Two nodes of the same kind: each is told apart by its id.
        {VisualBinding::Signal{1, "lfo", "out"}, true, "Bass" + dot + "Sine (lfo)"},
        {VisualBinding::Signal{0, "kick", "out"}, true, "Drums" + dot + "Sine"},
    };
    // The cases show the fallbacks. With the song, a track has its name and a node is labelled by
    // its type ("Filter"), with the setting key split into words ("low cut"). Without the song, or
    // with a track index past the song's end, a track is "Track n", counted from one, and a node
    // is labelled by its id.
    for (const auto& c : cases) {
        const auto song = c.withSong ? std::optional(fixture.song()) : std::nullopt;
        EXPECT_EQ(bindingSourceLabel(c.source, song), c.label);
    }
    EXPECT_EQ(bindingSourceLabel(VisualBinding::Knob{1, "osc", "resonance"}, std::span(named)),
              "Bass" + dot + "Growl resonance")
        << "a node's own name comes first";
}

// Reading a source from JSON rejects an object with two source keys and rejects an unknown key.
TEST(BindingSourceJson, HoldsExactlyOneKey) {
    const auto read = [](std::string_view text) {
        const Json document = parseJson(text, JsonLimits{4096, 16, 1000});
        return VisualBinding::sourceFromJson(JsonField(document));
    };
    try {
        read(R"({"loudness": {}, "notes": {}})");
        ADD_FAILURE() << "two keys were read";
    } catch (const JsonReadError& error) {
        EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."),
                  std::string::npos)
            << error.what();
    }
    EXPECT_THROW(read(R"({"beat": {}})"), JsonReadError);
    // Here a track key beside a key that names no source still reads as the track, whose index
    // sits under "_0". Fields inside the chosen object are ignored.
    EXPECT_EQ(read(R"({"track": {"_0": 3}, "other": 1})"), Source(VisualBinding::Track{3}));
    EXPECT_EQ(read(R"({"loudness": {"ignored": true}})"), Source(VisualBinding::Loudness{}));
}

// ---- Measuring and easing ------------------------------------------------------------------------

struct BindingFrame {
    // Each frame starts with an empty readings table. Only one patch is listed, so part 0 is the
    // only part with settings. Track 1 has an onset of 0.75, and every other track has 0.
    TableReadings readings;
    // Only resonance is set; every other setting of the filter reads its default.
    Patch patch = patchOf({node("osc", "filter.svf@1", {{"resonance", 0.5f}})});
    std::vector<const Patch*> patches{&patch};
    std::array<float, 8> trackOnsets{0, 0.75f};
    VisualDriver driver;

    // The defaults give Loudness a reading of 0.4 and Notes a reading of 0.6.
    VisualBindingInputs inputs(float loudness = 0.4f, float onset = 0.6f) const {
        return {&readings, patches, loudness, onset, trackOnsets};
    }
};

// The parameters are the source, the knob index it drives, the knob values at readings 0 and 1,
// and the smoothing in seconds.
VisualBinding bind(Source source, std::int64_t knob = 0, float from = 0, float to = 1, float smoothing = 0) {
    return {std::move(source), knob, from, to, smoothing};
}

TEST(BindingMeasure, EachSourceReadsItsInput) {
    BindingFrame frame;
    frame.readings.table[{0, "lfo", "out"}] = {2.5f, 0};
    frame.readings.table[{0, "neg", "out"}] = {-0.3f, 0};
    frame.readings.table[{0, "nan", "out"}] = {NAN, 0};
    frame.readings.table[{0, "half", "out"}] = {0.5f, 0};
    const struct {
        Source source;
        float value;
    } cases[] = {
        {VisualBinding::Loudness{}, 0.4f},
        {VisualBinding::Notes{}, 0.6f},
        {VisualBinding::Track{1}, 0.75f},
        {VisualBinding::Track{8}, 0},
        {VisualBinding::Track{-1}, 0},
        {VisualBinding::Knob{0, "osc", "resonance"}, 0.5f},
        {VisualBinding::Knob{0, "osc", "mode"}, 0},    // the default, first of the choices
        {VisualBinding::Knob{0, "osc", "nothing"}, 0}, // no such setting
        {VisualBinding::Knob{1, "osc", "resonance"}, 0},
        {VisualBinding::Signal{0, "lfo", "out"}, 1},
        {VisualBinding::Signal{0, "nan", "out"}, 1},
        {VisualBinding::Signal{0, "half", "out"}, 0.5f},
        {VisualBinding::Signal{0, "neg", "out"}, -0.3f},
        {VisualBinding::Signal{0, "quiet", "out"}, 0},
        {VisualBinding::Signal{9, "lfo", "out"}, 0},
    };
    // The cases show that indices past the eight tracks, negative ones, a second part and part 9
    // all read 0, as does a missing setting or output. A signal above 1, or NaN, reads 1, while a
    // negative signal passes through unchanged; the easing tests below hold it to 0.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(bindingSourceValue(c.source, frame.inputs()), c.value)
            << VisualBinding::sourceToJson(c.source).dump();

    // The cutoff reads as the rack's knob shows it: logarithmic over 20 Hz … 20 kHz.
    const float cutoff = bindingSourceValue(VisualBinding::Knob{0, "osc", "cutoff"}, frame.inputs());
    // 20 · 1000^x = 2000 gives x = log(100)/log(1000) = 2/3.
    EXPECT_NEAR(cutoff, std::log(2000.0 / 20) / std::log(1000.0), 0.02) << "2 kHz sits two thirds along";
}

// Each frame the slot moves a fraction 1 − exp(−dt/smoothing) of the way to its target. With a
// smoothing of 0 read as 1 ms and dt = 0.1 s, the exponent is −100; with 0.5 s and 0.5 s it is −1,
// about 63 %. With NaN smoothing it is −50, so the slot lands on 0.4 within the tolerance.
TEST(BindingEasing, SlotsFollowTheirSourcesAtTheirPace) {
    const struct {
        const char* what;
        float smoothing;
        float dt;
        float start;
        float expected; // slot 0 after one frame toward a target of 0.4
    } cases[] = {
        {"smoothing 0 acts as 1 ms: a 0.1 s frame arrives at once", 0, 0.1f, 0,
         0.4f * float(1 - std::exp(-100.0))},
        {"one time constant covers 63 %", 0.5f, 0.5f, 0, 0.4f * float(1 - std::exp(-1.0))},
        {"a negative dt moves nothing", 0.5f, -0.2f, 0.9f, 0.9f},
        {"not a number smoothing acts as 1 ms", NAN, 0.05f, 0, 0.4f},
    };
    for (const auto& c : cases) {
        BindingFrame frame;
        frame.driver.boundSignals[0] = c.start;
        // Loudness is bound to knob 0 between 10 and 20, so the knob becomes 10 + 10 × the eased
        // signal.
        const std::vector<VisualBinding> bindings{bind(VisualBinding::Loudness{}, 0, 10, 20, c.smoothing)};
        const auto knobs = applyBindings(bindings, {1, 2, 3}, frame.driver, frame.inputs(0.4f), c.dt);
        EXPECT_NEAR(frame.driver.boundSignals[0], c.expected, 1e-5) << c.what;
        EXPECT_NEAR(knobs[0], 10 + 10 * c.expected, 1e-4) << c.what;
        EXPECT_EQ(knobs[1], 2) << "unbound knobs keep their values";
        // The uniform block's signal slots carry the eased values exactly, not a separate copy
        // that could drift from them.
        EXPECT_EQ(frame.driver.uniforms.signals[0], frame.driver.boundSignals[0])
            << "the block's signals follow";
    }
}

TEST(BindingEasing, ReadingsBeyondTheRangeAreHeldToIt) {
    const struct {
        float reading;
        float target;
    } cases[] = {{2.5f, 1}, {-0.3f, 0}, {NAN, 1}, {0.25f, 0.25f}};
    // A dt of 1 s against the 1 ms that a smoothing of 0 stands for lands each slot on its target.
    // That target is the reading held to [0, 1], with NaN taken as 1, then scaled onto knob 2's
    // range of 0 to 4.
    for (const auto& c : cases) {
        BindingFrame frame;
        frame.readings.table[{0, "lfo", "out"}] = {c.reading, 0};
        const std::vector<VisualBinding> bindings{bind(VisualBinding::Signal{0, "lfo", "out"}, 2, 0, 4)};
        const auto knobs = applyBindings(bindings, {}, frame.driver, frame.inputs(), 1.0f);
        EXPECT_NEAR(frame.driver.boundSignals[0], c.target, 1e-6) << c.reading;
        EXPECT_NEAR(knobs[2], 4 * c.target, 1e-5) << c.reading;
    }
}

// Slots follow binding order: binding i moves slot i, so the Notes binding owns slot 2. Slots
// without a binding are reset to 0 from 0.7.
TEST(BindingEasing, LaterBindingsWinAndSpareSlotsEmpty) {
    BindingFrame frame;
    frame.driver.boundSignals.fill(0.7f);
    const std::vector<VisualBinding> bindings{
        bind(VisualBinding::Loudness{}, 0, 0, 1),
        bind(VisualBinding::Loudness{}, 0, 1, 0), // the same knob, falling as the source rises
        bind(VisualBinding::Notes{}, 12, 0, 1),   // no such knob: only its slot moves
    };
    // Loudness and onset are both 1, so the second binding, which runs from 1 down to 0, leaves
    // knob 0 at 0.
    const auto knobs =
        applyBindings(bindings, {5, 5, 5, 5, 5, 5, 5, 5}, frame.driver, frame.inputs(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(knobs[0], 0) << "knob 0 follows the second binding";
    EXPECT_FLOAT_EQ(frame.driver.boundSignals[2], 1) << "a binding without its knob still moves its slot";
    for (std::size_t i = 3; i < 8; ++i) {
        EXPECT_EQ(frame.driver.boundSignals[i], 0) << i;
        EXPECT_EQ(frame.driver.uniforms.signals[i], 0) << i;
    }
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(knobs[i], 5) << i;
}

// No patch is listed for part 3, so the knob reads 0. With 1 ms smoothing and a 0.1 s frame, the
// slot falls from 1 to about 0, leaving knob 1 at its from value, 0.2.
TEST(BindingEasing, BindingsToNothingEaseTowardFrom) {
    BindingFrame frame;
    frame.driver.boundSignals[0] = 1;
    const std::vector<VisualBinding> bindings{
        bind(VisualBinding::Knob{3, "osc", "cutoff"}, 1, 0.2f, 0.9f, 0.001f)};
    const auto knobs = applyBindings(bindings, {}, frame.driver, frame.inputs(), 0.1f);
    EXPECT_NEAR(knobs[1], 0.2f, 1e-5);
}

} // namespace
} // namespace vl
