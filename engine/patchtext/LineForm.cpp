/*
 * Converts between the line form and the patch records. readLineForm cuts the text at line feeds
 * and hands each line to readLine. readLine dispatches on the first field and keeps a map from
 * node id to node indexes, so a P line reaches its nodes without a search. writeLineForm writes a
 * ParsedPatch and refuses any field that would not stay one field. For a ReadPatch, lineFormFits
 * and lineFormLength check and measure the same text that handOverLineForm hands over.
 */
#include "patchtext/LineForm.h"

#include "patchtext/SettingValues.h"
#include "patchtext/TextMessages.h"
#include "patchtext/TextUtilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace se::patchtext {
namespace {

// The fields of a line: the runs between blanks; runs of blanks and blanks at either end count once.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t blank = line.find(' ', start);
        const size_t end = blank == std::string_view::npos ? line.size() : blank;
        // Empty runs fail end > start and are skipped. Example: "N  osc x " gives N, osc and x,
        // and its trailing blank moves start past the end, which ends the loop.
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The nodes of every id read so far, so that a setting line reaches its nodes without a search.
using NodesById = std::unordered_map<std::string, std::vector<size_t>>;

// Takes one line of the line form into the patch. Returns the message that refuses the line, or an
// empty view.
std::string_view readLine(std::string_view line, ParsedPatch& out, NodesById& nodesById) {
    // The title is taken before splitting, so its blanks survive. It needs at least one character
    // after "S "; otherwise the split line is skipped as a bare S below.
    if (line.size() >= 3 && line[0] == 'S' && line[1] == ' ') {
        out.title = line.substr(2);
        return {};
    }
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.empty()) return {};
    const std::string_view kind = fields[0];
    if (kind == "S") return {}; // a title line without a title
    if (kind == "N") {
        // Too few fields is skipped silently. One field too many means a blank sat inside a field,
        // and the line is refused.
        if (fields.size() < 3) return {};
        if (fields.size() > 3) return messages::nodeLineFields;
        ParsedNode& node = out.nodes.emplace_back();
        node.name = fields[1];
        node.type = fields[2];
        node.info = se::graph::findModuleInfo(node.type);
        // A repeated id pushes another index, so later P lines set every node that carries it.
        nodesById[std::string(fields[1])].push_back(out.nodes.size() - 1);
        return {};
    }
    if (kind == "P") {
        if (fields.size() < 4) return {};
        if (fields.size() > 4) return messages::settingLineFields;
        const float value = readLineFormValue(fields[3]);
        // A P line whose id has no entry yet changes nothing.
        if (const auto nodes = nodesById.find(std::string(fields[1])); nodes != nodesById.end())
            for (const size_t node : nodes->second)
                out.nodes[node].settings.insert_or_assign(std::string(fields[2]), value);
        return {};
    }
    if (kind == "L") {
        if (fields.size() < 6) return {};
        if (fields.size() > 6) return messages::linkLineFields;
        // fields[1], the link's own id, is not kept; the writer numbers links afresh.
        out.links.push_back(
            {std::string(fields[2]), std::string(fields[3]), std::string(fields[4]), std::string(fields[5])});
        return {};
    }
    return messages::strayLine;
}

// True for a text that stays one field: not empty, and no blank, line break or NUL inside.
bool isOneField(std::string_view text) {
    // The view is built with length 3 so that the NUL is one of the searched characters; a plain
    // literal would end before it.
    return !text.empty() && text.find_first_of(std::string_view(" \n\0", 3)) == std::string_view::npos;
}

bool refuseField(TextProblem& problem, std::string_view field) {
    std::string message = "\"";
    message += field;
    message += '"';
    message += messages::unwritableField;
    setProblem(problem, 0, std::move(message));
    return false;
}

// Out of even the double range: tiny when the exponent is negative or, without exponent, when no
// digit before the point is other than 0.
bool isTiny(std::string_view number) {
    // Called only after both the float and the double conversion overflowed, to choose between
    // zero and infinity. Example: "1e-400" is tiny because of the minus after its exponent sign,
    // while a long run of nonzero digits without exponent is not tiny and becomes infinite.
    const size_t exponent = number.find_first_of("eE");
    if (exponent != std::string_view::npos)
        return exponent + 1 < number.size() && number[exponent + 1] == '-';
    return number.substr(0, number.find('.')).find_first_not_of("+-0") == std::string_view::npos;
}

} // namespace

