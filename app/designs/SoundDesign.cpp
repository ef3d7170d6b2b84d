/*
 * Compiles a SoundDesign into a Patch of modules and links. DesignCompilation owns one
 * FactoryPatchBuilder and fills it in a fixed order. First comes the voice module, then either the
 * design's hand-wired nodes or a chain built from its oscillators, filter, shaper, tone and amp
 * stages. After that come the stereo effect chain and, placed at the front of the node list, the
 * note generator and player. Callers are expected to run problem() before makePatch(). The
 * rawValue and *FromRawValue functions convert the design's enums to and from the float settings
 * that modules take.
 */
#include "app/designs/SoundDesign.h"

#include "app/designs/FactoryPatchBuilder.h"
#include "app/designs/Synth.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

namespace vl {

namespace {

using DesignEndpoint = Patch::Link::Endpoint;
using DesignSettings = FactoryPatchBuilder::Settings;

// The grain settings the voice's granular source and the granular effect share.
DesignSettings grainSettings(const SoundDesign::Grains& grains) {
    // The effect version at addEffectChain reuses this map and adds its own "spread". freeze is
    // stored as 1 or 0 because settings hold only floats.
    return {{"grain", grains.grain},     {"density", grains.density},
            {"position", grains.position}, {"spray", grains.spray},
            {"pitch", grains.pitch},     {"pitchSpray", grains.pitchSpray},
            {"shimmer", grains.shimmer}, {"window", grains.window},
            {"freeze", grains.freeze ? 1.0f : 0.0f}, {"mix", grains.mix}};
}

// hasStringVoice uses this node type to recognise a piano in a wired voice.
const std::string_view designPianoType = "strings.piano@1";

// Summarises the design for Synth::forDesign, which chooses synth_ and therefore the patch tag and
// the default filter rule in addVoiceChain.
Synth::Design synthDesignOf(const SoundDesign& design) {
    Synth::Design made;
    made.kind = design.kind;
    if (design.wired) {
        for (const Patch::Node& node : design.wired->nodes) made.wiredTypes.push_back(node.type.str());
    } else {
        // Each oscillator is recorded by the position of its model in the variant, so reordering
        // the alternatives of Osc::model changes what Synth receives.
        for (const SoundDesign::Osc& osc : design.oscillators)
            made.oscillators.push_back(Synth::Design::Oscillator(osc.model.index()));
    }
    // Only the ladder flag is passed on; the other filter values play no part in choosing the
    // Synth.
    if (design.filter) made.filterLadder = design.filter->ladder;
    made.hasGrains = design.grains.has_value();
    made.hasGranularEffect = design.effects.granular.has_value();
    return made;
}

// The same four ADSR keys serve the amp envelope, the filter envelope, FM modulator envelopes and
// operator envelopes.
DesignSettings envelopeSettings(const SoundDesign::Envelope& envelope) {
    return {{"attack", envelope.attack},
            {"decay", envelope.decay},
            {"sustain", envelope.sustain},
            {"release", envelope.release}};
}

// One compilation: the builder and what the voice chain passes between its steps.
class DesignCompilation {
public:
    // design_ is held by reference, so the design must outlive the compilation; makePatch keeps
    // both inside one expression. synth_ is computed once here and read by compile() and
    // addVoiceChain.
    explicit DesignCompilation(const SoundDesign& design) : design_(design), synth_(Synth::forDesign(synthDesignOf(design))) {}

    // The order of steps is fixed. The voice exists before anything links from it, and the effect
    // chain comes after the voice's "out". Generator and player nodes are inserted at the front of
    // the node list after everything else has been built.
    Patch compile() {
        addVoiceModule();
        if (design_.wired)
            addWiredVoice();
        else
            addVoiceChain();
        // The effect chain runs for wired designs too; a wired design always receives "voices" and
        // "master" (see addEffectChain).
        addEffectChain();
        if (design_.generator) addGenerator(*design_.generator);
        if (design_.player) addPlayer(*design_.player);

        Patch patch;
        patch.schemaVersion = 1;
        patch.id = "factory." + design_.slug;
        patch.name = design_.name;
        // The builder hands over its nodes and links, so each DesignCompilation can produce only
        // one patch.
        patch.nodes = builder_.takeNodes();
        patch.links = builder_.takeLinks();
        patch.meta.author = "Vellora";
        // The tags are the design kind's raw value followed by the Synth tag.
        patch.meta.tags = {std::string(design_.kind.rawValue()), synth_.tag()};
        return patch;
    }

private:
    // Poly play with zero glide writes no settings, which leaves the voice module on its defaults.
    // Any other combination writes both mode and glide, even when one of them is the default.
    void addVoiceModule() {
        DesignSettings settings;
        if (design_.play != SoundDesign::Play::poly || design_.glide != 0) {
            settings["mode"] = rawValue(design_.play);
            settings["glide"] = design_.glide;
        }
        builder_.addDesignModule("voice", "voice@1", std::move(settings));
    }

