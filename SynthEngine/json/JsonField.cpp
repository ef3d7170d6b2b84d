/*
 * Implements typed reading of a single document value, backed either by a CompactJson entry or by
 * a node of the library's Json tree. Each accessor checks whether compact_ is set and takes the
 * matching path. Fields for members and elements are made with a pointer to the field they came
 * from, so path() can walk upward to name the value in an error. Each conversion either returns
 * the value or throws JsonReadError through fail, with the path in front of the message.
 */
#include "SynthEngine/json/JsonField.h"

#include "SynthEngine/json/IsoDate.h"
#include "SynthEngine/json/JsonDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vl {

namespace {

// A key as it reads in a path: plain when it is a simple name, else a quoted JSON string (so that
// a key holding a line break or a dot cannot make the message ambiguous or span lines).
std::string pathKey(std::string_view key) {
    // Letters, digits, _, @ and - stay plain. An empty key, or one with any other character, is
    // quoted, so a key a.b appears as "a.b" and not as two steps.
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '@' || c == '-';
    });
    return plain ? std::string(key) : quotedJson(key);
}

} // namespace

const Json& JsonField::value() const {
    // Only a field over a Json tree has a value to return.
    if (compact_) throw std::logic_error("a field of a compact document has no Json value");
    return *value_;
}

// These dereference value_, so they apply only to fields over a tree.
bool JsonField::treeIsObject() const { return value_->is_object(); }
bool JsonField::treeIsNull() const { return value_->is_null(); }
bool JsonField::treeIsArray() const { return value_->is_array(); }
std::size_t JsonField::treeSize() const { return value_->size(); }

void JsonField::forEachTreeMember(Visit<const JsonField&, std::string_view> visit) const {
    for (const auto& [key, member] : value_->items()) visit(JsonField(member, this, key, 0), key);
}

void JsonField::forEachTreeElement(Visit<const JsonField&> visit) const {
    std::size_t index = 0;
    for (const Json& element : *value_) visit(JsonField(element, this, {}, index++));
}

std::string JsonField::path() const {
    if (parent_ == nullptr) return {};
    std::string out = parent_->path();
    // An element adds its index, a member adds a dot and its key: the root, member voices, element
    // 2 and member type give voices[2].type.
    if (parent_->isArray()) return out + "[" + std::to_string(index_) + "]";
    if (!out.empty()) out += '.';
    return out + pathKey(key_);
}

void JsonField::fail(std::string_view message) const {
    const std::string where = path();
    // The root field has an empty path and is named "The document".
    throw JsonReadError((where.empty() ? std::string("The document") : where) + ": " + std::string(message));
}

void JsonField::failType(std::string_view expected) const {
    const char* const found = compact_ ? compact_->typeName(at_) : value_->is_null() ? "null" : value_->type_name();
    fail("expected " + std::string(expected) + ", found " + found + ".");
}

void JsonField::requireObject() const {
    if (!isObject()) failType("an object");
}

void JsonField::requireArray() const {
    if (!isArray()) failType("an array");
}

std::optional<JsonField> JsonField::member(std::string_view key) const {
    requireObject();
    if (compact_) {
        const auto found = compact_->find(at_, key);
        if (!found) return std::nullopt;
        return JsonField(*compact_, *found, this, compact_->key(*found), 0);
    }
    const auto found = value_->find(key);
    if (found == value_->end()) return std::nullopt;
    return JsonField(*found, this, found.key(), 0);
}

JsonField JsonField::required(std::string_view key) const {
    const std::optional<JsonField> field = member(key);
    // A missing key is reported on the object; a null value is reported on the member itself.
    if (!field) fail("the key " + quotedJson(key) + " is missing.");
    if (field->isNull()) field->fail("a value is required, found null.");
    return *field;
}

std::optional<JsonField> JsonField::optional(std::string_view key) const {
    std::optional<JsonField> field = member(key);
    // An explicit null reads as absent, just like a missing key.
    if (field && field->isNull()) return std::nullopt;
    return field;
}

