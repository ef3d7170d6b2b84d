// The module classes against the registry: each kind makes its class, and the port and setting
// indices the classes use are the registry's.
#include "modules/ModuleInfo.h"
#include "modules/amp/Vca.h"
#include "modules/effects/Master.h"
#include "modules/delays/DelayModule.h"
#include "modules/effects/VoicesSource.h"
#include "modules/envelopes/Adsr.h"
#include "modules/envelopes/HitEnvelope.h"
#include "modules/fm/FmOperatorModule.h"
#include "modules/hosted/HostedEffectModule.h"
#include "modules/hosted/HostedInstrumentModule.h"
#include "modules/modulators/GlobalLfoModule.h"
#include "modules/modulators/LfoModule.h"
#include "modules/modulators/StepsModule.h"
#include "modules/modulators/VarianceModule.h"
#include "modules/oscillators/PhaseSine.h"
#include "modules/oscillators/Phasor.h"
#include "modules/oscillators/SuperOscillator.h"
#include "modules/shapers/Shaper.h"
#include "modules/sinks/Output.h"
#include "modules/taps/Analyzer.h"
#include "modules/taps/XYPlot.h"
#include "modules/visual/ArtStep.h"
#include "modules/visual/Screen.h"
#include "modules/voice/VoiceSource.h"
#include "tests/modules/ModuleHarness.h"

#include <functional>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using se::graph::Adsr;
using se::graph::Analyzer;
using se::graph::ArtStep;
using se::graph::ClockedModule;
using se::graph::DelayModule;
using se::graph::findModuleInfo;
using se::graph::FmOperatorModule;
using se::graph::GlobalLfoModule;
using se::graph::HitEnvelope;
using se::graph::HostedEffectModule;
using se::graph::HostedInstrumentModule;
using se::graph::LfoModule;
using se::graph::Master;
using se::graph::MetalOscillator;
using se::graph::ModuleInfo;
using se::graph::Output;
using se::graph::PhaseSine;
using se::graph::Phasor;
using se::graph::Screen;
using se::graph::Shaper;
using se::graph::StepsModule;
using se::graph::SuperOscillator;
using se::graph::VarianceModule;
using se::graph::Vca;
using se::graph::VoiceSource;
using se::graph::VoicesSource;
using se::graph::XYPlot;

// True when the module's dynamic type is T or a class derived from T. A derived class passes its
// base's check too, which is why the au.instrument case below also requires that the module is not
// a HostedEffectModule.
template <class T>
bool is(se::graph::Module& module) {
    return dynamic_cast<T*>(&module) != nullptr;
}

TEST(ModuleClasses, EachKindMakesItsClass) {
    // A plain function pointer, so each case gives either an is<T> instantiation or a captureless
    // lambda. `clocked` says whether `asClocked` must return non-null for that kind.
    struct Case {
        const char* type;
        bool (*isItsClass)(se::graph::Module&);
        bool clocked;
    };
    // The seven art kinds all expect ArtStep, so these cases check only that they share that
    // class, not which step each one is.
    const Case cases[] = {
        {"voice@1", is<VoiceSource>, false},
        {"osc.phasor@1", is<Phasor>, false},
        {"osc.sine@1", is<PhaseSine>, false},
        {"env.adsr@1", is<Adsr>, true},
        {"env.hit@1", is<HitEnvelope>, true},
        {"vca@1", is<Vca>, false},
        {"out@1", is<Output>, false},
        {"analyzer@1", is<Analyzer>, false},
        {"xyplot@1", is<XYPlot>, false},
        {"screen@1", is<Screen>, false},
        {"art.kaleido@1", is<ArtStep>, false},
        {"art.rotate@1", is<ArtStep>, false},
        {"art.repeat@1", is<ArtStep>, false},
        {"art.rings@1", is<ArtStep>, false},
        {"art.glow@1", is<ArtStep>, false},
        {"art.palette@1", is<ArtStep>, false},
        {"art.layers@1", is<ArtStep>, false},
        {"voices@1", is<VoicesSource>, false},
        {"master@1", is<Master>, false},
        {"au.instrument@1",
         [](se::graph::Module& m) { return is<HostedInstrumentModule>(m) && !is<HostedEffectModule>(m); },
         false},
        {"au.effect@1", is<HostedEffectModule>, false},
        {"fm.op@1", is<FmOperatorModule>, false},
        {"lfo@1", is<LfoModule>, true},
        {"mod.variance@1", is<VarianceModule>, false},
        {"mod.steps@1", is<StepsModule>, true},
        {"lfo.global@1", is<GlobalLfoModule>, true},
        {"shaper@1", is<Shaper>, false},
        {"delay@1", is<DelayModule>, false},
        {"osc.super@1", is<SuperOscillator>, false},
        {"osc.metal@1", is<MetalOscillator>, false},
    };
    for (const Case& c : cases) {
        const ModuleInfo* info = findModuleInfo(c.type);
        // ASSERT ends the whole test at the first kind that has no registry entry or no maker,
        // because the lines after it would dereference them.
        ASSERT_TRUE(info != nullptr && info->maker) << c.type;
        // Both instances are alive at once, so the allocator cannot reuse the first one's memory
        // for the second. Equal addresses can therefore only mean the maker returned the same
        // object twice.
        const std::unique_ptr<se::graph::Module> first = info->maker(), second = info->maker();
        EXPECT_TRUE(c.isItsClass(*first)) << c.type;
        EXPECT_NE(first.get(), second.get()) << c.type << ": each call makes a fresh instance";
        ClockedModule* clocked = first->asClocked();
        // The cases require `asClocked` to be non-null for exactly five kinds: env.adsr, env.hit,
        // lfo, mod.steps and lfo.global.
        EXPECT_EQ(clocked != nullptr, c.clocked) << c.type;
        if (clocked != nullptr) {
            // A fresh instance must not point at any transport; the harness's `linkTransport` is
            // what sets this field.
            EXPECT_EQ(clocked->transport, nullptr) << c.type << ": no clock until compiled";
        }
    }
}

