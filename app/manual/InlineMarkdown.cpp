/*
 * Reads one line of inline Markdown, either into styled runs or into plain text with the marks
 * removed. It handles backslash escapes, code spans, links, ~~ strikes, and single or doubled *
 * and _ marks. A single Reader walks the line. At an opening mark it asks findBackticks,
 * findClosingBracket or findCloser for the matching close. It then reads the text inside
 * recursively, with a copy of the style that has one more flag set, so nested marks combine. An
 * unclosed code span, link bracket or link target fails the whole line, while an emphasis or
 * strike mark with no closer stays as literal text.
 */
#include "app/manual/InlineMarkdown.h"

#include "platform/foundation/TextUtilities.h"

#include <array>
#include <cstdint>

namespace vl {

namespace {

// A table of the bytes in the text: 1 for ASCII punctuation, 2 more for the bytes that begin a mark.
constexpr std::array<std::uint8_t, 256> byteClasses = [] {
    // Bit 1 decides which bytes a backslash escapes. Bit 2 marks the bytes where a stretch of
    // plain text stops, so the reader can look at them.
    std::array<std::uint8_t, 256> classes{};
    for (const char c : std::string_view("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")) classes[std::uint8_t(c)] |= 1;
    for (const char c : std::string_view("\\`[~*_")) classes[std::uint8_t(c)] |= 2;
    return classes;
}();

bool isAsciiPunctuation(char c) {
    return (byteClasses[std::uint8_t(c)] & 1) != 0;
}

bool beginsMark(char c) {
    return (byteClasses[std::uint8_t(c)] & 2) != 0;
}

// Letters and digits of ASCII, and every byte of a multi-byte character: intraword for "_".
bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The styles in force at a point in the line. Nested marks take a copy and set one more field, so
// returning from the recursion restores the outer style.
struct Style {
    bool emphasis = false;
    bool strong = false;
    bool strike = false;
    std::string link;
};

// Reads into runs, or only into plain characters when there are no runs to make.
class Reader {
public:
    // Exactly one of the two pointers is used. With no runs, everything read is appended to plain,
    // and link targets are not copied.
    explicit Reader(std::vector<InlineRun>* runs, std::string* plain) : runs_(runs), plain_(plain) {}

    // Reads text[from, to) in the style; false when a code span or a link bracket is unclosed.
    bool read(std::string_view text, const Style& style) {
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            // A backslash escapes only ASCII punctuation; before anything else it is left as text
            // and picked up by the plain-text branch below.
            if (c == '\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
                add(std::string_view(&text[i + 1], 1), style, false);
                i += 2;
                continue;
            }
            if (c == '`') {
                std::size_t run = 0;
                while (i + run < text.size() && text[i + run] == '`') ++run;
                // A code span closes only on a backtick run of the same length. In "``a`b``" the
                // lone backtick is part of the code, and the span holds a`b.
                const std::size_t close = findBackticks(text, i + run, run);
                // An unclosed code span fails the whole line rather than being read as text.
                if (close == std::string_view::npos) return false;
                std::string_view inside = text.substr(i + run, close - i - run);
                // One space on both sides of a span that is not only spaces is a padding.
                if (inside.size() >= 2 && inside.front() == ' ' && inside.back() == ' ' &&
                    inside.find_first_not_of(' ') != std::string_view::npos)
                    inside = inside.substr(1, inside.size() - 2);
                // The text of a code span is added as it stands, with no marks read inside it.
                add(inside, style, true);
                i = close + run;
                continue;
            }
            if (c == '[') {
                const std::size_t close = findClosingBracket(text, i);
                if (close == std::string_view::npos) return false;
                if (close + 1 < text.size() && text[close + 1] == '(') {
                    // The target runs to the first ")" after the "(", so a target cannot contain
                    // ")".
                    const std::size_t end = text.find(')', close + 2);
                    if (end == std::string_view::npos) return false;
                    Style inner = style;
                    if (runs_ != nullptr) inner.link = std::string(text.substr(close + 2, end - close - 2));
                    // The link text is read recursively with the link set, so emphasis inside the
                    // link stays part of the link.
                    if (!read(text.substr(i + 1, close - i - 1), inner)) return false;
                    i = end + 1;
                    continue;
                }
                // Brackets without a target are text.
                add("[", style, false);
                if (!read(text.substr(i + 1, close - i - 1), style)) return false;
                add("]", style, false);
                i = close + 1;
                continue;
            }
            if (c == '~' && i + 1 < text.size() && text[i + 1] == '~') {
                const std::size_t close = findCloser(text, i + 2, "~~");
                if (close != std::string_view::npos) {
                    Style inner = style;
                    inner.strike = true;
                    if (!read(text.substr(i + 2, close - i - 2), inner)) return false;
                    i = close + 2;
                    continue;
                }
                // A "~~" with no closer is plain text; a single "~" is handled by the plain-text
                // branch.
                add("~~", style, false);
                i += 2;
                continue;
            }
            if (c == '*' || c == '_') {
                const bool doubled = i + 1 < text.size() && text[i + 1] == c;
                const std::size_t width = doubled ? 2 : 1;
                const std::string_view mark = text.substr(i, width);
                // An underscore preceded by a letter or digit cannot open, so snake_case_name
                // stays literal; an asterisk can open inside a word.
                const bool canOpen = i + width < text.size() && !isAsciiWhiteSpace(text[i + width]) &&
                                     (c == '*' || i == 0 || !isWordByte(text[i - 1]));
                const std::size_t close = canOpen ? findCloser(text, i + width, mark) : std::string_view::npos;
                if (close != std::string_view::npos) {
                    Style inner = style;
                    (doubled ? inner.strong : inner.emphasis) = true;
                    if (!read(text.substr(i + width, close - i - width), inner)) return false;
                    i = close + width;
                    continue;
                }
                // A mark that cannot open, or finds no closer, is kept as text.
                add(mark, style, false);
                i += width;
                continue;
            }
            // The stretch starts at i + 1, so a mark byte that matched none of the cases above
            // moves on as text instead of stalling the loop.
            std::size_t end = i + 1;
            while (end < text.size() && !beginsMark(text[end])) ++end;
            add(text.substr(i, end - i), style, false);
            i = end;
        }
        return true;
    }

private:
    static std::size_t findBackticks(std::string_view text, std::size_t from, std::size_t run) {
        std::size_t i = from;
        while (i < text.size()) {
            if (text[i] != '`') {
                ++i;
                continue;
            }
            std::size_t length = 0;
            while (i + length < text.size() && text[i + length] == '`') ++length;
            if (length == run) return i;
            // A backtick run of any other length is skipped as a whole, so part of a longer run
            // never closes a shorter one.
            i += length;
        }
        return std::string_view::npos;
    }

