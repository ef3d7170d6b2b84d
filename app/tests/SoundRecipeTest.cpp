// The sound recipe without a model: the schema as the model receives it, strict reading of the
// model's content, the design made from a recipe with every number clamped (as tables of cases), and
// the level matched by an offline render for each kind.
#include "SynthAI/ChatCompletionsBody.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/assistant/SoundRecipe.h"
#include "app/designs/Audition.h"
#include "app/designs/FactoryDesigns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <regex>

namespace vl {
namespace {

// Non-finite inputs fed to the recipe's numbers to check that the design clamps them rather than
// passing them through.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Arguments follow the aggregate order attack, decay, sustain, release; the amp envelope case
// below relies on this order when it checks each clamp.
SoundRecipe::Envelope envelope(double a, double d, double s, double r) { return {a, d, s, r}; }

// A plain recipe: one saw, a low-pass with an envelope, nothing else.
SoundRecipe plainRecipe() {
    // Each test starts from a fresh copy of this recipe and changes only what it examines, so a
    // case's expectations hold only against these values.
    SoundRecipe recipe;
    recipe.name = "Test Sound";
    recipe.kind = SoundRecipe::Kind::lead;
    // Source fields in aggregate order: wave, octave, detuneCents, level, fmRatio, brightness,
    // decaySeconds, the same order as the schema's "required" list.
    recipe.oscillators = {{SoundRecipe::Wave::saw, 0, 0, 1, 1, 0.5, 1}};
    // Filter fields in order: type, cutoffHz, resonance, envelopeOctaves, envelope; an
    // envelopeOctaves of 2 keeps the filter envelope in the design.
    recipe.filter = SoundRecipe::Filter{SoundRecipe::FilterType::lowPass, 2000, 0.2, 2, envelope(0.01, 0.3, 0.2, 0.4)};
    recipe.amp = envelope(0.01, 0.2, 0.8, 0.3);
    recipe.play = SoundRecipe::Play::poly;
    // A wobble rate inside the schema range of 0.05 to 8; the other modulation and effect numbers
    // keep their defaults, which the "plain" case expects to add no vibrato, wobble, shaper or
    // effect.
    recipe.wobbleRate = 1;
    return recipe;
}

// ---- The schema ------------------------------------------------------------------------------

// The schema exactly as the model receives it, written out whole: every object's properties and
// "required" list in declaration order ("filter" alone optional), each nested type a named
// definition with its own description, each property its own description beside the reference, and
// the choices, ranges and counts as given. A change of order or of one word changes what the model
// is told.
const char* const recipeSchemaGolden =
    R"j({"type":"object","description":"A synthesizer sound: oscillators, an optional filter, envelopes, modulation and effects",)j"
    R"j("properties":{"name":{"type":"string","description":"A short, evocative name for the sound, 1 to 3 words, e.g. Velvet Bass"},)j"
    R"j("kind":{"$ref":"#/$defs/Kind","description":"What kind of sound it is"},)j"
    R"j("oscillators":{"type":"array","description":"1 to 3 sound sources, mixed together","items":{"$ref":"#/$defs/Source"},"minItems":1,"maxItems":3},)j"
    R"j("filter":{"$ref":"#/$defs/Filter","description":"A filter to shape the tone; leave it out for a raw sound"},)j"
    R"j("amp":{"$ref":"#/$defs/Envelope","description":"The volume envelope"},)j"
    R"j("play":{"$ref":"#/$defs/Play","description":"poly plays chords; mono and legato play one note at a time like a classic monosynth (legato slides between overlapping notes)"},)j"
    R"j("glide":{"type":"number","description":"Portamento in seconds between notes, 0 for none, up to 0.5","minimum":0,"maximum":0.5},)j"
    R"j("vibratoCents":{"type":"number","description":"Vibrato depth in cents, 0 for none","minimum":0,"maximum":50},)j"
    R"j("wobbleOctaves":{"type":"number","description":"A filter wobble (LFO) depth in octaves, 0 for none","minimum":0,"maximum":3},)j"
    R"j("wobbleRate":{"type":"number","description":"Wobble speed in Hz","minimum":0.05,"maximum":8},)j"
    R"j("distortion":{"type":"number","description":"Warm distortion, 0 clean to 1 heavily driven","minimum":0,"maximum":1},)j"
    R"j("effects":{"$ref":"#/$defs/Effects","description":"Effect amounts, 0 for none, 1 for a lot"}},)j"
    R"j("required":["name","kind","oscillators","amp","play","glide","vibratoCents","wobbleOctaves","wobbleRate","distortion","effects"],)j"
    R"j("additionalProperties":false,)j"
    R"j("$defs":{"Kind":{"type":"string","enum":["bass","lead","pad","keys","pluck","bell","brass","drums","fx"]},)j"
    R"j("Source":{"type":"object","description":"A sound source","properties":{"wave":{"$ref":"#/$defs/Wave","description":"sine is pure; saw is bright and buzzy; square is hollow; narrowPulse is nasal; triangle is soft; noise is breath or drums; supersaw is seven detuned saws (huge trance leads and pads); string is a plucked string (guitar, harp); fm is a bell or electric-piano tone"},)j"
    R"j("octave":{"type":"integer","description":"Octave shift","minimum":-2,"maximum":2},)j"
    R"j("detuneCents":{"type":"number","description":"Detune in cents, e.g. 7 to thicken against another source","minimum":-50,"maximum":50},)j"
    R"j("level":{"type":"number","description":"Mix level","minimum":0,"maximum":1},)j"
    R"j("fmRatio":{"type":"number","description":"For fm only: the modulator's frequency ratio (1 or 2 for keys and brass, 3.5 or 1.41 for bells)","minimum":0.5,"maximum":14},)j"
    R"j("brightness":{"type":"number","description":"For fm only: brightness (modulation index), and for string: pick brightness","minimum":0,"maximum":1.5},)j"
    R"j("decaySeconds":{"type":"number","description":"For fm: seconds for the brightness to fade; for string: seconds for the string to ring","minimum":0.05,"maximum":8}},)j"
    R"j("required":["wave","octave","detuneCents","level","fmRatio","brightness","decaySeconds"],"additionalProperties":false},)j"
    R"j("Filter":{"type":"object","description":"A filter","properties":{"type":{"$ref":"#/$defs/FilterType","description":"lowPass darkens; ladder is the warm 24 dB low-pass of classic monosynths; bandPass keeps a band (vocal); highPass thins"},)j"
    R"j("cutoffHz":{"type":"number","description":"Cutoff in Hz: lower is darker","minimum":40,"maximum":12000},)j"
    R"j("resonance":{"type":"number","description":"Resonance: 0 smooth, 0.7 squelchy, 1 whistling","minimum":0,"maximum":1},)j"
    R"j("envelopeOctaves":{"type":"number","description":"How many octaves the filter envelope opens the cutoff: 0 for none, 3 to 5 for a pluck or acid squelch","minimum":-4,"maximum":6},)j"
    R"j("envelope":{"$ref":"#/$defs/Envelope","description":"The filter envelope"}},)j"
    R"j("required":["type","cutoffHz","resonance","envelopeOctaves","envelope"],"additionalProperties":false},)j"
    R"j("Envelope":{"type":"object","description":"An ADSR envelope; times in seconds","properties":{"attack":{"type":"number","minimum":0.001,"maximum":4},)j"
    R"j("decay":{"type":"number","minimum":0,"maximum":8},)j"
    R"j("sustain":{"type":"number","minimum":0,"maximum":1},)j"
    R"j("release":{"type":"number","minimum":0.01,"maximum":8}},)j"
    R"j("required":["attack","decay","sustain","release"],"additionalProperties":false},)j"
    R"j("Play":{"type":"string","enum":["poly","mono","legato"]},)j"
    R"j("Effects":{"type":"object","description":"Effect amounts","properties":{"chorus":{"type":"number","minimum":0,"maximum":1},)j"
    R"j("phaser":{"type":"number","minimum":0,"maximum":1},)j"
    R"j("delay":{"type":"number","minimum":0,"maximum":1},)j"
    R"j("reverb":{"type":"number","minimum":0,"maximum":1}},)j"
    R"j("required":["chorus","phaser","delay","reverb"],"additionalProperties":false},)j"
    R"j("Wave":{"type":"string","enum":["sine","saw","square","narrowPulse","triangle","noise","supersaw","string","fm"]},)j"
    R"j("FilterType":{"type":"string","enum":["lowPass","ladder","bandPass","highPass"]}}})j";

// Pins the schema text against the golden string, and checks that the text is the schema document
// after cleaning.
TEST(SoundRecipeSchema, IsWhatTheModelReceivesInDeclarationOrder) {
    EXPECT_EQ(SoundRecipe::generationSchema().name, "SoundRecipe");
    // The comparison is byte for byte, so reordering properties or changing any description fails
    // here.
    EXPECT_EQ(soundRecipeSchemaText(), recipeSchemaGolden);
    // The text is the schema's document, without ordering keys of ours.
    const JSONValue schema = SoundRecipe::generationSchema().document;
    // Decoding the sent text must give the cleaned document, so the text carries nothing beyond
    // what cleanGenerationSchema keeps.
    EXPECT_EQ(decodeJSONValue(soundRecipeSchemaText()), cleanGenerationSchema(schema));
    // Key ordering must not leak into the text the model sees.
    EXPECT_EQ(soundRecipeSchemaText().find("x-order"), std::string::npos);

    // The envelope stands twice, described apart, over one definition whose properties carry no
    // description.
    const JSONValue& definitions = *schema.member("$defs");
    // The schema's top-level amp property and the Filter definition's envelope property both point
    // at the shared Envelope definition.
    const JSONValue& amp = *schema.member("properties")->member("amp");
    const JSONValue& filterEnvelope = *definitions.member("Filter")->member("properties")->member("envelope");
    EXPECT_EQ(*amp.member("$ref"), JSONValue("#/$defs/Envelope"));
    EXPECT_EQ(*filterEnvelope.member("$ref"), JSONValue("#/$defs/Envelope"));
    EXPECT_EQ(*amp.member("description"), JSONValue("The volume envelope"));
    EXPECT_EQ(*filterEnvelope.member("description"), JSONValue("The filter envelope"));
    // The shared definition's own properties stay undescribed, so the two descriptions above are
    // the only text about envelopes.
    for (const auto& [name, property] : *definitions.member("Envelope")->member("properties")->objectValue())
        EXPECT_EQ(property.member("description"), nullptr) << name;

    // Every reference names a definition, as a server resolving them needs.
    const std::string text = soundRecipeSchemaText();
    // Matches the reference prefix up to the definition name, so the name starts right after it.
    static constexpr std::string_view reference = R"("$ref":"#/$defs/)";
    int references = 0;
    // Searching again from at + 1 moves past the current match, so each reference is counted once.
    for (std::size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1)) {
        const std::size_t nameAt = at + reference.size();
        // The name runs to the next quote; for example "#/$defs/Wave" gives Wave.
        const std::string name = text.substr(nameAt, text.find('"', nameAt) - nameAt);
        EXPECT_NE(definitions.member(name), nullptr) << name;
        ++references;
    }
    // Nine references in the golden text: Kind, Source, Filter, amp's Envelope, Play, Effects,
    // Wave, FilterType, and the filter's Envelope.
    EXPECT_EQ(references, 9);
}

// The prompt is "Sound: ", then the description as given, a blank line, and the schema text.
TEST(SoundRecipeSchema, PromptAndInstructions) {
    EXPECT_EQ(soundRecipePrompt("acid bass"),
              "Sound: acid bass\n\nAnswer with one JSON object that follows this schema: " + soundRecipeSchemaText());
    // An empty description still produces the full prefix and is not refused.
    EXPECT_TRUE(soundRecipePrompt("").starts_with("Sound: \n\n"));
    // Leading and trailing spaces in the description are kept, not trimmed.
    EXPECT_TRUE(soundRecipePrompt("  padded ").starts_with("Sound:   padded \n\n"));
    const std::string instructions = soundRecipeInstructions;
    // Ten newlines, so the instructions have eleven lines and no trailing newline.
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 10);
    EXPECT_FALSE(instructions.ends_with("\n"));
    EXPECT_TRUE(instructions.ends_with("amp decay 4, sustain 0; reverb 0.5."));
    // A slug is "made-" followed by eight lowercase hex digits.
    EXPECT_TRUE(std::regex_match(newRecipeSlug(), std::regex("made-[0-9a-f]{8}")));
    // Two calls in a row give different slugs.
    EXPECT_NE(newRecipeSlug(), newRecipeSlug());
}

