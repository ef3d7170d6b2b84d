#include "vlpl/LineParser.h"

namespace se::dsp_level {

Token LineParser::next() {
    Token token = tokens[pos];
    advance();
    return token;
}

bool LineParser::isSymbol(size_t index, std::string_view text) const {
    return index < tokens.size() && tokens[index].kind == Token::Kind::symbol && tokens[index].text == text;
}

bool LineParser::isWord(size_t index, std::string_view text) const {
    return index < tokens.size() && tokens[index].kind == Token::Kind::word && tokens[index].text == text;
}

void LineParser::fail(std::string_view message) {
    if (!problem.message.empty()) return;
    problem.line = line;
    problem.message = message;
}

} // namespace se::dsp_level
