// The cursor every parse routine of one line works on: the line's tokens, scanned as the reader asks
// for them, the position, and the first problem met on the line.
#pragma once

#include "vlpl/Lexer.h"
#include "vlpl/Module.h"
#include "vlpl/Problem.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace se::dsp_level {

struct LineParser {
    Module* module = nullptr; // the module being read (not owned); null for a patch line
    size_t pos = 0;           // index of the current token
    int32_t line = 0;         // the line's number
    Problem problem;          // empty until the first failure on the line

    // Starts on a line (its text must outlive the reading): position 0, no problem yet, nothing
    // scanned. Tokens are scanned as far as the reader looks and a few beyond, so a line a reader refuses early
    // costs no more than what was read of it.
    void load(std::string_view text, int32_t lineNumber);

    // The token at `index`, scanning up to it (and a few beyond); the end token for every index past the line's last
    // token, and from a fault in the line on (see scanProblem). A reference to a token lasts until the
    // next token is scanned: copy what must outlive further reading.
    const Token& token(size_t index) { return index < tokens_.size() ? tokens_[index] : scanTo(index); }
    // A copy of the current token; advances unless the current token is the end token, so reading
    // past the end keeps giving the end token.
    Token next();
    // The current token (the end token once the line is used up).
    const Token& current() { return token(pos); }
    // Moves to the next token unless the current one is the end token.
    void advance() {
        if (token(pos).kind != Token::Kind::end) ++pos;
    }
    // Whether the token at `index` is a symbol, or a word, with exactly this text.
    bool isSymbol(size_t index, std::string_view text) {
        const Token& t = token(index);
        return t.kind == Token::Kind::symbol && sameText(t.text, text);
    }
    bool isWord(size_t index, std::string_view text) {
        const Token& t = token(index);
        return t.kind == Token::Kind::word && sameText(t.text, text);
    }
    // The same for the current token.
    bool atSymbol(std::string_view text) { return isSymbol(pos, text); }
    bool atWord(std::string_view text) { return isWord(pos, text); }
    // Records `message` on this line unless a problem is recorded already: the first one stands.
    void fail(std::string_view message);

    // The fault the scan met (a character or number the language does not have), empty while it met
    // none. The reader sees the end token in its place; a fault the reader reached is the line's
    // problem, whatever the reader made of the line ending there.
    const Problem& scanProblem() const { return scanProblem_; }
    // How many tokens have been scanned so far, the end token included.
    size_t scannedTokens() const { return tokens_.size(); }

private:
    LineScanner scanner_;
    std::vector<Token> tokens_; // scanned so far; the last is the end token once the line is used up
    bool scannedAll_ = false;   // the scan has met the line's end or a fault
    bool faultPending_ = false; // a fault met ahead of the reader, not yet come to
    Problem scanProblem_;
    Problem faultAhead_;

    const Token& scanTo(size_t index);
};

} // namespace se::dsp_level
