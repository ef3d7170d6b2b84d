// The patch text bridge: a patch to the line form and through the engine's writer, patch text
// through the engine's reader and back from the line form to a patch.
#include "SynthEngine/patchtext/Vlpl.h"

#include "SynthEngine/json/Utf8.h"
#include "SynthEngine/patch/TextPlaces.h"
#include "synthengine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <new>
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

std::string_view trimWhiteSpaceExceptLineBreaks(std::string_view text) {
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

// The bytes as UTF-8, each maximal ill-formed subpart replaced by U+FFFD, into `out`.
void validUTF8(std::string_view bytes, std::string& out) {
    out.clear();
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out += char(byte);
            ++i;
            continue;
        }
        const std::ptrdiff_t sequence = utf8SequenceAt(bytes.substr(i));
        if (sequence > 0) {
            out.append(bytes.substr(i, std::size_t(sequence)));
            i += std::size_t(sequence);
        } else {
            out += "\uFFFD";
            i += std::size_t(-sequence);
        }
    }
}

// Builds a sound from the lines of a line form, one line at a time (see patchFromLineForm).
class LineFormReader {
public:
    explicit LineFormReader(std::string id) {
        patch_.schemaVersion = 1;
        patch_.id = std::move(id);
        patch_.name = "Untitled";
    }

    // Room for this many nodes at once, and for this many links once the first link comes: a node is
    // large, and a list doubling as it grows would hold its old and its new copy together.
    void expect(std::size_t nodes, std::size_t links) {
        patch_.nodes.reserve(nodes);
        links_ = links;
    }

    // Takes one line, without its line feed. Throws the Problem of an E line.
    void take(std::string_view line) {
        if (line.empty()) return;
        if (std::optional<Problem> problem = refusal(line)) throw std::move(*problem);
        if (line.starts_with("S ")) {
            patch_.name = line.substr(2);
            return;
        }
        fieldsOf(line, fields_);
        if (fields_.empty()) return;
        if (fields_[0] == "N" && fields_.size() >= 3) {
            settleLatest();
            Patch::Node& node = patch_.nodes.emplace_back();
            node.id = fields_[1];
            node.type = fields_[2];
            node.rack.order = std::int64_t(patch_.nodes.size() - 1);
            if (indexed_) nodeAt_.insert(node.id, std::uint32_t(patch_.nodes.size() - 1), idAt());
        } else if (fields_[0] == "P" && fields_.size() >= 4) {
            const std::optional<float> value = finiteValue(fields_[3]);
            if (!value) return;
            if (!indexed_) indexNodes();
            const std::uint32_t node = nodeAt_.find(fields_[1], idAt());
            if (node == TextPlaces::none) return;
            if (node != latestNode_) {
                settleLatest();
                latestNode_ = node;
            }
            latest_.push_back({fields_[2], *value});
        } else if (fields_[0] == "L" && fields_.size() >= 6) {
            // Settings come with their nodes: the index of the ids goes when the links begin.
            if (patch_.links.empty()) {
                settleLatest();
                nodeAt_ = {};
                indexed_ = false;
                patch_.links.reserve(links_);
            }
            patch_.links.push_back({fields_[1], {fields_[2], fields_[3]}, {fields_[4], fields_[5]}});
        }
    }

    Patch result() {
        settleLatest();
        settleUnordered();
        return std::move(patch_);
    }

private:
    Patch patch_;
    std::size_t links_ = 0;
    // The first node of every id, so that a setting line finds its node at once. Made when the
    // first setting line comes (a text of modules alone needs none) and dropped when the links begin.
    TextPlaces nodeAt_;
    bool indexed_ = false;
    // The settings of the latest lines, all of one node, in the order of their lines: the engine
    // hands a node's settings over together, in its kind's order rather than by name, so they are
    // put in order together when the lines move on.
    std::uint32_t latestNode_ = TextPlaces::none;
    std::vector<ParamMap::value_type> latest_;
    // Settings that came after a later name of their node, with the index of the node, in the order
    // of their lines: inserted one by one, each would shift the names after it.
    std::vector<std::pair<std::size_t, ParamMap::value_type>> unordered_;
    // The fields of the line at hand, in one list that every line reuses.
    std::vector<std::string_view> fields_;

    struct IdAt {
        const std::vector<Patch::Node>* nodes;
        std::string_view operator()(std::uint32_t node) const { return (*nodes)[node].id; }
    };
    IdAt idAt() const { return {&patch_.nodes}; }