    // Copies the wired nodes and links into the patch. It scales only the VCAs that link straight
    // into "out", multiplying each one's level by the design level, and adds the out module
    // itself.
    void addWiredVoice() {
        const SoundDesign::Wired& wired = *design_.wired;
        // These are the ids of the nodes that have a link whose target node is "out". A VCA that
        // reaches "out" only through another node is not rescaled.
        std::set<std::string, std::less<>> feedingOut;
        for (const Patch::Link& link : wired.links)
            if (link.to.node == "out") feedingOut.insert(link.from.node.str());
        // The nodes are copied, so the design's own wired nodes keep their stored levels.
        std::vector<Patch::Node> nodes = wired.nodes;
        for (Patch::Node& node : nodes) {
            if (node.type == "vca@1" && feedingOut.contains(node.id.str())) {
                const auto level = node.params.find("level");
                // A VCA with no stored level counts as level 1. For example, a missing level with
                // design_.level 0.075 becomes 0.075, and a stored level of 0.5 becomes 0.0375.
                const float stored = level == node.params.end() ? 1.0f : float(level->second);
                node.params.insert_or_assign("level", FiniteFloat(stored * design_.level));
            }
        }
        // The wired nodes go in before "out" is added, and the links are copied unchanged, so the
        // ids named in the links must match the wired node ids as written.
        builder_.appendNodes(std::move(nodes));
        builder_.addDesignModule("out", "out@1");
        for (const Patch::Link& link : wired.links) builder_.link(link.from, link.to);
    }

    // The endpoint scaled by factor: a VCA at factor / n, returned n times (n = max(1, ceil(factor))).
    std::vector<DesignEndpoint> scaledSources(const DesignEndpoint& source, float factor) {
        // For example, factor 2.5 gives three copies of a VCA at about 0.833, and factor 0.4 gives
        // one copy at 0.4. A factor of 0 still produces one VCA, at level 0, so the caller always
        // receives at least one endpoint.
        const int times = std::max(1, int(std::ceil(factor)));
        const std::string vca = builder_.addDesignModule("vca", "vca@1", {{"level", factor / float(times)}});
        builder_.link(source, {vca, "in"});
        // The same VCA output is repeated rather than copied into new modules; the repeats only
        // take effect when the caller links each one into a port.
        return std::vector<DesignEndpoint>(std::size_t(times), DesignEndpoint{vca, "out"});
    }

    // The note frequency times ratio into the port: whole links, then a VCA for the fraction.
    void linkFrequencyRatio(float ratio, const DesignEndpoint& target) {
        // A negative or NaN ratio makes no link at all. problem() reports such ratios before
        // compilation.
        if (!(ratio >= 0)) return;
        const float whole = std::floor(ratio);
        // For example, ratio 2.25 makes two direct links from the note frequency and then a VCA at
        // 0.25. Ratio 0 links nothing, which leaves the port on its own default.
        for (int count = 0; count < int(whole); ++count) builder_.link({"voice", "freq"}, target);
        const float fraction = ratio - whole;
        // A remainder of 0.0005 or less is dropped, so a ratio of 3.0004 becomes three whole links
        // and no VCA.
        if (fraction > 0.0005f) {
            const std::string vca = builder_.addDesignModule("vca", "vca@1", {{"level", fraction}});
            builder_.link({"voice", "freq"}, {vca, "in"});
            builder_.link({vca, "out"}, target);
        }
    }

    std::vector<DesignEndpoint> addWobble(const SoundDesign::Wobble& wobble) {
        // The LFO depth is capped at 1. A wobble wider than one octave keeps the depth at 1 and is
        // scaled up by scaledSources: 2.5 octaves gives three links from a VCA at about 0.833.
        const std::string lfo = builder_.addDesignModule(
            "lfo", "lfo@1",
            {{"shape", wobble.shape}, {"rate", wobble.rate}, {"depth", std::min(wobble.octaves, 1.0f)}});
        if (wobble.octaves <= 1) return {{lfo, "out"}};
        return scaledSources({lfo, "out"}, wobble.octaves);
    }

    void linkPitch(const std::string& module) {
        // Every entry in pitch_ is linked, including repeats, so this must run after addVoiceChain
        // has filled pitch_ with the drop and vibrato sources.
        for (const DesignEndpoint& source : pitch_) builder_.link(source, {module, "pitch"});
    }