// ---- Reading the model's content ------------------------------------------------------------

TEST(SoundRecipeContent, RoundTripsWithAndWithoutFilter) {
    // Writing a recipe out and reading it back gives an equal recipe.
    SoundRecipe recipe = plainRecipe();
    EXPECT_EQ(SoundRecipe::fromContent(recipe.generatedContent()), recipe);
    recipe.filter.reset();
    const JSONValue content = recipe.generatedContent();
    // Without a filter, the content leaves the key out; it does not write null, which the refusal
    // cases below reject.
    EXPECT_EQ(content.member("filter"), nullptr);
    EXPECT_EQ(SoundRecipe::fromContent(content), recipe);
}

// Copies the content's object and removes one key; the content must be an object, and removing an
// absent key changes nothing.
JSONValue without(const JSONValue& content, const std::string& key) {
    JSONValue::Object object = *content.objectValue();
    object.erase(key);
    return object;
}

// Copies the content's object and sets one key, adding it or replacing its value.
JSONValue with(const JSONValue& content, const std::string& key, JSONValue value) {
    JSONValue::Object object = *content.objectValue();
    object[key] = std::move(value);
    return object;
}

// Removing any single required key makes the read throw RecipeDecodeError; only "filter" may be
// absent.
TEST(SoundRecipeContent, EveryPropertyButFilterIsRequired) {
    const JSONValue content = plainRecipe().generatedContent();
    for (const char* key : {"name", "kind", "oscillators", "amp", "play", "glide", "vibratoCents", "wobbleOctaves",
                            "wobbleRate", "distortion", "effects"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(SoundRecipe::fromContent(without(content, key)), RecipeDecodeError);
    }
    EXPECT_NO_THROW(SoundRecipe::fromContent(without(content, "filter")));
    // Nested objects are as strict.
    const JSONValue effects = without(*content.member("effects"), "reverb");
    EXPECT_THROW(SoundRecipe::fromContent(with(content, "effects", effects)), RecipeDecodeError);
}

// A change to apply to good content, with the error text the read must then report.
struct RefusalCase {
    const char* name;
    std::function<JSONValue(const JSONValue&)> change;
    // An empty string accepts any message; the loop checks only its first character.
    const char* message; // empty: any message
};

TEST(SoundRecipeContent, RefusesWrongKindsAndUnknownChoices) {
    // Replaces one key in the first source and rebuilds the array with that source alone;
    // plainRecipe has only one source, so none is lost.
    const auto source = [](const JSONValue& content, const char* key, JSONValue value) {
        JSONValue first = with(content.member("oscillators")->arrayValue()->front(), key, std::move(value));
        return with(content, "oscillators", JSONValue::Array{first});
    };
    // Choice values must match the schema's spelling exactly, including case; a wrong JSON type, a
    // fractional integer, an object where an array belongs, and an explicit null filter are all
    // refused.
    const std::vector<RefusalCase> cases{
        {"wave Saw", [&](const JSONValue& c) { return source(c, "wave", "Saw"); }, R"(Unexpected rawValue "Saw" for Wave)"},
        {"play Mono", [](const JSONValue& c) { return with(c, "play", "Mono"); }, R"(Unexpected rawValue "Mono" for Play)"},
        {"kind Pad", [](const JSONValue& c) { return with(c, "kind", "Pad"); }, R"(Unexpected rawValue "Pad" for Kind)"},
        {"filter type notch",
         [](const JSONValue& c) { return with(c, "filter", with(*c.member("filter"), "type", "notch")); },
         R"(Unexpected rawValue "notch" for FilterType)"},
        {"glide as text", [](const JSONValue& c) { return with(c, "glide", "0.1"); }, ""},
        {"name as number", [](const JSONValue& c) { return with(c, "name", 3); }, ""},
        {"octave 1.5", [&](const JSONValue& c) { return source(c, "octave", 1.5); }, ""},
        {"oscillators an object", [](const JSONValue& c) { return with(c, "oscillators", JSONValue::Object{}); }, ""},
        {"filter null", [](const JSONValue& c) { return with(c, "filter", nullptr); }, ""},
    };
    const JSONValue content = plainRecipe().generatedContent();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A read that returns counts as a failure; a refusal passes, and its message is checked
        // only when the case gives one.
        try {
            SoundRecipe::fromContent(c.change(content));
            ADD_FAILURE() << "read";
        } catch (const RecipeDecodeError& error) {
            if (*c.message) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
    }
    // Truncated JSON text is a decode error, not a separate kind of exception.
    EXPECT_THROW(SoundRecipe::fromJSONText("{\"name\":"), RecipeDecodeError);
    // Well-formed JSON that is not an object is refused too.
    EXPECT_THROW(SoundRecipe::fromJSONText("[]"), RecipeDecodeError);
}

// Reading enforces shapes and types but not the schema's ranges or counts; clamping happens later
// in makeDesign.
TEST(SoundRecipeContent, TakesOutOfRangeNumbersAndAnySourceCountAsWritten) {
    SoundRecipe recipe = plainRecipe();
    // 20000 is above the schema's cutoff maximum of 12000, and octave 5 is above 2, yet both read
    // back unchanged.
    recipe.filter->cutoffHz = 20000;
    recipe.oscillators[0].octave = 5;
    EXPECT_EQ(SoundRecipe::fromContent(recipe.generatedContent()), recipe);
    // Zero sources read back even though the schema's minItems is 1.
    recipe.oscillators.clear();
    EXPECT_EQ(SoundRecipe::fromContent(recipe.generatedContent()), recipe);
    recipe.oscillators.assign(5, plainRecipe().oscillators[0]);
    // Five sources all survive reading despite maxItems 3; the design keeps only three.
    EXPECT_EQ(SoundRecipe::fromContent(recipe.generatedContent()).oscillators.size(), 5u);
}

// ---- The design -------------------------------------------------------------------------------

struct DesignCase {
    // One table row: a change to plainRecipe and checks on the design made from it.
    const char* name;
    std::function<void(SoundRecipe&)> change;
    std::function<void(const SoundDesign&)> check;
};

// Every row must also yield a design whose problem() is empty, so each clamped or dropped value
// still leaves a valid design.
TEST(SoundRecipeDesign, ClampsEveryNumberAndDropsWhatIsAskedOnlyWeakly) {
    using Osc = SoundDesign::Osc;
    const std::vector<DesignCase> cases{
        {"plain", [](SoundRecipe&) {},
         [](const SoundDesign& d) {
             // The slug is whatever the caller passes to makeDesign.
             EXPECT_EQ(d.slug, "made-0badcafe");
             EXPECT_EQ(d.name, "Test Sound");
             EXPECT_EQ(d.kind, PatchKind::lead);
             // 0.2 is the design's level before level matching, the same starting level the
             // matchedLevel checks below use.
             EXPECT_FLOAT_EQ(d.level, 0.2f);
             EXPECT_FALSE(d.vibrato || d.filterWobble || d.shaper || d.pitchDrop || d.tone);
             EXPECT_FALSE(d.effects.phaser || d.effects.chorus || d.effects.delay || d.effects.reverb);
             // The drive is not a recipe field; the design sets it.
             EXPECT_FLOAT_EQ(d.filter->drive, 1.5f);
         }},
        {"empty name", [](SoundRecipe& r) { r.name = ""; }, [](const SoundDesign& d) { EXPECT_EQ(d.name, "New Sound"); }},
        {"blank name", [](SoundRecipe& r) { r.name = "  "; }, [](const SoundDesign& d) { EXPECT_EQ(d.name, "  "); }},
        {"four sources keep three",
         [](SoundRecipe& r) {
             // With four sources, the first three are kept in order, so triangle is last and noise
             // is dropped.
             r.oscillators = {{SoundRecipe::Wave::sine, 0, 0, 1, 1, 0, 1}, {SoundRecipe::Wave::saw, 0, 0, 1, 1, 0, 1},
                              {SoundRecipe::Wave::triangle, 0, 0, 1, 1, 0, 1}, {SoundRecipe::Wave::noise, 0, 0, 1, 1, 0, 1}};
         },
         [](const SoundDesign& d) {
             ASSERT_EQ(d.oscillators.size(), 3u);
             EXPECT_EQ(d.oscillators[2].wave, Osc::Wave::triangle);
         }},
        {"no source: one saw at level 1", [](SoundRecipe& r) { r.oscillators.clear(); },
         [](const SoundDesign& d) {
             // An empty source list becomes one plain saw at full level, not an error.
             ASSERT_EQ(d.oscillators.size(), 1u);
             EXPECT_EQ(d.oscillators[0].wave, Osc::Wave::saw);
             EXPECT_EQ(d.oscillators[0].level, 1);
             EXPECT_TRUE(std::holds_alternative<Osc::Basic>(d.oscillators[0].model));
         }},
        {"cutoff 20000", [](SoundRecipe& r) { r.filter->cutoffHz = 20000; },
         [](const SoundDesign& d) { EXPECT_EQ(d.filter->cutoff, 12000); }},
        {"cutoff 10", [](SoundRecipe& r) { r.filter->cutoffHz = 10; }, [](const SoundDesign& d) { EXPECT_EQ(d.filter->cutoff, 40); }},
        {"cutoff NaN", [](SoundRecipe& r) { r.filter->cutoffHz = nan; }, [](const SoundDesign& d) { EXPECT_EQ(d.filter->cutoff, 40); }},
        {"ladder", [](SoundRecipe& r) { r.filter->type = SoundRecipe::FilterType::ladder; },
         [](const SoundDesign& d) {
             // The ladder choice is a low-pass filter with the ladder flag set, not a separate
             // mode.
             EXPECT_TRUE(d.filter->ladder);
             EXPECT_EQ(d.filter->mode, SoundDesign::Filter::Mode::lowPass);
         }},
        {"envelope 0: none", [](SoundRecipe& r) { r.filter->envelopeOctaves = 0; },
         [](const SoundDesign& d) { EXPECT_FALSE(d.filter->envelope); }},
        {"envelope -9", [](SoundRecipe& r) { r.filter->envelopeOctaves = -9; },
         [](const SoundDesign& d) {
             // -9 is clamped to the schema's minimum of -4, and since the result is non-zero the
             // filter envelope stays.
             EXPECT_EQ(d.filter->envAmount, -4);
             EXPECT_TRUE(d.filter->envelope);
         }},
        {"envelope NaN", [](SoundRecipe& r) { r.filter->envelopeOctaves = nan; },
         [](const SoundDesign& d) {
             // NaN clamps to the lower bound, -4, the same way a NaN cutoff becomes 40, so the
             // envelope is still present.
             EXPECT_EQ(d.filter->envAmount, -4);
             EXPECT_TRUE(d.filter->envelope);
         }},
        {"wobble without a filter",
         [](SoundRecipe& r) {
             // The wobble moves the filter, so a recipe without a filter gets no wobble, whatever
             // its depth.
             r.filter.reset();
             r.wobbleOctaves = 1;
         },
         [](const SoundDesign& d) { EXPECT_FALSE(d.filterWobble); }},
        {"wobble rate 0",
         [](SoundRecipe& r) {
             r.wobbleOctaves = 1;
             r.wobbleRate = 0;
         },
         [](const SoundDesign& d) {
             // A rate of 0 is raised to the 0.05 Hz minimum, while the depth of 1 octave is kept.
             ASSERT_TRUE(d.filterWobble);
             EXPECT_FLOAT_EQ(d.filterWobble->rate, 0.05f);
             EXPECT_EQ(d.filterWobble->octaves, 1);
         }},
        {"vibrato 1 cent", [](SoundRecipe& r) { r.vibratoCents = 1; }, [](const SoundDesign& d) { EXPECT_FALSE(d.vibrato); }},
        {"vibrato 6 cents", [](SoundRecipe& r) { r.vibratoCents = 6; },
         [](const SoundDesign& d) {
             // 6 cents is 6 / 1200 = 0.005 octaves; the rate is a fixed 5.5 Hz, since the recipe
             // has no vibrato rate. A 1-cent depth is too weak and is dropped.
             ASSERT_TRUE(d.vibrato);
             EXPECT_FLOAT_EQ(d.vibrato->octaves, 0.005f);
             EXPECT_FLOAT_EQ(d.vibrato->rate, 5.5f);
         }},
        {"vibrato 300 cents", [](SoundRecipe& r) { r.vibratoCents = 300; },
         [](const SoundDesign& d) { EXPECT_FLOAT_EQ(d.vibrato->octaves, float(50.0 / 1200)); }},
        {"effects at 0.05 are left out",
         [](SoundRecipe& r) { r.effects = {0.05, 0.05, 0.05, 0.05}; },
         [](const SoundDesign& d) { EXPECT_FALSE(d.effects.phaser || d.effects.chorus || d.effects.delay || d.effects.reverb); }},
        {"effects at 0.06 are there",
         [](SoundRecipe& r) { r.effects = {0.06, 0.06, 0.06, 0.06}; },
         [](const SoundDesign& d) {
             // Each mix is the amount times a per-effect scale: chorus 0.06 × 0.6 = 0.036, phaser
             // × 0.8 = 0.048, delay × 0.4 = 0.024, reverb × 0.5 = 0.03. Amounts of 0.05 or less
             // are left out.
             EXPECT_FLOAT_EQ(d.effects.chorus->mix, 0.036f);
             EXPECT_FLOAT_EQ(d.effects.phaser->mix, 0.048f);
             EXPECT_FLOAT_EQ(d.effects.delay->mix, 0.024f);
             // The delay time is fixed at 375 and does not depend on the amount.
             EXPECT_EQ(d.effects.delay->time, 375);
             EXPECT_FLOAT_EQ(d.effects.reverb->mix, 0.03f);
         }},
        {"reverb 1, phaser 2",
         [](SoundRecipe& r) {
             // Reverb 1 gives the full scale, 0.5; phaser 2 is clamped to 1 first, giving 0.8.
             r.effects.reverb = 1;
             r.effects.phaser = 2;
         },
         [](const SoundDesign& d) {
             EXPECT_FLOAT_EQ(d.effects.reverb->mix, 0.5f);
             EXPECT_FLOAT_EQ(d.effects.phaser->mix, 0.8f);
         }},
        {"NaN and infinite amounts",
         [](SoundRecipe& r) {
             // These expectations pin what non-finite amounts do: a NaN reverb is left out, and an
             // infinite delay is present with a mix of 0.
             r.effects.reverb = nan;
             r.effects.delay = inf;
         },
         [](const SoundDesign& d) {
             EXPECT_FALSE(d.effects.reverb);
             ASSERT_TRUE(d.effects.delay);
             EXPECT_EQ(d.effects.delay->mix, 0);
         }},
        {"distortion 0.05", [](SoundRecipe& r) { r.distortion = 0.05; }, [](const SoundDesign& d) { EXPECT_FALSE(d.shaper); }},
        {"distortion 1", [](SoundRecipe& r) { r.distortion = 1; },
         [](const SoundDesign& d) {
             // Distortion 1 gives drive 10 at full mix with no focus, bias or smoothing; 0.05 is
             // too weak and adds no shaper.
             ASSERT_TRUE(d.shaper);
             EXPECT_FLOAT_EQ(d.shaper->drive, 10);
             EXPECT_FLOAT_EQ(d.shaper->mix, 1);
             EXPECT_FALSE(d.shaper->focus || d.shaper->bias || d.shaper->smooth);
         }},
        {"string keeps neither octave nor detune",
         [](SoundRecipe& r) { r.oscillators = {{SoundRecipe::Wave::string, 2, 12, 1, 1, 3, 20}}; },
         [](const SoundDesign& d) {
             // For a string source, octave 2 and detune 12 are both zeroed, the ring time of 20 is
             // clamped to 8, and brightness 3 is clamped to 1, not the schema's 1.5. Damping is
             // fixed at 0.45.
             const Osc& osc = d.oscillators[0];
             EXPECT_EQ(osc.octave, 0);
             EXPECT_EQ(osc.fine, 0);
             const auto& string = std::get<Osc::String>(osc.model);
             EXPECT_EQ(string.decay, 8);
             EXPECT_EQ(string.brightness, 1);
             EXPECT_FLOAT_EQ(string.damping, 0.45f);
             EXPECT_TRUE(d.hasStringVoice());
         }},
        {"supersaw keeps its octave, not its detune",
         [](SoundRecipe& r) { r.oscillators = {{SoundRecipe::Wave::supersaw, -1, 12, 1, 1, 0, 1}}; },
         [](const SoundDesign& d) {
             // A supersaw keeps its octave shift, but its 12-cent detune is dropped in favour of a
             // fixed spread of 0.45.
             EXPECT_EQ(d.oscillators[0].octave, -1);
             EXPECT_EQ(d.oscillators[0].fine, 0);
             EXPECT_FLOAT_EQ(std::get<Osc::Supersaw>(d.oscillators[0].model).detune, 0.45f);
         }},
        {"fm", [](SoundRecipe& r) { r.oscillators = {{SoundRecipe::Wave::fm, 1, 5, 0.5, 30, 2, 0.01}}; },
         [](const SoundDesign& d) {
             // An FM source gets one modulator with velocity on: ratio 30 is clamped to 14,
             // brightness 2 to an index of 1.5, and a 0.01 s fade to 0.05 s. Its octave of 1
             // becomes 0.
             const auto& fm = std::get<Osc::FM>(d.oscillators[0].model);
             ASSERT_EQ(fm.modulators.size(), 1u);
             EXPECT_EQ(fm.modulators[0].ratio, 14);
             EXPECT_FLOAT_EQ(fm.modulators[0].index, 1.5f);
             EXPECT_FLOAT_EQ(fm.modulators[0].envelope.decay, 0.05f);
             EXPECT_TRUE(fm.modulators[0].velocity);
             EXPECT_EQ(d.oscillators[0].octave, 0);
         }},
        {"narrow pulse, octave -5, level 0",
         [](SoundRecipe& r) { r.oscillators = {{SoundRecipe::Wave::narrowPulse, -5, -80, 0, 1, 0, 1}}; },
         [](const SoundDesign& d) {
             // A narrow pulse is a pulse of width 0.2. Octave -5 is clamped to -2, detune -80 to
             // -50, and level 0 is raised to a floor of 0.05.
             EXPECT_EQ(d.oscillators[0].wave, Osc::Wave::pulse);
             EXPECT_FLOAT_EQ(d.oscillators[0].width, 0.2f);
             EXPECT_EQ(d.oscillators[0].octave, -2);
             EXPECT_EQ(d.oscillators[0].fine, -50);
             EXPECT_FLOAT_EQ(d.oscillators[0].level, 0.05f);
         }},
        {"glide 2", [](SoundRecipe& r) { r.glide = 2; }, [](const SoundDesign& d) { EXPECT_EQ(d.glide, 0.5f); }},
        {"glide -1", [](SoundRecipe& r) { r.glide = -1; }, [](const SoundDesign& d) { EXPECT_EQ(d.glide, 0); }},
        {"amp envelope", [](SoundRecipe& r) { r.amp = envelope(0, 9, 2, nan); },
         [](const SoundDesign& d) {
             // Each envelope stage is clamped to its schema range: attack 0 becomes 0.001, decay 9
             // becomes 8, sustain 2 becomes 1, and a NaN release goes to its lower bound, 0.01.
             EXPECT_FLOAT_EQ(d.amp.attack, 0.001f);
             EXPECT_EQ(d.amp.decay, 8);
             EXPECT_EQ(d.amp.sustain, 1);
             EXPECT_FLOAT_EQ(d.amp.release, 0.01f);
         }},
        {"legato bass",
         [](SoundRecipe& r) {
             r.play = SoundRecipe::Play::legato;
             r.kind = SoundRecipe::Kind::bass;
         },
         [](const SoundDesign& d) {
             // The play choice and the kind map to their design counterparts.
             EXPECT_EQ(d.play, SoundDesign::Play::legato);
             EXPECT_EQ(d.kind, PatchKind::bass);
         }},
    };
    // Each case changes a fresh recipe, so no case's change affects another case.
    for (const DesignCase& c : cases) {
        SCOPED_TRACE(c.name);
        SoundRecipe recipe = plainRecipe();
        c.change(recipe);
        const SoundDesign design = recipe.makeDesign("made-0badcafe");
        c.check(design);
        EXPECT_EQ(design.problem(), std::nullopt);
    }
}

// ---- Level matching -----------------------------------------------------------------------------

TEST(SoundRecipeLevel, ArithmeticOfTheMatch) {
    // matchedLevel(level, target, measured) returns level × target / measured, for example 0.2 ×
    // 0.11 / 0.5 = 0.044.
    EXPECT_FLOAT_EQ(matchedLevel(0.2f, 0.11f, 0.5f), 0.044f);
    // 0.2 × 0.17 / 0.0001 = 340, which is capped at 1.
    EXPECT_EQ(matchedLevel(0.2f, 0.17f, 0.0001f), 1);
    // A measurement of zero leaves the level unchanged, and so does NaN on the next line.
    EXPECT_FLOAT_EQ(matchedLevel(0.2f, 0.11f, 0), 0.2f);
    EXPECT_FLOAT_EQ(matchedLevel(0.2f, 0.11f, std::numeric_limits<float>::quiet_NaN()), 0.2f);
    // 0.2 × 0.1 / 100 = 0.0002, which is raised to the floor of 0.01.
    EXPECT_FLOAT_EQ(matchedLevel(0.2f, 0.1f, 100), 0.01f);
}

TEST(SoundRecipeLevel, MeasuresOnTheNoteOfTheKind) {
    // The measurement note depends on the kind: 40 for bass, 67 for lead and 60 for drums.
    const std::vector<std::pair<SoundRecipe::Kind, int>> cases{
        {SoundRecipe::Kind::bass, 40}, {SoundRecipe::Kind::lead, 67}, {SoundRecipe::Kind::drums, 60}};
    for (const auto& [kind, note] : cases) {
        SoundRecipe recipe = plainRecipe();
        recipe.kind = kind;
        const SoundDesign design = recipe.makeDesign("made-12345678");
        const float measured = measureDesignLevel(design.makePatch(), std::uint8_t(note));
        // normalizeLevel must give exactly what matchedLevel gives for a measurement of the patch
        // at that note.
        EXPECT_FLOAT_EQ(normalizeLevel(design).level, matchedLevel(0.2f, design.targetLevel(), measured)) << note;
    }
    // A source at level 0 leaves the level at its starting 0.2, as a zero measurement does.
    SoundDesign silent = plainRecipe().makeDesign("made-00000000");
    silent.oscillators[0].level = 0;
    EXPECT_FLOAT_EQ(normalizeLevel(silent).level, 0.2f);
    SoundDesign broken = plainRecipe().makeDesign("made-00000000");
    // A wired graph naming an unknown module type makes normalizeLevel throw PatchError instead of
    // returning a level.
    Patch::Node unknown;
    unknown.id = "x";
    unknown.type = "no.such.module@1";
    broken.wired = SoundDesign::Wired{{unknown}, {}};
    EXPECT_THROW(normalizeLevel(broken), PatchError);
}

// Each kind's typical recipe, matched, measures within 5 % of its target.
TEST(SoundRecipeLevel, MatchedDesignOfEveryKindReachesItsTarget) {
    // Walks every kind by its number, from 0 up to fx, the last choice in the schema's Kind enum.
    for (int index = 0; index <= int(SoundRecipe::Kind::fx); ++index) {
        const auto kind = SoundRecipe::Kind(index);
        SCOPED_TRACE(std::string(rawValue(kind)));
        SoundRecipe recipe = plainRecipe();
        recipe.kind = kind;
        // Each kind gets recipe values typical of it, so the match is tested on sounds like those
        // the model writes, not only on the plain saw.
        if (kind == SoundRecipe::Kind::pad) {
            recipe.oscillators = {{SoundRecipe::Wave::saw, 0, -7, 1, 1, 0, 1}, {SoundRecipe::Wave::saw, 0, 7, 1, 1, 0, 1}};
            recipe.amp = envelope(0.6, 0.5, 0.8, 2);
            recipe.effects = {0.6, 0, 0, 0.6};
        } else if (kind == SoundRecipe::Kind::bell || kind == SoundRecipe::Kind::keys) {
            recipe.oscillators = {{SoundRecipe::Wave::fm, 0, 0, 1, 3.5, 0.5, 2.5}};
            recipe.amp = envelope(0.001, 4, 0, 1);
        } else if (kind == SoundRecipe::Kind::pluck) {
            recipe.oscillators = {{SoundRecipe::Wave::string, 0, 0, 1, 1, 0.7, 2}};
            recipe.filter.reset();
        } else if (kind == SoundRecipe::Kind::bass) {
            recipe.oscillators[0].octave = -1;
            recipe.filter->type = SoundRecipe::FilterType::ladder;
            recipe.distortion = 0.4;
        } else if (kind == SoundRecipe::Kind::drums) {
            recipe.oscillators = {{SoundRecipe::Wave::noise, 0, 0, 1, 1, 0, 1}};
            recipe.amp = envelope(0.001, 0.3, 0, 0.2);
        }
        // The check measures the matched design again at its kind's note; it passes when measured
        // / target lies between 0.95 and 1.05.
        const SoundDesign matched = normalizeLevel(recipe.makeDesign("made-abcdef01"));
        const float measured =
            measureDesignLevel(matched.makePatch(), std::uint8_t(designTestNote(matched.kind)));
        EXPECT_NEAR(measured / matched.targetLevel(), 1.0, 0.05) << "level " << matched.level;
    }
}

} // namespace
} // namespace vl