    // The "]" that closes the "[" at `open`, past nested brackets, escapes and code spans.
    static std::size_t findClosingBracket(std::string_view text, std::size_t open) {
        // Depth starts at zero because the "[" at open is counted first, bringing it to one.
        int depth = 0;
        for (std::size_t i = open; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\') {
                ++i;
            } else if (c == '`') {
                std::size_t run = 0;
                while (i + run < text.size() && text[i + run] == '`') ++run;
                const std::size_t close = findBackticks(text, i + run, run);
                if (close == std::string_view::npos) return std::string_view::npos;
                // The loop's own increment adds the last one, hence the minus one.
                i = close + run - 1;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                if (--depth == 0) return i;
            }
        }
        return std::string_view::npos;
    }

    // The next closing mark after `from`: not preceded by white space, outside code spans; for "_",
    // not followed by a letter or digit.
    static std::size_t findCloser(std::string_view text, std::size_t from, std::string_view mark) {
        // The bound keeps text.substr(i, mark.size()) within the text.
        for (std::size_t i = from; i + mark.size() <= text.size(); ++i) {
            const char c = text[i];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '`') {
                std::size_t run = 0;
                while (i + run < text.size() && text[i + run] == '`') ++run;
                const std::size_t close = findBackticks(text, i + run, run);
                if (close == std::string_view::npos) return std::string_view::npos;
                i = close + run - 1;
                continue;
            }
            // A closer right after the opener is refused, so no empty span is made. For example,
            // "****" reads as literal asterisks.
            if (text.substr(i, mark.size()) != mark || i == from || isAsciiWhiteSpace(text[i - 1])) continue;
            // A single mark is not the first half of a doubled one.
            if (mark.size() == 1 && i + 1 < text.size() && text[i + 1] == mark[0]) {
                ++i;
                continue;
            }
            // An underscore followed by a letter or digit is inside a word and does not close.
            if (mark[0] == '_' && i + mark.size() < text.size() && isWordByte(text[i + mark.size()])) continue;
            // "***" closing a doubled mark: the last two close it, the first closes an inner single one.
            if (mark.size() == 2 && i + 2 < text.size() && text[i + 2] == mark[0]) return i + 1;
            return i;
        }
        return std::string_view::npos;
    }

    void add(std::string_view text, const Style& style, bool code) {
        if (text.empty()) return;
        if (runs_ == nullptr) {
            plain_->append(text);
            return;
        }
        // A piece in the same style as the last run, code flag included, extends that run, so the
        // runs change style at every boundary.
        if (!runs_->empty()) {
            InlineRun& last = runs_->back();
            if (last.emphasis == style.emphasis && last.strong == style.strong && last.strike == style.strike &&
                last.code == code && last.link == style.link) {
                last.text.append(text);
                return;
            }
        }
        runs_->push_back({std::string(text), style.emphasis, style.strong, style.strike, code, style.link});
    }

    std::vector<InlineRun>* runs_;
    std::string* plain_;
};

} // namespace

std::optional<std::vector<InlineRun>> readInlineMarkdown(std::string_view line) {
    std::vector<InlineRun> runs;
    runs.reserve(8);
    Reader reader(&runs, nullptr);
    // Any unclosed code span, bracket or link target makes the whole line unreadable as Markdown.
    if (!reader.read(line, Style{})) return std::nullopt;
    return runs;
}

std::string inlinePlainText(std::string_view line) {
    // Most lines hold no mark at all.
    if (line.find_first_of("\\`[~*_") == std::string_view::npos) return std::string(line);
    std::string plain;
    plain.reserve(line.size());
    Reader reader(nullptr, &plain);
    // On a failed read the line comes back unchanged, marks included.
    if (!reader.read(line, Style{})) return std::string(line);
    return plain;
}

} // namespace vl