bool readLineForm(std::string_view text, ParsedPatch& out, TextProblem& problem) {
    NodesById nodesById;
    // Nodes already in out are indexed first, so the text's P lines can set them too.
    for (size_t i = 0; i < out.nodes.size(); ++i) nodesById[out.nodes[i].name].push_back(i);
    size_t start = 0;
    for (size_t index = 0; start < text.size(); ++index) {
        // A last line without a line feed runs to the text's end. After a final line feed, start
        // reaches the size, so no empty extra line is read.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view refusal = readLine(text.substr(start, end - start), out, nodesById);
        if (!refusal.empty()) {
            setProblem(problem, lineNumber(index), std::string(refusal));
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool writeLineForm(const ParsedPatch& patch, std::string& out, TextProblem& problem) {
    // On a refusal, out keeps the lines written before the refused field.
    out.clear();
    if (patch.title.find('\n') != std::string::npos) {
        setProblem(problem, 0, std::string(messages::unwritableTitle));
        return false;
    }
    out += "S ";
    out += patch.title;
    out += '\n';
    for (const ParsedNode& node : patch.nodes) {
        for (const std::string* field : {&node.name, &node.type})
            if (!isOneField(*field)) return refuseField(problem, *field);
        out += "N " + node.name + ' ' + node.type + '\n';
        // A node of an unregistered type writes only its N line; its stored settings are dropped.
        if (node.info == nullptr) continue;
        // Settings follow the kind's order, not the map's, and a stored name that the kind doesn't
        // list is never written.
        for (const se::graph::ParamInfo& setting : node.info->params) {
            const auto stored = node.settings.find(setting.name);
            if (stored == node.settings.end()) continue;
            if (!isOneField(setting.name)) return refuseField(problem, setting.name);
            out += "P " + node.name + ' ' + setting.name + ' ' + lineFormValue(stored->second) + '\n';
        }
    }
    // Links are numbered l1, l2, ... in order; the ids that were read in are gone.
    size_t number = 0;
    for (const ParsedLink& link : patch.links) {
        for (const std::string* field : {&link.fromNode, &link.fromPort, &link.toNode, &link.toPort})
            if (!isOneField(*field)) return refuseField(problem, *field);
        out += "L l" + std::to_string(++number) + ' ' + link.fromNode + ' ' + link.fromPort + ' ' +
               link.toNode + ' ' + link.toPort + '\n';
    }
    return true;
}

bool lineFormFits(const ReadPatch& patch, TextProblem& problem) {
    if (patch.title.find('\n') != std::string::npos) {
        setProblem(problem, 0, std::string(messages::unwritableTitle));
        return false;
    }
    // Names are letters, digits and _ whichever line they come from: only the registry's texts, the
    // types and setting names of the kinds used, could hold a blank.
    for (size_t place = 0; place < patch.kindsUsed.size(); ++place) {
        // kindsUsed is indexed by registry position, so each kind is checked once, however many
        // nodes use it.
        if (!patch.kindsUsed[place]) continue;
        const se::graph::ModuleInfo& kind = se::graph::moduleInfos()[place];
        if (!isOneField(kind.type)) return refuseField(problem, kind.type);
        for (const se::graph::ParamInfo& setting : kind.params)
            if (!isOneField(setting.name)) return refuseField(problem, setting.name);
    }
    for (const ReadPatch::Link& link : patch.links)
        for (const std::string_view field : {patch.name(link.fromNode), patch.ports[link.fromPort],
                                             patch.name(link.toNode), patch.ports[link.toPort]})
            if (!isOneField(field)) return refuseField(problem, field);
    return true;
}

size_t lineFormLength(const ReadPatch& patch) {
    size_t length = 3 + patch.title.size(); // "S ", the title and a line feed
    forEachNode(patch, [&](const ReadPatch::Node& node) {
        // 4 counts "N ", the blank before the type and the line feed: "N osc osc.basic@1" gives 4
        // + 3 + 11 = 18 bytes.
        length += 4 + node.name.size() + node.type().size();
        for (size_t k = 0; k < node.settingCount; ++k) {
            const ReadPatch::Setting& each = node.settings[k];
            // 5 counts "P ", two blanks and the line feed.
            length += 5 + node.name.size() + node.info->params[each.index].name.size() +
                      lineFormValue(each.value).size();
        }
        return true;
    });
    size_t number = 0;
    // 8 counts "L l", four blanks and the line feed; the number's digits are added, so l10 counts
    // one more than l9.
    for (const ReadPatch::Link& link : patch.links)
        length += 8 + std::to_string(++number).size() + patch.name(link.fromNode).size() +
                  patch.ports[link.fromPort].size() + patch.name(link.toNode).size() +
                  patch.ports[link.toPort].size();
    // Must equal the lines handOverLineForm hands over plus one line feed each, since
    // se_patch_from_text reserves this length.
    return length;
}

std::string refusalLine(const TextProblem& problem) {
    return "E " + std::to_string(problem.line) + ' ' + problem.message + '\n';
}

std::string lineFormValue(float value) {
    // NaN is caught here, so it never reaches formatNumber.
    if (std::isnan(value)) return "nan";
    return formatNumber(value);
}

float readLineFormValue(std::string_view field) {
    const char* begin = field.data();
    const char* const end = begin + field.size();
    while (begin != end && isSpace(*begin)) ++begin;
    // The standard conversion reads a plus sign too, but not one before a minus sign.
    if (begin != end && *begin == '+') {
        // std::from_chars takes no plus sign, so it is stepped over by hand. A minus right after
        // it gives 0, because the conversion would otherwise read "+-5" as -5.
        ++begin;
        if (begin != end && *begin == '-') return 0;
    }
    float value = 0;
    const std::from_chars_result narrow = std::from_chars(begin, end, value);
    if (narrow.ec == std::errc()) return value;
    // Any failure other than overflow, such as a field with no leading number, gives 0.
    if (narrow.ec != std::errc::result_out_of_range) return 0;
    // Out of float range, so the number is read again as a double: "1e39" fits a double and goes
    // through nearestFloat.
    double wide = 0;
    const std::from_chars_result result = std::from_chars(begin, end, wide);
    if (result.ec == std::errc()) return nearestFloat(wide);
    const bool negative = *begin == '-';
    // Only the span up to result.ptr, the matched number, goes to isTiny, so trailing text has no
    // effect.
    if (isTiny(std::string_view(begin, size_t(result.ptr - begin)))) return negative ? -0.0f : 0.0f;
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

} // namespace se::patchtext
