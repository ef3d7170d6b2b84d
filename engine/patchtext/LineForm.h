// The line form: how a patch crosses the C interface in both directions. One record a line, lines
// separated by line feeds, fields separated by blanks, no quoting or escaping:
//
//   S Soft pluck                       the title (the rest of the line, blanks included)
//   N osc osc.basic@1                  a node: id, type
//   P osc wave 1                       a setting: node id, setting name, value
//   L l1 voice freq osc freq           a link: link id, from node, from port, to node, to port
//   E 3 There's no module called Osc   the reader's refusal: line number, message (rest of the line)
//
// Since nothing is escaped, a field with a blank or a line break would silently turn into a different
// patch: the line form refuses such fields in both directions. Any thread; keeps nothing.
#pragma once

#include "patchtext/ParsedPatch.h"
#include "patchtext/PatchTextReader.h"

#include <string>
#include <string_view>

namespace se::patchtext {

// Reads the line form the host sends: the last title line wins, each N line appends a node (of a null
// kind when the type is unregistered), each P line sets that setting on every earlier node of its id,
// each L line appends a link (its id is dropped). Lines with too few fields, P lines of an undeclared
// node and title lines without a title are skipped. Returns false, with the number of the line, for a
// line with more fields than its kind has (a blank inside a field) and for a line that begins with
// anything but S, N, P or L (the rest of a line broken inside a field); `out` is then not to be used.
bool readLineForm(std::string_view text, ParsedPatch& out, TextProblem& problem);

// Writes the line form of a patch as the engine returns it: the S line, then each node's N line and
// one P line per stored setting that its kind lists (in the kind's order), then the L lines numbered
// l1, l2, ...; every line ends with a line feed. Returns false, with line 0, when an id, type, setting
// or port is empty or holds a blank or a line break, or the title holds a line break.
bool writeLineForm(const ParsedPatch& patch, std::string& out, TextProblem& problem);

// The line form of what the reader made, as writeLineForm writes it for the same patch. In three
// steps, so that it can be handed over without being built: whether every field fits (false with the
// problem writeLineForm gives), the whole length with the line feeds, and the lines themselves.
bool lineFormFits(const ReadPatch& patch, TextProblem& problem);
size_t lineFormLength(const ReadPatch& patch);

// Hands each line of the line form, without its line feed, to `line` (a callable that takes a
// std::string_view, valid only during the call, and returns false to stop): the nodes read again
// from the text a line at a time, the links of the record let go as their lines are handed over.
// Returns false when stopped.
template <class Line>
bool handOverLineForm(ReadPatch& patch, Line&& line);

// The E line of a refusal: "E", the line number, the message, and a line feed.
std::string refusalLine(const TextProblem& problem);

// A value as the engine writes it: 0 for either zero, nan, inf and -inf, else the shortest text that
// reads back as the same float, never with an exponent (0.00001, 440).
std::string lineFormValue(float value);

// A value as the host writes it: the number at the start of the field, in any form the standard
// conversion reads (440.0, 1e-05, +2, inf, nan); the rest of the field is ignored, and a field that
// doesn't start with a number gives 0. Beyond the float range a number is infinite, or 0 when tiny.
float readLineFormValue(std::string_view field);

} // namespace se::patchtext

// ---- Templates ----

namespace se::patchtext {

template <class Line>
bool handOverLineForm(ReadPatch& patch, Line&& line) {
    std::string text = "S ";
    text += patch.title;
    if (!line(std::string_view(text))) return false;
    const bool nodesGiven = forEachNode(patch, [&](const ReadPatch::Node& node) {
        ((((text = "N ") += node.name) += ' ') += node.type());
        if (!line(std::string_view(text))) return false;
        for (size_t i = 0; i < node.settingCount; ++i) {
            const ReadPatch::Setting setting = node.settings[i];
            ((((((text = "P ") += node.name) += ' ') += node.info->params[setting.index].name) += ' ') +=
             lineFormValue(setting.value));
            if (!line(std::string_view(text))) return false;
        }
        return true;
    });
    if (!nodesGiven) return false;
    for (size_t number = 1; !patch.links.empty(); ++number) {
        const ReadPatch::Link& link = patch.links.front();
        text = "L l";
        text += std::to_string(number);
        for (const std::string_view field : {patch.name(link.fromNode), patch.ports[link.fromPort],
                                             patch.name(link.toNode), patch.ports[link.toPort]})
            (text += ' ') += field;
        if (!line(std::string_view(text))) return false;
        patch.links.pop_front();
    }
    return true;
}

} // namespace se::patchtext
