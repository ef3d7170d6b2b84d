// Reading a JSON tree into typed values, one field at a time. Every failure is a JsonReadError
// whose message starts with the path of the field ("nodes[2].rack: ...") so that people can find
// it in the file. Any thread.
#pragma once

#include "SynthEngine/json/Base64.h"
#include "SynthEngine/json/JsonDocument.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// One value of a tree being read and where it sits. A field refers to its parent for its path, so
// it must not outlive the field it was taken from (read fields inside the reader of their parent).
class JsonField {
public:
    // The top-level value of a document.
    explicit JsonField(const Json& root) : value_(&root) {}

    const Json& value() const { return *value_; }
    bool isObject() const { return value_->is_object(); }
    bool isNull() const { return value_->is_null(); }

    // The value under a key of this object. Required: a missing key or null fails. Optional:
    // a missing key and null both give none. Both fail when this is not an object.
    JsonField required(std::string_view key) const;
    std::optional<JsonField> optional(std::string_view key) const;

    // Calls read(field, key) for every key of this object, in key order; fails when this is not one.
    template <class Read>
    void forEachMember(Read read) const {
        requireObject();
        for (const auto& [key, member] : value_->items()) read(JsonField(member, this, key, 0), key);
    }

    // The elements of this array, each through read(field), in order; fails when this is not one.
    template <class Read>
    auto list(Read read) const {
        requireArray();
        std::vector<decltype(read(std::declval<const JsonField&>()))> out;
        out.reserve(value_->size());
        std::size_t index = 0;
        for (const Json& element : *value_) out.push_back(read(JsonField(element, this, {}, index++)));
        return out;
    }

    std::string string() const;
    float float32() const;        // any number within the float range; integers round to nearest
    std::int64_t int64() const;   // integers only (1.0 is refused)
    std::uint32_t uint32() const; // integers from 0 to 4294967295
    bool boolean() const;
    Bytes base64() const;                  // a Base64 string
    std::chrono::sys_seconds date() const; // an ISO 8601 string with whole seconds

    // Fails with a message about this field.
    [[noreturn]] void fail(std::string_view message) const;
    // Where this field sits: "" for the top level, else keys and indexes such as nodes[2].rack.
    std::string path() const;

private:
    JsonField(const Json& value, const JsonField* parent, std::string_view key, std::size_t index)
        : value_(&value), parent_(parent), key_(key), index_(index) {}

    void requireObject() const;
    void requireArray() const;
    [[noreturn]] void failType(std::string_view expected) const;

    const Json* value_;
    const JsonField* parent_ = nullptr;
    std::string_view key_; // the key under the parent object, or empty with index_ in an array
    std::size_t index_ = 0;
};

} // namespace vl
