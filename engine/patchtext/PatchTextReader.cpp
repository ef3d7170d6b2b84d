#include "patchtext/PatchTextReader.h"

#include "patchtext/PatchTextFormat.h"
#include "patchtext/SettingValues.h"
#include "patchtext/TextMessages.h"
#include "patchtext/TextUtilities.h"

#include <algorithm>
#include <charconv>
#include <limits>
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

// Line numbers are 32-bit; a text of more than two billion lines keeps the last number.
int32_t lineNumber(size_t index) {
    constexpr size_t largest = size_t(std::numeric_limits<int32_t>::max());
    return index < largest ? static_cast<int32_t>(index + 1) : std::numeric_limits<int32_t>::max();
}

// A setting that a wire may drive: on a kind played once per patch that is neither hosted nor free
// to sit in any section, a continuous setting without choices.
bool isWireDrivableSetting(const ModuleInfo& kind, std::string_view name) {
    const int32_t index = kind.findSetting(name);
    if (index < 0 || !kind.global || kind.any || kind.hosted) return false;
    const ParamInfo& setting = kind.params[size_t(index)];
    return setting.step == 0 && setting.options.empty();
}

class Reader {
public:
    Reader(ParsedPatch& out, TextProblem& problem) : out_(out), problem_(problem) {
        for (size_t i = 0; i < out_.nodes.size(); ++i) byName_.emplace(out_.nodes[i].name, i);
        for (const ParsedLink& link : out_.links) linkNameBytes_ += nameBytes(link);
    }

    bool read(std::string_view text) {
        std::string normal(text);
        replaceAll(normal, "\r", "");
        replaceAll(normal, arrowSign, wireArrow);
        replaceAll(normal, openingQuote, "\"");
        replaceAll(normal, closingQuote, "\"");

        std::vector<PendingWire> wires;
        const std::string_view all = normal;
        size_t start = 0;
        for (size_t index = 0;; ++index) {
            const size_t end = all.find('\n', start);
            std::string_view line =
                all.substr(start, end == std::string_view::npos ? all.size() - start : end - start);
            const int32_t n = lineNumber(index);

            const size_t comment = findComment(line);
            if (comment != std::string_view::npos) {
                if (out_.title.empty())
                    if (std::optional<std::string> title = headerTitle(line.substr(comment + 1)))
                        out_.title = std::move(*title);
                line = line.substr(0, comment);
            }
            const std::string_view content = trim(line);
            if (!content.empty() && !isHeading(content)) {
                if (content.find(wireArrow) != std::string_view::npos) {
                    wires.push_back({n, std::string(content)});
                } else if (!readModuleLine(content, n)) {
                    return false;
                }
            }
            if (end == std::string_view::npos) break;
            start = end + 1;
        }

        // Each arrow makes at least one link: room for that many up front saves regrowing the list.
        size_t arrows = 0;
        for (const PendingWire& wire : wires)
            for (size_t at = wire.text.find(wireArrow); at != std::string::npos;
                 at = wire.text.find(wireArrow, at + 2))
                ++arrows;
        out_.links.reserve(out_.links.size() + std::min(arrows, maxLinks));
        for (const PendingWire& wire : wires)
            if (!readWireLine(wire.text, wire.line)) return false;
        return true;
    }

private:
    ParsedPatch& out_;
    TextProblem& problem_;
    std::unordered_map<std::string, size_t> byName_; // first node of each name
    size_t linkNameBytes_ = 0;

    static size_t nameBytes(const ParsedLink& link) {
        return link.fromNode.size() + link.fromPort.size() + link.toNode.size() + link.toPort.size();
    }

    bool fail(int32_t line, std::string message) {
        setProblem(problem_, line, std::move(message));
        return false;
    }

