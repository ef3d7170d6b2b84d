// ui-probe visual-tools [FILE] (--calls CALLS.json | --instructions [--examples] | --context): the visual
// skill over the sound's editing model (the default sound without FILE; an audio host on the null
// output, no library). With --calls it runs the calls ([{"tool": NAME, "arguments": {…}}, …]) through a
// scripted session on one workshop, as one request, and prints each answer, the answers separated by
// lines "---", then "undo steps N". writeShader compiles and times with the shader helper against the
// primary screen's budget. --instructions prints the visual instructions (with the example scenes
// after --examples); --context the line about the visual showing.
#include "Commands.h"
#include "ProbeSupport.h"
#include "SynthAI/JSONValue.h"
#include "SynthAI/ScriptedLanguageModel.h"
#include "app/assistant/PatchToolCall.h"
#include "app/assistant/VisualInstructions.h"
#include "app/assistant/VisualTools.h"
#include "app/shader/ShaderCompiler.h"
#include "platform/foundation/UndoManager.h"

#include <QCoro/QCoroTask>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace uiprobe {

int visualToolsCommand(Args args) {
    std::string file, callsFile;
    bool instructions = false, examples = false, context = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--calls" && i + 1 < args.size()) callsFile = std::string(args[++i]);
        else if (args[i] == "--instructions") instructions = true;
        else if (args[i] == "--examples") examples = true;
        else if (args[i] == "--context") context = true;
        else if (file.empty() && !args[i].starts_with("-")) file = std::string(args[i]);
        else return 2;
    }
    if (int(!callsFile.empty()) + int(instructions) + int(context) != 1 || (examples && !instructions)) return 2;
    if (instructions) {
        std::printf("%s\n", vl::visualInstructions(examples ? vl::visualExamples() : std::span<const vl::BuiltInShader>())
                                .c_str());
        return 0;
    }

    std::optional<vl::Patch> sound = file.empty() ? std::optional<vl::Patch>(vl::Patch::defaultPatch()) : readSound(file);
    if (!sound) return 1;
    const std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file.empty() ? "default" : file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    if (context) {
        std::printf("%s\n", vl::visualContext(model.visual()).c_str());
        return 0;
    }

    std::ifstream in(callsFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", callsFile.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<vl::ScriptedLanguageModel::ToolCall> calls;
    try {
        const vl::JSONValue list = vl::decodeJSONValue(text.str());
        if (!list.arrayValue()) throw std::runtime_error("the calls are not a list");
        for (const vl::JSONValue& entry : *list.arrayValue()) {
            const vl::JSONValue* tool = entry.member("tool");
            const vl::JSONValue* arguments = entry.member("arguments");
            if (!tool || !tool->stringValue() || !arguments) throw std::runtime_error("a call needs a tool and arguments");
            calls.push_back({"call" + std::to_string(calls.size() + 1), *tool->stringValue(), arguments->jsonText()});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", callsFile.c_str(), error.what());
        return 1;
    }

    vl::ShaderCompiler::Settings settings;
    settings.budget = vl::mainScreenShaderBudget();
    vl::ShaderCompiler compiler(settings);
    const vl::VisualToolSet tools = vl::visualTools(model, vl::shaderTimer(compiler));
    using Step = vl::ScriptedLanguageModel::Step;
    auto language = std::make_shared<vl::ScriptedLanguageModel>(
        "probe", std::vector<Step>{Step::toolCalls(calls), Step::text("done")});
    vl::LanguageModelSession session(language, tools.tools);
    model.beginRequest(vl::requestTitle("visual tools"));
    try {
        QCoro::waitFor(session.respond("visual tools"));
    } catch (const vl::GenerationFailure& failure) {
        model.endRequest();
        std::printf("the session failed: %s\n", vl::generationErrorText(failure.error).c_str());
        return 1;
    }
    model.endRequest();
    const auto outputs =
        vl::ScriptedLanguageModel::toolOutputsSinceLastPrompt(language->recordedRequests().back().transcript);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        std::printf("%s%s\n", i == 0 ? "" : "---\n", vl::segmentsText(outputs[i].segments).c_str());
    std::printf("undo steps %d\n", model.undoManager().undoCount());
    return 0;
}

} // namespace uiprobe
