// se-probe ai recipe-schema / recipe / invent: the sound recipe and inventing a sound from a
// description, through the code the application uses.
//   ai recipe-schema
//       the recipe schema as the request's response format carries it (compact JSON)
//   ai recipe FILE.json [--slug S] [--no-match]
//       the recipe in FILE read as the model's answer is, and the sound design made from it (slug
//       "made-00000000" unless given), as JSON under the design's own field names with absent parts
//       left out (what `design compile` reads); its level matched by an offline render unless
//       --no-match. A recipe that does not read prints "error: " and why (exit status 1).
//   ai invent [--base URL --model M] [--key-env VAR] [-o OUT.vlpatch] DESCRIPTION
//       a new sound from the description against the server given (which counts as agreed to), else
//       the application's AI settings: "slug", "name", "kind" and "level" of the design, its sound
//       file written with -o; or "error: " and the failure sentence (exit status 1).
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "ProbeHost.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "app/assistant/SoundRecipe.h"
#include "app/designs/Audition.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/StoredSettings.h"
#include "platform/secrets/DesktopSecretStore.h"
#include "platform/secrets/FileSecretStore.h"

#include <QEventLoop>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace probe {

namespace {

// A single-precision number as the double of its shortest text, so that 0.3f is written "0.3".
double num(float value) {
    // std::to_chars on a float gives the shortest text that reads back as that same float. Reading
    // that text as a double gives the double nearest the decimal, not the float's exact value
    // widened. A buffer of 32 characters holds any float's shortest form.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double out = 0;
    std::from_chars(text, written.ptr, out);
    return out;
}

// Writes the line's bytes and a newline without flushing.
void recipeLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Each of the four stages goes through num, so the JSON shows short decimals.
vl::JSONValue envelopeJSON(const vl::SoundDesign::Envelope& envelope) {
    return vl::JSONValue::Object{{"attack", num(envelope.attack)},
                                 {"decay", num(envelope.decay)},
                                 {"sustain", num(envelope.sustain)},
                                 {"release", num(envelope.release)}};
}

vl::JSONValue wobbleJSON(const vl::SoundDesign::Wobble& wobble) {
    return vl::JSONValue::Object{{"shape", num(wobble.shape)}, {"rate", num(wobble.rate)}, {"octaves", num(wobble.octaves)}};
}

// The "?" after the switch covers a value outside the five named waves.
const char* waveName(vl::SoundDesign::Osc::Wave wave) {
    switch (wave) {
    case vl::SoundDesign::Osc::Wave::sine: return "sine";
    case vl::SoundDesign::Osc::Wave::saw: return "saw";
    case vl::SoundDesign::Osc::Wave::pulse: return "pulse";
    case vl::SoundDesign::Osc::Wave::triangle: return "triangle";
    case vl::SoundDesign::Osc::Wave::noise: return "noise";
    }
    return "?";
}

// Only one alternative of the variant is set. Supersaw, String and FM are tried in turn, and any
// other model is written as {"basic": {}}. Each alternative is written as a one-member object
// named for its kind.
vl::JSONValue modelJSON(const vl::SoundDesign::Osc::Model& model) {
    using Osc = vl::SoundDesign::Osc;
    if (const auto* supersaw = std::get_if<Osc::Supersaw>(&model))
        return vl::JSONValue::Object{{"supersaw", vl::JSONValue::Object{{"detune", num(supersaw->detune)}, {"mix", num(supersaw->mix)}}}};
    if (const auto* string = std::get_if<Osc::String>(&model))
        return vl::JSONValue::Object{{"string", vl::JSONValue::Object{{"decay", num(string->decay)},
                                                                      {"brightness", num(string->brightness)},
                                                                      {"damping", num(string->damping)},
                                                                      {"pick", num(string->pick)},
                                                                      {"release", num(string->release)}}}};
    if (const auto* fm = std::get_if<Osc::FM>(&model)) {
        vl::JSONValue::Array modulators;
        for (const vl::SoundDesign::Modulator& modulator : fm->modulators)
            modulators.push_back(vl::JSONValue::Object{{"ratio", num(modulator.ratio)},
                                                       {"index", num(modulator.index)},
                                                       {"envelope", envelopeJSON(modulator.envelope)},
                                                       {"velocity", modulator.velocity}});
        return vl::JSONValue::Object{{"fm", vl::JSONValue::Object{{"ratio", num(fm->ratio)}, {"modulators", std::move(modulators)}}}};
    }
    return vl::JSONValue::Object{{"basic", vl::JSONValue::Object{}}};
}

// The fields a design made from a recipe sets, under the design's own names.
vl::JSONValue recipeDesignJSON(const vl::SoundDesign& design) {
    vl::JSONValue::Array oscillators;
    for (const vl::SoundDesign::Osc& osc : design.oscillators)
        oscillators.push_back(vl::JSONValue::Object{{"wave", waveName(osc.wave)},
                                                    {"octave", num(osc.octave)},
                                                    {"fine", num(osc.fine)},
                                                    {"level", num(osc.level)},
                                                    {"width", num(osc.width)},
                                                    {"fixed", osc.fixed},
                                                    {"model", modelJSON(osc.model)}});
    // These members are written for every design; the optional parts below are added only when the
    // design holds them, matching the "absent parts left out" form.
    vl::JSONValue::Object out{{"slug", design.slug},
                              {"name", design.name},
                              {"kind", design.kind.rawValue()},
                              {"oscillators", std::move(oscillators)},
                              {"amp", envelopeJSON(design.amp)},
                              {"level", num(design.level)},
                              {"play", design.play == vl::SoundDesign::Play::poly   ? "poly"
                                       : design.play == vl::SoundDesign::Play::mono ? "mono"
                                                                                    : "legato"},
                              {"glide", num(design.glide)}};
    if (design.filter) {
        const vl::SoundDesign::Filter& filter = *design.filter;
        // Any mode other than lowPass or bandPass is written as "highPass".
        vl::JSONValue::Object made{{"mode", filter.mode == vl::SoundDesign::Filter::Mode::lowPass    ? "lowPass"
                                            : filter.mode == vl::SoundDesign::Filter::Mode::bandPass ? "bandPass"
                                                                                                     : "highPass"},
                                   {"cutoff", num(filter.cutoff)},
                                   {"resonance", num(filter.resonance)},
                                   {"envAmount", num(filter.envAmount)},
                                   {"ladder", filter.ladder},
                                   {"drive", num(filter.drive)},
                                   {"ladderVersion", filter.ladderVersion}};
        // The filter's own envelope appears only when set, so a filter without one has no
        // "envelope" member.
        if (filter.envelope) made["envelope"] = envelopeJSON(*filter.envelope);
        out["filter"] = std::move(made);
    }
    if (design.vibrato) out["vibrato"] = wobbleJSON(*design.vibrato);
    if (design.filterWobble) out["filterWobble"] = wobbleJSON(*design.filterWobble);
    vl::JSONValue::Object effects;
    if (const auto& e = design.effects.phaser)
        effects["phaser"] = vl::JSONValue::Object{{"rate", num(e->rate)}, {"depth", num(e->depth)}, {"feedback", num(e->feedback)}, {"mix", num(e->mix)}};
    if (const auto& e = design.effects.chorus)
        effects["chorus"] = vl::JSONValue::Object{{"rate", num(e->rate)}, {"depth", num(e->depth)}, {"mix", num(e->mix)}};
    if (const auto& e = design.effects.delay)
        effects["delay"] = vl::JSONValue::Object{{"time", num(e->time)}, {"feedback", num(e->feedback)}, {"mix", num(e->mix)}};
    if (const auto& e = design.effects.reverb)
        effects["reverb"] = vl::JSONValue::Object{{"size", num(e->size)}, {"damping", num(e->damping)}, {"mix", num(e->mix)}};
    // When none of phaser, chorus, delay or reverb is set, the "effects" key is left out
    // altogether, not written as an empty object.
    if (!effects.empty()) out["effects"] = std::move(effects);
    if (design.shaper)
        out["shaper"] = vl::JSONValue::Object{{"drive", num(design.shaper->drive)}, {"shape", num(design.shaper->shape)}, {"mix", num(design.shaper->mix)}};
    return out;
}

int recipeCommand(Args args) {
    std::string file, slug = "made-00000000";
    bool match = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A "--slug" with no value after it starts with "-", so it falls to the last branch and
        // returns 2.
        if (args[i] == "--slug" && i + 1 < args.size()) slug = std::string(args[++i]);
        else if (args[i] == "--no-match") match = false;
        else if (file.empty() && !args[i].starts_with("-")) file = std::string(args[i]);
        else return 2;
    }
    if (file.empty()) return 2;
    std::string text;
    // The recipe text is capped at 1 MiB (1 << 20 bytes).
    if (!readFileBytes(file, std::size_t(1) << 20, text)) {
        std::fprintf(stderr, "se-probe: cannot read %s\n", file.c_str());
        return 1;
    }
    try {
        // Decoding and making the design both sit in the try, so a recipe that does not read and a
        // design that fails as a patch both end in "error: " with status 1.
        vl::SoundDesign design = vl::SoundRecipe::fromJSONText(text).makeDesign(slug);
        // The level match renders offline and replaces the whole design with the normalized copy;
        // --no-match keeps the recipe's own level.
        if (match) design = vl::normalizeLevel(design);
        recipeLine(recipeDesignJSON(design).jsonText());
    } catch (const vl::RecipeDecodeError& error) {
        recipeLine(std::string("error: ") + error.what());
        return 1;
    } catch (const vl::PatchError& error) {
        recipeLine(std::string("error: ") + error.what());
        return 1;
    }
    return 0;
}