    void addVoiceChain() {
        // The pitch sources are built before any oscillator, because each addSource links pitch_
        // at the moment it creates its module.
        if (design_.pitchDrop) {
            const SoundDesign::PitchDrop& drop = *design_.pitchDrop;
            // The envelope has zero attack and zero sustain, so it jumps to full and falls back
            // over decay. Its release equals its decay, so an early note-off falls at the same
            // rate.
            const std::string env = builder_.addDesignModule(
                "env", "env.adsr@1",
                {{"attack", 0.0f}, {"decay", drop.decay}, {"sustain", 0.0f}, {"release", drop.decay}});
            builder_.link({"voice", "gate"}, {env, "gate"});
            pitch_ = scaledSources({env, "out"}, drop.octaves);
        }
        if (design_.vibrato) {
            const std::vector<DesignEndpoint> vibrato = addWobble(*design_.vibrato);
            pitch_.insert(pitch_.end(), vibrato.begin(), vibrato.end());
        }

        for (const SoundDesign::Osc& osc : design_.oscillators) {
            // std::visit chooses the addSource overload that matches the model's type. Every
            // overload returns the single endpoint that carries that source's sound.
            DesignEndpoint output = std::visit([&](const auto& model) { return addSource(osc, model); }, osc.model);
            // A level of exactly 1 is wired straight through; any other level gets its own VCA.
            if (osc.level != 1) {
                const std::string vca = builder_.addDesignModule("vca", "vca@1", {{"level", osc.level}});
                builder_.link(output, {vca, "in"});
                output = {vca, "out"};
            }
            // outputs_ collects one endpoint per oscillator until the first stage of the chain
            // merges them.
            outputs_.push_back(std::move(output));
        }

        std::optional<SoundDesign::Filter> filter = design_.filter;
        // An analog or drum synth with no filter still receives one built from
        // SoundDesign::Filter's defaults. Other synths keep no filter.
        if (!filter && (synth_ == Synth::analog || synth_ == Synth::drum)) filter = SoundDesign::Filter{};
        if (filter) {
            // feedInto links every oscillator output into the single filter input, and outputs_
            // then shrinks to the filter alone. The shaper and the tone stage repeat this pattern.
            const std::string module = addFilterModule("filter", *filter);
            feedInto({module, "in"});
            // Without its own envelope, the filter's env port stays unlinked.
            if (filter->envelope) {
                const std::string env = builder_.addDesignModule("env", "env.adsr@1", envelopeSettings(*filter->envelope));
                builder_.link({"voice", "gate"}, {env, "gate"});
                builder_.link({env, "out"}, {module, "env"});
            }
            if (design_.filterWobble)
                for (const DesignEndpoint& source : addWobble(*design_.filterWobble))
                    builder_.link(source, {module, "mod"});
            outputs_ = {{module, "out"}};
        }

        if (design_.shaper) {
            const SoundDesign::Shaper& shaper = *design_.shaper;
            DesignSettings settings{{"drive", shaper.drive}, {"shape", shaper.shape}, {"mix", shaper.mix}};
            // focus, bias and smooth are written only when set, so the shaper module's defaults
            // apply otherwise.
            if (shaper.focus) settings["focus"] = *shaper.focus;
            if (shaper.bias) settings["bias"] = *shaper.bias;
            if (shaper.smooth) settings["smooth"] = *shaper.smooth;
            const std::string module = builder_.addDesignModule("shaper", "shaper@1", std::move(settings));
            feedInto({module, "in"});
            outputs_ = {{module, "out"}};
        }

        // The tone stage is a second filter module with the base "tone", placed after the shaper.
        if (design_.tone) {
            const std::string module = addFilterModule("tone", *design_.tone);
            feedInto({module, "in"});
            outputs_ = {{module, "out"}};
        }

        // Every chain ends in an amp envelope and a VCA at the design level. The envelope drives
        // gain and the note velocity drives gain2.
        const std::string env = builder_.addDesignModule("env", "env.adsr@1", envelopeSettings(design_.amp));
        builder_.link({"voice", "gate"}, {env, "gate"});
        const std::string vca = builder_.addDesignModule("vca", "vca@1", {{"level", design_.level}});
        feedInto({vca, "in"});
        builder_.link({env, "out"}, {vca, "gain"});
        builder_.link({"voice", "velocity"}, {vca, "gain2"});
        builder_.addDesignModule("out", "out@1");

        // With grains set, the granular source sits between the final VCA and "out"; otherwise the
        // VCA feeds "out" directly.
        if (design_.grains) {
            const SoundDesign::Grains& grains = *design_.grains;
            const std::string module = builder_.addDesignModule(
                "grains", "granular@1",
                grainSettings(grains));
            builder_.link({vca, "out"}, {module, "in"});
            builder_.link({module, "out"}, {"out", "in"});
        } else {
            builder_.link({vca, "out"}, {"out", "in"});
        }
    }

