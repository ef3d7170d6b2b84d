// The LV2 renderer against the probe plug-ins, whose behaviour is known to the sample.
#include "PluginFixtures.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace vl {
namespace {

using namespace fixtures;

// The probe synth's ports.
constexpr std::uint64_t synthLevel = 4, synthPoison = 5, synthNotesHeard = 6;
// The probe effect's.
constexpr std::uint64_t effectGain = 5, effectPoison = 6, effectSidechainPeak = 8;

// Turns the probe's MIDI record into rows of frame, status byte and two data bytes, so a test
// compares a whole sequence with one EXPECT_EQ. The loop stops at PROBE_MESSAGES even when
// midi_count is larger, so a count past the array's end never reads beyond it.
std::vector<std::array<int, 4>> midiLog() {
    std::vector<std::array<int, 4>> messages;
    const ProbeLog& log = probeLog();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(log.midi_count, PROBE_MESSAGES); ++i)
        messages.push_back({int(log.midi[i].frame), log.midi[i].bytes[0], log.midi[i].bytes[1], log.midi[i].bytes[2]});
    return messages;
}

class Lv2InstrumentTest : public testing::Test {
protected:
    void SetUp() override { useTestSearchPath(); }
};

TEST_F(Lv2InstrumentTest, NotesBecomeMidiWithTheirVelocitiesAndOffsets) {
    struct Case {
        float velocity;
        int byte;
    };
    // Each velocity is expected as velocity × 127 rounded and kept within 1..127, with NaN taken
    // as full: 0.5 gives 63.5, so 64; 0.2 gives 25.4, so 25; 0.004 gives 0.508, so 1; 0.0 and -1.0
    // are raised to 1 and 2.0 is lowered to 127.
    const Case cases[] = {{0.0f, 1}, {0.5f, 64}, {1.0f, 127}, {NAN, 127}, {-1.0f, 1}, {2.0f, 127}, {0.2f, 25}, {0.004f, 1}};
    const auto synth = loaded(probeSynth);
    for (const Case& c : cases) {
        // The probe log keeps what earlier renders sent, so it is cleared before each case.
        clearProbeLog();
        // The note-on lands at frame 10 and the note-off at frame 200 of a 256-frame block; the
        // rows expect MIDI note-on (0x90) and note-off (0x80) at those same frames, the note-off
        // with velocity 0.
        renderBlock(*synth, 256, {noteOn(60, c.velocity, 10), noteOff(60, 200)});
        const std::vector<std::array<int, 4>> expected{{10, 0x90, 60, c.byte}, {200, 0x80, 60, 0}};
        EXPECT_EQ(midiLog(), expected) << "velocity " << c.velocity;
    }
    // A note above 127 keeps its low seven bits.
    clearProbeLog();
    // 200 & 0x7F is 72, so both messages carry note 72.
    renderBlock(*synth, 64, {noteOn(200, 1.0f, 0), noteOff(200, 1)});
    const std::vector<std::array<int, 4>> high{{0, 0x90, 72, 127}, {1, 0x80, 72, 0}};
    EXPECT_EQ(midiLog(), high);
}

TEST_F(Lv2InstrumentTest, ReleasingEverythingSendsItsControllers) {
    struct Case {
        std::uint8_t kind;
        std::vector<std::array<int, 4>> messages;
    };
    // Kind 3 expects sustain off (controller 64) then all notes off (123); kind 4 puts all sound
    // off (120) between them; every controller sits at the allOff frame, 5, after the note-on at
    // 0.
    const Case cases[] = {
        {3, {{5, 0xB0, 64, 0}, {5, 0xB0, 123, 0}}},
        {4, {{5, 0xB0, 64, 0}, {5, 0xB0, 120, 0}, {5, 0xB0, 123, 0}}},
        {9, {{5, 0xB0, 64, 0}, {5, 0xB0, 123, 0}}}, // a kind this host does not know releases notes
    };
    const auto synth = loaded(probeSynth);
    for (const Case& c : cases) {
        clearProbeLog();
        const Block block = renderBlock(*synth, 64, {noteOn(60, 1.0f, 0), allOff(c.kind, 5)});
        std::vector<std::array<int, 4>> expected{{0, 0x90, 60, 127}};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(midiLog(), expected) << "kind " << int(c.kind);
        // Frame 4 still holds the note's 0.5, so the release is not applied before its frame.
        EXPECT_EQ(block.left[4], 0.5f);
        EXPECT_EQ(block.left[5], 0.0f) << "the note stops where the controllers arrive";
    }
}