    // Gives the latest node its latest settings: appended, when they all come after its names (the
    // last line of a name winning), else held back with the others.
    void settleLatest() {
        if (latest_.empty()) return;
        ParamMap& params = patch_.nodes[latestNode_].params;
        std::stable_sort(latest_.begin(), latest_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (params.empty() || params.back().first <= latest_.front().first) {
            if (params.empty()) params.reserve(countNames());
            for (auto& item : latest_) params.insert_or_assign(std::move(item.first), item.second);
        } else {
            for (auto& item : latest_) unordered_.push_back({latestNode_, std::move(item)});
        }
        latest_.clear();
    }

    // The names among the latest settings, each once (they are in order).
    std::size_t countNames() const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < latest_.size(); ++i)
            if (i + 1 == latest_.size() || latest_[i].first != latest_[i + 1].first) ++count;
        return count;
    }

    // Gives every node the settings held back for it. The line of a held-back setting comes after
    // that of any setting of its name on the node already (whose names only grow), so it wins, as
    // the last line of a name does.
    void settleUnordered() {
        if (unordered_.empty()) return;
        std::stable_sort(unordered_.begin(), unordered_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto from = unordered_.begin(); from != unordered_.end();) {
            const std::size_t index = from->first;
            ParamMap& params = patch_.nodes[index].params;
            std::vector<ParamMap::value_type> items;
            auto to = from;
            while (to != unordered_.end() && to->first == index) ++to;
            items.reserve(params.size() + std::size_t(to - from));
            for (auto& item : params) items.push_back(std::move(item));
            for (; from != to; ++from) items.push_back(std::move(from->second));
            params = ParamMap::fromList(std::move(items));
        }
        std::vector<std::pair<std::size_t, ParamMap::value_type>>().swap(unordered_);
    }

    void indexNodes() {
        nodeAt_ = {};
        nodeAt_.reserve(patch_.nodes.capacity(), idAt());
        for (std::size_t i = 0; i < patch_.nodes.size(); ++i)
            nodeAt_.insert(patch_.nodes[i].id, std::uint32_t(i), idAt());
        indexed_ = true;
    }
};

} // namespace

std::string text(const Patch& patch) {
    std::string output = callEngineText(lineForm(patch), se_patch_to_text);
    // Patch text begins with its header comment; the engine's refusal is a single E line.
    if (std::optional<Problem> problem = refusal(std::string_view(output).substr(0, output.find('\n'))))
        throw std::move(*problem);
    return output;
}

namespace {

// Reads a text through one of the engine's two line-by-line readers (se_patch_from_text_lines or its
// in-place twin), taking each line straight into the sound.
template <class Read>
Patch parseWith(Read read, std::string id) {
    // The engine reads the text once and hands its line form over a line at a time, so that neither
    // side ever holds the whole line form: each line goes straight into the sound.
    struct Reading {
        LineFormReader reader;
        std::string line; // the line at hand, as valid UTF-8
        std::exception_ptr thrown;
    } reading{LineFormReader(std::move(id)), {}, nullptr};
    const auto sizes = [](void* context, std::size_t nodes, std::size_t links) noexcept -> int {
        auto& each = *static_cast<Reading*>(context);
        try {
            each.reader.expect(nodes, links);
            return 0;
        } catch (...) {
            each.thrown = std::current_exception();
            return 1;
        }
    };
    const auto line = [](void* context, const char* text, std::size_t length) noexcept -> int {
        auto& each = *static_cast<Reading*>(context);
        try {
            validUTF8(std::string_view(text, length), each.line);
            each.reader.take(each.line);
            return 0;
        } catch (...) {
            each.thrown = std::current_exception();
            return 1;
        }
    };
    const int result = read(+sizes, +line, &reading);
    if (reading.thrown) std::rethrow_exception(reading.thrown);
    if (result != 0) throw std::bad_alloc();
    return reading.reader.result();
}

} // namespace

Patch parse(const std::string& text, std::string id) {
    return parseWith([&](auto sizes, auto line, void* context) {
        return se_patch_from_text_lines(text.c_str(), sizes, line, context);
    }, std::move(id));
}

Patch parse(std::string&& text, std::string id) {
    // Read where it stands, then let go: the text is held once, and not past the reading.
    std::string held = std::move(text);
    return parseWith([&](auto sizes, auto line, void* context) {
        return se_patch_from_text_lines_in_place(held.data(), sizes, line, context);
    }, std::move(id));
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
        for (const std::string_view piece : {std::string_view("\nL "), link.id.view(), std::string_view(" "),
                                             link.from.node.view(), std::string_view(" "), link.from.port.view(),
                                             std::string_view(" "), link.to.node.view(), std::string_view(" "),
                                             link.to.port.view()})
            out += piece;
    }
    return out;
}

std::string callEngineText(const std::string& input, EngineTextFunction function) {
    const std::int64_t length = function(input.c_str(), nullptr, 0);
    if (length < 0) throw std::bad_alloc();
    std::string buffer(std::size_t(length) + 1, '\0');
    if (function(input.c_str(), buffer.data(), buffer.size()) < 0) throw std::bad_alloc();
    std::string output;
    validUTF8(std::string_view(buffer).substr(0, buffer.find('\0')), output);
    return output;
}

Patch patchFromLineForm(std::string_view lineForm, std::string id) {
    LineFormReader reader(std::move(id));
    const auto linesOf = [&](std::string_view kind) {
        std::size_t count = lineForm.starts_with(kind.substr(1)) ? 1 : 0;
        for (std::size_t at = lineForm.find(kind); at != std::string_view::npos; at = lineForm.find(kind, at + 1))
            ++count;
        return count;
    };
    reader.expect(linesOf("\nN "), linesOf("\nL "));
    std::size_t start = 0;
    while (start < lineForm.size()) {
        const std::size_t end = std::min(lineForm.find('\n', start), lineForm.size());
        reader.take(lineForm.substr(start, end - start));
        start = end + 1;
    }
    return reader.result();
}

std::optional<Problem> refusal(std::string_view line) {
    if (!line.starts_with("E ")) return std::nullopt;
    const std::string_view rest = line.substr(2);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return Problem(lineNumber(rest), "");
    return Problem(lineNumber(rest.substr(0, space)),
                   std::string(trimWhiteSpaceExceptLineBreaks(rest.substr(space))));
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
