#include "lanes/KernelBench.h"
#include "lanes/LaneKernelRegistry.h"
#include "lanes/OutLanes.h"
#include "testsupport/AllocationTrap.h"
#include "lanes/PhaseLanes.h"
#include "modules/oscillators/PhaseSine.h"
#include "modules/oscillators/Phasor.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using lanetest::KernelBench;
using Settings = std::vector<std::pair<const char*, float>>;

// One kind and what its script varies: a list of setting changes, one applied per phase of the
// script, and the lanes' input samples.
struct KindCase {
    const char* type;
    std::vector<Settings> phases;
    KernelBench::InputFunction input; // null: every input reads its default
};

// Lane frequencies spread over five octaves, with a slow vibrato so that control points differ.
float laneFrequency(int lane, int64_t frame) {
    return float(55.0 * std::exp2(lane * 0.71) * (1 + 0.01 * std::sin(double(frame) * 0.003 + lane)));
}

std::vector<KindCase> kindCases() {
    return {
        {"voice@1", {{{"glide", 0}}, {{"glide", 0.05f}}, {{"glide", 0}}, {{"glide", 0.3f}}}, nullptr},
        {"osc.phasor@1",
         {{}},
         [](int32_t, int lane, int64_t frame) { return laneFrequency(lane, frame) * 7; }},
        {"osc.sine@1",
         {{}},
         [](int32_t, int lane, int64_t frame) { return float(std::fmod(frame * 0.0123 + lane * 0.1, 1.0)); }},
        // Phases and frequencies far outside their usual ranges, and not numbers.
        {"osc.phasor@1",
         {{}},
         [](int32_t, int lane, int64_t frame) {
             const float wild[4] = {-300, 60000, frame % 50 == 7 ? NAN : 440.0f, 1e30f};
             return lane < 4 ? wild[lane] : laneFrequency(lane, frame);
         }},
        {"osc.sine@1",
         {{}},
         [](int32_t, int lane, int64_t frame) {
             return lane == 3 && frame % 9 == 0
                        ? NAN
                        : float(std::sin(frame * 0.37 + lane) * std::pow(10.0, lane - 2));
         }},
        {"osc.basic@1",
         {{{"wave", 1}},
          {{"wave", 2}, {"width", 0.3f}},
          {{"wave", 3}, {"octave", 1}, {"fine", 23}},
          {{"wave", 0}, {"beat", 4}},
          {{"wave", 4}},
          {{"wave", 2}, {"width", 0.8f}, {"lock", 2}, {"fine", -7}},
          {{"wave", 1}, {"phase", 1}, {"octave", -2}, {"lock", 0}}},
         [](int32_t input, int lane, int64_t frame) {
             return input == 0 ? laneFrequency(lane, frame) * 3
                               : float(0.2 * std::sin(double(frame) * 0.001 * lane));
         }},
        {"env.adsr@1",
         {{{"attack", 0.002f}, {"decay", 0.003f}, {"sustain", 0.6f}, {"release", 0.004f}},
          {{"attack", 0}, {"decaySync", 3}, {"releaseSync", 1}},
          {{"attack", 0.01f}, {"sustain", 1.5f}, {"release", 0}}},
         [](int32_t, int lane, int64_t frame) { return (frame / (150 + 40 * lane)) % 3 == 2 ? 0.0f : 1.0f; }},
        // Every response, the cutoff moved by the envelope, the modulation input and the note, Q at
        // both ends; a lane's input briefly not a number.
        {"filter.svf@1",
         {{{"cutoff", 800}, {"resonance", 0.6f}, {"envAmount", 3}, {"keyTrack", 1}},
          {{"mode", 1}, {"cutoff", 5000}, {"resonance", 1}, {"envAmount", -2}},
          {{"mode", 2}, {"resonance", 0}, {"keyTrack", -0.5f}},
          {{"mode", 3}, {"cutoff", 20000}, {"envAmount", 8}, {"keyTrack", 0}},
          {{"mode", 0.49f}, {"cutoff", 30}, {"resonance", 0.3f}, {"envAmount", 0}}},
         [](int32_t input, int lane, int64_t frame) {
             if (input == 0)
                 return lane == 6 && frame % 700 == 3 ? NAN
                                                      : float(std::fmod(double(frame) * 0.004 * (lane + 1), 1.0) - 0.5);
             if (input == 1) return float(std::exp(-double(frame % 900) / (200.0 + 30 * lane)));
             return float(0.5 * std::sin(double(frame) * 0.002 + lane));
         }},
        {"filter.ladder@2",
         {{{"cutoff", 800}, {"resonance", 0.7f}, {"envAmount", 2}, {"keyTrack", 1}, {"drive", 4}},
          {{"resonance", 1}, {"drive", 1}, {"keyTrack", 0}}},
         [](int32_t input, int lane, int64_t frame) {
             if (input == 0) return float(std::fmod(double(frame) * 0.003 * (lane + 1), 1.0) - 0.5);
             return input == 1 ? float(std::exp(-double(frame % 900) / 300.0)) : 0.0f;
         }},
        // The operator modulated fast and deep enough for the limiter (and, in one lane, by samples that
        // are not numbers), with feedback, pitch moving between grid points, key and velocity scaling.
        {"fm.op@1",
         {{{"ratio", 1}, {"feedback", 1}, {"level", 0.8f}},
          {{"ratio", 3.5f}, {"fine", 7}, {"velocity", 1}, {"keyScale", 1}, {"phase", 90}},
          {{"ratio", 16}, {"feedback", 0.3f}, {"phase", 0}},
          {{"ratio", 0.3f}, {"level", 2}, {"velocity", 0.5f}, {"keyScale", 0.25f}, {"feedback", 0}}},
         [](int32_t input, int lane, int64_t frame) {
             const double t = double(frame);
             if (input == 0) return laneFrequency(lane, frame) * float(1 + (lane % 3) * 4);
             if (input == 1)
                 return lane == 5 && frame % 333 == 7
                            ? NAN
                            : float((0.05 + 0.4 * (lane % 4)) * std::sin(t * 0.02 * (lane + 1)) +
                                    (frame / 500 % 2) * 0.3 * std::sin(t * 0.9));
             if (input == 2) return float(0.5 + 0.5 * std::sin(t * 0.001 + lane));
             return float((frame / 37 % 5) * 0.25 - 0.5);
         }},
        {"lfo@1",
         {{{"shape", 0}, {"rate", 7}},
          {{"shape", 4}, {"sync", 3}, {"retrigger", 1}},
          {{"shape", 1}, {"sync", 0}, {"retrigger", 2}, {"depth", 0.5f}},
          {{"shape", 2}, {"sync", 7}, {"retrigger", 0}}},
         nullptr},
        {"delay@1",
         {{{"time", 1.5f}}, {{"time", 20}, {"trim", 3}}, {{"time", 0.03f}}},
         [](int32_t input, int lane, int64_t frame) {
             if (input == 0) return float(std::sin(double(frame) * 0.05 * (lane + 1)));
             if (input == 1) return float(0.001 * lane);
             return lane == 2 ? laneFrequency(lane, frame) : 0.0f;
         }},
        {"shaper@1",
         {{{"drive", 4}},
          {{"shape", 1}, {"bias", 0.3f}},
          {{"shape", 2}, {"focus", 1200}, {"smooth", 1}},
          {{"shape", 0}, {"bias", 0}, {"focus", 0}, {"smooth", 1}}},
         [](int32_t, int lane, int64_t frame) { return float(0.8 * std::sin(double(frame) * 0.03 * (lane + 1))); }},
        {"vca@1",
         {{{"level", 0.5f}}, {{"level", 1}}, {{"level", 0}}, {{"level", 0.25f}}},
         [](int32_t input, int lane, int64_t frame) {
             return float(std::sin(double(frame) * 0.01 * (lane + 1) + input)) * (input == 2 ? 0.7f : 1.0f);
         }},
    };
}