    // name = Word(setting: value, ...)
    bool readModuleLine(std::string_view content, int32_t n) {
        const size_t eq = content.find('=');
        const size_t open = content.find('(');
        const size_t close = content.rfind(')');
        if (eq == std::string_view::npos || open == std::string_view::npos ||
            close == std::string_view::npos || open < eq || close < open)
            return fail(n, std::string(messages::expectedModuleOrWire));

        const std::string_view name = trim(content.substr(0, eq));
        const std::string_view word = trim(content.substr(eq + 1, open - eq - 1));
        if (!isValidName(name)) return fail(n, quoted(name) + std::string(messages::badModuleName));
        if (byName_.count(std::string(name)) > 0) return fail(n, joined(messages::moduleExists, name));
        const ModuleInfo* kind = findKindByWord(word);
        if (kind == nullptr) return fail(n, joined(messages::noSuchModule, word));

        ParsedNode node;
        node.name = name;
        node.type = kind->type;
        node.info = kind;
        if (!trim(content.substr(close + 1)).empty())
            return fail(n, std::string(messages::nothingAfterClose));

        const std::string_view args = trim(content.substr(open + 1, close - open - 1));
        if (!args.empty()) {
            for (std::string_view piece : splitTopLevel(args)) {
                const size_t colon = piece.find(':');
                if (colon == std::string_view::npos)
                    return fail(n, joined(messages::settingShape, trim(piece), messages::settingShapeEnd));
                const std::string_view key = trim(piece.substr(0, colon));
                const int32_t index = kind->findSetting(key);
                if (index < 0) return fail(n, noSettingMessage(word, key, *kind));
                ValueReading value = readValue(*kind, kind->params[size_t(index)], piece.substr(colon + 1));
                if (!value.ok()) return fail(n, std::move(value.problem));
                node.settings.insert_or_assign(std::string(key), value.value);
            }
        }

        byName_.emplace(node.name, out_.nodes.size());
        out_.nodes.push_back(std::move(node));
        return true;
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
    ptrdiff_t findOrAdd(const std::string& name) {
        const auto found = byName_.find(name);
        if (found != byName_.end()) return ptrdiff_t(found->second);
        const std::string_view type = implicitModuleType(name);
        if (type.empty()) return -1;
        ParsedNode& node = out_.nodes.emplace_back();
        node.name = name;
        node.type = type;
        node.info = se::graph::findModuleInfo(type);
        byName_.emplace(name, out_.nodes.size() - 1);
        return ptrdiff_t(out_.nodes.size() - 1);
    }

    bool addLink(int32_t n, std::string from, std::string fromPort, std::string to, std::string toPort) {
        ParsedLink link{std::move(from), std::move(fromPort), std::move(to), std::move(toPort)};
        if (out_.links.size() >= maxLinks) return fail(n, std::string(messages::tooManyLinks));
        linkNameBytes_ += nameBytes(link);
        if (linkNameBytes_ > maxLinkNameBytes) return fail(n, std::string(messages::linksTooLong));
        out_.links.push_back(std::move(link));
        return true;
    }

    // stage -> stage -> ...; each stage one or more endpoints separated by commas.
    bool readWireLine(std::string_view text, int32_t n) {
        std::vector<std::vector<WireEndpoint>> stages;
        size_t start = 0;
        while (true) {
            const size_t arrow = text.find(wireArrow, start);
            const std::string_view stage =
                text.substr(start, arrow == std::string_view::npos ? text.size() - start : arrow - start);
            std::vector<WireEndpoint>& endpoints = stages.emplace_back();
            for (std::string_view piece : splitTopLevel(stage))
                if (!readEndpoint(piece, n, endpoints.emplace_back())) return false;
            if (arrow == std::string_view::npos) break;
            start = arrow + wireArrow.size();
        }

        for (size_t s = 0; s + 1 < stages.size(); ++s) {
            for (const WireEndpoint& a : stages[s]) {
                for (const WireEndpoint& b : stages[s + 1]) {
                    const ptrdiff_t from = findOrAdd(a.module);
                    const ptrdiff_t to = findOrAdd(b.module);
                    if (from < 0) return fail(n, joined(messages::noSuchModule, a.module));
                    if (to < 0) return fail(n, joined(messages::noSuchModule, b.module));
                    if (!addLinks(s == 0, a, out_.nodes[size_t(from)], b, out_.nodes[size_t(to)], n))
                        return false;
                }
            }
        }
        return true;
    }

    // The links from endpoint a to endpoint b: b's count of them, each followed by its right-hand twin
    // when both ports were left by default at left and both kinds have a right port on that side.
    bool addLinks(bool firstStage, const WireEndpoint& a, const ParsedNode& source, const WireEndpoint& b,
                  const ParsedNode& target, int32_t n) {
        // A port written on an endpoint of a later stage names that endpoint's input, never an output.
        const bool sourcePortWritten = firstStage && !a.port.empty();
        const std::string p = sourcePortWritten ? a.port
                              : source.info != nullptr && !source.info->outputs.empty()
                                  ? source.info->outputs[0].name
                                  : std::string();
        const std::string q = !b.port.empty() ? b.port
                              : target.info != nullptr && !target.info->inputs.empty()
                                  ? target.info->inputs[0].name
                                  : std::string();
        if (source.info == nullptr || source.info->findOutput(p) < 0)
            return fail(n, joined(a.module, messages::noSuchOutput, p.empty() ? std::string_view("out") : p));
        const bool acceptable = target.info != nullptr &&
                                (target.info->findInput(q) >= 0 || isWireDrivableSetting(*target.info, q));
        if (!acceptable)
            return fail(n, joined(b.module, messages::noSuchInput, q.empty() ? std::string_view("in") : q));

        const bool stereo = p == "left" && q == "left" && source.info->findOutput("right") >= 0 &&
                            target.info->findInput("right") >= 0 && b.port.empty() && !sourcePortWritten;
        for (int32_t i = 0; i < b.count; ++i) {
            if (!addLink(n, source.name, p, target.name, q)) return false;
            if (stereo && !addLink(n, source.name, "right", target.name, "right")) return false;
        }
        return true;
    }
};

} // namespace

bool read(std::string_view text, ParsedPatch& out, TextProblem& problem) {
    return Reader(out, problem).read(text);
}

} // namespace se::patchtext
