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

// One value of the file. Its path is worked out only when it is asked for (a refusal), by finding
// the value in the document: reading a good file builds no path. The document must outlive its
// fields.
class Field {
public:
    // The top of a document.
    explicit Field(const JsonValue& document) : root_(&document), value_(&document) {}
    // A value inside that document.
    Field(const JsonValue& document, const JsonValue& value) : root_(&document), value_(&value) {}

    const JsonValue& value() const { return *value_; }
    bool isNull() const { return value_->is_null(); }
    // A value under this one, in the same document.
    Field child(const JsonValue& value) const { return Field(*root_, value); }

    // The path from the top of the document: keys joined by ".", indices in brackets; empty for
    // the top.
    std::string path() const;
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
    // The elements of this array, for a range-for loop; each a Field made as it is reached.
    class Elements;
    Elements elements() const;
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
    const JsonValue* root_;
    const JsonValue* value_;
};

class Field::Elements {
public:
    class Iterator {
    public:
        Iterator(const JsonValue* root, const JsonValue* array, std::size_t index)
            : root_(root), array_(array), index_(index) {}
        Field operator*() const { return Field(*root_, (*array_)[index_]); }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        const JsonValue* root_;
        const JsonValue* array_;
        std::size_t index_;
    };

    Elements(const JsonValue* root, const JsonValue* array) : root_(root), array_(array) {}
    Iterator begin() const { return Iterator(root_, array_, 0); }
    Iterator end() const { return Iterator(root_, array_, array_->size()); }
    std::size_t size() const { return array_->size(); }

private:
    const JsonValue* root_;
    const JsonValue* array_;
};

// The text a lesson file is parsed from: at most `maxDepth` levels of nesting and no number beyond
// a double's range. A text that breaks this or is not JSON is a data-corruption error at the top.
JsonValue parseLessonJson(std::string_view bytes, int maxDepth = 64);

} // namespace vl::lessons
