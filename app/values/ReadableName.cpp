#include "app/values/ReadableName.h"

namespace vl {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char lower(char c) { return isUpper(c) ? char(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

} // namespace

// Identifiers are ASCII camel case; other characters pass through unchanged.
std::string readableName(std::string_view identifier) {
    std::string result;
    result.reserve(identifier.size() + 4);
    for (const char c : identifier) {
        if (isUpper(c) && !result.empty()) {
            result += ' ';
            result += lower(c);
        } else {
            result += c;
        }
    }
    if (!result.empty()) result[0] = upper(result[0]);
    return result;
}

} // namespace vl
