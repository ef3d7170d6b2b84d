// Every text the patch-text reader shows people, as literal pieces, so that tests match them exactly.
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

} // namespace se::patchtext::messages