    void feedInto(const DesignEndpoint& input) {
        // With several oscillators and no filter, shaper or tone, the amp VCA's input receives
        // every oscillator output.
        for (const DesignEndpoint& source : outputs_) builder_.link(source, input);
    }

    std::string addFilterModule(std::string_view base, const SoundDesign::Filter& filter) {
        // The ladder type carries the requested version, for example ladderVersion 2 gives
        // "filter.ladder@2". The ladder takes drive, while the SVF takes mode instead.
        if (filter.ladder)
            return builder_.addDesignModule(base, "filter.ladder@" + std::to_string(filter.ladderVersion),
                                            {{"cutoff", filter.cutoff},
                                             {"resonance", filter.resonance},
                                             {"envAmount", filter.envAmount},
                                             {"drive", filter.drive}});
        return builder_.addDesignModule(base, "filter.svf@1",
                                        {{"cutoff", filter.cutoff},
                                         {"resonance", filter.resonance},
                                         {"envAmount", filter.envAmount},
                                         {"mode", rawValue(filter.mode)}});
    }

    DesignEndpoint addSource(const SoundDesign::Osc& osc, const SoundDesign::Osc::Basic&) {
        const std::string module = builder_.addDesignModule(
            "osc", "osc.basic@1",
            {{"wave", rawValue(osc.wave)}, {"octave", osc.octave}, {"fine", osc.fine}, {"width", osc.width}});
        // A noise wave receives neither the note frequency nor pitch_, and a fixed oscillator
        // still receives pitch_ but not the note frequency.
        const bool noise = osc.wave == SoundDesign::Osc::Wave::noise;
        if (!osc.fixed && !noise) builder_.link({"voice", "freq"}, {module, "freq"});
        if (!noise) linkPitch(module);
        return {module, "out"};
    }

    DesignEndpoint addSource(const SoundDesign::Osc& osc, const SoundDesign::Osc::Supersaw& model) {
        const std::string module = builder_.addDesignModule(
            "super", "osc.super@1", {{"detune", model.detune}, {"mix", model.mix}, {"octave", osc.octave}});
        builder_.link({"voice", "freq"}, {module, "freq"});
        linkPitch(module);
        return {module, "out"};
    }

    DesignEndpoint addSource(const SoundDesign::Osc&, const SoundDesign::Osc::String& model) {
        const std::string module = builder_.addDesignModule("string", "string@1",
                                                            {{"decay", model.decay},
                                                             {"brightness", model.brightness},
                                                             {"damping", model.damping},
                                                             {"pick", model.pick},
                                                             {"release", model.release}});
        builder_.link({"voice", "freq"}, {module, "freq"});
        linkPitch(module);
        return {module, "out"};
    }

    DesignEndpoint addSource(const SoundDesign::Osc&, const SoundDesign::Physical& model) {
        // The exciter's velocity is fixed at 0.7, and thump chooses shape 1 rather than 0. The
        // exciter is fired by the gate, not by a frequency.
        const std::string exciter = builder_.addDesignModule("exciter", "exciter@1",
                                                             {{"shape", model.thump ? 1.0f : 0.0f},
                                                              {"length", model.length},
                                                              {"brightness", model.brightness},
                                                              {"velocity", 0.7f}});
        builder_.link({"voice", "gate"}, {exciter, "gate"});
        // The resonator, not the exciter, follows the note frequency and pitch_.
        const std::string resonator = builder_.addDesignModule("resonator", "resonator.string@1",
                                                               {{"decay", model.decay},
                                                                {"damping", model.damping},
                                                                {"stiffness", model.stiffness},
                                                                {"pick", model.pick},
                                                                {"release", model.release}});
        builder_.link({exciter, "out"}, {resonator, "in"});
        builder_.link({"voice", "freq"}, {resonator, "freq"});
        linkPitch(resonator);
        // Without a body model, the resonator's output is the source's output. With one, the body
        // runs fully wet at mix 1.
        if (!model.body) return {resonator, "out"};
        const std::string body =
            builder_.addDesignModule("body", "body@1", {{"model", *model.body}, {"size", model.size}, {"mix", 1.0f}});
        builder_.link({resonator, "out"}, {body, "in"});
        return {body, "out"};
    }

