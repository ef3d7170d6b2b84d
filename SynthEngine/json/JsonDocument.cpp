/*
 * Wraps nlohmann's Json: reading through the shared tree reader, writing, quoting, and trimming
 * its error messages.
 */
#include "SynthEngine/json/JsonDocument.h"

#include "SynthEngine/json/JsonTreeReader.h"

namespace vl {

std::string jsonMessageForPeople(const char* message) {
    // nlohmann's messages start with "[json.exception.parse_error.101] "; people need only the rest.
    std::string_view text = message;
    if (text.starts_with("[json.exception.")) {
        // Without a closing "] " the message is kept whole.
        const auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

Json parseJson(std::string_view bytes, const JsonLimits& limits) {
    return readJsonTree<Json>(bytes, limits);
}

std::string writeJson(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string quotedJson(std::string_view text) {
    // An indent of -1 writes the literal on one line, as messages need.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vl
