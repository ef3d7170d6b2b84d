// The manual's inline reader: one line of lightly marked-up text as runs of styled text and as its
// plain characters. It knows emphasis (*a* or _a_), strong (**a** or __a__), strike (~~a~~), code
// spans (`a`) and links ([text](target)); a backslash escapes the punctuation after it. White space
// stays as written. An unclosed code span or link bracket makes the line unreadable (none), and the
// caller shows the raw text instead; an emphasis mark without its partner is plain text.
//
// Threads: any; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct InlineRun {
    std::string text;   // the characters, marks removed
    bool emphasis = false;
    bool strong = false;
    bool strike = false;
    bool code = false;
    std::string link;   // the target of the link the run belongs to; empty when none
    bool operator==(const InlineRun&) const = default;
};

// The runs of the line, neighbours of equal style joined; none when the line does not read.
std::optional<std::vector<InlineRun>> readInlineMarkdown(std::string_view line);

// The plain characters of the line (the runs' texts in order); the line unchanged when it does not read.
std::string inlinePlainText(std::string_view line);

} // namespace vl
