// The built-in kinds, in registry order. A kind's position is its index in the catalogue, and a
// port's or setting's position in its list is its index everywhere.
#include "modules/KindBuilders.h"
#include "modules/TypeNames.h"
#include "modules/amp/Vca.h"
#include "modules/effects/ChorusFx.h"
#include "modules/effects/DelayFx.h"
#include "modules/effects/GranularFx.h"
#include "modules/effects/Master.h"
#include "modules/effects/PhaserFx.h"
#include "modules/effects/Reverb2Fx.h"
#include "modules/effects/ReverbFx.h"
#include "modules/effects/SoundboardFx.h"
#include "modules/effects/TremoloFx.h"
#include "modules/effects/VoicesSource.h"
#include "modules/delays/DelayModule.h"
#include "modules/envelopes/Adsr.h"
#include "modules/envelopes/HitEnvelope.h"
#include "modules/filters/Filter.h"
#include "modules/filters/LadderFilters.h"
#include "modules/fm/FmOperatorModule.h"
#include "modules/granular/GranularModule.h"
#include "modules/hosted/HostedEffectModule.h"
#include "modules/hosted/HostedInstrumentModule.h"
#include "modules/modulators/GlobalLfoModule.h"
#include "modules/modulators/LfoModule.h"
#include "modules/modulators/StepsModule.h"
#include "modules/modulators/VarianceModule.h"
#include "modules/oscillators/BasicOscillator.h"
#include "modules/oscillators/PhaseSine.h"
#include "modules/oscillators/Phasor.h"
#include "modules/oscillators/SuperOscillator.h"
#include "modules/piano/HammerModule.h"
#include "modules/piano/PianoStringsModule.h"
#include "modules/shapers/Shaper.h"
#include "modules/sinks/Output.h"
#include "modules/strings/BodyModule.h"
#include "modules/strings/ExciterModule.h"
#include "modules/strings/StringModule.h"
#include "modules/strings/StringResonatorModule.h"
#include "modules/taps/Analyzer.h"
#include "modules/taps/XYPlot.h"
#include "modules/visual/ArtStep.h"
#include "modules/visual/Screen.h"
#include "modules/voice/VoiceSource.h"