TEST_F(Lv2InstrumentTest, TheFirstTwoOutputsAreLeftAndRight) {
    const auto synth = loaded(probeSynth);
    // setControl returns true here because the level is an input control port and 0.3 is finite
    // and in range; that is the value a sounding note plays.
    ASSERT_TRUE(synth->setControl(synthLevel, 0.3f));
    const Block block = renderBlock(*synth, 128, {noteOn(64, 1.0f, 32)});
    for (std::uint32_t i = 0; i < 128; ++i) {
        // The note-on at frame 32 makes frames 0..31 silent and 32..127 play the level, on both
        // sides.
        const float expected = i < 32 ? 0.0f : 0.3f;
        ASSERT_EQ(block.left[i], expected) << i;
        ASSERT_EQ(block.right[i], expected) << i; // the third output's 0.75 is nowhere
    }
    // A control output reads what the plug-in reported.
    EXPECT_EQ(synth->controlValue(synthNotesHeard), 1.0f);
    // An address that is no port gives nullopt rather than 0.
    EXPECT_EQ(synth->controlValue(99), std::nullopt);
    // Inputs are kept within their range; outputs and other ports are not set.
    EXPECT_TRUE(synth->setControl(synthLevel, 7.0f));
    EXPECT_EQ(synth->controlValue(synthLevel), 1.0f);
    EXPECT_FALSE(synth->setControl(synthNotesHeard, 1.0f));
    EXPECT_FALSE(synth->setControl(1, 1.0f));
    // NaN is refused outright rather than kept to the range.
    EXPECT_FALSE(synth->setControl(synthLevel, NAN));
}

TEST_F(Lv2InstrumentTest, AnEffectTakesItsInputAsItsPortsAllow) {
    const std::vector<float> left(64, 0.2f), right(64, 0.4f);
    const auto stereo = loaded(probeEffect);
    // With no events and a stopped transport, the stereo probe at its default gain passes 0.2 and
    // 0.4 through unchanged.
    Block block = renderBlock(*stereo, 64, {}, stoppedTransport(), left, right);
    EXPECT_EQ(block.left[10], 0.2f);
    EXPECT_EQ(block.right[10], 0.4f);
    EXPECT_EQ(stereo->controlValue(effectSidechainPeak), 0.0f) << "a third input gets silence";

    // A parameter change from the engine reaches the plug-in at the next render.
    const se_host_param_change doubled{effectGain, 2.0f};
    // The callback takes the render state and one change for a 64-frame block; the render after it
    // plays 0.2 × 2 = 0.4 and 0.4 × 2 = 0.8.
    HostedInstrument::parameterCallback(stereo->renderState(), &doubled, 1, 64);
    block = renderBlock(*stereo, 64, {}, stoppedTransport(), left, right);
    EXPECT_FLOAT_EQ(block.left[10], 0.4f);
    EXPECT_FLOAT_EQ(block.right[10], 0.8f);
    // settingMoves counts the one parameter change that was applied.
    EXPECT_EQ(stereo->stats().settingMoves, 1);

    // A mono effect gets the mean of both sides and plays on both.
    const auto mono = loaded(probeMono);
    // The mono probe gets (0.2 + 0.6) / 2 = 0.4 and its single output goes to both sides.
    block = renderBlock(*mono, 64, {}, stoppedTransport(), std::vector<float>(64, 0.2f), std::vector<float>(64, 0.6f));
    EXPECT_FLOAT_EQ(block.left[10], 0.4f);
    EXPECT_FLOAT_EQ(block.right[10], 0.4f);
}

