// The code form of the open sound: an edited patch text applied as one undoable step. The text
// replaces the nodes and links; everything it did not touch keeps its identity.
//
// A module of your own is one line in the text, "g = ModuleOfYourOwn()"; its inside stays in the
// sound's file. The engine's reader knows only the module kinds of the catalogue, so the lines that
// name modules of your own, and the wires that reach them, are read here: the ports of such a module
// are its port members, known from the open sound.
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/library/PatchStore.h"
#include "app/model/PatchEditing.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace vl {

namespace {

constexpr std::string_view moduleOfYourOwnOnlyInFile =
    " is a module of your own: its inside travels in the sound's file, not in its text.";
constexpr std::string_view moduleOfYourOwnWord = "ModuleOfYourOwn";

// A line without its comment.
std::string_view codeLineContent(std::string_view line) {
    const std::size_t hash = line.find('#');
    return trimSpacesTabsAndReturns(hash == std::string_view::npos ? line : line.substr(0, hash));
}

bool isCodeWireLine(std::string_view content) { return content.find("->") != std::string_view::npos; }

bool isCodeModuleLine(std::string_view content) {
    const std::size_t eq = content.find('='), open = content.find('(');
    return !isCodeWireLine(content) && eq != std::string_view::npos && open != std::string_view::npos && eq < open;
}

// One endpoint of a wire stage: "module", "module.port", either with a count ("×2", "x2").
struct CodeWireEnd {
    std::string module;
    std::string port;
    int count = 1;
};

CodeWireEnd readCodeWireEnd(std::string_view stage) {
    stage = trimSpacesTabsAndReturns(stage);
    const std::size_t blank = stage.find_first_of(" \t");
    std::string_view word = stage.substr(0, blank);
    std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : trimSpacesTabsAndReturns(stage.substr(blank));
    for (const std::string_view times : {std::string_view("\u00D7"), std::string_view("x")}) {
        if (rest.empty()) {
            const std::size_t at = word.rfind(times);
            if (at != std::string_view::npos && at + times.size() < word.size() &&
                std::all_of(word.begin() + std::ptrdiff_t(at + times.size()), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                rest = word.substr(at);
                word = word.substr(0, at);
            }
        }
        if (rest.starts_with(times)) rest = trimSpacesTabsAndReturns(rest.substr(times.size()));
    }
    CodeWireEnd end;
    const std::size_t dot = word.find('.');
    end.module = std::string(word.substr(0, dot));
    if (dot != std::string_view::npos) end.port = std::string(word.substr(dot + 1));
    if (!rest.empty()) end.count = std::max(1, std::atoi(std::string(rest).c_str()));
    return end;
}

// Whether two nodes are the same module as the text shows it: every field equal, settings compared by
// their effect (a setting stored at its default equals one left out).
bool sameModuleInCode(const Patch::Node& a, const Patch::Node& b) {
    Patch::Node plainA = a, plainB = b;
    plainA.params = {};
    plainB.params = {};
    if (!(plainA == plainB)) return false;
    const std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(a);
    const auto value = [&entry](const Patch::Node& node, const std::string& name) -> float {
        if (const auto found = node.params.find(name); found != node.params.end()) return float(found->second);
        const ModuleCatalog::Param* param = entry ? entry->param(name) : nullptr;
        return param != nullptr ? param->defaultValue : std::numeric_limits<float>::quiet_NaN();
    };
    for (const Patch::Node* node : {&a, &b})
        for (const auto& [name, stored] : node->params)
            if (!(value(a, std::string(name)) == value(b, std::string(name)))) return false;
    return true;
}

} // namespace

std::unique_ptr<CodeEditorState> SynthModel::makeCodeEditorState(PatchStore* library, Clock& clock) {
    return std::make_unique<CodeEditorState>(library != nullptr ? &library->defaults() : nullptr, clock);
}

void SynthModel::applyCode(const std::string& text, std::string_view actionName) {
    const Patch& open = patch();

    // The lines of modules of your own (each must name one of the open sound) and the wires that
    // reach them are taken out of the text, their line left blank so that the reader's line numbers
    // stay; the modules come back in at their place among the module lines.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::pair<std::size_t, const Patch::Node*>> ownModules; // place among the modules
    std::size_t moduleLines = 0;
    for (std::string& line : lines) {
        const std::string_view content = codeLineContent(line);
        if (!isCodeModuleLine(content)) continue;
        const std::size_t eq = content.find('='), brace = content.find('(');
        if (trimSpacesTabsAndReturns(content.substr(eq + 1, brace - eq - 1)) == moduleOfYourOwnWord) {
            const std::string name(trimSpacesTabsAndReturns(content.substr(0, eq)));
            const Patch::Node* kept = topLevelNode(open, name);
            if (kept == nullptr || kept->type != Patch::groupType)
                throw PatchOperationError("\u201C" + name + "\u201D" + std::string(moduleOfYourOwnOnlyInFile));
            ownModules.emplace_back(moduleLines, kept);
            line.clear();
        }
        ++moduleLines;
    }
    const auto isOwnModule = [&ownModules](std::string_view name) {
        return std::any_of(ownModules.begin(), ownModules.end(),
                           [name](const auto& own) { return own.second->id == name; });
    };
    std::vector<std::vector<CodeWireEnd>> ownWires;
    for (std::string& line : lines) {
        const std::string_view content = codeLineContent(line);
        if (ownModules.empty() || !isCodeWireLine(content)) continue;
        std::vector<CodeWireEnd> chain;
        for (std::size_t start = 0; start <= content.size();) {
            const std::size_t arrow = std::min(content.find("->", start), content.size());
            chain.push_back(readCodeWireEnd(content.substr(start, arrow - start)));
            start = arrow + 2;
        }
        if (std::none_of(chain.begin(), chain.end(), [&](const CodeWireEnd& end) { return isOwnModule(end.module); }))
            continue;
        ownWires.push_back(std::move(chain));
        line.clear();
    }
    std::string readable;
    for (std::size_t i = 0; i < lines.size(); ++i) readable += (i == 0 ? "" : "\n") + lines[i];
    Patch read = Vlpl::parse(ownModules.empty() ? text : readable, open.id);
    for (const auto& [place, module] : ownModules)
        read.nodes.insert(read.nodes.begin() + std::ptrdiff_t(std::min(place, read.nodes.size())), *module);

    // The wires of modules of your own, read as the engine reads a chain: a stage's output is the
    // port written on the first endpoint, else the first output; its input the port written on the
    // next endpoint, else the first input; default left ports bring their right twins along.
    // The implicit modules come in on first use, appended, as the reader adds them.
    const auto entryOf = [&read](const std::string& id) -> std::optional<ModuleCatalog::Module> {
        const Patch::Node* found = topLevelNode(read, id);
        if (found == nullptr) {
            static constexpr std::pair<std::string_view, std::string_view> implicitModules[] = {
                {"voices", "voices@1"}, {"master", "master@1"}, {"out", "out@1"}};
            for (const auto& [name, type] : implicitModules)
                if (id == name) {
                    Patch::Node implicit;
                    implicit.id = id;
                    implicit.type = std::string(type);
                    read.nodes.push_back(std::move(implicit));
                    found = &read.nodes.back();
                }
        }
        if (found == nullptr) throw Vlpl::Problem(0, "There's no module called " + id);
        return ModuleCatalog::shared().moduleForNode(*found);
    };
    const auto hasPort = [](const std::vector<ModuleCatalog::Port>& ports, std::string_view name) {
        return std::any_of(ports.begin(), ports.end(), [name](const ModuleCatalog::Port& p) { return p.name == name; });
    };
    for (const std::vector<CodeWireEnd>& chain : ownWires) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            const CodeWireEnd& a = chain[i];
            const CodeWireEnd& b = chain[i + 1];
            const std::optional<ModuleCatalog::Module> source = entryOf(a.module), target = entryOf(b.module);
            const bool sourceWritten = i == 0 && !a.port.empty();
            const std::string p = sourceWritten ? a.port
                                  : source && !source->outputs.empty() ? source->outputs.front().name
                                                                        : std::string();
            const std::string q = !b.port.empty() ? b.port
                                  : target && !target->inputs.empty() ? target->inputs.front().name
                                                                       : std::string();
            const bool stereo = p == "left" && q == "left" && source && target && hasPort(source->outputs, "right") &&
                                hasPort(target->inputs, "right") && b.port.empty() && !sourceWritten;
            for (int n = 0; n < b.count; ++n) {
                read.links.push_back({"", {a.module, p}, {b.module, q}});
                if (stereo) read.links.push_back({"", {a.module, "right"}, {b.module, "right"}});
            }
        }
    }

    // The sound's id, name, metadata and macros stay; a title in the text does not rename it.
    Patch edited = open;

    // A module whose name and type are both unchanged is the old one with the text's settings and
    // its place in the text: its display name, inside, plug-in and code stay. Any other is new.
    edited.nodes.clear();
    edited.nodes.reserve(read.nodes.size());
    for (std::size_t i = 0; i < read.nodes.size(); ++i) {
        Patch::Node& node = read.nodes[i];
        const auto old = std::find_if(open.nodes.begin(), open.nodes.end(), [&](const Patch::Node& candidate) {
            return candidate.id == node.id && candidate.type == node.type;
        });
        if (old != open.nodes.end()) {
            Patch::Node kept = *old;
            kept.params = std::move(node.params);
            node = std::move(kept);
        }
        node.rack.order = std::int64_t(i);
        edited.nodes.push_back(std::move(node));
    }

    // A wire with the same four ends keeps its id; then every id is made unique in order.
    std::unordered_set<ShortText> seen;
    const std::size_t count = read.links.size();
    for (Patch::Link& link : read.links) {
        const auto old = std::find_if(open.links.begin(), open.links.end(), [&](const Patch::Link& candidate) {
            return candidate.from == link.from && candidate.to == link.to;
        });
        if (old != open.links.end()) link.id = old->id;
        if (link.id.empty() || seen.contains(link.id)) {
            std::size_t n = count + 1;
            while (seen.contains("l" + std::to_string(n))) ++n;
            link.id = "l" + std::to_string(n);
        }
        seen.insert(link.id);
    }
    // With modules of your own the wires were read in two passes: the ones the sound had keep its
    // order, new ones follow in the order read.
    if (!ownModules.empty()) {
        const auto placeOf = [&open](const Patch::Link& link) {
            const auto old = std::find(open.links.begin(), open.links.end(), link);
            return old == open.links.end() ? std::numeric_limits<std::ptrdiff_t>::max() : old - open.links.begin();
        };
        std::stable_sort(read.links.begin(), read.links.end(),
                         [&](const Patch::Link& a, const Patch::Link& b) { return placeOf(a) < placeOf(b); });
    }
    edited.links = std::move(read.links);

    // A text that reads back to the same modules and wires, listed in another order (a module of
    // your own stands last at its level but is written in its rack place), changes nothing.
    if (!edited.hasTrackNotes()) edited = edited.withTrackNotes();
    if (std::is_permutation(edited.nodes.begin(), edited.nodes.end(), open.nodes.begin(), open.nodes.end(),
                            sameModuleInCode) &&
        std::is_permutation(edited.links.begin(), edited.links.end(), open.links.begin(), open.links.end()))
        return;

    commitChecked(std::move(edited), actionName);
}

} // namespace vl
