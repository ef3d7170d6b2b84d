// The sound recipe: the one structured answer the language model gives when the assistant invents a
// new sound from a description. One to three sources, an optional filter, the volume envelope, the
// play mode, glide, vibrato, a filter wobble, distortion and four effect amounts. The schema the model
// fills in (every description, range, count and choice in declaration order), the conversion between
// a recipe and its JSON content in both directions (strict: a missing property other than "filter",
// a value of the wrong kind or an unknown choice fails), and the recipe turned into a sound design
// with every number clamped into its range. Plain values and pure functions; any thread.
#pragma once

#include "SynthAI/JSONValue.h"
#include "SynthAI/Transcript.h"
#include "app/designs/SoundDesign.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Why JSON content is not a recipe: "Unexpected rawValue \"Saw\" for Wave", or the property that is
// missing or of the wrong kind.
class RecipeDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SoundRecipe {
    // The raw value of every case is its name; the order is the order of the schema's choices.
    enum class Kind { bass, lead, pad, keys, pluck, bell, brass, drums, fx };
    enum class Play { poly, mono, legato };
    enum class Wave { sine, saw, square, narrowPulse, triangle, noise, supersaw, string, fm };
    enum class FilterType { lowPass, ladder, bandPass, highPass };

    // An ADSR envelope: seconds, seconds, level, seconds.
    struct Envelope {
        double attack = 0;
        double decay = 0;
        double sustain = 0;
        double release = 0;
        // Each field clamped into its range (attack 0.001-4, decay 0-8, sustain 0-1, release 0.01-8).
        SoundDesign::Envelope makeEnvelope() const;
        friend bool operator==(const Envelope&, const Envelope&) = default;
    };

    // One sound source; sources are told apart only by their place.
    struct Source {
        Wave wave = Wave::saw;
        std::int64_t octave = 0;
        double detuneCents = 0;
        double level = 1;
        double fmRatio = 1;      // the modulator's frequency ratio of "fm"
        double brightness = 0;   // the modulation index of "fm", the pick brightness of "string"
        double decaySeconds = 1; // how long the brightness of "fm" fades, or a "string" rings
        // The design's oscillator, every number clamped.
        SoundDesign::Osc makeOsc() const;
        friend bool operator==(const Source&, const Source&) = default;
    };

    struct Filter {
        FilterType type = FilterType::lowPass;
        double cutoffHz = 1000;
        double resonance = 0;
        double envelopeOctaves = 0;
        Envelope envelope;
        friend bool operator==(const Filter&, const Filter&) = default;
    };

    // Amounts, 0 for none to 1 for a lot.
    struct Effects {
        double chorus = 0;
        double phaser = 0;
        double delay = 0;
        double reverb = 0;
        friend bool operator==(const Effects&, const Effects&) = default;
    };

    std::string name;
    Kind kind = Kind::lead;
    std::vector<Source> oscillators;
    std::optional<Filter> filter; // none: a raw, unfiltered sound
    Envelope amp;
    Play play = Play::poly;
    double glide = 0;         // seconds
    double vibratoCents = 0;  // cents
    double wobbleOctaves = 0; // octaves
    double wobbleRate = 0;    // Hz
    double distortion = 0;    // 0 clean to 1 heavily driven
    Effects effects;

    friend bool operator==(const SoundRecipe&, const SoundRecipe&) = default;

    // The schema the model receives: a JSON Schema document named "SoundRecipe", every object's
    // properties in declaration order. The nested types are named definitions ("$defs": Source,
    // Filter, Envelope, Effects and the choices Kind, Play, Wave, FilterType); a property of such a
    // type refers to it ("$ref") beside its own description, so that the model reads both the type's
    // description and the property's. There are no partial forms: nothing reads a recipe in part.
    static GenerationSchema generationSchema();
    // The recipe as JSON content: one member a property, "filter" left out when there is none.
    JSONValue generatedContent() const;
    // The recipe in JSON content, strictly. Numbers outside their ranges and any number of sources
    // are taken as written. Throws RecipeDecodeError.
    static SoundRecipe fromContent(const JSONValue& content);
    // The same from JSON text; text that is not JSON throws RecipeDecodeError too.
    static SoundRecipe fromJSONText(std::string_view text);

    // The sound design of the recipe under the slug, at level 0.2 before matching. Pure; never fails.
    SoundDesign makeDesign(const std::string& slug) const;
};

// What the model is told when it invents a sound: eleven lines joined by line feeds.
inline constexpr char soundRecipeInstructions[] =
    "You are the sound designer inside Vellora, a synthesizer. Turn the user's description into a recipe for a "
    "new sound that plays well on a keyboard. Think like a sound designer:\n"
    "- Basses sit low (octave -1), usually mono, with a quick attack; a filter envelope gives them punch.\n"
    "- Pads swell in slowly (attack 0.5 to 2 s) and fade slowly (release 1.5 to 4 s), with chorus and reverb.\n"
    "- Plucks and keys have little or no sustain; strings (guitar, harp) use the string source.\n"
    "- Leads cut through: saws or squares, often legato with a little glide and vibrato.\n"
    "- Bells and electric pianos use fm. Detune a second source by 5 to 12 cents to make it bigger.\n"
    "- Use effects with taste: most sounds need at most two.\n"
    "Examples:\n"
    "- \"acid bass\": one saw; ladder filter at 220 Hz, resonance 0.8, envelope 4 octaves (decay 0.2, sustain "
    "0.1); legato with glide 0.07; delay 0.3.\n"
    "- \"warm pad\": two saws detuned -7 and +7; low-pass at 1300 Hz; amp attack 0.6, release 2; chorus 0.6, "
    "reverb 0.6.\n"
    "- \"glass bell\": fm with ratio 3.5, brightness 0.5, decay 2.5; amp decay 4, sustain 0; reverb 0.5.";

// The schema's compact JSON text in its declared order (generationSchemaText), exactly as the
// request's response format and the prompt carry it.
std::string soundRecipeSchemaText();
// The user's turn: "Sound: " and the description as given (an empty one too), a blank line, and
// "Answer with one JSON object that follows this schema: " with the schema's compact text.
std::string soundRecipePrompt(std::string_view description);
// A new slug for an invented sound: "made-" and eight lower-case hexadecimal digits of a random UUID.
std::string newRecipeSlug();

std::string_view rawValue(SoundRecipe::Kind kind);
std::string_view rawValue(SoundRecipe::Play play);
std::string_view rawValue(SoundRecipe::Wave wave);
std::string_view rawValue(SoundRecipe::FilterType type);

// min(max(x, low), high) for a finite x; low for NaN and the infinities.
double recipeClamp(double value, double low, double high);

} // namespace vl