TEST_F(Lv2InstrumentTest, OutputThatIsNotFiniteCountsAsAFailure) {
    const auto synth = loaded(probeSynth);
    // With the poison port set the probe's output is not finite; the host gives silence instead
    // and counts one failure per render.
    synth->setControl(synthPoison, 1);
    for (int i = 0; i < 2; ++i) {
        const Block block = renderBlock(*synth, 64, {noteOn(60, 1.0f)});
        EXPECT_EQ(vltest::peak(block.left) + vltest::peak(block.right), 0.0f) << "a failing instrument is silent";
    }
    // failures is the running total and failuresInARow the current streak: two poisoned renders
    // give 2 and 2.
    EXPECT_EQ(synth->stats().failures, 2);
    EXPECT_EQ(synth->stats().failuresInARow, 2);
    synth->setControl(synthPoison, 0);
    EXPECT_EQ(renderBlock(*synth, 64).left[0], 0.5f);
    // One good render ends the streak at 0 but leaves the total at 2.
    EXPECT_EQ(synth->stats().failures, 2);
    EXPECT_EQ(synth->stats().failuresInARow, 0);

    const auto effect = loaded(probeEffect);
    effect->setControl(effectPoison, 1);
    const Block dry = renderBlock(*effect, 64, {}, stoppedTransport(), std::vector<float>(64, 0.25f),
                                  std::vector<float>(64, -0.5f));
    EXPECT_EQ(dry.left[3], 0.25f) << "a failing effect passes its input";
    EXPECT_EQ(dry.right[3], -0.5f);
    // One poisoned render of the effect is one failure in a row.
    EXPECT_EQ(effect->stats().failuresInARow, 1);
}

TEST_F(Lv2InstrumentTest, CountsWhatItRenders) {
    const auto effect = loaded(probeEffect);
    EXPECT_EQ(effect->stats(), HostedInstrument::Stats{}) << "loading runs the plug-in once, uncounted";
    // The 100-frame render carries two events and the 28-frame render none.
    renderBlock(*effect, 100, {noteOn(60, 1.0f), noteOff(60, 50)}); // an effect counts events too
    renderBlock(*effect, 28);
    const HostedInstrument::Stats stats = effect->stats();
    EXPECT_EQ(stats.calls, 2);
    // 100 + 28 = 128 frames over 2 calls; notes counts both the note-on and the note-off.
    EXPECT_EQ(stats.frames, 128);
    EXPECT_EQ(stats.notes, 2);
    EXPECT_GT(stats.totalSeconds, 0);
    EXPECT_GE(stats.totalSeconds, stats.maxSeconds);
    // secondsPer512Frames scales the mean time per frame to 512 frames: totalSeconds / 128 × 512.
    EXPECT_DOUBLE_EQ(stats.secondsPer512Frames(), stats.totalSeconds / 128 * 512);
    effect->resetStats();
    EXPECT_EQ(effect->stats(), HostedInstrument::Stats{});
    // Renders longer than 512 frames go to the plug-in in pieces of at most 512.
    clearProbeLog();
    // 1000 frames go as 512 then 488, so the probe runs twice and its largest block is 512.
    renderBlock(*effect, 1000);
    EXPECT_EQ(probeLog().runs, 2u);
    EXPECT_EQ(probeLog().largest_block, 512u);
}

TEST_F(Lv2InstrumentTest, TheHostOffersBlockLengthsAndItsRate) {
    clearProbeLog();
    const auto synth = loaded(probeSynth, 44100);
    const ProbeLog& log = probeLog();
    // The probe records the options the host passed when it was instantiated: the smallest and
    // largest block lengths, the event sequence size and the sample rate option.
    EXPECT_EQ(log.min_block_length, 1);
    EXPECT_EQ(log.max_block_length, 512);
    EXPECT_GE(log.sequence_size, 32768);
    EXPECT_EQ(log.sample_rate_option, 44100.0f);
    // rate is what the plug-in was instantiated at and sample_rate_option the option's value; both
    // must equal the 44100 asked for.
    EXPECT_EQ(log.rate, 44100.0);
    EXPECT_EQ(synth->sampleRate(), 44100.0);
}

TEST_F(Lv2InstrumentTest, LatencyComesFromTheReportingPort) {
    const auto effect = loaded(probeEffect, 48000);
    // At 48000 Hz, 120 frames are 120 / 48000 = 0.0025 s.
    EXPECT_EQ(effect->latencyFrames(), 120);
    EXPECT_DOUBLE_EQ(effect->latency(), 0.0025);
    // The probe reports twice the frames at twice the rate, so 96000 Hz gives 240.
    ASSERT_TRUE(effect->setSampleRate(96000));
    EXPECT_EQ(effect->latencyFrames(), 240) << "known before the first render at the new rate";
    EXPECT_EQ(loaded(probeSynth)->latency(), 0.0) << "no latency port, no latency";
}