// Returns 2 for a command line that does not read. It returns 1 when no host can be made, when the
// assistant reports a failure, or when the sound file cannot be written.
int inventCommand(Args args) {
    std::string base, model, keyVariable, out, description;
    bool hasDescription = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        const bool hasValue = i + 1 < args.size();
        if (option == "--base" && hasValue) base = std::string(args[++i]);
        else if (option == "--model" && hasValue) model = std::string(args[++i]);
        else if (option == "--key-env" && hasValue) keyVariable = std::string(args[++i]);
        else if (option == "-o" && hasValue) out = std::string(args[++i]);
        else if (!hasDescription && !option.starts_with("-")) {
            description = std::string(option);
            hasDescription = true;
        } else return 2;
    }
    // --base and --model must come together or not at all; one without the other returns 2.
    if (!hasDescription || base.empty() != model.empty()) return 2;
    ProbeApplication application;
    const std::unique_ptr<vl::AudioHost> host = nullOutputHost();
    // nullOutputHost may give no host, and then the command ends with status 1.
    if (!host) return 1;
    // The assistant invents against this model, which starts from the default patch with no store.
    vl::SynthModel sound(*host, vl::Patch::defaultPatch(), nullptr);
    vl::StoredSettings settings;
    auto secrets = std::make_shared<vl::DesktopSecretStore>(vl::aiSecretService, vl::FileSecretStore::defaultPath());
    const auto transport = vl::makeQtHTTPTransport();
    vl::AISettings ai(settings, secrets, transport.get());
    vl::AIAssistant assistant(sound, ai);
    if (!base.empty()) {
        vl::OpenAICompatibleConfiguration configuration;
        configuration.baseURL = base;
        configuration.modelID = model;
        configuration.supportsGuidedGeneration = true;
        // The key provider stays empty unless --key-env is given. When given, the variable is read
        // on each call of the provider, and an unset variable gives no key.
        vl::APIKeyProvider key;
        if (!keyVariable.empty())
            key = [keyVariable]() -> std::optional<std::string> {
                const char* value = std::getenv(keyVariable.c_str());
                return value ? std::optional<std::string>(value) : std::nullopt;
            };
        auto language = std::make_shared<vl::OpenAICompatibleLanguageModel>(configuration, *transport, key);
        vl::OpenAICompatibleEndpoint endpoint;
        endpoint.baseURL = base;
        // Only the base URL is filled in, to ask whether the server is on the local network; the
        // answer becomes the provider's compact flag.
        const bool compact = vl::isLocalNetworkEndpoint(endpoint);
        // From here on the assistant takes this provider, not the one from the AI settings.
        assistant.setOverride([language, compact, model] { return vl::AIAssistant::Provider{language, model, compact}; });
    } else {
        // Without a server on the command line, the stored settings are used, so this waits until
        // any key lookup has finished. It polls by running an event loop that a 5 ms timer quits.
        while (ai.keyBusy()) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    std::optional<vl::InventedSound> result;
    // The callback fills result once, and the value returned is kept in stop until the function
    // returns.
    const auto stop = assistant.inventSound(description, [&](vl::InventedSound made) { result = std::move(made); });
    // The same 5 ms event-loop polling runs until the callback has given a result; this loop has
    // no timeout of its own.
    while (!result) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (const auto* failure = std::get_if<vl::AIFailure>(&*result)) {
        recipeLine("error: " + failure->message);
        return 1;
    }
    const vl::SoundDesign& design = std::get<vl::SoundDesign>(*result);
    recipeLine("slug " + design.slug);
    recipeLine("name " + design.name);
    recipeLine("kind " + std::string(design.kind.rawValue()));
    // The level goes through num and JSONValue, so it prints in the same short form as in "ai
    // recipe".
    recipeLine("level " + vl::JSONValue(num(design.level)).jsonText());
    if (!out.empty()) {
        try {
            // Any std::exception from making, encoding or writing the patch is reported on stderr.
            // The four stdout lines have already been printed by then.
            vl::writeAtomically(out, design.makePatch().encoded());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "se-probe: cannot write %s: %s\n", out.c_str(), error.what());
            return 1;
        }
    }
    return 0;
}

} // namespace

// "recipe-schema" must stand alone; "recipe" and "invent" pass the rest of the words on. Anything
// else returns 2.
int aiRecipeCommand(Args args) {
    if (args.size() == 1 && args[0] == "recipe-schema") {
        recipeLine(vl::soundRecipeSchemaText());
        return 0;
    }
    if (!args.empty() && args[0] == "recipe") return recipeCommand(args.subspan(1));
    if (!args.empty() && args[0] == "invent") return inventCommand(args.subspan(1));
    return 2;
}

} // namespace probe
