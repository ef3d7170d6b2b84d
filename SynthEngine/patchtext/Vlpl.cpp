// The patch text bridge: a patch to the line form and through the engine's writer, patch text
// through the engine's reader and back from the line form to a patch.
#include "SynthEngine/patchtext/Vlpl.h"

#include "synthengine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

namespace vl::Vlpl {
namespace {

// White space that is not a line break, in UTF-8: the ASCII blanks and the Unicode space separators.
// clang-format off
constexpr std::array<std::string_view, 20> blanks = {
    " ",            "\t",           "\v",           "\f",           "\xC2\xA0",     "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80"};
// clang-format on

std::size_t leadingBlank(std::string_view text) {
    for (std::string_view blank : blanks)
        if (text.starts_with(blank)) return blank.size();
    return 0;
}

std::size_t trailingBlank(std::string_view text) {
    for (std::string_view blank : blanks)
        if (text.ends_with(blank)) return blank.size();
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (const std::size_t size = leadingBlank(text)) text.remove_prefix(size);
    while (const std::size_t size = trailingBlank(text)) text.remove_suffix(size);
    return text;
}

// The runs between spaces; runs of spaces and spaces at either end count once.
void fieldsOf(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// A whole field that reads as a finite 32-bit float (a plus sign allowed in front); none otherwise.
// A patch holds finite settings only, so inf and nan from the engine are skipped like a broken value.
std::optional<float> finiteValue(std::string_view field) {
    if (field.starts_with('+') && !field.substr(1).starts_with('-')) field.remove_prefix(1);
    float value = 0;
    const char* const end = field.data() + field.size();
    const std::from_chars_result read = std::from_chars(field.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A decimal integer, the whole text (a sign allowed in front); 0 for anything else.
std::int64_t lineNumber(std::string_view text) {
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    std::int64_t number = 0;
    const char* const end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, number);
    return read.ec == std::errc() && read.ptr == end ? number : 0;
}

// Whether a text is one field of the line form: not empty, and no white space or NUL inside (the
// engine splits at spaces and line feeds; other white space or a NUL would not survive the trip).
bool isOneField(std::string_view text) {
    return !text.empty() &&
           text.find_first_of(std::string_view(" \t\n\v\f\r\0", 7)) == std::string_view::npos;
}

void requireField(std::string_view kind, std::string_view field) {
    if (isOneField(field)) return;
    std::string message(kind);
    message += " \u201C";
    message += field;
    message += "\u201D";
    message += messages::unwritableField;
    throw Problem(0, std::move(message));
}

// The bytes as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string validUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out += char(byte);
            ++i;
            continue;
        }
        // The sequence's length (0 for a byte that starts none) and the range of its second byte.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0) low = 0xA0;  // no overlong forms
            if (byte == 0xED) high = 0x9F; // no surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0) low = 0x90;
            if (byte == 0xF4) high = 0x8F; // nothing past U+10FFFF
        }
        std::size_t valid = 1; // bytes of the sequence that fit so far
        while (length > 0 && valid < length && i + valid < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            const bool fits = valid == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!fits) break;
            ++valid;
        }
        if (length > 0 && valid == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += "\uFFFD";
        }
        i += valid;
    }
    return out;
}

} // namespace

std::string text(const Patch& patch) {
    std::string output = callEngineText(lineForm(patch), se_patch_to_text);
    // Patch text begins with its header comment; the engine's refusal is a single E line.
    if (std::optional<Problem> problem = refusal(std::string_view(output).substr(0, output.find('\n'))))
        throw std::move(*problem);
    return output;
}

Patch parse(const std::string& text, std::string id) {
    return patchFromLineForm(callEngineText(text, se_patch_from_text), std::move(id));
}

