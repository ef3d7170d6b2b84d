// Every text the patch text shows people, as literal pieces, so that tests match them exactly.
// Pieces that begin with a blank follow a name that the message quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace se::patchtext::messages {

// Module lines.
inline constexpr std::string_view expectedModuleOrWire =
    "Expected a module (name = Module(…)) or a wire (a -> b)";
inline constexpr std::string_view badModuleName = " can't be a module's name: letters, digits and _ only";
inline constexpr std::string_view moduleExists = "There's already a module called ";
inline constexpr std::string_view noSuchModule = "There's no module called ";
inline constexpr std::string_view nothingAfterClose = "Nothing goes after the )";
inline constexpr std::string_view settingShape = "Each setting is name: value, as in ";
inline constexpr std::string_view settingShapeEnd = ": …";
inline constexpr std::string_view noSuchSetting = " has no setting called ";
inline constexpr std::string_view settingListOpen = " (it has ";
inline constexpr std::string_view settingListClose = ")";

// Setting values.
inline constexpr std::string_view isOneOf = " is one of ";
inline constexpr std::string_view needsNumber = " needs a number, such as ";
inline constexpr std::string_view isIn = " is in ";
inline constexpr std::string_view notUnit = ", not ";
inline constexpr std::string_view plainNumbers = "plain numbers";
inline constexpr std::string_view goesFrom = " goes from ";
inline constexpr std::string_view goesTo = " to ";

// Wire lines.
inline constexpr std::string_view missingEndpoint = "Something is missing around an arrow or a comma";
inline constexpr std::string_view badEndpoint = " isn't a module (or module.port)";
inline constexpr std::string_view noSuchOutput = " has no output called ";
inline constexpr std::string_view noSuchInput = " has no input called ";

// Limits that keep a pasted text from asking for unbounded memory. No real sound comes near them.
inline constexpr std::string_view countTooLarge = "A wire count goes up to 100, not ";
inline constexpr std::string_view tooManyLinks = "A patch holds at most 100000 links";
inline constexpr std::string_view linksTooLong = "A patch's links hold at most 16 MB of names";

// The line form between host and engine: one record a line, fields separated by blanks, no escaping.
// A blank inside a field adds fields, a line break inside one splits its line; both are refused rather
// than read or written as a different patch.
inline constexpr std::string_view nodeLineFields =
    "A node line is N, the node's id and its type; an id or a type can't hold a blank";
inline constexpr std::string_view settingLineFields =
    "A setting line is P, the node's id, the setting and the value; none of them can hold a blank";
inline constexpr std::string_view linkLineFields =
    "A link line is L, the link's id, then the node and port it comes from and goes to; none of them can "
    "hold a blank";
inline constexpr std::string_view strayLine =
    "Every line begins with S, N, P or L and a blank; a line break in a title, id or name splits its line";
inline constexpr std::string_view unwritableField =
    " can't be a field of the line form: it's empty or holds a blank or a line break";
inline constexpr std::string_view unwritableTitle = "A title can't hold a line break";

} // namespace se::patchtext::messages