TEST_F(Lv2InstrumentTest, LoadingFailuresSayWhy) {
    struct Case {
        PluginComponent component;
        PluginLoadError::Kind kind;
        std::string message;
        double rate;
    };
    // meter is built by hand around a probe without an audio output; droneAsEffect is the
    // installed drone with its type changed to effect; ghost names a URI that is not installed.
    const PluginComponent meter{probeMeter, "Probe Meter", "", ComponentDescription::lv2(ComponentType::effect, probeMeter)};
    PluginComponent droneAsEffect = installed(probeDrone);
    droneAsEffect.description.type = ComponentType::effect;
    const PluginComponent ghost{"urn:vellora:probe:ghost", "Ghost", "Nobody",
                                ComponentDescription::lv2(ComponentType::musicDevice, "urn:vellora:probe:ghost")};
    const Case cases[] = {
        {installed(probeNeedy), PluginLoadError::Kind::missingFeature,
         "It needs a feature this host doesn't offer: urn:vellora:probe:unobtainium", 48000},
        {installed(probeDrone), PluginLoadError::Kind::noMIDIInput, "It is an instrument that takes no MIDI notes.", 48000},
        {meter, PluginLoadError::Kind::badFormat, "It has no audio output.", 48000},
        {droneAsEffect, PluginLoadError::Kind::badFormat, "It is an effect without an audio input.", 48000},
        {installed(probeEffect), PluginLoadError::Kind::badFormat, "It can't play at 22050 Hz.", 22050},
        {installed(probeSynth), PluginLoadError::Kind::badFormat, "It can't play at 0 Hz.", 0},
        {ghost, PluginLoadError::Kind::notInstalled, "Plugin not installed: Ghost by Nobody", 48000},
    };
    // liveCount taken before the cases shows that each failed instantiate leaves no instance
    // behind.
    const int live = Lv2Instrument::liveCount();
    for (const Case& c : cases) {
        try {
            // Every case must throw PluginLoadError; a return reaches ADD_FAILURE, and an
            // exception of another type is not caught here.
            Lv2Instrument::instantiate(c.component, c.rate);
            ADD_FAILURE() << c.component.uri << " loaded";
        } catch (const PluginLoadError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.component.uri;
            // The text for people is matched exactly, including the refused rate, as in "It can't
            // play at 22050 Hz.".
            EXPECT_STREQ(error.what(), c.message.c_str());
        }
    }
    EXPECT_EQ(Lv2Instrument::liveCount(), live);
    {
        const auto synth = loaded(probeSynth);
        // A loaded synth counts one while it is in scope and none once destroyed.
        EXPECT_EQ(Lv2Instrument::liveCount(), live + 1);
    }
    EXPECT_EQ(Lv2Instrument::liveCount(), live);
}

TEST_F(Lv2InstrumentTest, ARefusedRateLeavesThePluginAsItWas) {
    const auto effect = loaded(probeEffect, 48000);
    effect->setControl(effectGain, 0.5f);
    // 22050 Hz is a rate the effect can't play, as in the loading cases; the call returns false
    // and rate, latency and gain stay as they were.
    EXPECT_FALSE(effect->setSampleRate(22050));
    EXPECT_EQ(effect->sampleRate(), 48000);
    EXPECT_EQ(effect->latencyFrames(), 120);
    const Block block = renderBlock(*effect, 32, {}, stoppedTransport(), std::vector<float>(32, 1.0f),
                                    std::vector<float>(32, 1.0f));
    // Input 1.0 at gain 0.5 gives 0.5, so the refused change kept the plug-in's settings.
    EXPECT_EQ(block.left[0], 0.5f);
    EXPECT_TRUE(effect->setSampleRate(48000)) << "the same rate changes nothing";
}