std::string lineForm(const Patch& patch) {
    if (patch.name.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        throw Problem(0, std::string(messages::unwritableName));

    std::vector<const Patch::Node*> nodes;
    nodes.reserve(patch.nodes.size());
    for (const Patch::Node& node : patch.nodes) nodes.push_back(&node);
    std::stable_sort(nodes.begin(), nodes.end(), [](const Patch::Node* a, const Patch::Node* b) {
        return a->rack.order < b->rack.order;
    });

    std::string out = "S " + patch.name;
    for (const Patch::Node* node : nodes) {
        requireField(messages::nodeId, node->id);
        requireField(messages::moduleType, node->type);
        out += "\nN " + node->id + ' ' + node->type;
        // The map keeps the settings sorted by name, byte for byte.
        for (const auto& [name, value] : node->params) {
            requireField(messages::settingName, name);
            out += "\nP " + node->id + ' ' + name + ' ' + valueText(value);
        }
    }
    for (const Patch::Link& link : patch.links) {
        requireField(messages::linkId, link.id);
        for (const Patch::Link::Endpoint* end : {&link.from, &link.to}) {
            requireField(messages::linkNode, end->node);
            requireField(messages::portName, end->port);
        }
        out += "\nL " + link.id + ' ' + link.from.node + ' ' + link.from.port + ' ' + link.to.node + ' ' +
               link.to.port;
    }
    return out;
}

std::string callEngineText(const std::string& input, EngineTextFunction function) {
    const std::int64_t length = function(input.c_str(), nullptr, 0);
    if (length < 0) throw std::bad_alloc();
    std::string buffer(std::size_t(length) + 1, '\0');
    if (function(input.c_str(), buffer.data(), buffer.size()) < 0) throw std::bad_alloc();
    return validUTF8(std::string_view(buffer).substr(0, buffer.find('\0')));
}

Patch patchFromLineForm(std::string_view lineForm, std::string id) {
    Patch patch;
    patch.schemaVersion = 1;
    patch.id = std::move(id);
    patch.name = "Untitled";
    // Room for every node and link at once: a node is large, and a list doubling as it grows would
    // hold its old and its new copy together, 1.5 to 3 times the room the nodes need.
    const auto linesOf = [&](std::string_view kind) {
        std::size_t count = lineForm.starts_with(kind.substr(1)) ? 1 : 0;
        for (std::size_t at = lineForm.find(kind); at != std::string_view::npos; at = lineForm.find(kind, at + 1))
            ++count;
        return count;
    };
    patch.nodes.reserve(linesOf("\nN "));
    patch.links.reserve(linesOf("\nL "));
    // The index of the first node of every id, so that a setting line finds its node at once.
    std::unordered_map<std::string_view, std::size_t> nodeAt;
    nodeAt.reserve(patch.nodes.capacity());
    // The fields of the line at hand, in one list that every line reuses.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < lineForm.size()) {
        const std::size_t end = std::min(lineForm.find('\n', start), lineForm.size());
        const std::string_view line = lineForm.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (std::optional<Problem> problem = refusal(line)) throw std::move(*problem);
        if (line.starts_with("S ")) {
            patch.name = line.substr(2);
            continue;
        }
        fieldsOf(line, fields);
        if (fields.empty()) continue;
        if (fields[0] == "N" && fields.size() >= 3) {
            Patch::Node& node = patch.nodes.emplace_back();
            node.id = fields[1];
            node.type = fields[2];
            node.rack.order = std::int64_t(patch.nodes.size() - 1);
            nodeAt.try_emplace(fields[1], patch.nodes.size() - 1);
        } else if (fields[0] == "P" && fields.size() >= 4) {
            const auto node = nodeAt.find(fields[1]);
            const std::optional<float> value = finiteValue(fields[3]);
            if (node != nodeAt.end() && value)
                patch.nodes[node->second].params.insert_or_assign(std::string(fields[2]), *value);
        } else if (fields[0] == "L" && fields.size() >= 6) {
            patch.links.push_back({std::string(fields[1]),
                                   {std::string(fields[2]), std::string(fields[3])},
                                   {std::string(fields[4]), std::string(fields[5])}});
        }
    }
    return patch;
}

std::optional<Problem> refusal(std::string_view line) {
    if (!line.starts_with("E ")) return std::nullopt;
    const std::string_view rest = line.substr(2);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return Problem(lineNumber(rest), "");
    return Problem(lineNumber(rest.substr(0, space)), std::string(trimmed(rest.substr(space))));
}

std::string valueText(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 32> digits{};
    const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    std::string out(digits.data(), written.ptr);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

} // namespace vl::Vlpl