    DesignEndpoint addSource(const SoundDesign::Osc&, const SoundDesign::Osc::FM& model) {
        // The modulators are parallel: each one adds to the carrier's phase only. No FM module is
        // linked to pitch_, so vibrato and the pitch drop do not reach this source.
        std::vector<DesignEndpoint> phase;
        for (const SoundDesign::Modulator& modulator : model.modulators) {
            const std::string phasor = builder_.addDesignModule("phasor", "osc.phasor@1");
            linkFrequencyRatio(modulator.ratio, {phasor, "freq"});
            const std::string sine = builder_.addDesignModule("sine", "osc.sine@1");
            builder_.link({phasor, "out"}, {sine, "phase"});
            const std::string env = builder_.addDesignModule("env", "env.adsr@1", envelopeSettings(modulator.envelope));
            builder_.link({"voice", "gate"}, {env, "gate"});
            // The index is split in the same way as in scaledSources. For example, index 3.2 gives
            // a VCA at 0.8 that is linked four times into the carrier phase.
            const int times = std::max(1, int(std::ceil(modulator.index)));
            const std::string vca =
                builder_.addDesignModule("vca", "vca@1", {{"level", modulator.index / float(times)}});
            builder_.link({sine, "out"}, {vca, "in"});
            builder_.link({env, "out"}, {vca, "gain"});
            // Without velocity, the modulator's depth follows only its envelope.
            if (modulator.velocity) builder_.link({"voice", "velocity"}, {vca, "gain2"});
            phase.insert(phase.end(), std::size_t(times), DesignEndpoint{vca, "out"});
        }
        // The carrier's phasor runs at the note frequency times model.ratio, and its sine takes
        // the phasor output plus every modulator copy at its phase port.
        const std::string phasor = builder_.addDesignModule("phasor", "osc.phasor@1");
        linkFrequencyRatio(model.ratio, {phasor, "freq"});
        const std::string sine = builder_.addDesignModule("sine", "osc.sine@1");
        builder_.link({phasor, "out"}, {sine, "phase"});
        for (const DesignEndpoint& source : phase) builder_.link(source, {sine, "phase"});
        return {sine, "out"};
    }

    void addOperatorEnvelope(const std::optional<SoundDesign::Envelope>& envelope, const std::string& op) {
        // An operator without an envelope keeps its amp port unlinked.
        if (!envelope) return;
        const std::string env = builder_.addDesignModule("env", "env.adsr@1", envelopeSettings(*envelope));
        builder_.link({"voice", "gate"}, {env, "gate"});
        builder_.link({env, "out"}, {op, "amp"});
    }

    DesignEndpoint addSource(const SoundDesign::Osc&, const SoundDesign::Operators& model) {
        // The carrier always runs at level 1. Each modulator's level is its index, and keyScale is
        // written only when it is non-zero.
        const std::string carrier = builder_.addDesignModule(
            "op", "fm.op@1",
            {{"ratio", model.ratio}, {"fine", model.fine}, {"level", 1.0f}, {"feedback", model.feedback}});
        builder_.link({"voice", "freq"}, {carrier, "freq"});
        linkPitch(carrier);
        addOperatorEnvelope(model.envelope, carrier);
        std::vector<std::string> ops;
        for (const SoundDesign::Operators::Op& op : model.modulators) {
            DesignSettings settings{{"ratio", op.ratio},
                                    {"fine", op.fine},
                                    {"level", op.index},
                                    {"feedback", op.feedback},
                                    {"velocity", op.velocity}};
            if (op.keyScale != 0) settings["keyScale"] = op.keyScale;
            const std::string module = builder_.addDesignModule("op", "fm.op@1", std::move(settings));
            builder_.link({"voice", "freq"}, {module, "freq"});
            linkPitch(module);
            addOperatorEnvelope(op.envelope, module);
            ops.push_back(module);
        }
        // All modulators are created before any of them is linked, so into may name an operator
        // later in the list. For example, [A with no into, B into 0] links A to the carrier's pm
        // port and B to A's pm port.
        for (std::size_t index = 0; index < ops.size(); ++index) {
            const std::optional<std::size_t> into = model.modulators[index].into;
            // An operator aimed past the list has no target and is left unlinked.
            if (into && *into >= ops.size()) continue;
            // A missing into sends the modulator to the carrier.
            builder_.link({ops[index], "out"}, {into ? ops[*into] : carrier, "pm"});
        }
        return {carrier, "out"};
    }