TEST_F(Lv2InstrumentTest, ItsControlPortsAreAParameterTreeWithGroupsUnitsAndObservers) {
    const auto effect = loaded(probeEffect);
    const std::vector<PluginParameterNode>* tree = effect->parameterTree();
    ASSERT_NE(tree, nullptr);
    // Gain, then the group Safety where its first port stands (Poison, Sidechain peak), then Latency.
    ASSERT_EQ(tree->size(), 3u);
    // Each node holds either a parameter or a named group with children.
    ASSERT_TRUE((*tree)[0].parameter);
    // Gain is port 5, with a custom unit named x, a logarithmic scale, and writable since it is an
    // input.
    const PluginParameterInfo& gain = *(*tree)[0].parameter;
    EXPECT_EQ(gain.address, 5u);
    EXPECT_EQ(gain.name, "Gain");
    EXPECT_EQ(gain.identifier, "gain");
    EXPECT_EQ(gain.unit, PluginParameterInfo::customUnit);
    EXPECT_EQ(gain.unitName, "x");
    EXPECT_TRUE(gain.logarithmic);
    EXPECT_TRUE(gain.writable);
    EXPECT_EQ((*tree)[1].groupName, "Safety");
    ASSERT_EQ((*tree)[1].children.size(), 2u);
    const PluginParameterInfo& poison = *(*tree)[1].children[0].parameter;
    EXPECT_EQ(poison.unit, PluginParameterInfo::booleanUnit) << "a toggle";
    const PluginParameterInfo& peak = *(*tree)[1].children[1].parameter;
    EXPECT_EQ(peak.unit, PluginParameterInfo::decibelsUnit);
    EXPECT_FALSE(peak.writable) << "an output";
    const PluginParameterInfo& latency = *(*tree)[2].parameter;
    EXPECT_EQ(latency.unit, PluginParameterInfo::customUnit);
    // A unit outside the codes whose symbol the world does not hold (the units vocabulary's own data
    // is not loaded): the last piece of its URI.
    EXPECT_EQ(latency.unitName, "frame");
    // allParameters flattens the tree: gain, poison, peak and latency make 4.
    EXPECT_EQ(effect->allParameters().size(), 4u);

    // Observers hear every write but their own, with the value the plug-in takes.
    std::vector<std::pair<std::uint64_t, float>> heard;
    // The token identifies this observer to later writes and to removal; 0 is passed as the source
    // of writes from no observer, so a real token is not 0.
    const std::uint64_t token = effect->addParameterObserver([&](std::uint64_t address, float value) {
        heard.emplace_back(address, value);
    });
    EXPECT_NE(token, 0u);
    // 3.0 is above the gain's range; the observer hears the value taken, 2.0.
    effect->setParameterValue(5, 3.0f, 0);
    // A write carrying the observer's own token is not reported back to it.
    effect->setParameterValue(5, 0.5f, token);
    effect->setParameterValue(8, 1.0f, 0); // an output: not written
    effect->removeParameterObserver(token);
    effect->setParameterValue(5, 1.5f, 0);
    // Only the first write is heard: the second is the observer's own, the output is not written,
    // and the last comes after removal, yet it still lands, so parameterValue(5) reads 1.5.
    EXPECT_EQ(heard, (std::vector<std::pair<std::uint64_t, float>>{{5, 2.0f}}));
    EXPECT_EQ(effect->parameterValue(5), 1.5f);
}

TEST_F(Lv2InstrumentTest, StateGoesThroughTheRecordAndBack) {
    const auto synth = loaded(probeSynth);
    synth->setControl(synthLevel, 0.3f);
    renderBlock(*synth, 64, {noteOn(60, 1.0f), noteOn(62, 1.0f, 1), noteOn(64, 1.0f, 2)});
    // Calling stateData twice on an unchanged plug-in must give the same bytes.
    const std::optional<Bytes> data = synth->stateData();
    ASSERT_TRUE(data);
    EXPECT_EQ(synth->stateData(), data) << "an equal state is equal bytes";
    // The bytes parse to a property-list dictionary and from it to an Lv2State holding the plug-in
    // URI and a Turtle text, which carries the probe's notesHeard property.
    const std::optional<PropertyListDictionary> dictionary = stateDictionary(data);
    ASSERT_TRUE(dictionary);
    const std::optional<Lv2State> state = Lv2State::fromDictionary(*dictionary);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->uri, probeSynth);
    EXPECT_NE(state->turtle.find("notesHeard"), std::string::npos) << state->turtle;

    // Another instance takes it: the plug-in's own property and the port values.
    const auto other = loaded(probeSynth);
    clearProbeLog();
    // restores counts the runs of the probe's own restore: one here.
    EXPECT_TRUE(other->restoreStateData(data));
    EXPECT_EQ(probeLog().restores, 1u);
    // The restore brings the port value, 0.3, and the plug-in's count of three notes, which shows
    // in the output port after a render.
    EXPECT_EQ(other->controlValue(synthLevel), 0.3f);
    renderBlock(*other, 16);
    EXPECT_EQ(other->controlValue(synthNotesHeard), 3.0f);

    // The record of a sound: state and knobs, through load.
    Patch::Plugin record = installed(probeSynth).record();
    record.state = data;
    record.knobs = {{Patch::Plugin::Knob::initFromParameter(synthLevel, "Level", 0, std::nullopt, 0, 1, 0.8f,
                                                            std::nullopt, false)}};
    // load builds an instance from the record, applying its state and then its knobs, so the
    // knob's 0.8 replaces the state's 0.3.
    const auto fromRecord = Lv2Instrument::load(record, 48000);
    renderBlock(*fromRecord, 16);
    EXPECT_EQ(fromRecord->controlValue(synthNotesHeard), 3.0f);
    EXPECT_EQ(fromRecord->controlValue(synthLevel), 0.8f) << "knobs after the state";

    // A state of another plug-in, or one that does not read, changes nothing.
    const auto effect = loaded(probeEffect);
    // unreadable keeps the right URI with text that is not Turtle; renamed keeps good Turtle under
    // the effect's URI.
    const std::optional<Bytes> unreadable = stateData(Lv2State{probeSynth, "this is not turtle"}.dictionary());
    const std::optional<Bytes> renamed = stateData(Lv2State{probeEffect, state->turtle}.dictionary());
    clearProbeLog();
    // Five wrong inputs: the effect's own state, unreadable, renamed, no bytes at all, and three
    // bytes that are no dictionary.
    for (const std::optional<Bytes>& wrong :
         {effect->stateData(), unreadable, renamed, std::optional<Bytes>(), std::optional(Bytes{1, 2, 3})})
        EXPECT_FALSE(other->restoreStateData(wrong));
    // None of them reached the probe's restore, and level still reads 0.3.
    EXPECT_EQ(probeLog().restores, 0u);
    EXPECT_EQ(other->controlValue(synthLevel), 0.3f);
}

