// Every text the sound library shows people, as literal pieces, so that tests match them exactly.
// Pieces that begin with a blank or a mark follow a value the message quotes or names.
#pragma once

#include <string_view>

namespace vl::libraryMessages {

// Quotation marks around a sound's name or id.
inline constexpr std::string_view openQuote = "“";
inline constexpr std::string_view closeQuote = "”";

// Refused library operations (LibraryError).
inline constexpr std::string_view readOnly = "Factory patches can't be changed. Duplicate it first.";
inline constexpr std::string_view notFound = "That patch no longer exists.";
inline constexpr std::string_view invalidIDEnd = "” can't be used as a patch id."; // after “ and the id
inline constexpr std::string_view emptyName = "A patch needs a name.";

// Saving: “Name” is a factory sound; edit a copy. / Could not save “Name”: reason
inline constexpr std::string_view factorySoundEnd = "” is a factory sound; edit a copy.";
inline constexpr std::string_view couldNotSave = "Could not save “";
inline constexpr std::string_view couldNotSaveReason = "”: ";

// The duplicateID problem of a file that holds a factory sound's id: "factory patch " and the name.
inline constexpr std::string_view factoryPatch = "factory patch ";

// Names the library makes.
inline constexpr std::string_view untitled = "Untitled";
inline constexpr std::string_view copySuffix = " copy";

} // namespace vl::libraryMessages
