#include "SynthEngine/json/JsonDocument.h"

namespace vl {

namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; people need only the rest.
std::string withoutExceptionId(const char* message) {
    std::string_view text = message;
    if (text.starts_with("[json.exception.")) {
        const auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

} // namespace

Json parseJson(std::string_view bytes, const JsonLimits& limits) {
    if (bytes.size() > limits.maxBytes)
        throw JsonReadError("The document is " + std::to_string(bytes.size()) + " bytes long; at most " +
                            std::to_string(limits.maxBytes) + " are read.");
    std::size_t values = 0;
    // Called for every key, value and container edge while the tree is built, so that a document
    // is refused before it has grown past a limit. The depth given is that of the container that
    // holds the event; a new container lies one deeper.
    const auto guard = [&](int depth, Json::parse_event_t event, Json&) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            if (depth + 1 > limits.maxDepth)
                throw JsonReadError("The document nests deeper than " + std::to_string(limits.maxDepth) +
                                    " levels.");
            [[fallthrough]];
        case Json::parse_event_t::value:
            if (++values > limits.maxValues)
                throw JsonReadError("The document holds more than " + std::to_string(limits.maxValues) +
                                    " values.");
            break;
        default:
            break;
        }
        return true;
    };
    try {
        return Json::parse(bytes.begin(), bytes.end(), guard);
    } catch (const Json::exception& error) {
        throw JsonReadError(withoutExceptionId(error.what()));
    }
}

std::string writeJson(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string quotedJson(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vl
