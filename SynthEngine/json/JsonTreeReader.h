// Reading untrusted JSON text into a tree of any of the library's JSON types, in time and memory
// in proportion to the text: the tree is built from the reader's events, each value going straight
// where it belongs, while values and levels are counted so that a document is refused before it
// has grown past a limit. (The library's own callback reader walks the whole enclosing container
// after every object it closes, which makes a list of n objects cost n squared.) Any thread.
#pragma once

#include "SynthEngine/json/JsonDocument.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// Whether the value of `key`, a key of an object at `depth` (the top-level value is depth 1), is
// passed over: read and counted against the limits, but neither built nor kept.
using JsonPassOver = bool (*)(std::size_t depth, std::string_view key);

// The library's message without its "[json.exception.parse_error.101] " prefix.
std::string jsonMessageForPeople(const char* message);

// Counts a document's values and levels as the reader meets them, refusing it as soon as it passes
// a limit.
class JsonLimitCounter {
public:
    explicit JsonLimitCounter(const JsonLimits& limits) : limits_(limits) {}

    // A value that is not a container.
    void value() {
        if (++values_ > limits_.maxValues)
            throw JsonReadError("The document holds more than " + std::to_string(limits_.maxValues) + " values.");
    }
    // An object or array opening at this depth (the top-level value is depth 1).
    void container(std::size_t depth) {
        if (depth > std::size_t(limits_.maxDepth))
            throw JsonReadError("The document nests deeper than " + std::to_string(limits_.maxDepth) + " levels.");
        value();
    }

private:
    const JsonLimits& limits_;
    std::size_t values_ = 0;
};

// Runs the library's reader over a whole document, sending its events to `events` (a handler of
// the library's SAX interface for JsonT). Throws JsonReadError with parseJson's messages for text
// past the length limit and for text that is not JSON; the handler throws for the other limits.
template <class JsonT, class Events>
void readJsonEvents(std::string_view bytes, const JsonLimits& limits, Events& events) {
    if (bytes.size() > limits.maxBytes)
        throw JsonReadError("The document is " + std::to_string(bytes.size()) + " bytes long; at most " +
                            std::to_string(limits.maxBytes) + " are read.");
    try {
        JsonT::sax_parse(bytes.begin(), bytes.end(), &events);
    } catch (const typename JsonT::exception& error) {
        throw JsonReadError(jsonMessageForPeople(error.what()));
    }
}

// Builds a tree from the reader's events under the limits, leaving out what `passOver` names.
template <class JsonT>
class JsonTreeBuilder {
public:
    JsonTreeBuilder(JsonT& root, const JsonLimits& limits, JsonPassOver passOver = nullptr)
        : root_(root), counter_(limits), passOver_(passOver) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(typename JsonT::number_integer_t value) { return add(value); }
    bool number_unsigned(typename JsonT::number_unsigned_t value) { return add(value); }
    bool number_float(typename JsonT::number_float_t value, const std::string&) { return add(value); }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(typename JsonT::binary_t& value) { return add(JsonT(std::move(value))); }

    bool start_object(std::size_t) { return open(JsonT::object()); }
    bool start_array(std::size_t) { return open(JsonT::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& key) {
        if (skipping_ > 0) return true;
        passing_ = passOver_ != nullptr && passOver_(open_.size(), key);
        // A key given twice keeps its last value.
        if (!passing_) slot_ = &(*open_.back())[key];
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw JsonReadError(jsonMessageForPeople(error.what()));
    }

private:
    bool add(JsonT&& value) {
        counter_.value();
        if (!skipped()) place(std::move(value));
        return true;
    }
    bool open(JsonT&& container) {
        // The container that holds the new one lies at the depth of those open, and it one deeper.
        counter_.container(open_.size() + skipping_ + 1);
        if (skipping_ > 0 || skipped()) ++skipping_;
        else open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        if (skipping_ > 0) --skipping_;
        else open_.pop_back();
        return true;
    }
    // Whether this value is not kept: inside a passed-over container, or the value of its key.
    bool skipped() {
        if (skipping_ > 0) return true;
        if (!passing_) return false;
        passing_ = false;
        return true;
    }
    JsonT* place(JsonT&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        JsonT& holder = *open_.back();
        if (holder.is_array()) {
            auto& items = holder.template get_ref<typename JsonT::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    JsonT& root_;
    JsonLimitCounter counter_;
    JsonPassOver passOver_;
    std::vector<JsonT*> open_;
    JsonT* slot_ = nullptr;
    bool passing_ = false;
    std::size_t skipping_ = 0;
};

// Reads a whole document into a JsonT, as parseJson does, leaving out what `passOver` names.
// Throws JsonReadError with parseJson's messages.
template <class JsonT>
JsonT readJsonTree(std::string_view bytes, const JsonLimits& limits, JsonPassOver passOver = nullptr) {
    JsonT document;
    JsonTreeBuilder<JsonT> tree(document, limits, passOver);
    readJsonEvents<JsonT>(bytes, limits, tree);
    return document;
}

} // namespace vl