TEST_F(Lv2InstrumentTest, ANewRateMakesANewInstanceWithTheState) {
    const auto synth = loaded(probeSynth, 48000);
    synth->setControl(synthLevel, 0.7f);
    renderBlock(*synth, 16, {noteOn(60, 1.0f), noteOff(60, 1), noteOn(61, 1.0f, 2), noteOff(61, 3)});
    clearProbeLog();
    // The probe log, cleared before, now shows an instantiation at 44100, so the new rate made a
    // new instance.
    ASSERT_TRUE(synth->setSampleRate(44100));
    EXPECT_EQ(probeLog().rate, 44100.0);
    EXPECT_EQ(synth->sampleRate(), 44100.0);
    const Block block = renderBlock(*synth, 16, {noteOn(62, 1.0f)});
    EXPECT_EQ(block.left[0], 0.7f);
    // Two notes before the change and one after make notesHeard 3, and 0.7 plays at frame 0, so
    // both the plug-in's state and the controls moved to the new instance.
    EXPECT_EQ(synth->controlValue(synthNotesHeard), 3.0f);
}

TEST_F(Lv2InstrumentTest, TheTransportArrivesAsAPositionWhenItChanges) {
    const auto synth = loaded(probeSynth, 48000);
    const ProbeLog& log = probeLog();
    clearProbeLog();
    // With a tempo the position's frame follows the beat, not the first field: 120 BPM at 48000 Hz
    // is 24000 frames a beat, so beat 0.5 gives 12000 rather than 96000.
    se_host_transport playing{96000, 120, 0.5, 0, 4, 1, 1};
    renderBlock(*synth, 64, {noteOn(60, 1.0f, 3)}, playing);
    ASSERT_EQ(log.positions, 1u);
    const ProbePosition& p = log.last_position;
    EXPECT_EQ(p.fields, 255u);
    EXPECT_EQ(p.frame_in_block, 0u);
    EXPECT_EQ(p.frame, 12000); // half a beat at 120 BPM and 48 kHz
    EXPECT_EQ(p.speed, 1.0f);
    EXPECT_EQ(p.bar, 0);
    EXPECT_EQ(p.bar_beat, 0.5f);
    EXPECT_EQ(p.beat, 0.5);
    EXPECT_EQ(p.beat_unit, 4);
    EXPECT_EQ(p.beats_per_bar, 4.0f);
    EXPECT_EQ(p.bpm, 120.0f);
    EXPECT_EQ(midiLog().size(), 1u) << "the notes come after the position";

    // Running on as expected: nothing new.
    playing.changed = 0;
    playing.beat = 0.52;
    // With the changed flag cleared and tempo, metre and speed as before, the move to beat 0.52
    // sends no position.
    renderBlock(*synth, 64, {}, playing);
    EXPECT_EQ(log.positions, 1u);
    // A jump, a stop, a new tempo or metre: a new position.
    struct Case {
        const char* what;
        se_host_transport transport;
        float speed;
        std::int64_t bar;
        float barBeat;
    };
    // In each row the bar is the fourth field over the fifth and bar_beat is the beat less the
    // fourth: 8 / 4 = 2 and 9.25 − 8 = 1.25; 9 / 3 = 3 and 9.25 − 9 = 0.25. The stop, tempo and
    // metre rows have the last field 0, yet each still brings a new position.
    const Case cases[] = {
        {"jump", {0, 120, 9.25, 8, 4, 1, 1}, 1, 2, 1.25f},
        {"stop", {0, 120, 9.25, 8, 4, 0, 0}, 0, 2, 1.25f},
        {"tempo", {0, 90, 9.25, 8, 4, 0, 0}, 0, 2, 1.25f},
        {"metre", {0, 90, 9.25, 9, 3, 0, 0}, 0, 3, 0.25f},
    };
    // Each row adds one position to the count kept since the first.
    std::uint32_t positions = 1;
    for (const Case& c : cases) {
        renderBlock(*synth, 64, {}, c.transport);
        EXPECT_EQ(log.positions, ++positions) << c.what;
        EXPECT_EQ(log.last_position.speed, c.speed) << c.what;
        EXPECT_EQ(log.last_position.bar, c.bar) << c.what;
        EXPECT_EQ(log.last_position.bar_beat, c.barBeat) << c.what;
    }
    // Without a tempo only the frame and the speed go.
    renderBlock(*synth, 64, {}, se_host_transport{4800, 0, 0, 0, 4, 0, 1});
    // A tempo of 0 leaves only the frame, now the first field, 4800, and the speed.
    EXPECT_EQ(log.last_position.fields, unsigned(PROBE_FRAME | PROBE_SPEED));
    EXPECT_EQ(log.last_position.frame, 4800);
}

