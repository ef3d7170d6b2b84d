// Lines and tokens of a module-language text. A text is read line by line; no token spans two lines,
// and the line is the unit of every statement and of every message's line number.
#pragma once

#include "vlpl/Problem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace se::dsp_level {

// One token of a line. Keywords, units and function names are words: the parsers compare their text.
struct Token {
    enum class Kind : uint8_t {
        word = 0,   // a letter or _ followed by letters, digits and _
        number = 1, // digits and dots, with an optional exponent
        symbol = 2, // one of -> <= >= == != + - * / ^ ( ) , ' = < > : @ .
        end = 3,    // closes every line's list; empty text
    };
    Kind kind = Kind::end;
    std::string text; // as written, after the sign replacements (× is *, → is ->, π is pi ...)
    double value = 0; // the number of a number token; 0 for the others
};

// Whether a token's text is exactly `text`. Tokens are short: this is what the parsers compare them with.
inline bool sameText(const std::string& token, std::string_view text) {
    if (token.size() != text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (token[i] != text[i]) return false;
    return true;
}

// One line of a text, without its line feed.
struct SourceLine {
    int32_t number = 0; // 1 for the first line
    std::string text;
};

// Cuts a text at every line feed into lines numbered from 1. The piece after the last line feed is a
// line too, so an empty text is one empty line. A carriage return stays in its line (it is blank to
// the tokenizer).
std::vector<SourceLine> splitLines(std::string_view text);

// Reads the tokens of one line one at a time, so that a reader that stops early (at a fault, at the
// nesting limit) has scanned no further than it read. Everything after a # is a comment. The text is
// not copied (unless signs need replacing): it must outlive the scanner's reading.
class LineScanner {
public:
    LineScanner() = default;
    // Starts over on a line; faults are reported on `lineNumber`.
    void reset(std::string_view text, int32_t lineNumber);
    // The next token into `token`, the end token once the line is used up (and again on every later
    // call), and true; or false with `problem` set to the fault, the scanner then staying at it.
    bool next(Token& token, Problem& problem);

private:
    std::string_view source_;  // the line up to its comment
    std::string replaced_;     // the line with its signs replaced, when it has any
    bool usesReplaced_ = false;
    size_t at_ = 0;
    int32_t lineNumber_ = 0;

    std::string_view text() const { return usesReplaced_ ? std::string_view(replaced_) : source_; }
};

// Appends the tokens of one line to `tokens`, the last of them the end token, and returns true; or
// returns false with `problem` set to the first fault (on `lineNumber`). Tokens appended before a
// fault stay in the vector; callers discard it. Everything after a # is a comment.
bool tokenize(std::string_view text, int32_t lineNumber, std::vector<Token>& tokens, Problem& problem);

} // namespace se::dsp_level
