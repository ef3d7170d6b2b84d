// The small reader under every lesson record: typed values from a JSON object, each failure a
// LessonReadError at the value's path. Only the lesson readers' sources include this. Any thread.
#pragma once

#include "app/lessons/LessonReadError.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::lessons {

using JsonValue = nlohmann::json;

// One value of the file and its path.
class Field {
public:
    Field(const JsonValue& value, std::string path) : value_(&value), path_(std::move(path)) {}

    const JsonValue& value() const { return *value_; }
    const std::string& path() const { return path_; }
    bool isNull() const { return value_->is_null(); }

    // The path of a key under this object, or of an element of this array.
    std::string keyPath(std::string_view key) const;
    std::string indexPath(std::size_t index) const;

    // This value must be an object (else a type mismatch).
    void requireObject() const;
    // A member: none when missing or null. The object check comes first.
    std::optional<Field> optional(std::string_view key) const;
    // Whether the key exists, null included.
    bool contains(std::string_view key) const;
    // A member that must be there and not null.
    Field required(std::string_view key) const;

    std::string string() const;
    double number() const;  // any JSON number
    std::int64_t integer() const; // a JSON integer within 64 signed bits
    bool boolean() const;
    float float32() const;        // any JSON number within a float's range
    std::uint32_t uint32() const; // a JSON integer from 0 to 4294967295
    // The elements of this array.
    std::vector<Field> elements() const;
    // The members of this object in key order.
    std::vector<std::pair<std::string, Field>> members() const;

    // Shortcuts for an optional key.
    std::optional<std::string> optString(std::string_view key) const;
    std::optional<double> optNumber(std::string_view key) const;
    std::optional<std::int64_t> optInteger(std::string_view key) const;
    std::optional<bool> optBoolean(std::string_view key) const;
    std::optional<float> optFloat(std::string_view key) const;

    [[noreturn]] void fail(std::string description) const; // a data-corruption error here
    [[noreturn]] void failKey(std::string_view key, std::string description) const; // at a key
    [[noreturn]] void failType(std::string_view expected) const;

private:
    const JsonValue* value_;
    std::string path_;
};

// The text a lesson file is parsed from: at most `maxDepth` levels of nesting and no number beyond
// a double's range. A text that breaks this or is not JSON is a data-corruption error at the top.
JsonValue parseLessonJson(std::string_view bytes, int maxDepth = 64);

} // namespace vl::lessons
