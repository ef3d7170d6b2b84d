// Writing JSON text by hand, for the flow editor's texts whose key order is fixed: strings escaped
// as JSON requires, numbers as the shortest text that reads back to the same double, without the
// process locale.
#pragma once

#include <string>
#include <string_view>

namespace vl::jsontext {

// Appends text as a JSON string literal, quotes included.
void appendString(std::string& out, std::string_view text);
// Appends the shortest decimal text that reads back to value ("72", "0.1", "1e+21"); null for a
// value that is not finite, which JSON cannot hold.
void appendNumber(std::string& out, double value);

} // namespace vl::jsontext