    void addEffectChain() {
        // The effects run in a fixed order whatever the order of the fields that are set: cello
        // body, soundboard, granular, phaser, chorus, tremolo, delay, reverb, then master.
        const SoundDesign::Effects& effects = design_.effects;
        std::vector<std::string> chain;
        if (effects.celloBody) {
            const SoundDesign::CelloBody& body = *effects.celloBody;
            chain.push_back(builder_.addDesignModule(
                "body", "body.cello@1",
                {{"size", body.size}, {"wolf", body.wolf}, {"mix", body.mix}, {"width", body.width}}));
        }
        if (effects.board) {
            const SoundDesign::Board& board = *effects.board;
            chain.push_back(builder_.addDesignModule(
                "soundboard", "soundboard@1",
                {{"size", board.size}, {"ring", board.ring}, {"mix", board.mix}, {"resonance", board.resonance}}));
        }
        if (effects.granular) {
            const SoundDesign::Grains& grains = *effects.granular;
            DesignSettings settings = grainSettings(grains);
            // emplace adds spread, a key that grainSettings never writes, so it always takes
            // effect.
            settings.emplace("spread", grains.spread);
            chain.push_back(builder_.addDesignModule("granular", "fx.granular@1", std::move(settings)));
        }
        if (effects.phaser) {
            const auto& phaser = *effects.phaser;
            chain.push_back(builder_.addDesignModule(
                "phaser", "fx.phaser@1",
                {{"rate", phaser.rate}, {"depth", phaser.depth}, {"feedback", phaser.feedback}, {"mix", phaser.mix}}));
        }
        if (effects.chorus) {
            const auto& chorus = *effects.chorus;
            chain.push_back(builder_.addDesignModule(
                "chorus", "fx.chorus@1", {{"rate", chorus.rate}, {"depth", chorus.depth}, {"mix", chorus.mix}}));
        }
        if (effects.tremolo) {
            const auto& tremolo = *effects.tremolo;
            chain.push_back(builder_.addDesignModule(
                "tremolo", "fx.tremolo@1",
                {{"rate", tremolo.rate}, {"depth", tremolo.depth}, {"mode", tremolo.pan ? 1.0f : 0.0f}}));
        }
        if (effects.delay) {
            const auto& delay = *effects.delay;
            chain.push_back(builder_.addDesignModule(
                "delay", "fx.delay@1",
                {{"time", delay.time}, {"feedback", delay.feedback}, {"mix", delay.mix}, {"pingPong", 1.0f}}));
        }
        // hall takes precedence, so a design with both hall and reverb receives only the
        // fx.reverb@2 module.
        if (effects.hall) {
            const SoundDesign::Hall& hall = *effects.hall;
            chain.push_back(builder_.addDesignModule("reverb", "fx.reverb@2",
                                                     {{"size", hall.size},
                                                      {"decay", hall.decay},
                                                      {"predelay", hall.predelay},
                                                      {"tone", hall.tone},
                                                      {"modulation", hall.modulation},
                                                      {"lowCut", hall.lowCut},
                                                      {"mix", hall.mix}}));
        } else if (effects.reverb) {
            const auto& reverb = *effects.reverb;
            chain.push_back(builder_.addDesignModule(
                "reverb", "fx.reverb@1", {{"size", reverb.size}, {"damping", reverb.damping}, {"mix", reverb.mix}}));
        }
        // A non-wired design with no effects receives neither "voices" nor "master".
        if (chain.empty() && !design_.wired) return;
        builder_.addDesignModule("voices", "voices@1");
        builder_.addDesignModule("master", "master@1", {{"volume", 1.0f}});
        chain.push_back("master");
        std::string previous = "voices";
        // Each pair in the chain is linked on both left and right. For example, chorus and delay
        // give voices→chorus→delay→master.
        for (const std::string& next : chain) {
            builder_.link({previous, "left"}, {next, "left"});
            builder_.link({previous, "right"}, {next, "right"});
            previous = next;
        }
    }

    void addGenerator(const SoundDesign::Generator& generator) {
        // Chain steps come first and extra steps after them, so node order and the outputPort
        // lookup follow that order.
        std::vector<const SoundDesign::Generator::Step*> steps;
        for (const auto& step : generator.chain) steps.push_back(&step);
        for (const auto& step : generator.extra) steps.push_back(&step);
        std::vector<Patch::Node> front;
        for (const auto* step : steps) {
            Patch::Node node;
            node.id = step->id;
            node.type = step->type;
            node.params = ParamMap(step->params);
            front.push_back(std::move(node));
        }
        // The generator nodes go at the front of the node list, ahead of the voice.
        builder_.insertAtFront(std::move(front));

        // A euclid@1 step sends its notes from "notes" and every other step from "out". An id not
        // found among the steps also falls back to "out".
        const auto outputPort = [&](const std::string& id) -> std::string {
            for (const auto* step : steps)
                if (step->id == id) return step->type == "euclid@1" ? "notes" : "out";
            return "out";
        };
        // Each chain step feeds the next one's "in" port, and the last step feeds the voice. Extra
        // steps are joined only through generator.links.
        for (std::size_t index = 0; index + 1 < generator.chain.size(); ++index)
            builder_.noteLink({generator.chain[index].id, outputPort(generator.chain[index].id)},
                              {generator.chain[index + 1].id, "in"});
        if (!generator.chain.empty())
            builder_.noteLink({generator.chain.back().id, outputPort(generator.chain.back().id)}, {"voice", "notes"});
        for (const auto& [from, to] : generator.links) {
            const std::vector<std::string> source = linkPieces(from);
            const std::vector<std::string> target = linkPieces(to);
            // A string that does not name a module and a port makes no link.
            if (source.size() < 2 || target.size() < 2) continue;
            // Only the first two pieces are used. problem() already rejects a link end that has
            // more than one dot.
            builder_.noteLink({source[0], source[1]}, {target[0], target[1]});
        }
    }

