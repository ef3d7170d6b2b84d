#include "patchtext/PatchTextReader.h"

#include "patchtext/PatchTextFormat.h"
#include "patchtext/SettingValues.h"
#include "patchtext/TextMessages.h"
#include "patchtext/TextUtilities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace se::patchtext {
namespace {

using se::graph::ModuleInfo;
using se::graph::ParamInfo;

std::string quoted(std::string_view text) {
    std::string result = "\"";
    result += text;
    result += '"';
    return result;
}

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string result(a);
    result += b;
    result += c;
    return result;
}

// A setting that a wire may drive: on a kind played once per patch that is neither hosted nor free
// to sit in any section, a continuous setting without choices.
bool isWireDrivableSetting(const ModuleInfo& kind, std::string_view name) {
    const int32_t index = kind.findSetting(name);
    if (index < 0 || !kind.global || kind.any || kind.hosted) return false;
    const ParamInfo& setting = kind.params[size_t(index)];
    return setting.step == 0 && setting.options.empty();
}

// The text as the reader takes it, in place: carriage returns dropped, then the arrow sign and the
// curly quotes turned into their plain forms. Each of the three signs is three bytes that begin with
// 0xE2 and none can overlap another, so one pass gives what replacing each in turn gives; the text
// only shrinks, so it needs no room of its own. Returns the new length.
size_t normalize(char* text, size_t length) {
    length = size_t(std::remove(text, text + length, '\r') - text);
    size_t to = 0;
    for (size_t from = 0; from < length;) {
        const std::string_view rest(text + from, length - from);
        std::string_view plain;
        if (rest.starts_with(arrowSign)) plain = wireArrow;
        else if (rest.starts_with(openingQuote) || rest.starts_with(closingQuote)) plain = "\"";
        if (plain.empty()) {
            text[to++] = text[from++];
            continue;
        }
        for (const char c : plain) text[to++] = c;
        from += 3;
    }
    return to;
}

// The bytes a name is made of: letters, digits and _ (isValidName).
constexpr std::array<bool, 256> nameBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return table;
}();

bool isNameByte(char c) {
    return nameBytes[static_cast<unsigned char>(c)];
}

// The name that begins at `at` in the text as read.
std::string_view nameStartingAt(std::string_view text, uint64_t at) {
    size_t end = size_t(at);
    while (end < text.size() && isNameByte(text[end])) ++end;
    return text.substr(size_t(at), end - size_t(at));
}

// Whether the name that begins at `at` in the text as read is `name` (a name itself).
bool isNameAt(std::string_view text, uint64_t at, std::string_view name) {
    const size_t end = size_t(at) + name.size();
    return end <= text.size() && text.compare(size_t(at), name.size(), name) == 0 &&
           (end == text.size() || !isNameByte(text[end]));
}

