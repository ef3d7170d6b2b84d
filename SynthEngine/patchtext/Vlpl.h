// The host's side of the patch text (the plain-text form of a sound in the code pane, the clipboard
// and share links). The engine writes and reads patch text; it speaks the line form, one record a
// line, to and from the host:
//
//   S Soft pluck                  the sound's name (the rest of the line)
//   N osc osc.sine@1              a node: id, module type
//   P osc level 0.5               a setting: node id, setting name, value
//   L l1 osc out vca in           a link: link id, from node, from port, to node, to port
//   E 3 Nothing goes after the )  the engine refused the text: line number, message (rest of the line)
//
// No field is quoted or escaped, so an id, type, setting or port that is empty or holds a blank or a
// line break, or a name that holds a line break, would reach the engine as a different patch: the
// bridge refuses such a patch instead of writing it. Only the name, the nodes' ids, types and settings
// (in rack order) and the links travel; node names, the insides of modules of your own, plug-in
// records, code, macros, meta and the sound's id stay behind. Any thread; keeps nothing.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vl::Vlpl {

// Why a text or a patch did not cross: the line where the engine's reader stopped (as it numbers
// lines; 0 when its number does not read, and for a patch the bridge refuses before the engine sees
// it) and the message for people, without surrounding blanks.
class Problem : public std::exception {
public:
    Problem(std::int64_t line, std::string message) : line(line), message(std::move(message)) {}

    std::int64_t line = 0;
    std::string message;

    // The message.
    const char* what() const noexcept override { return message.c_str(); }
    friend bool operator==(const Problem& a, const Problem& b) {
        return a.line == b.line && a.message == b.message;
    }
};

// One of the engine's two text functions (se_patch_to_text, se_patch_from_text): input, output buffer
// (may be null) and its capacity; returns the whole output's length in bytes, or -1 when memory ran out.
using EngineTextFunction = std::int64_t (*)(const char* input, char* buffer, std::size_t capacity);

// The patch text of a patch, as the engine writes it from the line form. Throws Problem (line 0) for a
// patch that has no line form (see lineForm), Problem with the engine's line and message when the
// engine refuses the line form, std::bad_alloc when the engine runs out of memory.
std::string text(const Patch& patch);

// The sound a patch text describes, made with the given id (a fresh one for a new sound, the open
// sound's own when the text replaces it): schema version 1, the name ("Untitled" when the engine sends
// none), the nodes and links in the engine's order, no meta, no macros. Throws Problem with the line
// and message of the engine's refusal, std::bad_alloc when the engine runs out of memory.
Patch parse(const std::string& text, std::string id);
// The same, taking the text over: it is read where it stands (no copy of it is made) and freed
// before the sound is returned.
Patch parse(std::string&& text, std::string id);

// The line form of a patch: "S " and the name; for each node in ascending rack order (equal orders
// keep their stored order) its N line and one P line per setting, by setting name; then one L line per
// link, in stored order. Lines joined by line feeds, none after the last. Throws Problem (line 0, one
// of the messages below) for an id, type, setting or port that is empty or holds a blank, a line break
// or a NUL, and for a name that holds a line break or a NUL.
std::string lineForm(const Patch& patch);

// Calls an engine text function in two calls (the length, then the output into a zero-filled buffer
// one byte longer) and returns the output up to its first NUL, invalid UTF-8 replaced by U+FFFD.
// Throws std::bad_alloc when the function reports that memory ran out.
std::string callEngineText(const std::string& input, EngineTextFunction function);

// The sound of a line form as the engine returns it. Lines are split at line feeds (empty ones
// dropped) and taken in order: the first "E " line throws its Problem at once; an "S " line gives
// the name (a later one wins); N (3 fields or more) appends a node ordered after those before it; P
// (4 or more) sets a setting on the first node so far with that id when the value reads whole as a
// finite float; L (6 or more) appends a link; anything else is skipped. Fields are split at spaces.
Patch patchFromLineForm(std::string_view lineForm, std::string id);

// The Problem an "E " line carries: the number before the rest's first space (0 when it is empty or
// not a decimal integer) and the text after it without surrounding blanks. None for any other line.
std::optional<Problem> refusal(std::string_view line);

// A setting value as the line form carries it: the shortest decimal text that reads back as the same
// 32-bit float, always with a point or an exponent (0.5, 440.0, -12.0, 1e-05); inf, -inf and nan.
std::string valueText(float value);

// The messages of the patches the bridge refuses. A field's message is its kind, the field in curly
// quotes, then unwritableField: The node id “a b” can't go into …
namespace messages {
inline constexpr std::string_view nodeId = "The node id";
inline constexpr std::string_view moduleType = "The module type";
inline constexpr std::string_view settingName = "The setting";
inline constexpr std::string_view linkId = "The link id";
inline constexpr std::string_view linkNode = "The node";
inline constexpr std::string_view portName = "The port";
inline constexpr std::string_view unwritableField =
    " can't go into the patch text: it's empty or holds a blank, a line break or a NUL character.";
inline constexpr std::string_view unwritableName =
    "The sound's name can't go into the patch text: it holds a line break or a NUL character.";
} // namespace messages

} // namespace vl::Vlpl
