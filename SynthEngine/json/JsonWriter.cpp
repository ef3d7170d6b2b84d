/*
 * Turns values given in document order into JSON text, gathering it in the writer's fixed buffer
 * and passing it to the sink in pieces. Every key and value goes through beginValue first, which
 * uses the filled_ stack and the afterKey_ flag to place commas and indentation; open and close
 * push and pop that stack. Strings pass through quoted, which escapes ASCII and replaces
 * ill-formed UTF-8. value() walks a whole tree through the same public calls, so its text matches
 * the same values written one by one.
 */
#include "SynthEngine/json/JsonWriter.h"

#include "SynthEngine/json/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vl {
namespace {

// The escape of an ASCII byte that a string cannot hold as it is; empty for the others.
std::string_view escapeOf(unsigned char byte) {
    switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return {};
    }
}

// Bytes from 0x20 to 0x7F other than the quote and the backslash go out as they are, 0x7F
// included.
bool isPlain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

} // namespace

void JsonWriter::put(std::string_view bytes) {
    // Flushes what is gathered before anything else, so the sink receives bytes in order; a piece
    // longer than the whole buffer then goes straight to the sink instead of being copied.
    if (bytes.size() > buffer_.size() - used_) {
        finish();
        if (bytes.size() > buffer_.size()) {
            sink_.write(bytes);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void JsonWriter::finish() {
    if (used_ == 0) return;
    sink_.write(std::string_view(buffer_.data(), used_));
    used_ = 0;
}

void JsonWriter::newLine(std::size_t depth) {
    static constexpr std::string_view spaces = "                                                                ";
    put('\n');
    // Writes 2 * depth spaces in slices no longer than the spaces constant, so any depth works;
    // depth 3 gives six spaces.
    for (std::size_t left = 2 * depth; left > 0;) {
        const std::size_t step = std::min(left, spaces.size());
        put(spaces.substr(0, step));
        left -= step;
    }
}

void JsonWriter::beginValue() {
    // A value right after its key takes no comma or new line, because key() already went through
    // beginValue and placed them.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (filled_.empty()) return; // the document's value
    // The first member of a container gets no comma; filled_.back() then turns true, so every
    // later one does.
    if (filled_.back()) put(',');
    // Indents to the number of open containers: a member of the top-level object sits on a new
    // line after two spaces.
    if (style_ == Style::indented) newLine(filled_.size());
    filled_.back() = true;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beginValue();
    quoted(name);
    put(style_ == Style::indented ? std::string_view(": ") : std::string_view(":"));
    afterKey_ = true;
    return *this;
}

void JsonWriter::open(char bracket) {
    beginValue();
    // The bracket is placed before pushing false, so its separator belongs to the outer container.
    put(bracket);
    filled_.push_back(false);
}

void JsonWriter::close(char bracket) {
    const bool filled = filled_.back();
    filled_.pop_back();
    // Only a container with members puts its closing bracket on a new line, at the parent's depth,
    // so an empty one is written {} or [].
    if (filled && style_ == Style::indented) newLine(filled_.size());
    put(bracket);
}

void JsonWriter::quoted(std::string_view text) {
    put('"');
    std::size_t at = 0;
    while (at < text.size()) {
        // Finds the longest run of plain bytes so that it goes out in one put rather than byte by
        // byte.
        std::size_t run = at;
        while (run < text.size() && isPlain(static_cast<unsigned char>(text[run]))) ++run;
        if (run > at) {
            put(text.substr(at, run - at));
            at = run;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (const std::string_view escape = escapeOf(byte); !escape.empty()) {
                put(escape);
            } else {
                // Other control characters as \u and four lower-case hex digits.
                static constexpr char hex[] = "0123456789abcdef";
                const char code[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                put(std::string_view(code, sizeof code));
            }
            ++at;
            continue;
        }
        // A positive length is a well-formed sequence, copied whole; a negative one names bytes
        // replaced by one U+FFFD (EF BF BD). A lone 0xC3 before 'a' gives -1, so one U+FFFD, then
        // 'a'.
        const std::ptrdiff_t sequence = utf8SequenceAt(text.substr(at));
        if (sequence > 0) {
            put(text.substr(at, std::size_t(sequence)));
            at += std::size_t(sequence);
        } else {
            put("\xEF\xBF\xBD");
            at += std::size_t(-sequence);
        }
    }
    put('"');
}

void JsonWriter::string(std::string_view text) {
    beginValue();
    quoted(text);
}

void JsonWriter::number(float value) {
    beginValue();
    if (!std::isfinite(value)) {
        put("null");
        return;
    }
    // The library's own shortest form, so that a number reads the same whichever writer wrote it.
    std::array<char, 64> digits;
    const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    put(std::string_view(digits.data(), std::size_t(end - digits.data())));
}

void JsonWriter::integer(std::int64_t value) {
    beginValue();
    // Twenty characters are the most a 64-bit integer takes, sign included, so 24 always suffice.
    std::array<char, 24> digits;
    const std::to_chars_result end = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put(std::string_view(digits.data(), std::size_t(end.ptr - digits.data())));
}

void JsonWriter::unsignedInteger(std::uint64_t value) {
    beginValue();
    std::array<char, 24> digits;
    const std::to_chars_result end = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put(std::string_view(digits.data(), std::size_t(end.ptr - digits.data())));
}

void JsonWriter::boolean(bool value) {
    beginValue();
    put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() {
    beginValue();
    put("null");
}

void JsonWriter::value(const Json& tree) {
    switch (tree.type()) {
    case Json::value_t::object:
        beginObject();
        // The object's map keeps keys in ascending byte order, which is the key order the writer
        // requires.
        for (const auto& [name, member] : tree.get_ref<const Json::object_t&>()) {
            key(name);
            value(member);
        }
        endObject();
        return;
    case Json::value_t::array:
        beginArray();
        for (const Json& element : tree.get_ref<const Json::array_t&>()) value(element);
        endArray();
        return;
    case Json::value_t::string: string(tree.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: boolean(tree.get<bool>()); return;
    case Json::value_t::number_integer: integer(tree.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: unsignedInteger(tree.get<std::uint64_t>()); return;
    case Json::value_t::number_float: number(tree.get<float>()); return;
    // Documents hold no binary values; null stands for anything else.
    default: null(); return;
    }
}

} // namespace vl
