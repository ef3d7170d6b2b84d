// Feeds arbitrary bytes to the patch-text reader. Besides crashes and leaks (the sanitizers), it stops
// on any exception and on a result that breaks what the reader promises its callers.
#include "patchtext/PatchTextReader.h"
#include "synthengine.h"

#include "testsupport/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace {

// Declared noreturn, so each check below may go on as if its condition held; checkPatch relies on
// this when it uses a map entry right after testing that the lookup found it.
constexpr const char* target = "patch-text reader";

[[noreturn]] void broken(const char* what) {
    vlfuzz::fail(target, what);
}

// The text has one line more than it has newlines, so an empty text has one line and "a\nb\n" has
// three, the last empty; a refusal must name a line from 1 up to that count.
void checkRefusal(std::string_view text, const se::patchtext::TextProblem& problem) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (problem.line < 1 || size_t(problem.line) > lines) broken("problem line outside the text");
    if (problem.message.empty()) broken("empty problem message");
    // The message travels as the rest of one line of the line form.
    if (problem.message.find('\n') != std::string::npos) broken("problem message spans lines");
}

// Names go into a map, so a second node with the same name fails the emplace. Each setting may
// pass its range by a slack of a thousandth of one plus the span: for min 0 and max 1 that is
// 0.002, so 1.002 passes and 1.003 fails. Written as a negated "within", the test also fails a NaN
// value.
void checkPatch(const se::patchtext::ParsedPatch& patch) {
    std::map<std::string_view, const se::graph::ModuleInfo*> kinds;
    for (const se::patchtext::ParsedNode& node : patch.nodes) {
        if (!kinds.emplace(node.name, node.info).second) broken("two modules with one name");
        if (node.info == nullptr || node.info->type != node.type) broken("module without its kind");
        for (const auto& [name, value] : node.settings) {
            const int32_t index = node.info->findSetting(name);
            if (index < 0) broken("setting the kind does not have");
            const auto& setting = node.info->params[size_t(index)];
            const float slack = 1e-3f * (1 + setting.max - setting.min);
            if (!(value >= setting.min - slack && value <= setting.max + slack))
                broken("setting out of range");
        }
    }
    if (patch.links.size() > se::patchtext::maxLinks) broken("more links than the limit");
    for (const se::patchtext::ParsedLink& link : patch.links) {
        // Both ends must name modules the patch holds. The destination port may be an input or a
        // setting of its kind, while the source port must be an output.
        const auto from = kinds.find(link.fromNode);
        const auto to = kinds.find(link.toNode);
        if (from == kinds.end() || to == kinds.end()) broken("link to a missing module");
        if (from->second->findOutput(link.fromPort) < 0) broken("link from a missing output");
        if (to->second->findInput(link.toPort) < 0 && to->second->findSetting(link.toPort) < 0)
            broken("link to a missing input");
    }
    if (patch.title.find('\n') != std::string::npos) broken("title spans lines");
}

// The line form handed over a line at a time is the whole line form, line for line.
void checkLines(const std::string& text) {
    // The string is sized from the first call's result plus one, the second call fills it, and the
    // last byte is dropped before comparing.
    std::string whole(size_t(se_patch_from_text(text.c_str(), nullptr, 0)) + 1, '\0');
    se_patch_from_text(text.c_str(), whole.data(), whole.size());
    whole.pop_back();
    std::string lines;
    // Each line handed over is appended with a newline and the callback returns 0, so the joined
    // text must equal the whole form, line ends included.
    const auto line = [](void* context, const char* each, size_t length) {
        static_cast<std::string*>(context)->append(each, length) += '\n';
        return 0;
    };
    if (se_patch_from_text_lines(text.c_str(), nullptr, line, &lines) != 0) broken("lines entry failed");
    if (lines != whole) broken("the lines differ from the whole line form");
}

} // namespace

// Every input is read, then checked as a patch or as a refusal depending on the result, and the
// line form is checked either way. failOnThrow turns any exception from these steps into a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vlfuzz::textOf(data, size);
    vlfuzz::failOnThrow(target, [&] {
        se::patchtext::ParsedPatch patch;
        se::patchtext::TextProblem problem;
        if (se::patchtext::read(text, patch, problem))
            checkPatch(patch);
        else
            checkRefusal(text, problem);
        checkLines(std::string(text));
    });
    return 0;
}