TEST(ModuleClasses, PortAndSettingIndicesAreTheRegistrys) {
    // Picks which registry lookup to use. One name can be both an input and an output: xyplot's
    // "x" is XYPlot::X as an input but XYPlot::OutX as an output.
    enum What { In, Out, Set };
    struct Case {
        const char* type;
        What what;
        const char* name;
        int index;
    };
    const Case cases[] = {
        {"voice@1", Out, "freq", VoiceSource::Freq},
        {"voice@1", Out, "gate", VoiceSource::Gate},
        {"voice@1", Out, "velocity", VoiceSource::Velocity},
        {"voice@1", Out, "note", VoiceSource::Note},
        {"voice@1", Out, "mod", VoiceSource::Mod},
        {"voice@1", Set, "mode", VoiceSource::ModeSetting},
        {"voice@1", Set, "glide", VoiceSource::Glide},
        {"osc.phasor@1", In, "freq", Phasor::Freq},
        {"osc.phasor@1", Out, "out", Phasor::Out},
        {"osc.sine@1", In, "phase", PhaseSine::Phase},
        {"osc.sine@1", Out, "out", PhaseSine::Out},
        {"env.adsr@1", In, "gate", Adsr::Gate},
        {"env.adsr@1", Out, "out", Adsr::Out},
        {"env.adsr@1", Set, "attack", Adsr::Attack},
        {"env.adsr@1", Set, "decay", Adsr::Decay},
        {"env.adsr@1", Set, "sustain", Adsr::Sustain},
        {"env.adsr@1", Set, "release", Adsr::Release},
        {"env.adsr@1", Set, "decaySync", Adsr::DecaySync},
        {"env.adsr@1", Set, "releaseSync", Adsr::ReleaseSync},
        {"env.hit@1", In, "gate", HitEnvelope::Gate},
        {"env.hit@1", Out, "out", HitEnvelope::Out},
        {"env.hit@1", Set, "hold", HitEnvelope::Hold},
        {"env.hit@1", Set, "decay", HitEnvelope::Decay},
        {"env.hit@1", Set, "amount", HitEnvelope::Amount},
        {"env.hit@1", Set, "sync", HitEnvelope::Sync},
        {"vca@1", In, "in", Vca::In},
        {"vca@1", In, "gain", Vca::Gain},
        {"vca@1", In, "gain2", Vca::Gain2},
        {"vca@1", Out, "out", Vca::Out},
        {"vca@1", Set, "level", Vca::Level},
        {"out@1", In, "in", Output::In},
        {"out@1", In, "pan", Output::Pan},
        {"out@1", In, "right", Output::Right},
        {"analyzer@1", In, "in", Analyzer::In},
        {"analyzer@1", Out, "out", Analyzer::Out},
        {"xyplot@1", In, "x", XYPlot::X},
        {"xyplot@1", In, "y", XYPlot::Y},
        {"xyplot@1", In, "z", XYPlot::Z},
        {"xyplot@1", In, "beam", XYPlot::Beam},
        {"xyplot@1", Out, "x", XYPlot::OutX},
        {"xyplot@1", Out, "y", XYPlot::OutY},
        {"xyplot@1", Out, "z", XYPlot::OutZ},
        {"xyplot@1", Out, "visual", XYPlot::Visual},
        {"voices@1", Out, "left", VoicesSource::Left},
        {"voices@1", Out, "right", VoicesSource::Right},
        {"master@1", In, "left", Master::InLeft},
        {"master@1", In, "right", Master::InRight},
        {"master@1", Out, "left", Master::OutLeft},
        {"master@1", Out, "right", Master::OutRight},
        {"master@1", Set, "volume", Master::Volume},
        {"au.instrument@1", Out, "left", HostedInstrumentModule::Left},
        {"au.instrument@1", Out, "right", HostedInstrumentModule::Right},
        {"au.effect@1", In, "left", HostedEffectModule::InLeft},
        {"au.effect@1", In, "right", HostedEffectModule::InRight},
        {"au.effect@1", Out, "left", HostedEffectModule::Left},
        {"au.effect@1", Out, "right", HostedEffectModule::Right},
    };
    for (const Case& c : cases) {
        const ModuleInfo& info = *findModuleInfo(c.type);
        // The lookups return a negative index for an unknown name, so a name missing from the
        // registry fails against any class constant that is not negative.
        const int32_t found = c.what == In    ? info.findInput(c.name)
                              : c.what == Out ? info.findOutput(c.name)
                                              : info.findSetting(c.name);
        EXPECT_EQ(found, c.index) << c.type << ' ' << c.name;
    }
}