// Steps of one phase: frames, active lanes, event mark. They start off the 16-sample grid and cover
// every lane width, lanes dropping out and coming back.
struct Step {
    int32_t frames;
    uint32_t mask;
    bool event;
};
const Step steps[] = {{5, 0xFF, true},   {11, 0xFF, false}, {112, 0x01, false}, {37, 0x03, true},
                      {1, 0x02, false},  {90, 0x09, false}, {64, 0x20, false},  {128, 0xA5, true},
                      {17, 0xFF, false}, {128, 0x80, false}, {23, 0x21, false}, {9, 0x21, true}};

// The two runtimes compute every voice alike: each kernel against eight classic modules of its kind,
// through setting changes, starts from silence and retriggers, gates falling, bends, every lane width
// and lanes leaving and rejoining the mask (a voice that rejoins was started from silence, as the
// engine does).
TEST(LaneKernels, EveryLaneComputesWhatItsClassicModuleComputes) {
    for (const KindCase& kind : kindCases()) {
        for (double rate : {48000.0, 44100.0}) {
            KernelBench bench(kind.type, rate);
            if (kind.input) bench.input = kind.input;
            bench.transport.tempo = 100;
            bench.transport.beats_per_bar = 3;
            for (int l = 0; l < 8; ++l) {
                const int note = 40 + 5 * l;
                bench.voices[l] = {float(440 * std::exp2((note - 69) / 12.0)),
                                   1,
                                   0.1f * float(l + 1),
                                   0.5f,
                                   float(note),
                                   0,
                                   0};
                bench.start(l, true);
            }
            uint32_t previous = 0xFF;
            for (size_t phase = 0; phase < kind.phases.size() * 2; ++phase) {
                for (const auto& [name, value] : kind.phases[phase % kind.phases.size()])
                    bench.set(name, value);
                // Between phases: a bend and a wheel move, two gates fall, one sounding voice is retriggered
                // on a new note.
                bench.voices[phase % 8].bend = float(phase % 3) - 1;
                bench.voices[(phase + 3) % 8].mod = 0.25f * float(phase % 4);
                bench.voices[(phase + 1) % 8].gate = 0;
                bench.voices[(phase + 5) % 8].gate = 0;
                bench.voices[(phase + 2) % 8].gate = 1;
                bench.voices[(phase + 2) % 8].note += 2;
                bench.voices[(phase + 2) % 8].frequency *= 1.12246f;
                bench.start(int(phase + 2) % 8, false);
                for (const Step& step : steps) {
                    for (int l = 0; l < 8; ++l)
                        if ((step.mask & (1u << l)) && !(previous & (1u << l))) bench.start(l, true);
                    previous = step.mask;
                    ASSERT_EQ(bench.step(step.frames, step.mask, step.event), 0)
                        << bench.mismatch << " at " << rate << " Hz, phase " << phase;
                }
            }
            for (int l = 0; l < 8; ++l)
                EXPECT_EQ(bench.kernelBusy(l), bench.classicBusy(l)) << kind.type << " lane " << l;
        }
    }
}

