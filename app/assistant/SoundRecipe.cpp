/*
 * Builds the JSON Schema that a language model fills in to describe a synthesizer sound, reads the
 * model's JSON answer back into a SoundRecipe, writes a recipe out as JSON content, and turns a
 * recipe into a SoundDesign. The four name tables serve every direction: enumSchema lists them as
 * choices, ContentObject::choice maps a string to an enum by its index, and rawValue maps an enum
 * back by that same index. Reading is strict and throws RecipeDecodeError through failDecode.
 * makeDesign does not throw and clamps each number, mostly into the range the schema gives it.
 * Ranges are written twice, in the schema builders and in the clamp calls, so changing one means
 * checking the other.
 */
#include "app/assistant/SoundRecipe.h"

#include "SynthAI/ChatCompletionsBody.h"

#include <QUuid>

#include <array>
#include <cmath>
#include <limits>

namespace vl {

namespace {

// Each table's order must match the case order of its enum: choice returns E(index) and rawValue
// indexes by the enum's integer. So "pad", at index 2, decodes to Kind::pad only because pad is
// the third case.
constexpr std::array<std::string_view, 9> kindNames{"bass", "lead", "pad", "keys", "pluck", "bell", "brass", "drums", "fx"};
constexpr std::array<std::string_view, 3> playNames{"poly", "mono", "legato"};
constexpr std::array<std::string_view, 9> waveNames{"sine",     "saw",      "square", "narrowPulse", "triangle",
                                                    "noise",    "supersaw", "string", "fm"};
constexpr std::array<std::string_view, 4> filterTypeNames{"lowPass", "ladder", "bandPass", "highPass"};

// ---- The schema ------------------------------------------------------------------------------

using SchemaProperty = GenerationSchema::Property;

// A property of a nested type refers to the type's named definition; the property's description
// stands beside the reference and the type's own description in the definition.
JSONValue definitionReference(std::string_view name) {
    // For "Source" this gives {"$ref": "#/$defs/Source"}. The name must be a key that
    // generationSchema puts under "$defs", or the reference points at nothing.
    return JSONValue::Object{{"$ref", "#/$defs/" + std::string(name)}};
}

// Keeps only the document from GenerationSchema::object, so nested types get the same property
// layout as the top-level schema and are then stored as plain JSON under "$defs".
JSONValue structSchema(std::string name, std::string description,
                       const std::vector<SchemaProperty>& properties) {
    return GenerationSchema::object(std::move(name), std::move(description), properties).document;
}

// For playNames this yields {"type": "string", "enum": ["poly", "mono", "legato"]}, with the
// choices in table order.
template <std::size_t N>
JSONValue enumSchema(const std::array<std::string_view, N>& names) {
    JSONValue::Array choices;
    for (std::string_view name : names) choices.push_back(name);
    return JSONValue::Object{{"type", "string"}, {"enum", std::move(choices)}};
}

// The bounds only advise the model: fromContent keeps numbers as written, and makeDesign does the
// clamping.
JSONValue numberSchema(double minimum, double maximum) {
    return JSONValue::Object{{"type", "number"}, {"minimum", minimum}, {"maximum", maximum}};
}

// Each empty string is an empty property description. These ranges match the clamps in
// Envelope::makeEnvelope.
JSONValue envelopeSchema() {
    return structSchema("Envelope", "An ADSR envelope; times in seconds",
                        {{"attack", numberSchema(0.001, 4), ""},
                         {"decay", numberSchema(0, 8), ""},
                         {"sustain", numberSchema(0, 1), ""},
                         {"release", numberSchema(0.01, 8), ""}});
}

// readSource requires every property even when the wave ignores it, so the model must send
// fmRatio, brightness and decaySeconds for a plain saw too.
JSONValue sourceSchema() {
    return structSchema(
        "Source", "A sound source",
        {{"wave", definitionReference("Wave"),
          "sine is pure; saw is bright and buzzy; square is hollow; narrowPulse is nasal; triangle is soft; noise "
          "is breath or drums; supersaw is seven detuned saws (huge trance leads and pads); string is a plucked "
          "string (guitar, harp); fm is a bell or electric-piano tone"},
         {"octave", JSONValue::Object{{"type", "integer"}, {"minimum", -2}, {"maximum", 2}}, "Octave shift"},
         {"detuneCents", numberSchema(-50, 50), "Detune in cents, e.g. 7 to thicken against another source"},
         {"level", numberSchema(0, 1), "Mix level"},
         {"fmRatio", numberSchema(0.5, 14),
          "For fm only: the modulator's frequency ratio (1 or 2 for keys and brass, 3.5 or 1.41 for bells)"},
         {"brightness", numberSchema(0, 1.5),
          "For fm only: brightness (modulation index), and for string: pick brightness"},
         {"decaySeconds", numberSchema(0.05, 8),
          "For fm: seconds for the brightness to fade; for string: seconds for the string to ring"}});
}

// readFilter requires all five properties, including the envelope when envelopeOctaves is 0.
JSONValue filterSchema() {
    return structSchema(
        "Filter", "A filter",
        {{"type", definitionReference("FilterType"),
          "lowPass darkens; ladder is the warm 24 dB low-pass of classic monosynths; bandPass keeps a band (vocal); "
          "highPass thins"},
         {"cutoffHz", numberSchema(40, 12000), "Cutoff in Hz: lower is darker"},
         {"resonance", numberSchema(0, 1), "Resonance: 0 smooth, 0.7 squelchy, 1 whistling"},
         {"envelopeOctaves", numberSchema(-4, 6),
          "How many octaves the filter envelope opens the cutoff: 0 for none, 3 to 5 for a pluck or acid squelch"},
         {"envelope", definitionReference("Envelope"), "The filter envelope"}});
}

JSONValue effectsSchema() {
    return structSchema("Effects", "Effect amounts",
                        {{"chorus", numberSchema(0, 1), ""},
                         {"phaser", numberSchema(0, 1), ""},
                         {"delay", numberSchema(0, 1), ""},
                         {"reverb", numberSchema(0, 1), ""}});
}

// ---- Reading content -------------------------------------------------------------------------

[[noreturn]] void failDecode(const std::string& why) { throw RecipeDecodeError(why); }

// One object of the content, read property by property in declaration order.
class ContentObject {
public:
    // Holds a pointer into value's object rather than a copy, so value must outlive this reader.
    // Anything that is not an object fails at once with the type name, e.g. "Filter must be a JSON
    // object."
    ContentObject(const JSONValue& value, std::string type) : type_(std::move(type)) {
        object_ = value.objectValue();
        if (object_ == nullptr) failDecode(type_ + " must be a JSON object.");
    }
    // Returns nullptr for an absent key, which is how fromContent tells a missing "filter" from a
    // present one. The other accessors go through at and throw instead.
    const JSONValue* find(std::string_view key) const {
        const auto found = object_->find(key);
        return found == object_->end() ? nullptr : &found->second;
    }
    // The message names the owning type and the key, e.g. Source is missing the property "level".
    const JSONValue& at(std::string_view key) const {
        const JSONValue* value = find(key);
        if (value == nullptr) failDecode(type_ + " is missing the property \"" + std::string(key) + "\".");
        return *value;
    }
    // Any JSON number is accepted, including one far outside the schema's range; only a non-number
    // fails.
    double number(std::string_view key) const {
        const std::optional<double> value = at(key).numberValue();
        if (!value) failDecode(type_ + "." + std::string(key) + " must be a number.");
        return *value;
    }
    // Fails unless the value reads both as a number and as an integer. A string, or a value
    // integerValue rejects, both give "Source.octave must be an integer."
    std::int64_t integer(std::string_view key) const {
        const std::optional<double> value = at(key).numberValue();
        const std::optional<std::int64_t> whole = at(key).integerValue();
        if (!value || !whole) failDecode(type_ + "." + std::string(key) + " must be an integer.");
        return *whole;
    }
    std::string text(std::string_view key) const {
        const std::string* value = at(key).stringValue();
        if (value == nullptr) failDecode(type_ + "." + std::string(key) + " must be a string.");
        return *value;
    }
    // Compares exactly, so "Saw" does not match "saw". The first matching index becomes the enum
    // value, and no match throws the message naming enumName. failDecode does not return, so no
    // return is needed after the loop.
    template <typename E, std::size_t N>
    E choice(std::string_view key, const std::array<std::string_view, N>& names, std::string_view enumName) const {
        const std::string* value = at(key).stringValue();
        if (value == nullptr) failDecode(type_ + "." + std::string(key) + " must be a string.");
        for (std::size_t index = 0; index < N; ++index)
            if (names[index] == *value) return E(index);
        failDecode("Unexpected rawValue \"" + *value + "\" for " + std::string(enumName));
    }

private:
    // Non-null once the constructor has returned, because a non-object throws there.
    const JSONValue::Object* object_ = nullptr;
    // Names the JSON type in every error message.
    std::string type_;
};

// Looks up only these four keys, so extra properties in the object are ignored.
SoundRecipe::Envelope readEnvelope(const JSONValue& value) {
    const ContentObject in(value, "Envelope");
    SoundRecipe::Envelope envelope;
    envelope.attack = in.number("attack");
    envelope.decay = in.number("decay");
    envelope.sustain = in.number("sustain");
    envelope.release = in.number("release");
    return envelope;
}

// Reads in declaration order, so the first missing or malformed property is the one reported.
// octave stays an int64 here and is clamped to -2..2 only in makeOsc.
SoundRecipe::Source readSource(const JSONValue& value) {
    const ContentObject in(value, "Source");
    SoundRecipe::Source source;
    source.wave = in.choice<SoundRecipe::Wave>("wave", waveNames, "Wave");
    source.octave = in.integer("octave");
    source.detuneCents = in.number("detuneCents");
    source.level = in.number("level");
    source.fmRatio = in.number("fmRatio");
    source.brightness = in.number("brightness");
    source.decaySeconds = in.number("decaySeconds");
    return source;
}

// A missing envelope reports "Filter is missing the property "envelope"". A bad field inside it
// reports through readEnvelope under the "Envelope" type name.
SoundRecipe::Filter readFilter(const JSONValue& value) {
    const ContentObject in(value, "Filter");
    SoundRecipe::Filter filter;
    filter.type = in.choice<SoundRecipe::FilterType>("type", filterTypeNames, "FilterType");
    filter.cutoffHz = in.number("cutoffHz");
    filter.resonance = in.number("resonance");
    filter.envelopeOctaves = in.number("envelopeOctaves");
    filter.envelope = readEnvelope(in.at("envelope"));
    return filter;
}

// Same strict rules as readEnvelope: all four amounts must be present as numbers.
SoundRecipe::Effects readEffects(const JSONValue& value) {
    const ContentObject in(value, "Effects");
    SoundRecipe::Effects effects;
    effects.chorus = in.number("chorus");
    effects.phaser = in.number("phaser");
    effects.delay = in.number("delay");
    effects.reverb = in.number("reverb");
    return effects;
}

// Shared by the amp envelope and the filter envelope in generatedContent. It writes the same four
// keys that readEnvelope reads.
JSONValue envelopeContent(const SoundRecipe::Envelope& envelope) {
    return JSONValue::Object{{"attack", envelope.attack},
                             {"decay", envelope.decay},
                             {"sustain", envelope.sustain},
                             {"release", envelope.release}};
}

// ---- Making the design -----------------------------------------------------------------------

float clamped(double value, double low, double high) { return float(recipeClamp(value, low, high)); }

// An effect amount is there when it is more than 0.05 as written; its mix scale applies to the
// amount clamped to 0-1 (an infinite amount: mix 0).
std::optional<float> effectMix(double amount, double scale) {
    // Written as !(amount > 0.05) so that NaN also gives no effect. With scale 0.6, an amount of
    // 0.5 gives a mix of 0.3, and 1.7 is clamped to 1 for a mix of 0.6.
    if (!(amount > 0.05)) return std::nullopt;
    return float(scale * recipeClamp(amount, 0, 1));
}

} // namespace

// With low 0 and high 1, 1.7 becomes 1 and -0.2 becomes 0. +infinity becomes 0, not 1, because the
// finiteness check comes before min and max.
double recipeClamp(double value, double low, double high) {
    if (!std::isfinite(value)) return low;
    return std::min(std::max(value, low), high);
}

// Rebuilds the whole schema on each call. The prompt text and the request's schema in
// runSoundRecipe both come from generationSchema.
std::string soundRecipeSchemaText() {
    return generationSchemaText(SoundRecipe::generationSchema().document);
}

std::string soundRecipePrompt(std::string_view description) {
    return "Sound: " + std::string(description) +
           "\n\nAnswer with one JSON object that follows this schema: " + soundRecipeSchemaText();
}

// The braceless UUID text begins with its first group of eight hex digits, so left(8) keeps
// exactly that group, before the first hyphen.
std::string newRecipeSlug() {
    return "made-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower().toStdString();
}

// Each overload maps an enum back through its name table, the inverse of ContentObject::choice.
// The view refers to a constexpr table string, so it stays valid after the call.
std::string_view rawValue(SoundRecipe::Kind kind) { return kindNames[std::size_t(kind)]; }
std::string_view rawValue(SoundRecipe::Play play) { return playNames[std::size_t(play)]; }
std::string_view rawValue(SoundRecipe::Wave wave) { return waveNames[std::size_t(wave)]; }
std::string_view rawValue(SoundRecipe::FilterType type) { return filterTypeNames[std::size_t(type)]; }

// Built in two steps. GenerationSchema::object makes the top-level object with its properties.
// Then the document is copied out as an object, given a "$defs" member with every type that
// definitionReference names, and stored back. "filter" is the only property with a fourth
// argument, true, and the only one fromContent lets be absent.
GenerationSchema SoundRecipe::generationSchema() {
    // Limits the model to one to three sources. fromContent still accepts any count, including
    // zero, and makeDesign uses at most the first three.
    JSONValue oscillators = JSONValue::Object{
        {"type", "array"}, {"items", definitionReference("Source")}, {"minItems", 1}, {"maxItems", 3}};
    GenerationSchema schema = GenerationSchema::object(
        "SoundRecipe", "A synthesizer sound: oscillators, an optional filter, envelopes, modulation and effects",
        {{"name", JSONValue::Object{{"type", "string"}}, "A short, evocative name for the sound, 1 to 3 words, e.g. Velvet Bass"},
         {"kind", definitionReference("Kind"), "What kind of sound it is"},
         {"oscillators", std::move(oscillators), "1 to 3 sound sources, mixed together"},
         {"filter", definitionReference("Filter"), "A filter to shape the tone; leave it out for a raw sound", true},
         {"amp", definitionReference("Envelope"), "The volume envelope"},
         {"play", definitionReference("Play"),
          "poly plays chords; mono and legato play one note at a time like a classic monosynth (legato slides "
          "between overlapping notes)"},
         {"glide", numberSchema(0, 0.5), "Portamento in seconds between notes, 0 for none, up to 0.5"},
         {"vibratoCents", numberSchema(0, 50), "Vibrato depth in cents, 0 for none"},
         {"wobbleOctaves", numberSchema(0, 3), "A filter wobble (LFO) depth in octaves, 0 for none"},
         {"wobbleRate", numberSchema(0.05, 8), "Wobble speed in Hz"},
         {"distortion", numberSchema(0, 1), "Warm distortion, 0 clean to 1 heavily driven"},
         {"effects", definitionReference("Effects"), "Effect amounts, 0 for none, 1 for a lot"}});
    // The eight definitions must cover every name passed to definitionReference, here and inside
    // sourceSchema and filterSchema.
    JSONValue::Object document = *schema.document.objectValue();
    document["$defs"] = JSONValue::Object{{"Kind", enumSchema(kindNames)},
                                          {"Source", sourceSchema()},
                                          {"Filter", filterSchema()},
                                          {"Envelope", envelopeSchema()},
                                          {"Play", enumSchema(playNames)},
                                          {"Effects", effectsSchema()},
                                          {"Wave", enumSchema(waveNames)},
                                          {"FilterType", enumSchema(filterTypeNames)}};
    schema.document = std::move(document);
    return schema;
}

// Writes the same keys fromContent reads, with enum values turned into their raw names, so the
// content can be decoded with fromContent.
JSONValue SoundRecipe::generatedContent() const {
    JSONValue::Array sources;
    for (const Source& source : oscillators)
        sources.push_back(JSONValue::Object{{"wave", rawValue(source.wave)},
                                            {"octave", source.octave},
                                            {"detuneCents", source.detuneCents},
                                            {"level", source.level},
                                            {"fmRatio", source.fmRatio},
                                            {"brightness", source.brightness},
                                            {"decaySeconds", source.decaySeconds}});
    JSONValue::Object content{{"name", name},
                              {"kind", rawValue(kind)},
                              {"oscillators", std::move(sources)},
                              {"amp", envelopeContent(amp)},
                              {"play", rawValue(play)},
                              {"glide", glide},
                              {"vibratoCents", vibratoCents},
                              {"wobbleOctaves", wobbleOctaves},
                              {"wobbleRate", wobbleRate},
                              {"distortion", distortion},
                              {"effects", JSONValue::Object{{"chorus", effects.chorus},
                                                            {"phaser", effects.phaser},
                                                            {"delay", effects.delay},
                                                            {"reverb", effects.reverb}}}};
    // The key is added only when there is a filter; fromContent turns an absent "filter" into
    // nullopt.
    if (filter)
        content["filter"] = JSONValue::Object{{"type", rawValue(filter->type)},
                                              {"cutoffHz", filter->cutoffHz},
                                              {"resonance", filter->resonance},
                                              {"envelopeOctaves", filter->envelopeOctaves},
                                              {"envelope", envelopeContent(filter->envelope)}};
    return content;
}

// Stops at the first problem. The source array is taken at any length, even empty, and each
// element must be a full Source object.
SoundRecipe SoundRecipe::fromContent(const JSONValue& content) {
    const ContentObject in(content, "SoundRecipe");
    SoundRecipe recipe;
    recipe.name = in.text("name");
    recipe.kind = in.choice<Kind>("kind", kindNames, "Kind");
    const JSONValue::Array* sources = in.at("oscillators").arrayValue();
    if (sources == nullptr) failDecode("SoundRecipe.oscillators must be an array.");
    for (const JSONValue& source : *sources) recipe.oscillators.push_back(readSource(source));
    // find rather than at, because the filter is the one optional property.
    if (const JSONValue* filter = in.find("filter")) recipe.filter = readFilter(*filter);
    recipe.amp = readEnvelope(in.at("amp"));
    recipe.play = in.choice<Play>("play", playNames, "Play");
    recipe.glide = in.number("glide");
    recipe.vibratoCents = in.number("vibratoCents");
    recipe.wobbleOctaves = in.number("wobbleOctaves");
    recipe.wobbleRate = in.number("wobbleRate");
    recipe.distortion = in.number("distortion");
    recipe.effects = readEffects(in.at("effects"));
    return recipe;
}

// Only a JSONValueError from parsing is wrapped here. Errors from fromContent are already
// RecipeDecodeError, and other exception types pass through.
SoundRecipe SoundRecipe::fromJSONText(std::string_view text) {
    JSONValue content;
    try {
        content = decodeJSONValue(text);
    } catch (const JSONValueError& error) {
        failDecode(std::string("The answer is not JSON: ") + error.what());
    }
    return fromContent(content);
}

// Fields go in attack, decay, sustain, release order, with the same ranges as envelopeSchema; a
// NaN attack becomes 0.001.
SoundDesign::Envelope SoundRecipe::Envelope::makeEnvelope() const {
    return {clamped(attack, 0.001, 4), clamped(decay, 0, 8), clamped(sustain, 0, 1), clamped(release, 0.01, 8)};
}

// Starts from a basic oscillator with the clamped octave, detune and level and a width of 0.5,
// then lets the wave adjust it. A level of 0, which the schema allows, becomes 0.05, so every
// source keeps at least that level.
SoundDesign::Osc SoundRecipe::Source::makeOsc() const {
    using Osc = SoundDesign::Osc;
    Osc osc;
    osc.octave = clamped(double(octave), -2, 2);
    osc.fine = clamped(detuneCents, -50, 50);
    osc.level = clamped(level, 0.05, 1);
    osc.width = 0.5f;
    osc.fixed = false;
    osc.model = Osc::Basic{};
    switch (wave) {
    case Wave::sine: osc.wave = Osc::Wave::sine; break;
    case Wave::saw: osc.wave = Osc::Wave::saw; break;
    // square and narrowPulse share the pulse wave and differ only in width, 0.5 against 0.2.
    case Wave::square: osc.wave = Osc::Wave::pulse; break;
    case Wave::narrowPulse:
        osc.wave = Osc::Wave::pulse;
        osc.width = 0.2f;
        break;
    case Wave::triangle: osc.wave = Osc::Wave::triangle; break;
    // noise, string and fm ignore the written octave and detune, which are reset to 0 after the
    // clamps above.
    case Wave::noise:
        osc.wave = Osc::Wave::noise;
        osc.octave = 0;
        osc.fine = 0;
        break;
    // supersaw keeps the clamped octave but drops the detune, and switches to the Supersaw model
    // with fixed settings.
    case Wave::supersaw:
        osc.wave = Osc::Wave::saw;
        osc.fine = 0;
        osc.model = Osc::Supersaw{0.45f, 0.6f};
        break;
    // The ring time is clamped to 0.1-8, tighter at the bottom than the schema's 0.05. Pick
    // brightness is clamped to 0-1, although the schema allows up to 1.5.
    case Wave::string:
        osc.wave = Osc::Wave::sine;
        osc.octave = 0;
        osc.fine = 0;
        osc.model = Osc::String{clamped(decaySeconds, 0.1, 8), clamped(brightness, 0, 1), 0.45f, 0.13f, 0.3f};
        break;
    // A single modulator built from the recipe. fmRatio 3.5, brightness 0.5 and decaySeconds 2.5
    // give ratio 3.5, index 0.5 and a modulator decay of 2.5 s. The braces scope the local
    // modulator to this case.
    case Wave::fm: {
        osc.wave = Osc::Wave::sine;
        osc.octave = 0;
        osc.fine = 0;
        SoundDesign::Modulator modulator;
        modulator.ratio = clamped(fmRatio, 0.5, 14);
        modulator.index = clamped(brightness, 0, 1.5);
        modulator.envelope = {0.001f, clamped(decaySeconds, 0.05, 8), 0.1f, 0.3f};
        modulator.velocity = true;
        osc.model = Osc::FM{1, {modulator}};
        break;
    }
    }
    return osc;
}

// Builds the design without throwing: numbers pass through clamped or recipeClamp, an unknown kind
// falls back to PatchKind::basic, and a recipe with no sources still gets one oscillator.
SoundDesign SoundRecipe::makeDesign(const std::string& slug) const {
    SoundDesign design;
    design.slug = slug;
    // An empty name from the model becomes "New Sound".
    design.name = name.empty() ? std::string("New Sound") : name;
    design.kind = PatchKind::fromRawValue(rawValue(kind)).value_or(PatchKind::basic);
    for (std::size_t index = 0; index < oscillators.size() && index < 3; ++index)
        design.oscillators.push_back(oscillators[index].makeOsc());
    // A default oscillator set to saw is used when the recipe has no sources, which fromContent
    // allows.
    if (design.oscillators.empty()) {
        SoundDesign::Osc saw;
        saw.wave = SoundDesign::Osc::Wave::saw;
        design.oscillators.push_back(saw);
    }
    if (filter) {
        SoundDesign::Filter made;
        // lowPass and ladder both use the low-pass mode; ladder differs only by the flag set next.
        made.mode = filter->type == FilterType::bandPass   ? SoundDesign::Filter::Mode::bandPass
                    : filter->type == FilterType::highPass ? SoundDesign::Filter::Mode::highPass
                                                           : SoundDesign::Filter::Mode::lowPass;
        made.ladder = filter->type == FilterType::ladder;
        made.cutoff = clamped(filter->cutoffHz, 40, 12000);
        made.resonance = clamped(filter->resonance, 0, 1);
        made.envAmount = clamped(filter->envelopeOctaves, -4, 6);
        // With an amount of 0, the filter keeps its default envelope and the recipe's envelope is
        // ignored.
        if (made.envAmount != 0) made.envelope = filter->envelope.makeEnvelope();
        // Drive and ladderVersion are the same for every invented filter; the recipe has no field
        // for them.
        made.drive = 1.5f;
        made.ladderVersion = 1;
        design.filter = made;
    }
    design.amp = amp.makeEnvelope();
    // Every invented design starts at this level; runSoundRecipe then matches it with
    // normalizeLevel.
    design.level = 0.2f;
    // Vibrato needs more than 1 cent, and a NaN depth fails the test. Dividing by 1200 turns cents
    // into octaves, so 12 cents becomes a depth of 0.01 at a fixed 5.5 Hz.
    if (vibratoCents > 1) design.vibrato = SoundDesign::Wobble{0, 5.5f, float(recipeClamp(vibratoCents, 0, 50) / 1200)};
    // The wobble is skipped when there is no filter, since it moves the cutoff. Depth 2 at rate 3
    // gives Wobble{0, 3, 2}.
    if (wobbleOctaves > 0.05 && design.filter)
        design.filterWobble = SoundDesign::Wobble{0, clamped(wobbleRate, 0.05, 8), clamped(wobbleOctaves, 0, 3)};
    // The four effects are decided independently, each with its own mix scale (phaser 0.8, chorus
    // 0.6, delay 0.4, reverb 0.5), so a full amount of 1 gives at most a mix of 0.8.
    if (const std::optional<float> mix = effectMix(effects.phaser, 0.8))
        design.effects.phaser = SoundDesign::Effects::Phaser{0.3f, 0.7f, 0.4f, *mix};
    if (const std::optional<float> mix = effectMix(effects.chorus, 0.6))
        design.effects.chorus = SoundDesign::Effects::Chorus{0.5f, 0.5f, *mix};
    if (const std::optional<float> mix = effectMix(effects.delay, 0.4))
        design.effects.delay = SoundDesign::Effects::Delay{375, 0.35f, *mix};
    if (const std::optional<float> mix = effectMix(effects.reverb, 0.5))
        design.effects.reverb = SoundDesign::Effects::Reverb{0.7f, 0.5f, *mix};
    // With distortion 0.5, the shaper gets 1 + 9 × 0.5 = 5.5 and 0.4 + 0.6 × 0.5 = 0.7. At 0.05 or
    // below, no shaper is added.
    const double drive = recipeClamp(distortion, 0, 1);
    if (drive > 0.05) design.shaper = SoundDesign::Shaper{float(1 + 9 * drive), 0, float(0.4 + 0.6 * drive)};
    // Each recipe play mode maps to the design mode of the same name.
    switch (play) {
    case Play::poly: design.play = SoundDesign::Play::poly; break;
    case Play::mono: design.play = SoundDesign::Play::mono; break;
    case Play::legato: design.play = SoundDesign::Play::legato; break;
    }
    design.glide = clamped(glide, 0, 0.5);
    return design;
}

} // namespace vl