    void addPlayer(const std::map<std::string, float>& settings) {
        Patch::Node node;
        node.id = "player";
        node.type = "perform@1";
        node.params = ParamMap(settings);
        // The player is inserted at the front, like the generator, and sends its notes to the
        // voice.
        builder_.insertAtFront({std::move(node)});
        builder_.noteLink({"player", "out"}, {"voice", "notes"});
    }

public:
    static std::vector<std::string> linkPieces(std::string_view text) {
        // Splits text at dots and drops the empty pieces. For example, "a..b." gives {"a", "b"},
        // and an empty string gives no pieces.
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (start <= text.size()) {
            // When no further dot exists, the dot is taken to be the end of the text. The last
            // piece then runs to the end, and start moves past the size, which ends the loop.
            const std::size_t dot = std::min(text.find('.', start), text.size());
            if (dot > start) pieces.emplace_back(text.substr(start, dot - start));
            start = dot + 1;
        }
        return pieces;
    }

private:
    // A reference to the design, which is never copied; see the constructor.
    const SoundDesign& design_;
    // synth_ is fixed at construction and supplies the tag and the default filter rule.
    Synth synth_;
    // The builder collects every node and link until compile() takes them.
    FactoryPatchBuilder builder_;
    std::vector<DesignEndpoint> pitch_;   // the pitch sources, with repeats
    std::vector<DesignEndpoint> outputs_; // the chain's current outputs
};

// Whether the compiler may make a module with the id. Around a wired voice it makes only the voice,
// the output and the effect chain, so a wired node may take a name the oscillator chain would use.
bool isCompilerId(std::string_view id, bool wired) {
    // These four ids are reserved exactly as written, whether or not the design is wired.
    if (id == "voice" || id == "out" || id == "voices" || id == "master") return true;
    static const std::set<std::string, std::less<>> effectBases{"body",   "soundboard", "granular", "phaser",
                                                                "chorus", "tremolo",    "delay",    "reverb"};
    static const std::set<std::string, std::less<>> voiceBases{"lfo",   "env",      "vca",       "osc",    "super",
                                                               "string", "exciter", "resonator", "phasor", "sine",
                                                               "op",     "filter",  "shaper",    "tone",   "grains"};
    // Strips trailing digits so the base remains. An id with no digits returns false at once, so
    // "osc" is free but "osc1" is reserved. An id made only of digits leaves an empty base that
    // matches neither set.
    std::size_t digits = id.size();
    while (digits > 0 && id[digits - 1] >= '0' && id[digits - 1] <= '9') --digits;
    if (digits == id.size()) return false;
    const std::string_view base = id.substr(0, digits);
    // In a wired design, "env2" is allowed but "reverb2" is not, because effect bases are reserved
    // in every case.
    return effectBases.contains(base) || (!wired && voiceBases.contains(base));
}

bool isModulePort(std::string_view text) {
    // True only when there is exactly one dot with text on both sides: "a.b" passes, while ".b",
    // "a.", "a.b.c" and "ab" fail.
    const std::size_t dot = text.find('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < text.size() &&
           text.find('.', dot + 1) == std::string_view::npos;
}

} // namespace

Patch SoundDesign::makePatch() const {
    // makePatch does not call problem() itself. The compiler silently skips an out-of-range into
    // and any link string that does not give two pieces.
    return DesignCompilation(*this).compile();
}

std::optional<std::string> SoundDesign::problem() const {
    // One set covers wired nodes, generator chain steps and extra steps, so an id used in two of
    // these places is reported as a duplicate.
    std::set<std::string, std::less<>> ids;
    // Checks run in this order: an empty id, then a reserved id, then a duplicate, and the first
    // failure is returned.
    const auto claim = [&](std::string_view field, std::string_view id) -> std::optional<std::string> {
        if (id.empty()) return std::string(field) + ": a module id is empty";
        if (isCompilerId(id, wired.has_value())) return std::string(field) + ": \"" + std::string(id) + "\" is an id the compiler makes";
        if (!ids.insert(std::string(id)).second)
            return std::string(field) + ": the module id \"" + std::string(id) + "\" is used twice";
        return std::nullopt;
    };
    // A wired design has no need of oscillators, and a design without wired needs at least one.
    if (wired) {
        for (const Patch::Node& node : wired->nodes)
            if (auto fault = claim("wired.nodes", node.id.view())) return fault;
    } else if (oscillators.empty()) {
        return std::string("oscillators: a design without wired needs at least one oscillator");
    }
    if (generator) {
        for (const auto& step : generator->chain)
            if (auto fault = claim("generator.chain", step.id)) return fault;
        for (const auto& step : generator->extra)
            if (auto fault = claim("generator.extra", step.id)) return fault;
        // Both ends of every generator link must be a single "module.port" pair. The ids they name
        // are not checked against the known modules.
        for (const auto& [from, to] : generator->links)
            for (const std::string& end : {from, to})
                if (!isModulePort(end))
                    return "generator.links: \"" + end + "\" is not a module id and a port joined by \".\"";
    }
    // A wired design has no oscillators to check, so it passes here.
    if (wired) return std::nullopt;
    for (std::size_t index = 0; index < oscillators.size(); ++index) {
        const std::string field = "oscillators[" + std::to_string(index) + "].model";
        if (const auto* fm = std::get_if<Osc::FM>(&oscillators[index].model)) {
            // Written as !(>= 0), the test also rejects NaN, which linkFrequencyRatio would
            // otherwise ignore without a link.
            if (!(fm->ratio >= 0)) return field + ".fm.ratio: a frequency ratio cannot be negative";
            for (std::size_t m = 0; m < fm->modulators.size(); ++m)
                if (!(fm->modulators[m].ratio >= 0))
                    return field + ".fm.modulators[" + std::to_string(m) + "].ratio: a frequency ratio cannot be negative";
        }
        if (const auto* ops = std::get_if<Operators>(&oscillators[index].model)) {
            for (std::size_t m = 0; m < ops->modulators.size(); ++m) {
                const auto into = ops->modulators[m].into;
                // This matches the skip in addSource: an into equal to or beyond the modulator
                // count is reported here.
                if (into && *into >= ops->modulators.size())
                    return field + ".operators.modulators[" + std::to_string(m) + "].into: " + std::to_string(*into) +
                           " names no modulator (there are " + std::to_string(ops->modulators.size()) + ")";
            }
        }
    }
    return std::nullopt;
}

bool SoundDesign::hasStringVoice() const {
    // A wired design counts as a string voice only if it has a piano node. An oscillator design
    // counts when any oscillator is a String or Physical model.
    if (wired)
        return std::any_of(wired->nodes.begin(), wired->nodes.end(),
                           [](const Patch::Node& node) { return node.type == designPianoType; });
    return std::any_of(oscillators.begin(), oscillators.end(), [](const Osc& osc) {
        return std::holds_alternative<Osc::String>(osc.model) || std::holds_alternative<Physical>(osc.model);
    });
}

float SoundDesign::targetLevel() const {
    // String voices take 0.075 whatever their kind.
    if (hasStringVoice()) return 0.075f;
    switch (kind) {
    case PatchKind::lead:
        return 0.13f;
    case PatchKind::pad:
        return 0.10f;
    case PatchKind::bass:
        return 0.17f;
    case PatchKind::drums: {
        // Drums use base when it is set and the slug otherwise. For example, "open-hat" ends with
        // "hat" and gets 0.09, while "kick" gets 0.20.
        const std::string& drum = base ? *base : slug;
        const bool quiet = drum == "shaker" || drum == "rim" || (drum.size() >= 3 && drum.ends_with("hat"));
        return quiet ? 0.09f : 0.20f;
    }
    default:
        return 0.11f;
    }
}

float rawValue(SoundDesign::Osc::Wave wave) {
    // The enum's integer value as a float, which is the form the module settings expect.
    // designRawIndex reverses it.
    return float(int(wave));
}
float rawValue(SoundDesign::Filter::Mode mode) {
    return float(int(mode));
}
float rawValue(SoundDesign::Play play) {
    return float(int(play));
}

namespace {
std::optional<int> designRawIndex(float raw, int count) {
    // Only an exact whole number from 0 to count − 1 matches, so 1.5, −1 and count itself all give
    // nullopt.
    for (int index = 0; index < count; ++index)
        if (raw == float(index)) return index;
    return std::nullopt;
}
} // namespace

std::optional<SoundDesign::Osc::Wave> waveFromRawValue(float raw) {
    // Values 0 to 4 map to waves; anything else gives nullopt.
    if (const auto index = designRawIndex(raw, 5)) return SoundDesign::Osc::Wave(*index);
    return std::nullopt;
}
std::optional<SoundDesign::Filter::Mode> filterModeFromRawValue(float raw) {
    // Values 0 to 2 map to filter modes; anything else gives nullopt.
    if (const auto index = designRawIndex(raw, 3)) return SoundDesign::Filter::Mode(*index);
    return std::nullopt;
}
std::optional<SoundDesign::Play> playFromRawValue(float raw) {
    // Values 0 to 2 map to play modes; anything else gives nullopt.
    if (const auto index = designRawIndex(raw, 3)) return SoundDesign::Play(*index);
    return std::nullopt;
}

} // namespace vl
