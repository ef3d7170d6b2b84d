/*
 * Separates a model's thinking from its answer and pulls JSON out of a code fence. splitThinking
 * first takes a closing tag that comes before any opening tag as the end of thinking. It then
 * walks the open and close pairs, adding text outside them to the answer and text inside them to
 * the thinking. jsonAnswerText runs that split and returns what sits inside the first fence.
 */
#include "SynthAI/AnswerText.h"

namespace vl {

namespace {

constexpr std::string_view openThink = "<think>";
constexpr std::string_view closeThink = "</think>";

std::string_view trimmedAnswer(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    // find_last_not_of cannot miss once first was found; for "  ab " first is 2 and last is 3, so
    // the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void addThinking(std::string& thinking, std::string_view block) {
    const std::string_view trimmed = trimmedAnswer(block);
    if (trimmed.empty()) return;
    if (!thinking.empty()) thinking.push_back('\n');
    thinking.append(trimmed);
}

} // namespace

SplitAnswer splitThinking(std::string_view content) {
    SplitAnswer split;
    std::string answer;
    const std::size_t firstOpen = content.find(openThink);
    const std::size_t firstClose = content.find(closeThink);
    // Only a close tag before every open tag counts as stray: for "x</think>y" the thinking is "x"
    // and the scan resumes at "y".
    if (firstClose != std::string_view::npos && (firstOpen == std::string_view::npos || firstClose < firstOpen)) {
        addThinking(split.thinking, content.substr(0, firstClose));
        content.remove_prefix(firstClose + closeThink.size());
    }
    while (!content.empty()) {
        const std::size_t open = content.find(openThink);
        if (open == std::string_view::npos) {
            answer.append(content);
            break;
        }
        answer.append(content.substr(0, open));
        content.remove_prefix(open + openThink.size());
        const std::size_t close = content.find(closeThink);
        // With no closing tag, close is npos and substr takes everything left as thinking before
        // the loop stops.
        addThinking(split.thinking, content.substr(0, close));
        if (close == std::string_view::npos) break;
        content.remove_prefix(close + closeThink.size());
    }
    split.answer = std::string(trimmedAnswer(answer));
    return split;
}

std::string jsonAnswerText(std::string_view content) {
    const std::string answer = splitThinking(content).answer;
    constexpr std::string_view fence = "```";
    const std::size_t open = answer.find(fence);
    if (open == std::string::npos) return answer;
    std::size_t inside = answer.find('\n', open + fence.size());
    // Without a line break after the fence, the JSON starts at the first { or [, which skips a
    // language word; with neither, inside reaches the end and the result is empty.
    if (inside == std::string::npos) {
        // One line: ```{…}``` with no line break after the opening fence.
        inside = open + fence.size();
        while (inside < answer.size() && answer[inside] != '{' && answer[inside] != '[') ++inside;
    } else {
        // Skips the line break, so the language word on the fence's own line is left out.
        ++inside;
    }
    const std::size_t close = answer.find(fence, inside);
    // An unclosed fence takes the rest of the answer.
    return std::string(trimmedAnswer(std::string_view(answer).substr(inside, close == std::string::npos ? std::string::npos : close - inside)));
}

} // namespace vl
