/*
 * Reads a lesson cue's JSON object into a CodeAction: the required "code" text first, then each
 * optional key through one typed reader that leaves absent or null keys unset. A value of the
 * wrong kind throws CodeActionError naming the key and the JSON type it needed. Keys are read in a
 * fixed order, so when several are wrong, the first in that order is the one reported.
 */
#include "app/model/CodeAction.h"

#include <nlohmann/json.hpp>

#include <type_traits>

namespace vl {

namespace {

template <class Value>
void read(const nlohmann::json& cue, const char* key, std::optional<Value>& field) {
    const auto found = cue.find(key);
    if (found == cue.end() || found->is_null()) return;
    // The field's type picks the check: bool needs a JSON boolean, double any JSON number
    // (integers too), and every other type a string.
    const bool fits = std::is_same_v<Value, bool>          ? found->is_boolean()
                      : std::is_same_v<Value, double>      ? found->is_number()
                                                           : found->is_string();
    if (!fits) {
        const char* kind = std::is_same_v<Value, bool> ? "a flag" : std::is_same_v<Value, double> ? "a number" : "a text";
        const char* expected = std::is_same_v<Value, bool>     ? "a boolean"
                               : std::is_same_v<Value, double> ? "a number"
                                                               : "a string";
        // The message reads, for example, “pace” is not a number, with curly quotes around the
        // key.
        throw CodeActionError(std::string("\u201C") + key + "\u201D is not " + kind, key, expected);
    }
    field = found->get<Value>();
}

} // namespace

CodeAction CodeAction::fromJson(const nlohmann::json& cue) {
    if (!cue.is_object()) throw CodeActionError("a code action is not an object");
    const auto op = cue.find("code");
    if (op == cue.end() || !op->is_string()) throw CodeActionError("\u201Ccode\u201D is not a text", "code", "a string");
    CodeAction action;
    action.op = op->get<std::string>();
    read(cue, "all", action.all);
    read(cue, "none", action.none);
    read(cue, "whole", action.whole);
    read(cue, "line", action.line);
    read(cue, "find", action.find);
    read(cue, "after", action.after);
    read(cue, "caret", action.caret);
    read(cue, "text", action.text);
    read(cue, "into", action.into);
    read(cue, "name", action.name);
    read(cue, "pace", action.pace);
    read(cue, "hold", action.hold);
    read(cue, "apply", action.apply);
    read(cue, "lesson", action.lesson);
    read(cue, "hide", action.hide);
    return action;
}

} // namespace vl
