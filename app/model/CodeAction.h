// One scripted act of a code lesson, as a lesson cue whose verb is "code" holds it: the op and its
// optional keys. A plain value with its reader over nlohmann-json, apart from the code pane that
// performs it (CodeLesson.h), so that the lesson file reader can use it without the editing model.
//
// Any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace vl {

// One scripted act in the code pane. Texts are UTF-8.
struct CodeAction {
    std::string op;                    // "code": the op
    std::optional<bool> all;           // select: the whole draft
    std::optional<bool> none;          // select: no selection at all
    std::optional<bool> whole;         // select: the whole line, with its line break
    std::optional<std::string> line;   // select: narrows to the first line holding this text
    std::optional<std::string> find;   // select: the first occurrence of this text
    std::optional<std::string> after;  // select: a caret just after the first occurrence of this text
    std::optional<std::string> caret;  // select: "start" or "end"
    std::optional<std::string> text;   // type, replace: the characters to type, or the replacement
    std::optional<std::string> into;   // paste: "message" or "new"
    std::optional<std::string> name;   // sound: the name of a built-in sound design
    std::optional<double> pace;        // type: seconds a key
    std::optional<double> hold;        // select: seconds to pause after selecting
    std::optional<bool> apply;         // type: whether typing ends by applying (on unless false)
    std::optional<bool> lesson;        // sound: go back to the sound before the lesson opened another
    std::optional<bool> hide;          // message: hide the pane's message

    // The action in a cue's JSON object: "code" is a required text, every other key optional (null
    // counts as absent); unknown keys are ignored. A missing "code" or a value of the wrong type
    // throws CodeActionError.
    static CodeAction fromJson(const nlohmann::json& cue);

    bool operator==(const CodeAction&) const = default;
};

// Why a cue does not hold a code action: "“pace” is not a number". `key` names the offending key
// (empty when the cue is not an object) and `expected` the JSON type it needed: "a boolean", "a
// number" or "a string".
class CodeActionError : public std::runtime_error {
public:
    explicit CodeActionError(const std::string& message, std::string key = {}, std::string expected = {})
        : std::runtime_error(message), key_(std::move(key)), expected_(std::move(expected)) {}
    const std::string& key() const { return key_; }
    const std::string& expected() const { return expected_; }

private:
    std::string key_;
    std::string expected_;
};

} // namespace vl
