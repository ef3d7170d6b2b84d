#include "vlpl/LineParser.h"

namespace se::dsp_level {

Token LineParser::next() {
    Token token = tokens[pos];
    advance();
    return token;
}

void LineParser::fail(std::string_view message) {
    if (!problem.message.empty()) return;
    problem.line = line;
    problem.message = message;
}

} // namespace se::dsp_level
