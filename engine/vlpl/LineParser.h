// The cursor every parse routine of one line works on: the line's tokens, the position, and the first
// problem met on the line.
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
    Module* module = nullptr;  // the module being read (not owned); null for a patch line
    std::vector<Token> tokens; // the line's tokens, the last of them the end token
    size_t pos = 0;            // index of the current token
    int32_t line = 0;          // the line's number
    Problem problem;           // empty until the first failure on the line

    // A copy of the current token; advances unless the current token is the last, so reading past
    // the end keeps giving the end token.
    Token next();
    // The current token (the end token once the line is used up).
    const Token& current() const { return tokens[pos]; }
    // Moves to the next token unless the current one is the last.
    void advance() {
        if (pos + 1 < tokens.size()) ++pos;
    }
    // Whether the token at `index` is a symbol, or a word, with exactly this text.
    bool isSymbol(size_t index, std::string_view text) const {
        return index < tokens.size() && tokens[index].kind == Token::Kind::symbol &&
               sameText(tokens[index].text, text);
    }
    bool isWord(size_t index, std::string_view text) const {
        return index < tokens.size() && tokens[index].kind == Token::Kind::word &&
               sameText(tokens[index].text, text);
    }
    // The same for the current token.
    bool atSymbol(std::string_view text) const { return isSymbol(pos, text); }
    bool atWord(std::string_view text) const { return isWord(pos, text); }
    // Records `message` on this line unless a problem is recorded already: the first one stands.
    void fail(std::string_view message);
};

} // namespace se::dsp_level