namespace se::graph {

// Fills the registry in one pass: forty-nine built-in kinds pushed through kinds::kind, then the
// note, cello and lane-kernel fillers, then port roles, and last the writesEveryFrame flag of
// every entry. moduleInfos calls it from its function-local static, so it runs once unless it
// throws. A kind's position is its catalogue index, and a port's or setting's position is its
// index everywhere, so inserting or reordering shifts every later index. VoiceLanes's Freq to Mod,
// ModeSetting and Glide, and VcaLanes's In, Gain, Gain2 and Level rely on the order of the voice
// and vca lists.
void registerModules(std::vector<ModuleInfo>& registry) {
    using namespace kinds;
    using kinds::Section; // not the graph's sections, which name fewer

    // 1 VoiceSource
    registry.push_back(kind(typeNames::voice, "Voice", Section::Voice, maker<VoiceSource>(),
        {notesPort("notes")},
        {signal("freq"), signal("gate"), signal("velocity"), signal("note"), signal("mod")},
        {choice("mode", 0, {"Poly", "Mono", "Legato"}),
         range("glide", 0, 0, 2)}));
    // 2 Phasor
    registry.push_back(kind("osc.phasor@1", "Phasor", Section::Voice, maker<Phasor>(),
        {signal("freq", 440)},
        {signal("out")},
        {}));
    // 3 PhaseSine
    registry.push_back(kind("osc.sine@1", "Sine", Section::Voice, maker<PhaseSine>(),
        {signal("phase")},
        {signal("out")},
        {}));
    // 4 BasicOscillator
    registry.push_back(kind("osc.basic@1", "Oscillator", Section::Voice, maker<BasicOscillator>(),
        {signal("freq", 440), signal("pitch")},
        {signal("out")},
        {choice("wave", 1, {"Sine", "Saw", "Pulse", "Triangle", "Noise"}),
         stepped("octave", 0, -3, 3, 1),
         range("fine", 0, -100, 100),
         range("width", 0.5f, 0.02f, 0.98f),
         choice("beat", 0, {"Off", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/8T", "1/16T"}),
         choice("phase", 0, {"Reset", "Free"}),
         choice("lock", 0, {"Off", "4 bars", "1 bar", "1/2", "1 beat"})}));
    // 5 SuperOscillator
    registry.push_back(kind("osc.super@1", "Supersaw", Section::Voice, maker<SuperOscillator>(),
        {signal("freq", 440), signal("pitch")},
        {signal("out")},
        {range("detune", 0.35f, 0, 1),
         range("mix", 0.6f, 0, 1),
         stepped("octave", 0, -3, 3, 1)}));
    // 6 MetalOscillator
    registry.push_back(kind("osc.metal@1", "Metal", Section::Voice, maker<MetalOscillator>(),
        {signal("pitch")},
        {signal("out")},
        {range("tune", 0, -2, 2)}));
    // 7 StringModule
    registry.push_back(kind("string@1", "String", Section::Voice, maker<StringModule>(),
        {signal("freq", 440), signal("pitch")},
        {signal("out")},
        {range("decay", 3, 0.1f, 20),
         range("brightness", 0.7f, 0, 1),
         range("damping", 0.5f, 0, 1),
         range("pick", 0.13f, 0.02f, 0.5f),
         range("release", 0.3f, 0.02f, 5)}));
    // registry.back() is the entry pushed just above, so a bytesFor line must come straight after
    // its own push_back. Compile adds this figure once per voice for a voice-section node,
    // together with the port buffers, before it makes any instance. It refuses the patch with
    // SE_LOAD_OUTPUT_STRUCTURE when the sum passes soundMemoryBudget. Entries left null count as
    // small whatever the rate.
    registry.back().bytesFor = &StringModule::bytesFor;
    // 8 ExciterModule
    registry.push_back(kind("exciter@1", "Exciter", Section::Voice, maker<ExciterModule>(),
        {signal("gate")},
        {signal("out")},
        {choice("shape", 0, {"Noise", "Thump"}),
         range("length", 0.004f, 0.0005f, 0.1f),
         range("brightness", 0.7f, 0, 1),
         range("velocity", 0.7f, 0, 1)}));
    // 9 StringResonatorModule
    registry.push_back(kind("resonator.string@1", "String resonator", Section::Voice, maker<StringResonatorModule>(),
        {signal("in"), signal("freq", 440), signal("pitch")},
        {signal("out")},
        {range("decay", 4, 0.05f, 30),
         range("damping", 0.5f, 0, 1),
         range("stiffness", 0, 0, 1),
         range("pick", 0.15f, 0.02f, 0.5f),
         range("release", 0.5f, 0.02f, 10)}));
    // The resonator's figure enters the sum once per voice, as the string's does. Its bytesFor
    // must return every byte one prepared instance holds, never less, or a patch within budget on
    // paper could allocate past it.
    registry.back().bytesFor = &StringResonatorModule::bytesFor;
    // 10 BodyModule
    registry.push_back(kind("body@1", "Body", Section::Voice, maker<BodyModule>(),
        {signal("in")},
        {signal("out")},
        {choice("model", 0, {"Guitar", "Harp", "Box", "Violin"}),
         range("size", 1, 0.5f, 2),
         range("mix", 1, 0, 1)}));
    // 11 HammerModule
    registry.push_back(kind("hammer@1", "Hammer", Section::Voice, maker<HammerModule>(),
        {signal("gate"), signal("freq", 261.63f)},
        {signal("out"), signal("knock")},
        {range("hardness", 0.5f, 0, 1),
         range("position", 0.125f, 0.04f, 0.3f),
         range("velocity", 1, 0, 1),
         range("noise", 1, 0, 2)}));
    // The hammer is a voice kind with two outputs, out and knock. Its figure, like the others, is
    // the class's static bytesFor taken by address: a plain function pointer matching
    // MemoryEstimate, which maps a double sample rate to a uint64_t byte count.
    registry.back().bytesFor = &HammerModule::bytesFor;
    // 12 PianoStringsModule
    registry.push_back(kind("strings.piano@1", "Piano strings", Section::Voice, maker<PianoStringsModule>(),
        {signal("in"), signal("freq", 261.63f), signal("pitch")},
        {signal("out"), signal("pan")},
        {choice("strings", 0, {"Auto", "1", "2", "3"}),
         range("detune", 2.4f, 0, 10),
         range("stiffness", 1, 0, 3),
         range("ring", 1, 0.1f, 4),
         range("brightness", 1, 0.25f, 4),
         range("aftersound", 0.08f, 0, 1),
         range("release", 0.25f, 0.03f, 3)}));
    // Piano strings also state their size. The voice kinds here (string, resonator, hammer, piano
    // strings, granular, delay line) have their figures counted once per voice, whereas the global
    // effects further down count once per patch.
    registry.back().bytesFor = &PianoStringsModule::bytesFor;
    // 13 Adsr
    registry.push_back(kind("env.adsr@1", "Envelope", Section::Voice, maker<Adsr>(),
        {signal("gate")},
        {signal("out")},
        {range("attack", 0.005f, 0, 10),
         range("decay", 0.1f, 0, 10),
         range("sustain", 1, 0, 1),
         range("release", 0.2f, 0, 20),
         noteLength("decaySync"),
         noteLength("releaseSync")}));
    // 14 HitEnvelope
    registry.push_back(kind("env.hit@1", "Hit", Section::Voice, maker<HitEnvelope>(),
        {signal("gate")},
        {signal("out")},
        {range("hold", 0, 0, 0.2f),
         range("decay", 0.3f, 0.005f, 5),
         range("amount", 1, -8, 8),
         noteLength("sync")}));
    // 15 LfoModule
    registry.push_back(kind("lfo@1", "LFO", Section::Voice, maker<LfoModule>(),
        {},
        {signal("out")},
        {choice("shape", 0, {"Sine", "Triangle", "Saw", "Square", "Random"}),
         range("rate", 4, 0.05f, 40),
         range("depth", 1, 0, 1),
         choice("sync", 0, {"Off", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/8T", "1/16T", "2 bars", "4 bars", "8 bars"}),
         choice("retrigger", 0, {"Note", "Free", "Bar"})}));
    // 16 VarianceModule
    registry.push_back(kind("mod.variance@1", "Variance", Section::Voice, maker<VarianceModule>(),
        {},
        {signal("out"), signal("offset"), signal("drift")},
        {range("spread", 3, 0, 100),
         range("wander", 2.5f, 0, 100),
         range("time", 3, 0.1f, 30)}));
    // 17 StepsModule
    registry.push_back(kind("mod.steps@1", "Steps", Section::Voice, maker<StepsModule>(),
        {},
        {signal("out")},
        {stepped("steps", 16, 1, 16, 1),
         choice("rate", 2, {"1/32", "1/16T", "1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2", "1 bar"}),
         range("s1", 1, 0, 1), range("s2", 1, 0, 1), range("s3", 1, 0, 1), range("s4", 1, 0, 1),
         range("s5", 1, 0, 1), range("s6", 1, 0, 1), range("s7", 1, 0, 1), range("s8", 1, 0, 1),
         range("s9", 1, 0, 1), range("s10", 1, 0, 1), range("s11", 1, 0, 1), range("s12", 1, 0, 1),
         range("s13", 1, 0, 1), range("s14", 1, 0, 1), range("s15", 1, 0, 1), range("s16", 1, 0, 1),
         range("length", 1, 0.05f, 1),
         range("attack", 0.003f, 0, 0.5f),
         range("release", 0.02f, 0, 0.5f),
         range("depth", 1, 0, 1)}));
    // 18 GlobalLfoModule
    registry.push_back(kind("lfo.global@1", "Global LFO", Section::Global, maker<GlobalLfoModule>(),
        {},
        {signal("out")},
        {choice("shape", 0, {"Sine", "Triangle", "Saw", "Square", "Random", "Drift"}),
         range("rate", 0.2f, 0.01f, 20),
         range("depth", 0.5f, 0, 1),
         choice("sync", 0, {"Off", "8 bars", "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/8T", "1/16T"}),
         range("phase", 0, 0, 1)}));
    // 19 Filter
    registry.push_back(kind("filter.svf@1", "Filter", Section::Voice, maker<Filter>(),
        {signal("in"), signal("env"), signal("mod")},
        {signal("out")},
        {range("cutoff", 2000, 20, 20000),
         range("resonance", 0.15f, 0, 1),
         range("envAmount", 0, -8, 8),
         choice("mode", 0, {"Low-pass", "Band-pass", "High-pass", "Notch"}),
         range("keyTrack", 0, -1, 2)}));
    // 20 LadderFilter
    registry.push_back(kind("filter.ladder@1", "Classic Ladder", Section::Voice, maker<LadderFilter>(),
        {signal("in"), signal("env"), signal("mod")},
        {signal("out")},
        {range("cutoff", 1000, 20, 20000),
         range("resonance", 0.2f, 0, 1),
         range("envAmount", 0, -8, 8),
         range("drive", 1, 1, 10)}));
    // objectBytes gives sizeof(LadderFilter) at any rate, stating that an instance holds nothing
    // beyond its object; that stays true only while the class allocates nothing in prepare. The
    // filter.ladder@2 entry that follows sets no bytesFor, so its figure stays null.
    registry.back().bytesFor = &objectBytes<LadderFilter>;
    // 21 VintageLadderFilter
    registry.push_back(kind("filter.ladder@2", "Ladder filter", Section::Voice, maker<VintageLadderFilter>(),
        {signal("in"), signal("env"), signal("mod")},
        {signal("out")},
        {range("cutoff", 1000, 20, 20000),
         range("resonance", 0.2f, 0, 1),
         range("envAmount", 0, -8, 8),
         range("drive", 1, 1, 10),
         range("keyTrack", 0, -1, 2)}));
    // 22 Shaper
    registry.push_back(kind("shaper@1", "Shaper", Section::Voice, maker<Shaper>(),
        {signal("in")},
        {signal("out")},
        {range("drive", 2, 1, 20),
         choice("shape", 0, {"Soft", "Hard", "Fold"}),
         range("mix", 1, 0, 1),
         range("focus", 0, 0, 4000),
         range("bias", 0, -0.9f, 0.9f),
         choice("smooth", 0, {"Off", "On"})}));
    // 23 GranularModule
    registry.push_back(kind("granular@1", "Granular", Section::Voice, maker<GranularModule>(),
        {signal("in")},
        {signal("out")},
        {range("grain", 80, 5, 500),
         range("density", 20, 1, 200),
         range("position", 0, 0, 1),
         range("spray", 0.25f, 0, 1),
         stepped("pitch", 0, -24, 24, 1),
         range("pitchSpray", 0, 0, 12),
         range("shimmer", 0, 0, 1),
         choice("window", 0, {"Smooth", "Flat", "Pluck"}),
         choice("freeze", 0, {"Off", "On"}),
         range("mix", 1, 0, 1)}));
    // Granular is a voice kind, so its figure counts once per voice. The global fx.granular@1
    // further down states its own figure through GranularFx::bytesFor and counts once per patch.
    registry.back().bytesFor = &GranularModule::bytesFor;
    // 24 FmOperatorModule
    registry.push_back(kind("fm.op@1", "FM operator", Section::Voice, maker<FmOperatorModule>(),
        {signal("freq", 440), signal("pm"), signal("amp", 1), signal("pitch")},
        {signal("out")},
        {range("ratio", 1, 0.5f, 16),
         range("fine", 0, -100, 100),
         range("level", 1, 0, 1),
         range("feedback", 0, 0, 1),
         range("velocity", 0, 0, 1),
         range("keyScale", 0, 0, 1),
         range("phase", 0, 0, 360)}));
    // 25 DelayModule
    registry.push_back(kind("delay@1", "Delay line", Section::Voice, maker<DelayModule>(),
        {signal("in"), signal("time"), signal("freq")},
        {signal("out")},
        {range("time", 250, 0.03f, 1000),
         range("trim", 0, -8, 8)}));
    // The delay line has a time input as well as a time setting. Whatever length its buffer takes
    // at a given rate, DelayModule::bytesFor must cover it, never less, since compile relies on
    // this figure alone.
    registry.back().bytesFor = &DelayModule::bytesFor;
    // 26 Vca
    registry.push_back(kind("vca@1", "VCA", Section::Voice, maker<Vca>(),
        {signal("in"), signal("gain", 1), signal("gain2", 1)},
        {signal("out")},
        {range("level", 1, 0, 1)}));
    // 27 Output
    registry.push_back(kind(typeNames::output, "Output", Section::Voice, maker<Output>(),
        {signal("in"), signal("pan"), signal("right")},
        {},
        {}));
    // 28 Analyzer
    registry.push_back(kind(typeNames::analyzer, "Analyzer", Section::Voice, maker<Analyzer>(),
        {signal("in")},
        {signal("out")},
        {}));
    // 29 XYPlot
    registry.push_back(kind(typeNames::xyPlot, "XY Plot", Section::Any, maker<XYPlot>(),
        {signal("x"), signal("y"), signal("z"), signal("beam", 1), signal("spin"), signal("tilt"), signal("depth"), signal("size"), signal("width"), signal("glow"), signal("persistence"), signal("opacity"), signal("hue"), signal("feedback"), signal("zoom"), signal("rotate")},
        {signal("x"), signal("y"), signal("z"), visualPort("visual")},
        {range("persistence", 0.35f, 0.01f, 30),
         range("focus", 0.5f, 0, 1),
         range("glow", 0.35f, 0, 1),
         choice("colour", 0, {"Green", "Ice", "Ember", "Violet", "White", "Depth", "Speed"}),
         range("spin", 0, -1, 1),
         range("tilt", 0, -1, 1),
         range("depth", 0.5f, 0, 1),
         range("size", 1, 0.25f, 4),
         range("width", 0.15f, 0, 1),
         range("opacity", 0.8f, 0.05f, 1),
         choice("blend", 0, {"Glow", "Paint"}),
         stepped("symmetry", 1, 1, 12, 1),
         choice("mirror", 0, {"Off", "On"}),
         range("hue", 0, 0, 1),
         range("feedback", 0, 0, 1),
         range("zoom", 0.97f, 0.85f, 1.15f),
         range("rotate", 2, -15, 15),
         range("shift", 0.01f, 0, 0.1f),
         range("echoHue", 5, -30, 30)}));
    // 30 Screen
    registry.push_back(kind("screen@1", "Screen", Section::Voice, maker<Screen>(),
        {visualPort("in")},
        {},
        {}));
    // 31 ArtStep
    registry.push_back(kind("art.kaleido@1", "Kaleidoscope", Section::Any, maker<ArtStep>(),
        {visualPort("in"), signal("folds"), signal("spin")},
        {visualPort("out")},
        {stepped("folds", 6, 2, 24, 1),
         range("spin", 0, -2, 2)}));
    // 32 ArtStep
    registry.push_back(kind("art.rotate@1", "Turn", Section::Any, maker<ArtStep>(),
        {visualPort("in"), signal("angle"), signal("speed")},
        {visualPort("out")},
        {range("angle", 0.2f, -3.1416f, 3.1416f),
         range("speed", 0, -2, 2)}));
    // 33 ArtStep
    registry.push_back(kind("art.repeat@1", "Repeat", Section::Any, maker<ArtStep>(),
        {visualPort("in"), signal("scale")},
        {visualPort("out")},
        {range("scale", 1.5f, 1, 4)}));
    // 34 ArtStep
    registry.push_back(kind("art.rings@1", "Rings", Section::Any, maker<ArtStep>(),
        {visualPort("in"), signal("count"), signal("speed"), signal("shape"), signal("fade")},
        {visualPort("out")},
        {range("count", 8, 1, 24),
         range("speed", 1, -4, 4),
         range("shape", 0, 0, 1),
         range("fade", 1, 0, 3)}));
    // 35 ArtStep
    registry.push_back(kind("art.glow@1", "Glow", Section::Any, maker<ArtStep>(),
        {visualPort("in"), signal("width"), signal("sharp")},
        {visualPort("out")},
        {range("width", 0.01f, 0.001f, 0.05f),
         range("sharp", 1.2f, 0.5f, 3)}));
    // 36 ArtStep
    registry.push_back(kind("art.palette@1", "Colour", Section::Any, maker<ArtStep>(),
        {visualPort("in"), signal("hue"), signal("cycle"), signal("spread")},
        {visualPort("out")},
        {range("hue", 0, 0, 1),
         range("cycle", 0.4f, 0, 2),
         range("spread", 0.4f, 0, 1)}));
    // 37 ArtStep
    registry.push_back(kind("art.layers@1", "Layers", Section::Any, maker<ArtStep>(),
        {visualPort("in"), signal("count")},
        {visualPort("out")},
        {stepped("count", 4, 1, 6, 1)}));
    // 38 VoicesSource
    registry.push_back(kind(typeNames::voices, "Voices", Section::Global, maker<VoicesSource>(),
        {},
        {signal("left"), signal("right")},
        {}));
    // 39 DelayFx
    registry.push_back(kind("fx.delay@1", "Delay", Section::Global, maker<DelayFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("time", 375, 1, 2000),
         range("feedback", 0.35f, 0, 0.95f),
         range("mix", 0.3f, 0, 1),
         choice("pingPong", 1, {"Off", "On"}),
         noteLength("sync"),
         choice("mode", 0, {"Digital", "Tape"}),
         range("wow", 0.5f, 0, 1),
         range("flutter", 0.4f, 0, 1),
         range("drive", 0.3f, 0, 1),
         range("tone", 0.5f, 0, 1)}));
    // From here the kinds that state a size are global, so compile counts each figure once for the
    // patch rather than once per voice. One DelayFx instance serves both left and right, so its
    // one figure covers both channels.
    registry.back().bytesFor = &DelayFx::bytesFor;
    // 40 ChorusFx
    registry.push_back(kind("fx.chorus@1", "Chorus", Section::Global, maker<ChorusFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("rate", 0.6f, 0.05f, 10),
         range("depth", 0.5f, 0, 1),
         range("mix", 0.5f, 0, 1),
         choice("mode", 0, {"Classic", "BBD I", "BBD II", "BBD I+II"})}));
    // bytesFor receives only the sample rate, so the chorus's figure must cover whichever of its
    // four modes the setting picks.
    registry.back().bytesFor = &ChorusFx::bytesFor;
    // 41 TremoloFx
    registry.push_back(kind("fx.tremolo@1", "Tremolo", Section::Global, maker<TremoloFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("rate", 4.5f, 0.1f, 12),
         range("depth", 0.3f, 0, 1),
         choice("mode", 0, {"Tremolo", "Auto-pan"})}));
    // 42 PhaserFx
    registry.push_back(kind("fx.phaser@1", "Phaser", Section::Global, maker<PhaserFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("rate", 0.4f, 0.01f, 10),
         range("depth", 0.7f, 0, 1),
         range("feedback", 0.3f, 0, 0.9f),
         range("mix", 0.5f, 0, 1)}));
    // 43 ReverbFx
    registry.push_back(kind("fx.reverb@1", "Classic Reverb", Section::Global, maker<ReverbFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("size", 0.5f, 0, 1),
         range("damping", 0.4f, 0, 1),
         range("mix", 0.25f, 0, 1)}));
    // Classic Reverb states its size. Tremolo and Phaser above set none, so their entries keep a
    // null bytesFor and compile treats their instances as small at any rate.
    registry.back().bytesFor = &ReverbFx::bytesFor;
    // 44 GranularFx
    registry.push_back(kind("fx.granular@1", "Granular FX", Section::Global, maker<GranularFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("grain", 80, 5, 500),
         range("density", 20, 1, 200),
         range("position", 0, 0, 1),
         range("spray", 0.25f, 0, 1),
         stepped("pitch", 0, -24, 24, 1),
         range("pitchSpray", 0, 0, 12),
         range("shimmer", 0, 0, 1),
         range("spread", 0.7f, 0, 1),
         choice("window", 0, {"Smooth", "Flat", "Pluck"}),
         choice("freeze", 0, {"Off", "On"}),
         range("mix", 0.5f, 0, 1)}));
    // Granular FX's figure must hold for any grain, density, pitch or freeze setting, since
    // bytesFor sees only the sample rate and compile calls it before any instance exists.
    registry.back().bytesFor = &GranularFx::bytesFor;
    // 45 SoundboardFx
    registry.push_back(kind("soundboard@1", "Soundboard", Section::Global, maker<SoundboardFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("size", 1, 0.5f, 2),
         range("ring", 1, 0.25f, 4),
         range("mix", 0.7f, 0, 1),
         range("resonance", 0, 0, 1)}));
    // Soundboard's figure counts once per patch as a global kind. Its size setting (0.5 to 2)
    // cannot enter the figure, so the figure has to cover the largest setting.
    registry.back().bytesFor = &SoundboardFx::bytesFor;
    // 46 Reverb2Fx
    registry.push_back(kind("fx.reverb@2", "Reverb", Section::Global, maker<Reverb2Fx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("size", 0.6f, 0, 1),
         range("decay", 3.5f, 0.2f, 30),
         range("predelay", 20, 0, 250),
         range("tone", 0.65f, 0, 1),
         range("modulation", 0.5f, 0, 1),
         range("lowCut", 250, 20, 1000),
         range("mix", 0.3f, 0, 1)}));
    // Reverb's figure is the last of the built-in memory statements. Its predelay reaches 250 and
    // its decay 30, and only the rate reaches bytesFor, so the figure must cover any of them.
    registry.back().bytesFor = &Reverb2Fx::bytesFor;
    // 47 Master
    registry.push_back(kind(typeNames::master, "Master", Section::Global, maker<Master>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("volume", 0.8f, 0, 1)}));
    // 48 HostedInstrumentModule
    registry.push_back(kind(typeNames::instrument, "Plugin", Section::Hosted, maker<HostedInstrumentModule>(),
        {notesPort("notes")},
        {signal("left"), signal("right")},
        {}));
    // 49 HostedEffectModule
    registry.push_back(kind(typeNames::effect, "Effect plugin", Section::Hosted, maker<HostedEffectModule>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {}));

    // Note kinds are appended after the forty-nine entries above, so their catalogue indices start
    // where the built-ins end. Entries with notes set, which kind() sets for Section::Notes, end
    // with writesEveryFrame false in the loop below.
    registerNoteModules(registry);
    // Cello kinds follow the note kinds, so their indices depend on how many note kinds come
    // first; adding a note kind shifts every cello index. Module.h names make as the cello
    // family's maker, identical to maker.
    registerCelloModules(registry);
    // kind() sets neither laneKernelMaker nor laneWritesEveryLane, so each entry keeps an empty
    // maker and false unless this step or a later one fills them. This step runs after every kind
    // exists, the cello kinds included. A kernel declaring writesEveryLane true, as VcaLanes and
    // VoiceLanes do, writes inactive lanes too, which is the condition for its outputs to share
    // buffers.
    registerLaneKernels(registry);
    // The port builders give every port PortRole::None, so the roles the host's editors see come
    // only from this pass. It runs after all fillers and so sees every entry. The loop that
    // follows also covers every entry: writesEveryFrame ends false for note kinds, for the two
    // hosted plug-in kinds (kind() marks Section::Hosted as both global and hosted) and for the
    // voices mix source, and true for the rest.
    applyPortRoles(registry);

    // Every classic module writes each frame of each signal output a call asks for, but for the voice
    // mix source (the output step writes it) and the hosted plug-ins (whose code is the host's). Note
    // modules make notes, not frames; no module writes a visual output.
    for (ModuleInfo& info : registry)
        info.writesEveryFrame = !info.notes && !info.hosted && info.type != typeNames::voices;
}

} // namespace se::graph
