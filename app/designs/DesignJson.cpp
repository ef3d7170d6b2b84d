/*
 * Reads a sound design from JSON text into a SoundDesign, refusing malformed input with a
 * DesignReadError whose message names the dotted path of the bad field, such as
 * "oscillators[1].model.fm.modulators[0].ratio: is missing". readDesignJson parses the bytes, then
 * walks the top-level object, handing each nested object to a reader that wraps it in a
 * DesignObject. That helper rejects unknown keys up front and offers typed getters that throw on
 * missing, wrongly typed or non-finite values. Optional fields keep the SoundDesign defaults or
 * the fallback given at the call. The wired graph is instead rebuilt as a patch document and
 * checked by Patch::decode, and the design's own problem() check runs after every field is read.
 */
#include "app/designs/DesignJson.h"

#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/PatchError.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

namespace vl {

namespace {

// One object being read, with the path that names it in messages.
class DesignObject {
public:
    // Every key present must be in the allowed list, checked before any field is read, so a
    // misspelt optional field fails as "is not a field here" rather than being ignored. The object
    // is held by reference, so a DesignObject must not outlive the Json it wraps.
    DesignObject(const Json& value, std::string path, std::initializer_list<std::string_view> keys)
        : value_(value), path_(std::move(path)) {
        if (!value_.is_object()) fail(path_, "must be an object");
        for (const auto& [key, item] : value_.items()) {
            bool known = false;
            for (std::string_view allowed : keys) known = known || key == allowed;
            if (!known) fail(field(key), "is not a field here");
        }
    }

    // An empty path stands for the top level and becomes "design", so a non-object document reads
    // "design: must be an object".
    [[noreturn]] static void fail(const std::string& where, const std::string& what) {
        throw DesignReadError((where.empty() ? std::string("design") : where) + ": " + what);
    }

    // Top-level fields are named bare ("level"), while nested ones get the dotted prefix
    // ("filter.cutoff").
    std::string field(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }
    bool has(std::string_view key) const { return value_.contains(std::string(key)); }
    const Json& at(std::string_view key) const {
        if (!has(key)) fail(field(key), "is missing");
        return value_.at(std::string(key));
    }

