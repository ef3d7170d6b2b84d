#include "SynthEngine/json/JsonDocument.h"

#include <utility>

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

// Builds the tree from the reader's events, counting values and levels as they come, so that a
// document is refused before it has grown past a limit. Each value goes straight where it belongs:
// the library's own callback reader walks the whole container after every object it closes,
// which makes a list of n objects cost n squared.
class GuardedTree {
public:
    GuardedTree(Json& root, const JsonLimits& limits) : root_(root), limits_(limits) {}

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool value) { return add(value) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return add(value) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value) != nullptr; }
    bool number_float(Json::number_float_t value, const std::string&) { return add(value) != nullptr; }
    bool string(std::string& value) { return add(std::move(value)) != nullptr; }
    bool binary(Json::binary_t& value) { return add(Json(std::move(value))) != nullptr; }

    bool start_object(std::size_t) {
        open();
        open_.push_back(add(Json::object()));
        return true;
    }
    bool key(std::string& key) {
        // A key given twice keeps its last value.
        slot_ = &(*open_.back())[key];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open();
        open_.push_back(add(Json::array()));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw JsonReadError(withoutExceptionId(error.what()));
    }

private:
    // A new container: the container that holds it lies at the depth of the open ones, and it one deeper.
    void open() {
        if (int(open_.size()) + 1 > limits_.maxDepth)
            throw JsonReadError("The document nests deeper than " + std::to_string(limits_.maxDepth) + " levels.");
    }

    Json* add(Json&& value) {
        if (++values_ > limits_.maxValues)
            throw JsonReadError("The document holds more than " + std::to_string(limits_.maxValues) + " values.");
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& holder = *open_.back();
        if (holder.is_array()) {
            auto& items = holder.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    Json& root_;
    const JsonLimits& limits_;
    std::vector<Json*> open_;
    Json* slot_ = nullptr;
    std::size_t values_ = 0;
};

} // namespace

Json parseJson(std::string_view bytes, const JsonLimits& limits) {
    if (bytes.size() > limits.maxBytes)
        throw JsonReadError("The document is " + std::to_string(bytes.size()) + " bytes long; at most " +
                            std::to_string(limits.maxBytes) + " are read.");
    Json document;
    GuardedTree tree(document, limits);
    try {
        Json::sax_parse(bytes.begin(), bytes.end(), &tree);
    } catch (const Json::exception& error) {
        throw JsonReadError(withoutExceptionId(error.what()));
    }
    return document;
}

std::string writeJson(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string quotedJson(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vl