// The audio-thread operations of every class, in the order the runtime uses them, inside the
// bench's allocation trap (the bench fails the test when any of them allocates).
TEST(ModuleClasses, AudioThreadOperationsNeverAllocate) {
    // Every kind from the first table except six art kinds; art.glow stands in for the art steps
    // that share ArtStep, which leaves 24 kinds.
    for (const char* type :
         {"voice@1", "osc.phasor@1", "osc.sine@1", "env.adsr@1", "env.hit@1", "vca@1", "out@1", "analyzer@1",
          "xyplot@1", "screen@1", "art.glow@1", "voices@1", "master@1", "au.instrument@1", "au.effect@1", "fm.op@1",
          "lfo@1", "delay@1", "shaper@1", "osc.super@1", "osc.metal@1", "mod.variance@1", "mod.steps@1",
          "lfo.global@1"}) {
        // Two benches of the same kind. `old` builds up running state, and `incoming` takes that
        // state over the way a recompiled graph would.
        vltest::ModuleHarness old(type, 44100), incoming(type, 44100);
        // Only clocked modules can be linked, because `linkTransport` throws for the others. Here
        // the tempo is 100 BPM with 3 beats per bar.
        if (old.module().asClocked() != nullptr) old.linkTransport(100, 3);
        // Every field of this record is non-zero, unlike the bench's default record.
        old.voice = {220, 1, 0.5f, 0.5f, 57, 1, 0.5f};
        // Every input reads the constant 0.75, whatever its registry default.
        for (const auto& port : old.info().inputs) old.input(port.name, 0.75f);
        old.start(1);
        // Uses the harness's largest block, so 1500 frames run as blocks of 512, 512 and 476.
        old.render(1500, 512);
        old.busy();
        old.start(0);
        // A hundred one-frame blocks exercise the smallest block size after the start(0) call.
        old.render(100, 1);
        // The swap runs inside `incoming`'s trap, so any allocation it makes counts for that
        // bench.
        incoming.swapStateWith(old);
        incoming.render(600, 300);
        // The sum of both counters. Each bench's destructor also checks its own counter
        // separately.
        EXPECT_EQ(old.allocations() + incoming.allocations(), 0u) << type;
    }
}

} // namespace

namespace {

// The voice modules under inputs that are not numbers, infinite or far out of range, with their settings
// at both ends: the outputs stay finite, and no audio-thread call allocates.
TEST(ModuleClasses, VoiceModulesStayFiniteUnderWildInputs) {
    std::vector<float> wild(3000);
    for (size_t i = 0; i < wild.size(); ++i) {
        // Seven values that are not numbers, infinite, near the float maximum, large and negative,
        // ordinary, or subnormal (1e-39f).
        const float values[] = {NAN, INFINITY, -INFINITY, 3e38f, -1e9f, 0.5f, 1e-39f};
        // Each value holds for 5 frames and the cycle repeats every 35 frames. For example, i = 12
        // gives 12 / 5 = 2, which reads -INFINITY.
        wild[i] = values[(i / 5) % 7];
    }
    for (const char* type : {"fm.op@1", "lfo@1", "delay@1", "shaper@1", "osc.super@1", "osc.metal@1",
                             "mod.variance@1", "mod.steps@1", "lfo.global@1"}) {
        // 0 puts every setting at its registry minimum; 1 puts every setting at its maximum.
        for (int end : {0, 1}) {
            vltest::ModuleHarness bench(type, 44100);
            if (bench.module().asClocked() != nullptr) bench.linkTransport(90, 7);
            for (const auto& param : bench.info().params) bench.set(param.name, end ? param.max : param.min);
            // The tape starts at position 0 because nothing has rendered yet. Its 3000 samples
            // cover the whole render exactly.
            for (const auto& port : bench.info().inputs) bench.input(port.name, wild);
            // A fixed seed makes a failing run repeat the same way.
            bench.module().seed(12345);
            bench.start(1);
            // Set after `start`, so the non-finite voice fields reach every `process` call and not
            // the start itself.
            bench.voice = {NAN, 1, NAN, 0.5f, INFINITY, 0, 0};
            // 97 does not divide 3000, so there are 30 full blocks and a last block of 90 frames.
            // The block edges also fall at different points within the 5-frame runs of the tape.
            const auto rendered = bench.render(3000, 97);
            // The harness fills every output with NaN before each block, so an output that a
            // module leaves unwritten also fails here.
            for (const auto& output : rendered.outputs)
                for (float v : output) ASSERT_TRUE(std::isfinite(v)) << type << (end ? " at maxima" : " at minima");
        }
    }
}

} // namespace