// A lane left out of the mask keeps everything a later block would notice: its level, stage, glides,
// the first-block snap of the amplifier and the state of its noise generator.
TEST(LaneKernels, InactiveLanesKeepTheirState) {
    struct Case {
        const char* type;
        Settings settings, change;
    };
    for (const Case& c : {Case{"env.adsr@1", {{"attack", 0.004f}, {"release", 0.002f}}, {{"sustain", 0.5f}}},
                          Case{"vca@1", {{"level", 0.5f}}, {{"level", 1}}},
                          Case{"voice@1", {{"glide", 0.1f}}, {}}, Case{"osc.basic@1", {{"wave", 4}}, {}},
                          Case{"filter.svf@1", {{"envAmount", 2}, {"resonance", 0.8f}}, {{"cutoff", 300}}}}) {
        KernelBench bench(c.type);
        for (const auto& [name, value] : c.settings) bench.set(name, value);
        bench.input = [](int32_t, int, int64_t) { return 1.0f; };
        for (int l = 0; l < 8; ++l) {
            bench.voices[l] = {220, 1, 0.5f, 0.5f, 57, 0, 0};
            bench.start(l, true);
        }
        ASSERT_EQ(bench.step(100, 0x0F), 0) << bench.mismatch;
        bench.voices[2].frequency = 440;
        bench.voices[2].bend = 2;
        for (const auto& [name, value] : c.change) bench.set(name, value);
        bench.start(2, false);
        // Lane 2 sits out a block in which its gate input falls, then rejoins without a new start.
        bench.input = [](int32_t, int lane, int64_t frame) { return lane == 2 && frame < 180 ? 0.0f : 1.0f; };
        ASSERT_EQ(bench.step(80, 0x0B), 0) << bench.mismatch;
        ASSERT_EQ(bench.step(60, 0x0F), 0) << bench.mismatch;
        // A lane rendered for the first time later takes the amplifier's level at once.
        ASSERT_EQ(bench.step(30, 0xFF), 0) << bench.mismatch;
    }
}