// Calls each(content, number, comment) for every line of the text as read: its content (the comment
// removed, trimmed) and number, and the text after its comment sign (none without one). Stops and
// returns false when each does.
template <class Each>
bool forEachLine(std::string_view all, Each&& each) {
    size_t start = 0;
    for (size_t index = 0;; ++index) {
        const size_t end = all.find('\n', start);
        std::string_view line = all.substr(start, end == std::string_view::npos ? all.size() - start : end - start);
        std::optional<std::string_view> comment;
        if (const size_t at = findComment(line); at != std::string_view::npos) {
            comment = line.substr(at + 1);
            line = line.substr(0, at);
        }
        if (!each(trim(line), lineNumber(index), comment)) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Whether a line's content is a module line (else it is blank, a heading or a wire line).
bool isModuleLine(std::string_view content) {
    return !content.empty() && !isHeading(content) && content.find(wireArrow) == std::string_view::npos;
}

// The node of each name, as its index among the nodes: open-addressed slots of 32-bit indexes, at
// most half full, each checked against the name it stands for. A few bytes a node, where a hashed map
// would take dozens: a module can be written in ten bytes.
class NodesByName {
public:
    static constexpr uint32_t none = UINT32_MAX;

    explicit NodesByName(const ReadPatch& names) : names_(names) {}

    uint32_t find(std::string_view name) const {
        if (slots_.empty()) return none;
        for (size_t at = home(name);; at = (at + 1) & (slots_.size() - 1))
            if (slots_[at] == none || isNameAt(names_.read, names_.nameAt[slots_[at]], name)) return slots_[at];
    }

    // Indexes the node at `index` under its name, which no node has yet.
    void add(uint32_t index) {
        if (2 * (size_ + 1) > slots_.size()) {
            std::vector<uint32_t> old(std::max<size_t>(16, 2 * slots_.size()), none);
            old.swap(slots_);
            for (const uint32_t each : old)
                if (each != none) place(each);
        }
        place(index);
        ++size_;
    }

private:
    size_t home(std::string_view name) const { return std::hash<std::string_view>()(name) & (slots_.size() - 1); }
    void place(uint32_t index) {
        size_t at = home(names_.name(index));
        while (slots_[at] != none) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = index;
    }

    const ReadPatch& names_;
    std::vector<uint32_t> slots_; // a power of two of them, or none before the first node
    size_t size_ = 0;
};

// Reads one module line at a time: name = Word(setting: value, ...), its settings kept until the next.
class ModuleLineReader {
public:
    // Reads the line into `node`, refusing a name that `taken` finds (when given), or fails with the
    // first problem of the line.
    bool read(std::string_view content, int32_t n, const NodesByName* taken, ReadPatch::Node& node,
              TextProblem& problem) {
        const size_t eq = content.find('=');
        const size_t open = content.find('(');
        const size_t close = content.rfind(')');
        if (eq == std::string_view::npos || open == std::string_view::npos ||
            close == std::string_view::npos || open < eq || close < open)
            return fail(problem, n, std::string(messages::expectedModuleOrWire));

        const std::string_view name = trim(content.substr(0, eq));
        const std::string_view word = trim(content.substr(eq + 1, open - eq - 1));
        if (!isValidName(name)) return fail(problem, n, quoted(name) + std::string(messages::badModuleName));
        if (taken != nullptr && taken->find(name) != NodesByName::none)
            return fail(problem, n, joined(messages::moduleExists, name));
        const ModuleInfo* kind = findKindByWord(word);
        if (kind == nullptr) return fail(problem, n, joined(messages::noSuchModule, word));
        if (!trim(content.substr(close + 1)).empty())
            return fail(problem, n, std::string(messages::nothingAfterClose));

        settings_.clear();
        const std::string_view args = trim(content.substr(open + 1, close - open - 1));
        if (!args.empty()) {
            slots_.assign(kind->params.size(), -1);
            for (std::string_view piece : splitTopLevel(args)) {
                const size_t colon = piece.find(':');
                if (colon == std::string_view::npos)
                    return fail(problem, n, joined(messages::settingShape, trim(piece), messages::settingShapeEnd));
                const std::string_view key = trim(piece.substr(0, colon));
                const int32_t index = kind->findSetting(key);
                if (index < 0) return fail(problem, n, noSettingMessage(word, key, *kind));
                ValueReading value = readValue(*kind, kind->params[size_t(index)], piece.substr(colon + 1));
                if (!value.ok()) return fail(problem, n, std::move(value.problem));
                // A setting written twice keeps the last value.
                int32_t& slot = slots_[size_t(index)];
                if (slot < 0) {
                    slot = int32_t(settings_.size());
                    settings_.push_back({uint32_t(index), value.value});
                } else {
                    settings_[size_t(slot)].value = value.value;
                }
            }
            std::sort(settings_.begin(), settings_.end(),
                      [](const ReadPatch::Setting& a, const ReadPatch::Setting& b) { return a.index < b.index; });
        }
        node = {name, kind, settings_.data(), settings_.size()};
        return true;
    }

private:
    // The settings of the line, and where each setting of its kind stands among them (-1 for none yet).
    std::vector<ReadPatch::Setting> settings_;
    std::vector<int32_t> slots_;

    static bool fail(TextProblem& problem, int32_t line, std::string message) {
        setProblem(problem, line, std::move(message));
        return false;
    }

    static std::string noSettingMessage(std::string_view word, std::string_view key, const ModuleInfo& kind) {
        std::string message = joined(word, messages::noSuchSetting, key);
        if (!kind.params.empty()) {
            message += messages::settingListOpen;
            for (size_t i = 0; i < kind.params.size(); ++i) {
                if (i > 0) message += ", ";
                message += kind.params[i].name;
            }
            message += messages::settingListClose;
        }
        return message;
    }
};

class Reader {
public:
    Reader(ReadPatch& out, TextProblem& problem) : out_(out), problem_(problem), byName_(out) {}

    // Reads a copy of the text, kept in the record.
    bool read(std::string_view text) {
        out_.text = text;
        out_.text.resize(normalize(out_.text.data(), out_.text.size()));
        return readNormalized(out_.text);
    }

    // Reads the text where it stands.
    bool readInPlace(char* text, size_t length) {
        return readNormalized(std::string_view(text, normalize(text, length)));
    }

private:
    bool readNormalized(std::string_view all) {
        out_.read = all;
        std::vector<PendingWire> wires;
        ModuleLineReader moduleLine;
        const bool modulesRead =
            forEachLine(all, [&](std::string_view content, int32_t n, std::optional<std::string_view> comment) {
                if (comment && out_.title.empty())
                    if (std::optional<std::string> title = headerTitle(*comment)) out_.title = std::move(*title);
                if (isModuleLine(content)) return readModuleLine(moduleLine, content, n);
                if (!content.empty() && !isHeading(content)) wires.push_back({n, content});
                return true;
            });
        if (!modulesRead) return false;
        out_.moduleLines = out_.nodeCount;
        for (const PendingWire& wire : wires)
            if (!readWireLine(wire.text, wire.line)) return false;
        // The names stay for the links, in no more room than they take; without any links, the module
        // lines give the names again.
        if (out_.links.empty()) std::vector<uint64_t>().swap(out_.nameAt);
        else out_.nameAt.shrink_to_fit();
        return true;
    }

    ReadPatch& out_;
    TextProblem& problem_;
    NodesByName byName_;
    std::vector<const ModuleInfo*> kinds_; // of the nodes, by index, for the wires
    std::unordered_map<std::string_view, uint32_t> portAt_; // place of each port name in out_.ports
    size_t linkNameBytes_ = 0;
    // Scratch of one wire line at a time: its stages.
    std::vector<std::vector<WireEndpoint>> stages_;

    bool fail(int32_t line, std::string message) {
        setProblem(problem_, line, std::move(message));
        return false;
    }

    bool readModuleLine(ModuleLineReader& reader, std::string_view content, int32_t n) {
        ReadPatch::Node node;
        if (!reader.read(content, n, &byName_, node, problem_)) return false;
        addNode(node.name, node.info);
        return true;
    }

    void addNode(std::string_view name, const ModuleInfo* kind) {
        out_.nameAt.push_back(uint64_t(name.data() - out_.read.data()));
        kinds_.push_back(kind);
        const size_t place = size_t(kind - se::graph::moduleInfos().data());
        if (place >= out_.kindsUsed.size()) out_.kindsUsed.resize(se::graph::moduleInfos().size());
        out_.kindsUsed[place] = true;
        byName_.add(uint32_t(out_.nodeCount++));
    }

    // module, module.port, either followed by a count: white space, × or x, digits.
    bool readEndpoint(std::string_view piece, int32_t n, WireEndpoint& endpoint) {
        std::string_view item = trim(piece);
        if (item.empty()) return fail(n, std::string(messages::missingEndpoint));

        endpoint.count = 1;
        for (std::string_view sign : {timesSign, std::string_view("x")}) {
            const size_t at = item.rfind(sign);
            if (at == std::string_view::npos || at < 1 || !isSpace(item[at - 1])) continue;
            const std::string_view digits = trim(item.substr(at + sign.size()));
            if (digits.empty()) continue;
            bool allDigits = true;
            for (char c : digits) allDigits = allDigits && isAsciiDigit(c);
            if (!allDigits) continue;
            // Read wide, so that any run of digits either fits or is out of range, never wraps.
            uint64_t count = 0;
            const std::from_chars_result parsed =
                std::from_chars(digits.data(), digits.data() + digits.size(), count);
            if (parsed.ec != std::errc() || count > uint64_t(maxWireCount))
                return fail(n, joined(messages::countTooLarge, digits));
            endpoint.count = count < 2 ? 1 : static_cast<int32_t>(count);
            item = trim(item.substr(0, at));
        }

        const size_t dot = item.find('.');
        const std::string_view module = item.substr(0, dot);
        const std::string_view port =
            dot == std::string_view::npos ? std::string_view() : item.substr(dot + 1);
        if (!isValidName(module) || (!port.empty() && !isValidName(port)))
            return fail(n, quoted(item) + std::string(messages::badEndpoint));
        endpoint.module = module;
        endpoint.port = port;
        return true;
    }

    // The node of a wire endpoint's module, adding an implicit module on first use; -1 for none.
    ptrdiff_t findOrAdd(std::string_view name) {
        if (const uint32_t found = byName_.find(name); found != NodesByName::none) return ptrdiff_t(found);
        const std::string_view type = implicitModuleType(name);
        const ModuleInfo* const kind = type.empty() ? nullptr : se::graph::findModuleInfo(type);
        if (kind == nullptr) return -1;
        addNode(name, kind);
        return ptrdiff_t(out_.nodeCount - 1);
    }

    uint32_t portIndex(std::string_view port) {
        const auto [at, added] = portAt_.try_emplace(port, uint32_t(out_.ports.size()));
        if (added) out_.ports.push_back(port);
        return at->second;
    }

    bool addLink(int32_t n, size_t from, std::string_view fromPort, size_t to, std::string_view toPort) {
        if (out_.links.size() >= maxLinks) return fail(n, std::string(messages::tooManyLinks));
        linkNameBytes_ += out_.name(from).size() + fromPort.size() + out_.name(to).size() + toPort.size();
        if (linkNameBytes_ > maxLinkNameBytes) return fail(n, std::string(messages::linksTooLong));
        out_.links.push_back({uint32_t(from), portIndex(fromPort), uint32_t(to), portIndex(toPort)});
        return true;
    }

    // stage -> stage -> ...; each stage one or more endpoints separated by commas.
    bool readWireLine(std::string_view text, int32_t n) {
        size_t stages = 0;
        size_t start = 0;
        while (true) {
            const size_t arrow = text.find(wireArrow, start);
            const std::string_view stage =
                text.substr(start, arrow == std::string_view::npos ? text.size() - start : arrow - start);
            if (stages == stages_.size()) stages_.emplace_back();
            std::vector<WireEndpoint>& endpoints = stages_[stages++];
            endpoints.clear();
            for (std::string_view piece : splitTopLevel(stage))
                if (!readEndpoint(piece, n, endpoints.emplace_back())) return false;
            if (arrow == std::string_view::npos) break;
            start = arrow + wireArrow.size();
        }

        for (size_t s = 0; s + 1 < stages; ++s) {
            for (const WireEndpoint& a : stages_[s]) {
                for (const WireEndpoint& b : stages_[s + 1]) {
                    const ptrdiff_t from = findOrAdd(a.module);
                    const ptrdiff_t to = findOrAdd(b.module);
                    if (from < 0) return fail(n, joined(messages::noSuchModule, a.module));
                    if (to < 0) return fail(n, joined(messages::noSuchModule, b.module));
                    if (!addLinks(s == 0, a, size_t(from), b, size_t(to), n)) return false;
                }
            }
        }
        return true;
    }

    // The links from endpoint a to endpoint b: b's count of them, each followed by its right-hand twin
    // when both ports were left by default at left and both kinds have a right port on that side.
    bool addLinks(bool firstStage, const WireEndpoint& a, size_t from, const WireEndpoint& b, size_t to,
                  int32_t n) {
        const ModuleInfo* const source = kinds_[from];
        const ModuleInfo* const target = kinds_[to];
        // A port written on an endpoint of a later stage names that endpoint's input, never an output.
        const bool sourcePortWritten = firstStage && !a.port.empty();
        const std::string_view p = sourcePortWritten ? a.port
                                   : source != nullptr && !source->outputs.empty()
                                       ? std::string_view(source->outputs[0].name)
                                       : std::string_view();
        const std::string_view q = !b.port.empty() ? b.port
                                   : target != nullptr && !target->inputs.empty()
                                       ? std::string_view(target->inputs[0].name)
                                       : std::string_view();
        if (source == nullptr || source->findOutput(p) < 0)
            return fail(n, joined(a.module, messages::noSuchOutput, p.empty() ? std::string_view("out") : p));
        const bool acceptable =
            target != nullptr && (target->findInput(q) >= 0 || isWireDrivableSetting(*target, q));
        if (!acceptable)
            return fail(n, joined(b.module, messages::noSuchInput, q.empty() ? std::string_view("in") : q));

        const bool stereo = p == "left" && q == "left" && source->findOutput("right") >= 0 &&
                            target->findInput("right") >= 0 && b.port.empty() && !sourcePortWritten;
        for (int32_t i = 0; i < b.count; ++i) {
            if (!addLink(n, from, p, to, q)) return false;
            if (stereo && !addLink(n, from, "right", to, "right")) return false;
        }
        return true;
    }
};

} // namespace

std::string_view ReadPatch::name(size_t index) const {
    return nameStartingAt(read, nameAt[index]);
}

bool forEachNode(const ReadPatch& patch, bool (*each)(const ReadPatch::Node& node, void* context), void* context) {
    // The module lines read again: each read whole the first time, so each reads again the same.
    ModuleLineReader moduleLine;
    TextProblem problem;
    bool stopped = false;
    size_t given = 0;
    forEachLine(patch.read, [&](std::string_view content, int32_t n, std::optional<std::string_view>) {
        if (!isModuleLine(content)) return true;
        ReadPatch::Node node;
        if (!moduleLine.read(content, n, nullptr, node, problem)) return true;
        ++given;
        stopped = !each(node, context);
        return !stopped;
    });
    if (stopped) return false;
    // Implicit modules come only from the wires, so the names of a text that made any stay.
    for (size_t index = std::max(given, patch.moduleLines); index < patch.nodeCount; ++index) {
        const std::string_view name = patch.name(index);
        ReadPatch::Node node{name, se::graph::findModuleInfo(implicitModuleType(name))};
        if (!each(node, context)) return false;
    }
    return true;
}

bool read(std::string_view text, ReadPatch& out, TextProblem& problem) {
    return Reader(out, problem).read(text);
}

bool readInPlace(char* text, size_t length, ReadPatch& out, TextProblem& problem) {
    return Reader(out, problem).readInPlace(text, length);
}

bool read(std::string_view text, ParsedPatch& out, TextProblem& problem) {
    ReadPatch read;
    const bool ok = Reader(read, problem).read(text);
    if (out.title.empty()) out.title = read.title;
    if (!ok) return false;
    out.nodes.reserve(out.nodes.size() + read.nodeCount);
    forEachNode(read, [&](const ReadPatch::Node& each) {
        ParsedNode& node = out.nodes.emplace_back();
        node.name = each.name;
        node.type = each.type();
        node.info = each.info;
        for (size_t k = 0; k < each.settingCount; ++k)
            node.settings.insert_or_assign(each.info->params[each.settings[k].index].name, each.settings[k].value);
        return true;
    });
    out.links.reserve(out.links.size() + read.links.size());
    for (const ReadPatch::Link& each : read.links)
        out.links.push_back({std::string(read.name(each.fromNode)), std::string(read.ports[each.fromPort]),
                             std::string(read.name(each.toNode)), std::string(read.ports[each.toPort])});
    return ok;
}

} // namespace se::patchtext
