// Writing JSON text by hand, for the flow editor's texts whose key order is fixed: strings escaped
// as JSON requires, numbers as the shortest text that reads back to the same double, without the
// process locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vl::jsontext {

// Appends text as a JSON string literal, quotes included.
void appendString(std::string& out, std::string_view text);
// Appends a member's key and its colon, after a comma unless it is the first of its object.
void appendKey(std::string& out, std::string_view key, bool first = false);
// Appends a member whose value is a string, or null when there is none.
void appendMember(std::string& out, std::string_view key, std::optional<std::string_view> value,
                  bool first = false);
// Appends the shortest decimal text that reads back to value ("72", "0.1", "1e+21"); null for a
// value that is not finite, which JSON cannot hold.
void appendNumber(std::string& out, double value);

} // namespace vl::jsontext