TEST_F(Lv2InstrumentTest, RestoringNeverOverlapsARender) {
    const auto synth = loaded(probeSynth);
    const std::optional<PropertyListDictionary> state = synth->fullState();
    ASSERT_TRUE(state);
    clearProbeLog();
    // stop ends the audio thread's loop; renders lets the main thread wait until rendering is
    // under way.
    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        const se_host_transport transport = stoppedTransport();
        const se_host_event note = noteOn(60, 1.0f);
        while (!stop.load()) {
            // The thread calls renderCallback directly, as an audio thread would, on the same
            // render state the restores change.
            HostedInstrument::renderCallback(synth->renderState(), &note, 1, &transport, left.data(), right.data(), 128);
            renders.fetch_add(1);
        }
    });
    while (renders.load() < 10) std::this_thread::yield();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(synth->setFullState(*state));
    stop.store(true);
    audio.join();
    EXPECT_EQ(probeLog().restores, 40u);
    // overlaps is the probe's count of a restore running during a run; 40 restores with 0 overlaps
    // show the two never met.
    EXPECT_EQ(probeLog().overlaps, 0u);
}

TEST_F(Lv2InstrumentTest, RenderingNeverAllocates) {
    const auto synth = loaded(probeSynth);
    const auto effect = loaded(probeEffect);
    std::vector<float> left(512, 0.1f), right(512, 0.1f);
    // Note-ons at two offsets and both release kinds make the MIDI and controller paths run under
    // the trap.
    const se_host_event events[] = {noteOn(60, 1.0f, 0), noteOn(64, 0.5f, 100), allOff(4, 300), allOff(3, 400)};
    const se_host_transport transport{0, 120, 1.5, 0, 4, 1, 1};
    const se_host_param_change change{effectGain, 1.5f};
    std::uint64_t allocations = 0;
    {
        // The trap counts allocations on this thread while it lives; each of the 20 rounds renders
        // the synth, sends the effect a change and renders the effect, all at 512 frames with a
        // playing transport.
        const vltest::AllocationTrap trap;
        for (int i = 0; i < 20; ++i) {
            HostedInstrument::renderCallback(synth->renderState(), events, 4, &transport, left.data(), right.data(), 512);
            HostedInstrument::parameterCallback(effect->renderState(), &change, 1, 512);
            HostedInstrument::renderCallback(effect->renderState(), nullptr, 0, &transport, left.data(), right.data(), 512);
        }
        // The total is read before the trap goes out of scope.
        allocations = trap.total();
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
} // namespace vl