std::string JsonField::string() const {
    return std::string(text());
}

std::string_view JsonField::text() const {
    if (compact_) {
        if (compact_->kind(at_) != CompactJson::Kind::string) failType("a string");
        return compact_->string(at_);
    }
    if (!value_->is_string()) failType("a string");
    // The view points into the tree or into the pool, so it lasts only as long as the document.
    return value_->get_ref<const std::string&>();
}

// A whole number as the reader keeps it: unsigned when it is not negative, else signed.
struct JsonField::Integer {
    // Only the member that isUnsigned selects is filled; the other stays 0.
    bool isUnsigned;
    std::uint64_t unsignedValue;
    std::int64_t signedValue;
};

std::optional<JsonField::Integer> JsonField::integer() const {
    if (compact_) {
        switch (compact_->kind(at_)) {
        case CompactJson::Kind::integer:
            return Integer{false, 0, compact_->integer(at_)};
        case CompactJson::Kind::unsignedInteger:
            return Integer{true, compact_->unsignedInteger(at_), 0};
        default:
            return std::nullopt;
        }
    }
    switch (value_->type()) {
    case Json::value_t::number_integer:
        return Integer{false, 0, value_->get<std::int64_t>()};
    case Json::value_t::number_unsigned:
        return Integer{true, value_->get<std::uint64_t>(), 0};
    default:
        return std::nullopt;
    }
}

float JsonField::float32() const {
    // Whole numbers are accepted as floats too, converted, which may round.
    if (const std::optional<Integer> number = integer())
        return number->isUnsigned ? float(number->unsignedValue) : float(number->signedValue);
    if (compact_ ? compact_->kind(at_) != CompactJson::Kind::floating : !value_->is_number_float())
        failType("a number");
    const float value = compact_ ? compact_->floating(at_) : value_->get<float>();
    // The parser refuses numbers beyond the float range; this keeps that promise local.
    if (!std::isfinite(value)) fail("the number does not fit in a 32-bit float.");
    return value;
}

std::int64_t JsonField::int64() const {
    const std::optional<Integer> number = integer();
    if (!number) failType("an integer");
    if (!number->isUnsigned) return number->signedValue;
    const std::uint64_t value = number->unsignedValue;
    // Unsigned values above 9223372036854775807 do not fit in an int64 and fail.
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        fail("the number " + std::to_string(value) + " does not fit in a 64-bit integer.");
    return std::int64_t(value);
}

std::uint32_t JsonField::uint32() const {
    const std::optional<Integer> number = integer();
    if (!number) failType("an integer");
    // A number may arrive in either form, so both branches check the range: -1 and 4294967296 both
    // fail.
    if (number->isUnsigned) {
        const std::uint64_t value = number->unsignedValue;
        if (value <= std::numeric_limits<std::uint32_t>::max()) return std::uint32_t(value);
        fail("the number " + std::to_string(value) + " does not fit in a 32-bit unsigned integer.");
    }
    const std::int64_t value = number->signedValue;
    if (value >= 0 && value <= std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return std::uint32_t(value);
    fail("the number " + std::to_string(value) + " does not fit in a 32-bit unsigned integer.");
}

bool JsonField::boolean() const {
    if (compact_) {
        if (compact_->kind(at_) != CompactJson::Kind::boolean) failType("true or false");
        return compact_->boolean(at_);
    }
    if (!value_->is_boolean()) failType("true or false");
    return value_->get<bool>();
}

Bytes JsonField::base64() const {
    // string() fails first on a value that is not text, so a number reports a type error rather
    // than a Base64 one.
    auto bytes = base64Bytes(string());
    if (!bytes) fail("the text is not Base64.");
    return std::move(*bytes);
}

std::chrono::sys_seconds JsonField::date() const {
    const std::string text = string();
    const auto date = isoDate(text);
    // The message quotes the text as JSON, so line breaks or quotes in it stay on one line.
    if (!date) fail(quotedJson(text) + " is not an ISO 8601 date with whole seconds.");
    return *date;
}

} // namespace vl
