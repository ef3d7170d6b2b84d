/*
 * Tests the two readers of a model's answer text: splitThinking, which separates <think> blocks
 * from the answer and trims what is left, and jsonAnswerText, which digs a JSON object out of code
 * fences, prose and think blocks. Each test runs a table of named cases, and SCOPED_TRACE labels
 * any failure with the case that caused it.
 */
#include "SynthAI/AnswerText.h"

#include <gtest/gtest.h>

#include <string>

namespace vl {
namespace {

// Several blocks join their thinking with a line feed ("a\nb"). A closing tag with no opening tag
// makes everything before it thinking. An unclosed block leaves an empty answer.
TEST(AnswerText, TakesTheThinkingOutOfTheAnswer) {
    const struct {
        const char* name;
        std::string content, answer, thinking;
    } cases[] = {
        {"no thinking", "  Made it darker. ", "Made it darker.", ""},
        {"a block before the answer", "<think>\nThe user wants it darker.\n</think>\n\nMade it darker.",
         "Made it darker.", "The user wants it darker."},
        {"two blocks", "<think>a</think>One <think>b</think>two", "One two", "a\nb"},
        {"a closing tag alone (the opening one was in the prompt)", "Lower the cutoff.</think>Done.", "Done.",
         "Lower the cutoff."},
        {"an opening tag never closed", "<think>still thinking", "", "still thinking"},
        {"an empty block", "<think></think>Hi", "Hi", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SplitAnswer split = splitThinking(c.content);
        EXPECT_EQ(split.answer, c.answer);
        EXPECT_EQ(split.thinking, c.thinking);
    }
}

// The think block holding {"not":"this"} checks that braces inside thinking are passed over and
// the object after it is the one found.
TEST(AnswerText, FindsTheJSONInsideItsWrapping) {
    const std::string recipe = R"({"name":"Pad","sources":[]})";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"bare", recipe},
        {"a json fence", "```json\n" + recipe + "\n```"},
        {"a fence without a language", "```\n" + recipe + "\n```\n"},
        {"a sentence before the fence", "Here is the recipe:\n\n```json\n" + recipe + "\n```\nEnjoy!"},
        {"after a think block", "<think>A soft pad, slow attack.</think>\n" + recipe},
        {"a think block and a fence", "<think>{\"not\":\"this\"}</think>```json\n" + recipe + "\n```"},
        {"a fence on one line", "```json " + recipe + "```"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonAnswerText(c.content), recipe);
    }
}

} // namespace
} // namespace vl