// Two filters exchanged twice are each back where they were: every field goes across, so a patch
// replaced while it plays continues, and one swapped back continues too.
TEST(LaneKernels, FilterKernelsSwappedTwiceRestoreBoth) {
    const se::graph::ModuleInfo& info = *se::graph::findModuleInfo("filter.svf@1");
    struct Played {
        std::unique_ptr<se::graph::LaneKernel> kernel;
        std::vector<float> settings;
        double rate;
    };
    const auto make = [&](double rate, float cutoff, float resonance) {
        Played p{info.laneKernelMaker(), {cutoff, resonance, 3, 0, 1}, rate};
        p.kernel->prepare(rate);
        return p;
    };
    std::vector<float> in(8 * 128), env(8 * 128), mod(8 * 128, 0), out(8 * 128);
    se::graph::LaneTable table{};
    for (int l = 0; l < 8; ++l) table.values[l] = 110.0f * float(l + 1);
    uint64_t time = 0;
    // Renders `frames` of lanes `mask` at width 8 through p, returning the output.
    const auto render = [&](Played& p, int32_t frames, uint32_t mask, uint64_t at, const Played* settingsOf = nullptr) {
        for (int32_t i = 0; i < frames * 8; ++i) {
            in[size_t(i)] = float(std::sin(double(at) * 0.05 + i * 0.37));
            env[size_t(i)] = float(std::exp(-double(at + uint64_t(i / 8)) / 400.0));
        }
        const float* inputs[] = {in.data(), env.data(), mod.data()};
        float* outputs[] = {out.data()};
        const float* settings = (settingsOf ? settingsOf : &p)->settings.data();
        const se::graph::LaneBlock block{inputs, outputs, settings, frames, 8, mask, &table, at, false};
        p.kernel->process(&block);
        return std::vector<float>(out.begin(), out.begin() + frames * 8);
    };
    Played a = make(48000, 700, 0.9f), b = make(44100, 3000, 0.2f);
    Played aAlone = make(48000, 700, 0.9f), bAlone = make(44100, 3000, 0.2f);
    for (auto [frames, mask] : {std::pair{37, 0xFFu}, std::pair{21, 0x21u}, std::pair{70, 0x0Fu}}) {
        render(a, frames, mask, time);
        render(aAlone, frames, mask, time);
        render(b, frames, 0xFF, time);
        render(bAlone, frames, 0xFF, time);
        time += uint64_t(frames);
    }
    uint64_t allocations = 0;
    const auto swap = [&](Played& x, Played& y) {
        vltest::AllocationTrap trap;
        x.kernel->swapState(*y.kernel);
        allocations += trap.total();
    };
    swap(a, b);
    EXPECT_EQ(render(a, 50, 0xFF, time, &b), render(bAlone, 50, 0xFF, time)) << "the incoming kernel continues";
    swap(a, b);
    swap(b, a);
    swap(b, a);
    time += 50;
    EXPECT_EQ(render(b, 40, 0xFF, time), render(bAlone, 40, 0xFF, time));
    EXPECT_EQ(render(a, 40, 0x21, time), render(aAlone, 40, 0x21, time));
    EXPECT_EQ(allocations, 0u);
}

