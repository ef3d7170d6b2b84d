#include "vlpl/LineParser.h"

namespace se::dsp_level {

void LineParser::load(std::string_view text, int32_t lineNumber) {
    scanner_.reset(text, lineNumber);
    tokens_.clear();
    tokens_.reserve(32); // a line of the usual length scans without moving its tokens
    scannedAll_ = false;
    faultPending_ = false;
    scanProblem_ = {};
    faultAhead_ = {};
    pos = 0;
    line = lineNumber;
    problem = {};
}

const Token& LineParser::scanTo(size_t index) {
    // A few tokens past the one asked for, so that reading a line costs few calls here; a fault is
    // held back until the reader comes to it.
    constexpr size_t scanAhead = 16;
    while (!scannedAll_ && tokens_.size() <= index + scanAhead) {
        Token scanned;
        if (!scanner_.next(scanned, faultAhead_)) {
            scannedAll_ = true;
            faultPending_ = true;
            break;
        }
        scannedAll_ = scanned.kind == Token::Kind::end;
        tokens_.push_back(std::move(scanned));
    }
    if (index < tokens_.size()) return tokens_[index];
    // Past the last token: the line's end, or a fault the reader has now come to, which ends it.
    if (faultPending_) {
        faultPending_ = false;
        scanProblem_ = std::move(faultAhead_);
        tokens_.push_back({Token::Kind::end, std::string(), 0});
    }
    return tokens_.back();
}

Token LineParser::next() {
    Token token = current();
    advance();
    return token;
}

void LineParser::fail(std::string_view message) {
    if (!problem.message.empty()) return;
    problem.line = line;
    problem.message = message;
}

} // namespace se::dsp_level
