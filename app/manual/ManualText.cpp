/*
 * Classifies UTF-8 manual lines by decoding one code point at a time. decode gives the code point
 * at an offset and its byte length, and the other functions walk a line with it to find blank
 * lines, list markers and picture lines. ASCII bytes are tested directly; other code points go to
 * QChar's Unicode tables.
 */
#include "app/manual/ManualText.h"

#include "platform/foundation/TextUtilities.h"

#include <QChar>

namespace vl::manualtext {

namespace {

bool isUnicodeSpace(char32_t c) {
    // In ASCII, white space is the space and the controls from tab through carriage return (0x09
    // to 0x0d).
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d);
    return QChar::isSpace(c);
}

bool isUnicodeNumber(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return QChar::isNumber(c);
}

} // namespace

char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    length = 1;
    if (first < 0x80) return first;
    std::size_t extra = 0;
    char32_t code = 0;
    if ((first & 0xe0) == 0xc0) {
        extra = 1;
        code = first & 0x1f;
    } else if ((first & 0xf0) == 0xe0) {
        extra = 2;
        code = first & 0x0f;
    } else if ((first & 0xf8) == 0xf0) {
        extra = 3;
        code = first & 0x07;
    } else {
        return 0xfffd;
    }
    // The sequence's last byte would sit at at + extra, so a lead byte too near the end counts as
    // broken.
    if (at + extra >= text.size()) return 0xfffd;
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0xfffd;
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    length = extra + 1;
    return code;
}

bool isBlank(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if (!isUnicodeSpace(c)) return false;
            ++i;
            continue;
        }
        std::size_t length = 1;
        // A broken sequence decodes to U+FFFD, which is not white space, so the line is not blank.
        if (!isUnicodeSpace(decode(line, i, length))) return false;
        i += length;
    }
    return true;
}

std::size_t leadingSpaces(std::string_view line) {
    std::size_t count = 0;
    while (count < line.size() && line[count] == ' ') ++count;
    return count;
}

std::optional<ListMarker> listMarker(std::string_view line) {
    if (line.starts_with("- ")) return ListMarker{false, 2};
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t length = 1;
        // Any Unicode number code point counts, not only ASCII digits, and a broken byte ends the
        // run. For "12. Step" the run stops at 2, so the marker is 4 bytes long.
        if (!isUnicodeNumber(decode(line, i, length))) break;
        i += length;
    }
    if (i == 0 || line.substr(i, 2) != ". ") return std::nullopt;
    return ListMarker{true, i + 2};
}

std::optional<PictureLine> pictureLine(std::string_view line) {
    if (line.empty() || (line[0] != '!' && line[0] != ' ' && line[0] != '\t')) return std::nullopt;
    const std::string_view text = trimSpacesAndTabs(line);
    if (!text.starts_with("![") || !text.ends_with(")")) return std::nullopt;
    const std::size_t close = text.find(']', 2);
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != '(') return std::nullopt;
    // The path lies between the "(" after the caption and the final ")". For "![Cap](a.png)",
    // close is 5, so the path starts at 7 and runs 13 - 5 - 3 = 5 bytes.
    const std::string_view path = text.substr(close + 2, text.size() - close - 3);
    if (path.empty()) return std::nullopt;
    for (std::size_t i = 0; i < path.size();) {
        std::size_t length = 1;
        const char32_t c = decode(path, i, length);
        if (c == ')' || isUnicodeSpace(c)) return std::nullopt;
        i += length;
    }
    return PictureLine{text.substr(2, close - 2), path};
}

} // namespace vl::manualtext