TEST(LaneKernels, EnvelopeIsBusyUntilItsReleaseEnds) {
    KernelBench bench("env.adsr@1");
    bench.set("attack", 0);
    bench.set("release", 0.001f); // 48 frames
    bench.start(3, true);
    EXPECT_TRUE(bench.kernelBusy(3));
    EXPECT_FALSE(bench.kernelBusy(2));
    bench.input = [](int32_t, int, int64_t frame) { return frame < 20 ? 1.0f : 0.0f; };
    ASSERT_EQ(bench.step(60, 0x08), 0) << bench.mismatch;
    EXPECT_TRUE(bench.kernelBusy(3)) << "20 frames held, 40 of a 48-frame release done";
    ASSERT_EQ(bench.step(10, 0x08), 0) << bench.mismatch;
    EXPECT_FALSE(bench.kernelBusy(3));
    EXPECT_EQ(bench.laneOutput(0, 9 * 4 + 3), 0.0f);
}

// A module that writes in + 10 x its voice's note and counts its calls.
struct NoteAdder : se::graph::Module {
    int calls = 0;
    void process(const se::graph::ProcessBlock& block) override {
        ++calls;
        for (int32_t f = 0; f < block.frames; ++f)
            block.outputs[0][f] = block.inputs[0][f] + 10 * block.section->note;
    }
};

// With only lane 5 active at width 8, only lane 5's module renders, reading elements 5, 13, 21 ... of
// its input and writing the same elements of its output, with lane 5's voice values; the other lanes
// are silent.
TEST(LaneKernels, AdapterRunsOnlyTheActiveLanesModules) {
    se::graph::PerLane<NoteAdder> adapter(1, 1);
    adapter.prepare(48000);
    std::vector<float> in(5 * 8), out(5 * 8, 7.0f);
    for (int i = 0; i < 5 * 8; ++i) in[size_t(i)] = float(i);
    const float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    se::graph::LaneTable table{};
    for (int l = 0; l < 8; ++l) table.values[4 * 8 + l] = float(60 + l); // the note row
    const se::graph::LaneBlock block{inputs, outputs, nullptr, 5, 8, 1u << 5, &table, 0, false};
    adapter.process(&block);
    for (int f = 0; f < 5; ++f)
        for (int l = 0; l < 8; ++l)
            EXPECT_EQ(out[size_t(f * 8 + l)], l == 5 ? float(f * 8 + 5) + 650 : 0.0f)
                << "frame " << f << " lane " << l;
}

// The phasor's adapter at 12 kHz: a lane started from silence outputs 0, 1/4, 1/2, 3/4, 0.
TEST(LaneKernels, PhasorAdapterStartsItsLaneAtPhaseZero) {
    const se::graph::ModuleInfo& info = *se::graph::findModuleInfo("osc.phasor@1");
    auto kernel = info.laneKernelMaker();
    kernel->prepare(48000);
    kernel->start(5, true);
    std::vector<float> freq(5 * 8, 12000), out(5 * 8);
    const float* inputs[] = {freq.data()};
    float* outputs[] = {out.data()};
    const se::graph::LaneTable table{};
    const se::graph::LaneBlock block{inputs, outputs, nullptr, 5, 8, 1u << 5, &table, 0, false};
    kernel->process(&block);
    for (int f = 0; f < 5; ++f) EXPECT_EQ(out[size_t(f * 8 + 5)], float(f % 4) / 4) << "frame " << f;
}

