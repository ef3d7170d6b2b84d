#include "app/values/ReadableName.h"

#include "platform/foundation/TextUtilities.h"

namespace vl {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

} // namespace

// Identifiers are ASCII camel case; other characters pass through unchanged.
std::string readableName(std::string_view identifier) {
    std::string result;
    result.reserve(identifier.size() + 4);
    for (const char c : identifier) {
        if (isUpper(c) && !result.empty()) {
            result += ' ';
            result += toLowerAscii(c);
        } else {
            result += c;
        }
    }
    if (!result.empty()) result[0] = toUpperAscii(result[0]);
    return result;
}

} // namespace vl