    // Integers and floats both pass is_number and are read as float; NaN or infinity after that
    // conversion is refused.
    float number(std::string_view key) const {
        const Json& item = at(key);
        if (!item.is_number()) fail(field(key), "must be a number");
        const float value = item.get<float>();
        if (!std::isfinite(value)) fail(field(key), "must be a finite number");
        return value;
    }
    // The fallback is used only when the key is absent; a key present with the wrong type still
    // fails rather than falling back.
    float number(std::string_view key, float fallback) const { return has(key) ? number(key) : fallback; }
    std::optional<float> optionalNumber(std::string_view key) const {
        return has(key) ? std::optional<float>(number(key)) : std::nullopt;
    }
    bool boolean(std::string_view key, bool fallback) const {
        if (!has(key)) return fallback;
        if (!at(key).is_boolean()) fail(field(key), "must be true or false");
        return at(key).get<bool>();
    }
    std::string text(std::string_view key) const {
        const Json& item = at(key);
        if (!item.is_string()) fail(field(key), "must be a string");
        return item.get<std::string>();
    }
    const Json& array(std::string_view key) const {
        const Json& item = at(key);
        if (!item.is_array()) fail(field(key), "must be an array");
        return item;
    }
    template <std::size_t N>
    std::size_t choice(std::string_view key, const std::array<std::string_view, N>& names) const {
        const std::string name = text(key);
        for (std::size_t index = 0; index < N; ++index)
            if (names[index] == name) return index;
        std::string all;
        for (std::string_view option : names) all += (all.empty() ? "" : ", ") + std::string(option);
        // fail never returns, so no return value is needed after it.
        fail(field(key), "\"" + name + "\" is none of " + all);
    }

private:
    const Json& value_;
    std::string path_;
};

// Builds array paths such as "oscillators[2]".
std::string designIndexed(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

SoundDesign::Envelope readEnvelope(const Json& value, const std::string& path) {
    // All four stages are required.
    const DesignObject in(value, path, {"attack", "decay", "sustain", "release"});
    return {in.number("attack"), in.number("decay"), in.number("sustain"), in.number("release")};
}

// An absent key leaves the envelope empty; a present but malformed one fails instead of falling
// back to none.
std::optional<SoundDesign::Envelope> optionalEnvelope(const DesignObject& in, std::string_view key) {
    if (!in.has(key)) return std::nullopt;
    return readEnvelope(in.at(key), in.field(key));
}

SoundDesign::Wobble readWobble(const Json& value, const std::string& path) {
    const DesignObject in(value, path, {"shape", "rate", "octaves"});
    return {in.number("shape"), in.number("rate"), in.number("octaves")};
}

SoundDesign::Filter readFilter(const Json& value, const std::string& path) {
    const DesignObject in(value, path,
                          {"mode", "cutoff", "resonance", "envAmount", "envelope", "ladder", "drive", "ladderVersion"});
    SoundDesign::Filter filter;
    // mode and cutoff are required; resonance, envAmount, envelope, ladder and drive fall back to
    // 0, 0, none, false and 1.
    filter.mode = SoundDesign::Filter::Mode(
        in.choice("mode", std::array<std::string_view, 3>{"lowPass", "bandPass", "highPass"}));
    filter.cutoff = in.number("cutoff");
    filter.resonance = in.number("resonance", 0);
    filter.envAmount = in.number("envAmount", 0);
    filter.envelope = optionalEnvelope(in, "envelope");
    filter.ladder = in.boolean("ladder", false);
    filter.drive = in.number("drive", 1);
    // Read as a float and checked by hand. 2.5, 0 and 100 are refused, 3 becomes 3, and an absent
    // key means 1.
    const float version = in.number("ladderVersion", 1);
    if (version != std::floor(version) || version < 1 || version > 99)
        DesignObject::fail(in.field("ladderVersion"), "must be a whole number from 1 to 99");
    filter.ladderVersion = int(version);
    return filter;
}

SoundDesign::Grains readGrains(const Json& value, const std::string& path) {
    const DesignObject in(value, path,
                          {"grain", "density", "position", "spray", "pitch", "pitchSpray", "shimmer", "window",
                           "freeze", "mix", "spread"});
    // Braced in the struct's member order. Only freeze (false) and spread (0.7) may be left out;
    // every other grain field is required.
    return {in.number("grain"),   in.number("density"),    in.number("position"), in.number("spray"),
            in.number("pitch"),   in.number("pitchSpray"), in.number("shimmer"),  in.number("window"),
            in.boolean("freeze", false), in.number("mix"), in.number("spread", 0.7f)};
}

SoundDesign::Modulator readModulator(const Json& value, const std::string& path) {
    const DesignObject in(value, path, {"ratio", "index", "envelope", "velocity"});
    // The envelope is required here, unlike in the operator modulators below, where it is
    // optional.
    return {in.number("ratio"), in.number("index"), readEnvelope(in.at("envelope"), in.field("envelope")),
            in.boolean("velocity", false)};
}

SoundDesign::Operators readOperators(const Json& value, const std::string& path) {
    const DesignObject in(value, path, {"ratio", "fine", "feedback", "envelope", "modulators"});
    SoundDesign::Operators operators;
    operators.ratio = in.number("ratio");
    operators.fine = in.number("fine", 0);
    operators.feedback = in.number("feedback", 0);
    operators.envelope = optionalEnvelope(in, "envelope");
    const Json& modulators = in.array("modulators");
    for (std::size_t index = 0; index < modulators.size(); ++index) {
        // These entries allow more keys than the fm modulators of readModulator, and every key but
        // ratio and index has a fallback.
        const DesignObject op(modulators[index], designIndexed(in.field("modulators"), index),
                              {"ratio", "index", "envelope", "velocity", "fine", "feedback", "keyScale", "into"});
        SoundDesign::Operators::Op made;
        made.ratio = op.number("ratio");
        made.index = op.number("index");
        made.envelope = optionalEnvelope(op, "envelope");
        made.velocity = op.number("velocity", 0);
        made.fine = op.number("fine", 0);
        made.feedback = op.number("feedback", 0);
        made.keyScale = op.number("keyScale", 0);
        if (op.has("into")) {
            const float into = op.number("into");
            // into must be whole and from 0 to 1e6, the cap keeping the size_t conversion in
            // range; 1.5 or -1 fails with this message. An absent key leaves made.into as the Op
            // default.
            if (into < 0 || into != std::floor(into) || into > 1e6f)
                DesignObject::fail(op.field("into"), "must be a whole number, 0 or more");
            made.into = std::size_t(into);
        }
        operators.modulators.push_back(std::move(made));
    }
    return operators;
}

SoundDesign::Osc::Model readModel(const Json& value, const std::string& path) {
    // A model is a one-key object whose key picks the case and whose value holds that case's
    // fields, e.g. {"fm": {"ratio": 1, "modulators": []}}.
    if (!value.is_object() || value.size() != 1)
        DesignObject::fail(path, "must be an object with one case: supersaw, string, fm, physical, operators or basic");
    const std::string name = value.begin().key();
    const Json& payload = value.begin().value();
    // The case name joins the path, so errors read like "oscillators[0].model.string.decay: is
    // missing".
    const std::string inner = path + "." + name;
    if (name == "supersaw") {
        const DesignObject in(payload, inner, {"detune", "mix"});
        return SoundDesign::Osc::Supersaw{in.number("detune"), in.number("mix")};
    }
    if (name == "string") {
        const DesignObject in(payload, inner, {"decay", "brightness", "damping", "pick", "release"});
        return SoundDesign::Osc::String{in.number("decay"), in.number("brightness"), in.number("damping"),
                                        in.number("pick"), in.number("release")};
    }
    if (name == "fm") {
        const DesignObject in(payload, inner, {"ratio", "modulators"});
        // The carrier ratio comes first; each modulator is then read by readModulator under its
        // indexed path.
        SoundDesign::Osc::FM fm{in.number("ratio"), {}};
        const Json& modulators = in.array("modulators");
        for (std::size_t index = 0; index < modulators.size(); ++index)
            fm.modulators.push_back(readModulator(modulators[index], designIndexed(in.field("modulators"), index)));
        return fm;
    }
    if (name == "physical") {
        const DesignObject in(payload, inner,
                              {"thump", "length", "brightness", "decay", "damping", "stiffness", "pick", "release",
                               "body", "size"});
        // Only thump, body and size may be left out: body stays empty when absent, and size falls
        // back to 0.
        return SoundDesign::Physical{in.boolean("thump", false), in.number("length"),    in.number("brightness"),
                                     in.number("decay"),          in.number("damping"),   in.number("stiffness"),
                                     in.number("pick"),           in.number("release"),   in.optionalNumber("body"),
                                     in.number("size", 0)};
    }
    if (name == "operators") return readOperators(payload, inner);
    if (name == "basic") {
        // Made only to check the payload is an object with no keys at all.
        const DesignObject in(payload, inner, {});
        return SoundDesign::Osc::Basic{};
    }
    // fail never returns, so the function needs no return after it.
    DesignObject::fail(path, "\"" + name + "\" is none of supersaw, string, fm, physical, operators, basic");
}

SoundDesign::Osc readOsc(const Json& value, const std::string& path) {
    const DesignObject in(value, path, {"wave", "octave", "fine", "level", "width", "fixed", "model"});
    SoundDesign::Osc osc;
    // wave is set only when given, otherwise the Osc default stands; every other oscillator field
    // has a fallback.
    if (in.has("wave"))
        osc.wave = SoundDesign::Osc::Wave(
            in.choice("wave", std::array<std::string_view, 5>{"sine", "saw", "pulse", "triangle", "noise"}));
    osc.octave = in.number("octave", 0);
    osc.fine = in.number("fine", 0);
    osc.level = in.number("level", 1);
    osc.width = in.number("width", 0.5f);
    osc.fixed = in.boolean("fixed", false);
    if (in.has("model")) osc.model = readModel(in.at("model"), in.field("model"));
    return osc;
}

SoundDesign::Effects readEffects(const Json& value, const std::string& path) {
    // Each effect is optional; a present one needs all of its fields except tremolo's pan, which
    // falls back to false.
    const DesignObject in(value, path,
                          {"phaser", "chorus", "tremolo", "delay", "reverb", "hall", "granular", "board", "celloBody"});
    SoundDesign::Effects effects;
    if (in.has("phaser")) {
        const DesignObject e(in.at("phaser"), in.field("phaser"), {"rate", "depth", "feedback", "mix"});
        effects.phaser = SoundDesign::Effects::Phaser{e.number("rate"), e.number("depth"), e.number("feedback"),
                                                      e.number("mix")};
    }
    if (in.has("chorus")) {
        const DesignObject e(in.at("chorus"), in.field("chorus"), {"rate", "depth", "mix"});
        effects.chorus = SoundDesign::Effects::Chorus{e.number("rate"), e.number("depth"), e.number("mix")};
    }
    if (in.has("tremolo")) {
        const DesignObject e(in.at("tremolo"), in.field("tremolo"), {"rate", "depth", "pan"});
        effects.tremolo = SoundDesign::Effects::Tremolo{e.number("rate"), e.number("depth"), e.boolean("pan", false)};
    }
    if (in.has("delay")) {
        const DesignObject e(in.at("delay"), in.field("delay"), {"time", "feedback", "mix"});
        effects.delay = SoundDesign::Effects::Delay{e.number("time"), e.number("feedback"), e.number("mix")};
    }
    if (in.has("reverb")) {
        const DesignObject e(in.at("reverb"), in.field("reverb"), {"size", "damping", "mix"});
        effects.reverb = SoundDesign::Effects::Reverb{e.number("size"), e.number("damping"), e.number("mix")};
    }
    if (in.has("hall")) {
        const DesignObject e(in.at("hall"), in.field("hall"),
                             {"size", "decay", "predelay", "tone", "modulation", "lowCut", "mix"});
        effects.hall = SoundDesign::Hall{e.number("size"), e.number("decay"),  e.number("predelay"),
                                         e.number("tone"), e.number("modulation"), e.number("lowCut"),
                                         e.number("mix")};
    }
    // granular uses the same reader as the top-level grains.
    if (in.has("granular")) effects.granular = readGrains(in.at("granular"), in.field("granular"));
    if (in.has("board")) {
        const DesignObject e(in.at("board"), in.field("board"), {"size", "ring", "mix", "resonance"});
        effects.board = SoundDesign::Board{e.number("size"), e.number("ring"), e.number("mix"), e.number("resonance")};
    }
    if (in.has("celloBody")) {
        const DesignObject e(in.at("celloBody"), in.field("celloBody"), {"size", "wolf", "mix", "width"});
        effects.celloBody =
            SoundDesign::CelloBody{e.number("size"), e.number("wolf"), e.number("mix"), e.number("width")};
    }
    return effects;
}

// Any key is accepted here; only the values are checked.
std::map<std::string, float> readSettings(const Json& value, const std::string& path) {
    if (!value.is_object()) DesignObject::fail(path, "must be an object of setting names and numbers");
    std::map<std::string, float> settings;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_number() || !std::isfinite(item.get<float>()))
            DesignObject::fail(path + "." + key, "must be a finite number");
        settings[key] = item.get<float>();
    }
    return settings;
}

std::vector<SoundDesign::Generator::Step> readSteps(const DesignObject& in, std::string_view key) {
    std::vector<SoundDesign::Generator::Step> steps;
    // An absent list reads as empty, and a step without params gets an empty map.
    if (!in.has(key)) return steps;
    const Json& items = in.array(key);
    for (std::size_t index = 0; index < items.size(); ++index) {
        const DesignObject step(items[index], designIndexed(in.field(key), index), {"id", "type", "params"});
        steps.push_back({step.text("id"), step.text("type"),
                         step.has("params") ? readSettings(step.at("params"), step.field("params"))
                                            : std::map<std::string, float>{}});
    }
    return steps;
}

SoundDesign::Generator readGenerator(const Json& value, const std::string& path) {
    const DesignObject in(value, path, {"chain", "extra", "links"});
    SoundDesign::Generator generator;
    generator.chain = readSteps(in, "chain");
    generator.extra = readSteps(in, "extra");
    if (in.has("links")) {
        const Json& links = in.array("links");
        for (std::size_t index = 0; index < links.size(); ++index) {
            const Json& pair = links[index];
            // Each link is exactly two strings, read as from then to, e.g. ["a", "b"].
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                DesignObject::fail(designIndexed(in.field("links"), index), "must be a pair of strings [from, to]");
            generator.links.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    return generator;
}

SoundDesign::Wired readWired(const Json& value, const std::string& path) {
    const DesignObject in(value, path, {"nodes", "links"});
    // The nodes and links read exactly as a sound file's, through the sound file's reader.
    Json document = Json::object();
    // The nodes and links are wrapped with schemaVersion, id and name so the document has the
    // shape of a sound file. Only nodes and links are kept from the decoded patch.
    document["schemaVersion"] = 1;
    document["id"] = "wired";
    document["name"] = "wired";
    document["nodes"] = in.array("nodes");
    document["links"] = in.has("links") ? in.array("links") : Json::array();
    try {
        // Written back to text so Patch::decode reads it. A PatchError becomes a DesignReadError
        // under this object's path, e.g. "wired: " followed by the decode message.
        Patch patch = Patch::decode(writeJson(document));
        return {std::move(patch.nodes), std::move(patch.links)};
    } catch (const PatchError& error) {
        DesignObject::fail(path, error.what());
    }
}

} // namespace

SoundDesign readDesignJson(std::string_view bytes) {
    Json document;
    try {
        // A parse failure is rewrapped so it surfaces as a DesignReadError prefixed "design: ".
        document = parseJson(bytes, JsonLimits{maxDesignFileBytes, 64, 100'000});
    } catch (const JsonReadError& error) {
        throw DesignReadError(std::string("design: ") + error.what());
    }
    // The top level gets an empty path, so its fields are named bare. slug, name, kind, amp and
    // level are required, and the rest are optional.
    const DesignObject in(document, "",
                          {"slug", "name", "kind", "oscillators", "filter", "amp", "level", "pitchDrop", "vibrato",
                           "filterWobble", "effects", "shaper", "tone", "play", "glide", "grains", "generator", "base",
                           "player", "wired"});
    SoundDesign design;
    design.slug = in.text("slug");
    design.name = in.text("name");
    const std::string kind = in.text("kind");
    const std::optional<PatchKind> parsedKind = PatchKind::fromRawValue(kind);
    // kind must be one of PatchKind's raw values; an unknown one fails under the path "kind".
    if (!parsedKind) DesignObject::fail("kind", "\"" + kind + "\" is not a kind of sound");
    design.kind = *parsedKind;
    if (in.has("oscillators")) {
        const Json& oscillators = in.array("oscillators");
        for (std::size_t index = 0; index < oscillators.size(); ++index)
            design.oscillators.push_back(readOsc(oscillators[index], designIndexed("oscillators", index)));
    }
    if (in.has("filter")) design.filter = readFilter(in.at("filter"), "filter");
    design.amp = readEnvelope(in.at("amp"), "amp");
    design.level = in.number("level");
    if (in.has("pitchDrop")) {
        const DesignObject drop(in.at("pitchDrop"), "pitchDrop", {"octaves", "decay"});
        design.pitchDrop = SoundDesign::PitchDrop{drop.number("octaves"), drop.number("decay")};
    }
    if (in.has("vibrato")) design.vibrato = readWobble(in.at("vibrato"), "vibrato");
    if (in.has("filterWobble")) design.filterWobble = readWobble(in.at("filterWobble"), "filterWobble");
    if (in.has("effects")) design.effects = readEffects(in.at("effects"), "effects");
    if (in.has("shaper")) {
        const DesignObject shaper(in.at("shaper"), "shaper", {"drive", "shape", "mix", "focus", "bias", "smooth"});
        design.shaper = SoundDesign::Shaper{shaper.number("drive"),          shaper.number("shape"),
                                            shaper.number("mix"),            shaper.optionalNumber("focus"),
                                            shaper.optionalNumber("bias"),   shaper.optionalNumber("smooth")};
    }
    if (in.has("tone")) design.tone = readFilter(in.at("tone"), "tone");
    if (in.has("play"))
        design.play = SoundDesign::Play(in.choice("play", std::array<std::string_view, 3>{"poly", "mono", "legato"}));
    design.glide = in.number("glide", 0);
    if (in.has("grains")) design.grains = readGrains(in.at("grains"), "grains");
    if (in.has("generator")) design.generator = readGenerator(in.at("generator"), "generator");
    // base is read as text with no further check here.
    if (in.has("base")) design.base = in.text("base");
    if (in.has("player")) design.player = readSettings(in.at("player"), "player");
    if (in.has("wired")) design.wired = readWired(in.at("wired"), "wired");
    // Runs only after every field has been read; any message problem() returns is thrown as given,
    // with no path prefix added here.
    if (const std::optional<std::string> problem = design.problem()) throw DesignReadError(*problem);
    return design;
}

} // namespace vl