// The sine adapter's float is the library sine's float, bit for bit: over a fine grid of phases around
// the cycle, across the range where it computes the sine itself and beyond, and at special values.
TEST(LaneKernels, SineAdapterGivesTheLibrarySineBitForBit) {
    std::vector<float> phases;
    for (int32_t k = -(1 << 21); k < (1 << 21); ++k) phases.push_back(float(k) / float(1 << 20));
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> wide(-1100.0f, 1100.0f);
    for (int i = 0; i < 1 << 20; ++i) phases.push_back(wide(random));
    for (float special :
         {0.0f, -0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -0.25f, 1023.75f, 1024.0f, 1e-40f, -1e-30f, 3e9f,
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()})
        phases.push_back(special);
    while (phases.size() % se::graph::PhaseSineLanes::part != 0) phases.push_back(0.1f);
    std::vector<float> out(phases.size());
    for (size_t i = 0; i < phases.size(); i += se::graph::PhaseSineLanes::part)
        se::graph::PhaseSineLanes::render(phases.data() + i, out.data() + i, se::graph::PhaseSineLanes::part);
    // The whole buffer in one call, ending in a part that is not whole.
    const size_t wholeCount = phases.size() - 3;
    std::vector<float> whole(phases.size(), 7.0f);
    se::graph::PhaseSineLanes::renderAll(phases.data(), whole.data(), int32_t(wholeCount));
    size_t differences = 0;
    for (size_t i = 0; i < phases.size(); ++i) {
        const float library = float(std::sin(6.283185307179586 * double(phases[i])));
        if (std::memcmp(&library, &out[i], sizeof(float)) != 0 && differences++ < 5)
            ADD_FAILURE() << "phase " << phases[i] << ": " << out[i] << " instead of " << library;
        const float expected = i < wholeCount ? library : 7.0f;
        if (std::memcmp(&expected, &whole[i], sizeof(float)) != 0 && differences++ < 5)
            ADD_FAILURE() << "phase " << phases[i] << " in the whole buffer: " << whole[i] << " instead of "
                          << expected;
    }
    EXPECT_EQ(differences, 0u);
}

// The eight LFOs of an adapter draw one random sequence: two lanes started from silence once after
// `prepare` hold the same random value; a lane that sits out keeps its module untouched.
TEST(LaneKernels, LfoAdapterLanesDrawTheSameRandomValues) {
    KernelBench bench("lfo@1");
    bench.set("shape", 4);
    bench.set("rate", 0.5f);
    bench.start(2, true);
    bench.start(6, true);
    ASSERT_EQ(bench.step(16, 0x44), 0) << bench.mismatch;
    const float two = bench.laneOutput(0, 2), six = bench.laneOutput(0, 6);
    EXPECT_EQ(two, six);
    EXPECT_NE(two, 0.0f);
    bench.start(2, true);
    ASSERT_EQ(bench.step(16, 0x44), 0) << bench.mismatch;
    EXPECT_NE(bench.laneOutput(0, 2), bench.laneOutput(0, 6)) << "lane 2 drew once more";
}

TEST(LaneKernels, ClockedKernelsAndAdapters) {
    for (auto [type, clocked] :
         {std::pair{"voice@1", false}, std::pair{"osc.basic@1", true}, std::pair{"env.adsr@1", true},
          std::pair{"vca@1", false}, std::pair{"out@1", false}, std::pair{"osc.phasor@1", false},
          std::pair{"osc.sine@1", false}, std::pair{"lfo@1", true}, std::pair{"delay@1", false},
          std::pair{"shaper@1", false}, std::pair{"fm.op@1", false}})
        EXPECT_EQ(se::graph::findModuleInfo(type)->laneKernelMaker()->isClocked(), clocked) << type;
}

// Attachment: every entry with exactly the name gets the maker; an adapter needs at most 8 ports.
TEST(LaneKernels, AttachmentByExactName) {
    using se::graph::ModuleInfo;
    std::vector<ModuleInfo> registry(4);
    registry[0].type = "osc.phasor@1";
    registry[1].type = "osc.phasor@1";
    registry[2].type = "osc.phasor@2";
    registry[3].type = "osc.sine@1";
    registry[3].inputs.resize(9);
    se::graph::perLane<se::graph::Phasor>(registry, "osc.phasor@1");
    se::graph::perLane<se::graph::PhaseSine>(registry, "osc.sine@1");
    se::graph::laneKernel<se::graph::OutLanes>(registry, "nothing@1");
    EXPECT_TRUE(registry[0].laneKernelMaker && registry[1].laneKernelMaker) << "both entries of the name";
    EXPECT_FALSE(registry[2].laneKernelMaker) << "another version";
    EXPECT_FALSE(registry[3].laneKernelMaker) << "nine inputs are too many for an adapter";
    EXPECT_NE(registry[0].laneKernelMaker().get(), nullptr);
}

} // namespace
