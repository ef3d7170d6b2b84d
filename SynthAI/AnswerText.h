// What a model's content means once its wrapping is taken off. Reasoning models write their thinking
// into the answer between <think> and </think> (some servers send only the closing tag, the opening
// one having been part of the prompt), and many models put a JSON answer inside a ``` fence, often
// after a sentence. These functions separate the thinking from the answer and find the JSON. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace vl {

struct SplitAnswer {
    std::string answer;   // the content without its thinking, blanks at both ends removed
    std::string thinking; // the thinking, blocks joined by a line feed
};

// Takes out every <think>…</think> block; an opening tag never closed makes the rest thinking, and a
// closing tag without an opening one makes everything before it thinking.
SplitAnswer splitThinking(std::string_view content);

// The JSON inside an answer: the content of its first ``` fence (its language word, such as json,
// left out) when it has one, else the answer itself; thinking taken out first, blanks trimmed.
std::string jsonAnswerText(std::string_view content);

} // namespace vl
