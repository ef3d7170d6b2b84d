/*
 * Builds the eleven starter sounds in code and joins them with the designed and XY plot sounds
 * into the factory list. Every starter except the acid one follows the same path: withVoice()
 * returns a builder that already holds the voice module, the sound's own function adds
 * oscillators, amplifiers, envelopes and links, and starter() turns the builder's nodes and links
 * into a Patch with the factory id prefix, the author and the tags. makeStarters() fixes their
 * order, with acid first. starterPatches() and factoryPatches() each build their list once into a
 * function-local static and return a reference to it on every later call.
 */
#include "app/library/FactoryPatches.h"

#include "app/designs/DesignedPatches.h"
#include "app/designs/FactoryPatchBuilder.h"
#include "app/visuals/XYPlotPatches.h"

namespace vl {

namespace {

using Endpoint = FactoryPatchBuilder::Endpoint;
using Envelope = FactoryPatchBuilder::Envelope;

// The voice outputs that the starters feed from. Each is a node-and-port pair on the "voice" node,
// which every starter contains.
const Endpoint freq{"voice", "freq"};
const Endpoint gate{"voice", "gate"};
const Endpoint velocity{"voice", "velocity"};

// The author written into every patch that goes through starter().
constexpr const char* vellora = "Vellora";

// Names the "out" port of a node id returned by the builder, so an amplifier's id can serve as a
// source. For example, out(id) gives {id, "out"}.
Endpoint out(const std::string& node) {
    return {node, "out"};
}

// The id is the prefix followed by the slug, so "pure-sine" becomes "factory.pure-sine". The nodes
// and links come from the builder as it stands when the sound's function finishes.
Patch starter(std::string slug, std::string name, std::vector<std::string> tags,
              const FactoryPatchBuilder& made) {
    Patch patch;
    patch.schemaVersion = 1;
    patch.id = std::string(factoryIDPrefix) + slug;
    patch.name = std::move(name);
    patch.nodes = made.nodes();
    patch.links = made.links();
    patch.meta.author = vellora;
    patch.meta.tags = std::move(tags);
    return patch;
}

// A builder that holds the voice, as every builder-made starter begins.
FactoryPatchBuilder withVoice() {
    FactoryPatchBuilder builder;
    builder.addModule("voice", "voice@1");
    return builder;
}

// An amplifier of the level fed by the sources; returns its id.
std::string vca(FactoryPatchBuilder& builder, float level, const std::vector<Endpoint>& sources) {
    // Every source is linked into the same "in" port of the new amplifier. An empty list leaves
    // the amplifier with no input link.
    const std::string id = builder.addModule("vca", "vca@1", {{"level", level}});
    for (const Endpoint& source : sources) builder.link(source, {id, "in"});
    return id;
}

// A bass line through a filter swept by the envelope, into a ping-pong delay. Made without the
// builder: its modules are named, not numbered, and its links lettered.
Patch acidStarter() {
    // One hand-named node: its id, its module type and its starting settings.
    struct Module {
        const char* id;
        const char* type;
        FactoryPatchBuilder::Settings settings;
    };
    const Module modules[] = {
        {"voice", "voice@1", {}},
        {"osc", "osc.basic@1", {{"wave", 1}}},
        {"filter", "filter.svf@1", {{"cutoff", 120}, {"resonance", 0.55f}, {"envAmount", 5.5f}}},
        {"env", "env.adsr@1", {{"attack", 0.002f}, {"decay", 0.35f}, {"sustain", 0.15f}, {"release", 0.2f}}},
        {"vca", "vca@1", {{"level", 0.16f}}},
        {"out", "out@1", {}},
        {"voices", "voices@1", {}},
        {"delay", "fx.delay@1", {{"time", 363}, {"feedback", 0.4f}, {"mix", 0.25f}, {"pingPong", 1}}},
        {"master", "master@1", {{"volume", 1}}},
    };
    Patch patch;
    patch.schemaVersion = 1;
    patch.id = std::string(factoryIDPrefix) + "acid-starter";
    patch.name = "Acid Starter";
    patch.meta.tags = {"bass", "acid"};
    for (const Module& module : modules) {
        Patch::Node node;
        node.id = module.id;
        node.type = module.type;
        node.params = module.settings;
        // The rack order is the node's position in the list at push time. The nine modules
        // therefore get orders 0 to 8, in the order the array names them.
        node.rack.order = std::int64_t(patch.nodes.size());
        patch.nodes.push_back(std::move(node));
    }
    // These links run the voice through osc, filter and vca into out, and send the "voices"
    // left/right pair through the delay into master. The envelope output feeds both the vca's
    // "gain" and the filter's "env" input.
    patch.links = {
        {"a", freq, {"osc", "freq"}},
        {"b", {"osc", "out"}, {"filter", "in"}},
        {"c", {"filter", "out"}, {"vca", "in"}},
        {"d", gate, {"env", "gate"}},
        {"e", {"env", "out"}, {"vca", "gain"}},
        {"f", {"env", "out"}, {"filter", "env"}},
        {"g", velocity, {"vca", "gain2"}},
        {"h", {"vca", "out"}, {"out", "in"}},
        {"L1", {"voices", "left"}, {"delay", "left"}},
        {"R1", {"voices", "right"}, {"delay", "right"}},
        {"L2", {"delay", "left"}, {"master", "left"}},
        {"R2", {"delay", "right"}, {"master", "right"}},
    };
    return patch;
}

Patch pureSine() {
    FactoryPatchBuilder b = withVoice();
    const Endpoint sine = b.addOscillator({freq});
    b.addAmp({sine}, {0.01f, 0.2f, 0.9f, 0.3f}, std::nullopt, 0.25f);
    return starter("pure-sine", "Pure Sine", {"lead"}, b);
}

Patch warmPad() {
    FactoryPatchBuilder b = withVoice();
    const Endpoint sine1 = b.addOscillator({freq});
    // vca1 scales freq by 0.004 and joins freq at sine2. vca2, at 0.5, is sine3's only input.
    // sine3's output is scaled by 0.6 in vca3 before it reaches the amp stage with sine1 and
    // sine2.
    const std::string vca1 = vca(b, 0.004f, {freq});
    const Endpoint sine2 = b.addOscillator({freq, out(vca1)});
    const std::string vca2 = vca(b, 0.5f, {freq});
    const Endpoint sine3 = b.addOscillator({out(vca2)});
    const std::string vca3 = vca(b, 0.6f, {sine3});
    b.addAmp({sine1, sine2, out(vca3)}, {0.9f, 0.6f, 0.85f, 1.6f}, std::nullopt, 0.13f);
    return starter("warm-pad", "Warm Pad", {"pad"}, b);
}

Patch glassBell() {
    FactoryPatchBuilder b = withVoice();
    const std::string vca1 = vca(b, 0.5f, {freq});
    // sine1 takes freq three times plus vca1's half-level freq. Its output goes through vca2,
    // whose gain follows a separate gate-driven envelope, and then into sine2's second list.
    const Endpoint sine1 = b.addOscillator({freq, freq, freq, out(vca1)});
    const std::string env1 = b.addModule(
        "env", "env.adsr@1", {{"attack", 0.001f}, {"decay", 1.2f}, {"sustain", 0}, {"release", 1.2f}});
    b.link(gate, {env1, "gate"});
    const std::string vca2 = vca(b, 0.45f, {sine1});
    b.link(out(env1), {vca2, "gain"});
    const Endpoint sine2 = b.addOscillator({freq}, {out(vca2)});
    b.addAmp({sine2}, {0.001f, 3.5f, 0, 1.8f}, std::nullopt, 0.25f);
    return starter("glass-bell", "Glass Bell", {"bell"}, b);
}

// A modulator pair into the phase of a carrier pair: the shape of the electric piano, the pluck and
// the soft brass.
struct ModulatedPair {
    std::vector<Endpoint> modulatorPitch;
    Envelope modulatorEnvelope;
    float modulatorLevel;
    Envelope carrierEnvelope;
    float carrierLevel;
};

// The modulator oscillator passes through vca1, whose "gain" follows its own gate-driven envelope
// and whose "gain2" takes the velocity. vca1's output enters the carrier's second list, and the
// carrier alone feeds the amp stage with the carrier envelope and level.
Patch modulatedPair(std::string slug, std::string name, std::string tag, const ModulatedPair& shape) {
    FactoryPatchBuilder b = withVoice();
    const Endpoint modulator = b.addOscillator(shape.modulatorPitch);
    const Envelope& envelope = shape.modulatorEnvelope;
    const std::string env1 = b.addModule("env", "env.adsr@1",
                                         {{"attack", envelope.attack},
                                          {"decay", envelope.decay},
                                          {"sustain", envelope.sustain},
                                          {"release", envelope.release}});
    b.link(gate, {env1, "gate"});
    const std::string vca1 = vca(b, shape.modulatorLevel, {modulator});
    b.link(out(env1), {vca1, "gain"});
    b.link(velocity, {vca1, "gain2"});
    const Endpoint carrier = b.addOscillator({freq}, {out(vca1)});
    b.addAmp({carrier}, shape.carrierEnvelope, std::nullopt, shape.carrierLevel);
    return starter(std::move(slug), std::move(name), {std::move(tag)}, b);
}

Patch subBass() {
    FactoryPatchBuilder b = withVoice();
    const std::string vca1 = vca(b, 0.5f, {freq});
    const Endpoint sine1 = b.addOscillator({out(vca1)});
    const Endpoint sine2 = b.addOscillator({freq});
    const std::string vca2 = vca(b, 0.3f, {sine2});
    b.addAmp({sine1, out(vca2)}, {0.004f, 0.3f, 0.85f, 0.09f}, std::nullopt, 0.24f);
    return starter("sub-bass", "Sub Bass", {"bass"}, b);
}

Patch drawbarOrgan() {
    FactoryPatchBuilder b = withVoice();
    const std::string vca1 = vca(b, 0.5f, {freq});
    const Endpoint sine1 = b.addOscillator({out(vca1)});
    const Endpoint sine2 = b.addOscillator({freq});
    const Endpoint sine3 = b.addOscillator({freq, freq});
    const Endpoint sine4 = b.addOscillator({freq, freq, freq});
    const Endpoint sine5 = b.addOscillator({freq, freq, freq, freq});
    const std::string vca2 = vca(b, 0.5f, {sine1});
    const std::string vca3 = vca(b, 0.7f, {sine3});
    const std::string vca4 = vca(b, 0.4f, {sine4});
    const std::string vca5 = vca(b, 0.3f, {sine5});
    b.addAmp({out(vca2), sine2, out(vca3), out(vca4), out(vca5)}, {0.006f, 0, 1, 0.06f}, std::nullopt, 0.11f);
    return starter("drawbar-organ", "Drawbar Organ", {"keys"}, b);
}

Patch hollowLead() {
    FactoryPatchBuilder b = withVoice();
    const Endpoint sine1 = b.addOscillator({freq});
    const Endpoint sine2 = b.addOscillator({freq, freq, freq});
    const Endpoint sine3 = b.addOscillator({freq, freq, freq, freq, freq});
    const std::string vca1 = vca(b, 0.33f, {sine2});
    const std::string vca2 = vca(b, 0.2f, {sine3});
    b.addAmp({sine1, out(vca1), out(vca2)}, {0.03f, 0.2f, 0.85f, 0.2f}, std::nullopt, 0.2f);
    return starter("hollow-lead", "Hollow Lead", {"lead"}, b);
}

Patch shimmerPad() {
    FactoryPatchBuilder b = withVoice();
    const Endpoint sine1 = b.addOscillator({freq});
    const std::string vca1 = vca(b, 0.003f, {freq});
    const Endpoint sine2 = b.addOscillator({freq, freq, out(vca1)});
    // vca2 is fed by the voice's "note" output at 0.08, and that output in turn drives sine3.
    const std::string vca2 = vca(b, 0.08f, {{"voice", "note"}});
    const Endpoint sine3 = b.addOscillator({out(vca2)});
    const std::string vca3 = vca(b, 0.25f, {sine3});
    const std::string vca4 = vca(b, 0.5f, {sine2});
    // The third argument is std::nullopt in every other starter. Here it gives the amp stage
    // velocity and vca3's output.
    b.addAmp({sine1, out(vca4)}, {1.4f, 1, 0.8f, 2.5f}, std::vector<Endpoint>{velocity, out(vca3)}, 0.16f);
    return starter("shimmer-pad", "Shimmer Pad", {"pad"}, b);
}

// This order is the order of starterPatches() and of the front of factoryPatches().
std::vector<Patch> makeStarters() {
    return {
        acidStarter(),
        pureSine(),
        warmPad(),
        glassBell(),
        modulatedPair("electric-piano", "Electric Piano", "keys",
                      {{freq}, {0.001f, 0.5f, 0.08f, 0.4f}, 0.3f, {0.002f, 2.8f, 0.15f, 0.35f}, 0.26f}),
        subBass(),
        drawbarOrgan(),
        modulatedPair("pluck", "Pluck", "pluck",
                      {{freq, freq}, {0.001f, 0.18f, 0, 0.1f}, 0.5f, {0.001f, 0.7f, 0, 0.25f}, 0.27f}),
        hollowLead(),
        shimmerPad(),
        modulatedPair("soft-brass", "Soft Brass", "brass",
                      {{freq}, {0.09f, 0.3f, 0.7f, 0.2f}, 0.32f, {0.06f, 0.25f, 0.8f, 0.18f}, 0.28f}),
    };
}

} // namespace

const std::vector<Patch>& starterPatches() {
    // Built on the first call. C++ initializes a function-local static exactly once even when
    // several threads call at the same moment, and every call returns the same vector.
    static const std::vector<Patch> starters = makeStarters();
    return starters;
}

const std::vector<Patch>& factoryPatches() {
    // The starters are copied in first, which also forces starterPatches() to be built. The
    // designed and XY plot lists are then appended after them, and the combined list is built only
    // once.
    static const std::vector<Patch> all = [] {
        std::vector<Patch> list = starterPatches();
        const std::vector<Patch>& designed = designedPatches();
        const std::vector<Patch>& plots = xyPlotPatches();
        list.insert(list.end(), designed.begin(), designed.end());
        list.insert(list.end(), plots.begin(), plots.end());
        return list;
    }();
    return all;
}

} // namespace vl
