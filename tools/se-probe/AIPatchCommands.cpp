// se-probe ai: what the sound assistant shows a language model and how its patch edits land.
//   ai catalog-text [--compact]   the module catalogue text, full or compact
//   ai describe FILE [--summary]  the sound in FILE (decoded, not validated) as the JSON document, or
//                                 as the summary lines
//   ai tools [--macro]            the "tools" array a chat-completions server receives: "describePatch"
//                                 and the patch tools, with "setMacro" when asked
//   ai apply FILE [--request TEXT] [--library DIR] [--fallback] CALLS.json [-o OUT.vlpatch]
//                                 a JSON array of {"name", "arguments"} run through the tools in one
//                                 request titled from TEXT, each answer on its line; with --fallback
//                                 the tone fallback after them; then "summary: " and the change
//                                 summary, "missed: " and the missed aspects, "undo steps: " and the
//                                 count; the sound written to OUT when given
#include "Commands.h"
#include "FileBytes.h"
#include "SynthAI/ChatCompletionsBody.h"
#include "SynthAI/JSONValue.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/assistant/ChangeSummary.h"
#include "app/assistant/ModuleCatalogueText.h"
#include "app/assistant/PatchDescription.h"
#include "app/assistant/PatchTools.h"
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/UndoManager.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace probe {

namespace {

// Writes the line with fwrite so its exact bytes go out, then a newline; stdout is not flushed
// here.
void aiPatchLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// The read is capped at vl::Patch::maxFileBytes. A read failure is reported on stderr, while a
// decode failure prints the PatchError text on stdout. Both return false, and on a decode failure
// the caller's sound is left as it was.
bool aiPatchRead(std::string_view path, vl::Patch& sound) {
    std::string bytes;
    if (!readFileBytes(path, vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return false;
    }
    try {
        sound = vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        aiPatchLine(error.what());
        return false;
    }
    return true;
}

// Returns 2 for a command line that does not read, 1 for any failure that is printed, and 0 after
// the summary lines, the optional write and the store flush.
int aiApply(Args args) {
    std::optional<std::string_view> file, calls, request, library, out;
    bool fallback = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // An option given as the last word has no value and is taken as FILE or CALLS; for example
        // "x.vlpatch --request" makes "--request" the calls path.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--request" && hasValue) request = args[++i];
        else if (arg == "--library" && hasValue) library = args[++i];
        else if (arg == "-o" && hasValue) out = args[++i];
        else if (arg == "--fallback") fallback = true;
        else if (!file) file = arg;
        else if (!calls) calls = arg;
        else return 2;
    }
    if (!file || !calls) return 2;
    vl::Patch sound;
    if (!aiPatchRead(*file, sound)) return 1;
    std::string callBytes;
    vl::JSONValue callList;
    try {
        // The calls file is capped at 16 MiB (16 << 20 = 16777216 bytes). A read failure is thrown
        // as a JSONValueError so that the same handler prints it as "error: ".
        if (!readFileBytes(*calls, std::size_t(16) << 20, callBytes)) throw vl::JSONValueError("cannot read the calls");
        callList = vl::decodeJSONValue(callBytes);
        // Valid JSON that is not an array, such as an object, is rejected here, before any Qt or
        // audio setup.
        if (!callList.arrayValue()) throw vl::JSONValueError("the calls are not a JSON array");
    } catch (const vl::JSONValueError& error) {
        aiPatchLine(std::string("error: ") + error.what());
        return 1;
    }

    // QCoreApplication keeps a reference to argc and the argv strings, so they must outlive it;
    // here all three live until the function returns.
    int argc = 1;
    char program[] = "se-probe";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    vl::MemorySettings settings;
    // Without --library the store stays null, and the null pointer goes both to soundToOpen and to
    // the model.
    std::unique_ptr<vl::PatchStore> store;
    if (library)
        store = std::make_unique<vl::PatchStore>(std::filesystem::path(std::string(*library)), settings,
                                                 vl::PatchStore::standardAutosaveDelay);
    vl::AudioHost::Options hostOptions;
    hostOptions.output = std::make_unique<vl::NullAudioOutput>(48000);
    hostOptions.arguments = QStringList();
    vl::AudioHost host(std::move(hostOptions));
    // The host is started here, unlike in "tools", because the calls really edit the model it
    // plays.
    host.start();
    // The model first opens whatever soundToOpen picks, then open() replaces it with the sound
    // from FILE. If FILE is refused, the command ends before any call runs.
    vl::SynthModel model(host, vl::SynthModel::soundToOpen(store.get()), store.get());
    try {
        model.open(sound);
    } catch (const vl::PatchOperationError& refusal) {
        aiPatchLine("refused: " + refusal.message);
        return 1;
    } catch (const vl::PatchError& error) {
        aiPatchLine("refused: " + vl::engineRefusalMessage(error));
        return 1;
    }

    const std::string requestText(request.value_or(""));
    // describePatch comes first; the true flag always adds setMacro here, whereas "tools" adds it
    // only with --macro.
    std::vector<vl::Tool> tools{vl::describePatchTool(model)};
    for (vl::Tool& tool : vl::patchTools(model, true)) tools.push_back(std::move(tool));
    // This snapshot is taken before the request begins and is the baseline for the fallback, the
    // change summary and the missed aspects.
    const vl::Patch start = model.patch();
    // Every call, and the fallback, falls between beginRequest and endRequest so that they form
    // one titled request.
    model.beginRequest(vl::requestTitle(requestText));
    for (const vl::JSONValue& call : *callList.arrayValue()) {
        const vl::JSONValue* name = call.member("name");
        // A missing or non-string "name" becomes the empty name, which then reports no tool "".
        const std::string toolName = name && name->stringValue() ? *name->stringValue() : std::string();
        const auto tool = std::find_if(tools.begin(), tools.end(), [&](const vl::Tool& t) { return t.name == toolName; });
        // An unknown tool costs only its own line; later calls still run.
        if (tool == tools.end()) {
            aiPatchLine("error: no tool \"" + toolName + "\"");
            continue;
        }
        const vl::JSONValue* arguments = call.member("arguments");
        try {
            const vl::JSONValue checked = vl::LanguageModelSession::checkedToolArguments(
                *tool, arguments ? arguments->jsonText() : std::string("{}"));
            // waitFor blocks until the tool's task finishes, so each call's edit lands before the
            // next call is looked up.
            aiPatchLine(QCoro::waitFor(tool->call(checked)));
        } catch (const vl::GenerationFailure& failure) {
            aiPatchLine("error: " + vl::generationErrorText(failure.error));
        }
    }
    // The fallback runs after every call but inside the request, so its change joins the same
    // request and is measured against start.
    if (fallback) vl::nudgeToneIfMissed(requestText, start, model);
    model.endRequest();

    const vl::ModuleCatalog& catalog = vl::ModuleCatalog::shared();
    // When describe gives no text, "-" is printed.
    aiPatchLine("summary: " + vl::ChangeSummary::describe(start, model.patch(), catalog).value_or("-"));
    aiPatchLine("missed: " + vl::ChangeSummary::joinedList(vl::ChangeSummary::missedAspects(requestText, start,
                                                                                            model.patch())));
    aiPatchLine("undo steps: " + std::to_string(model.undoManager().undoCount()));
    if (out) {
        // The file is opened in binary mode so the encoded bytes are written unchanged; a failed
        // open or write both show up in the stream state checked below.
        std::ofstream written{std::string(*out), std::ios::binary};
        written << model.patch().encoded();
        if (!written) {
            aiPatchLine("error: cannot write " + std::string(*out));
            return 1;
        }
    }
    // Flushing writes out any save still waiting on the store's autosave delay before the process
    // ends.
    if (store) store->flush();
    return 0;
}

} // namespace

// Dispatches on the first word and returns 2 for anything it does not take. For example,
// "describe" with no FILE, or "catalog-text --full", falls through to 2.
int aiPatchCommand(Args args) {
    const vl::ModuleCatalog& catalog = vl::ModuleCatalog::shared();
    if (!args.empty() && args[0] == "catalog-text" && args.size() <= 2) {
        const bool compact = args.size() == 2 && args[1] == "--compact";
        // The one extra word allowed must be --compact.
        if (args.size() == 2 && !compact) return 2;
        aiPatchLine(vl::moduleCatalogueText(catalog.modules, compact));
        return 0;
    }
    if (!args.empty() && args[0] == "describe" && (args.size() == 2 || (args.size() == 3 && args[2] == "--summary"))) {
        vl::Patch sound;
        if (!aiPatchRead(args[1], sound)) return 1;
        // With --summary there are three words, so the summary lines are printed; otherwise the
        // JSON document.
        aiPatchLine(args.size() == 3 ? vl::PatchDescription::patchSummary(sound, catalog)
                                     : vl::PatchDescription::json(sound, catalog));
        return 0;
    }
    if (!args.empty() && args[0] == "tools" && (args.size() == 1 || (args.size() == 2 && args[1] == "--macro"))) {
        // The tools hold the model they edit; listing them calls none, so a model is made over an
        // unstarted host only to be held.
        int argc = 1;
        char program[] = "se-probe";
        char* argv[] = {program, nullptr};
        QCoreApplication application(argc, argv);
        vl::AudioHost::Options hostOptions;
        hostOptions.output = std::make_unique<vl::NullAudioOutput>(48000);
        hostOptions.arguments = QStringList();
        vl::AudioHost host(std::move(hostOptions));
        // The model is built over the default patch with no store; only its lifetime matters here.
        vl::SynthModel model(host, vl::Patch::defaultPatch(), nullptr);
        std::vector<vl::Tool> tools{vl::describePatchTool(model)};
        for (vl::Tool& tool : vl::patchTools(model, args.size() == 2)) tools.push_back(std::move(tool));
        // Joins the definitions by hand: a comma comes before every definition once the string
        // holds more than the opening "[". The first tool therefore gets none, giving for example
        // "[A,B]".
        std::string array = "[";
        for (const vl::Tool& tool : tools)
            array.append(array.size() > 1 ? "," : "").append(vl::toolDefinitionText(tool.definition()));
        aiPatchLine(array + "]");
        return 0;
    }
    // Everything after "apply" is passed on, and aiApply checks it.
    if (!args.empty() && args[0] == "apply") return aiApply(args.subspan(1));
    return 2;
}

} // namespace probe
