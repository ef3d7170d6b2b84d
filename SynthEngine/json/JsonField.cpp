#include "SynthEngine/json/JsonField.h"

#include "SynthEngine/json/IsoDate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vl {

namespace {

// A key as it reads in a path: plain when it is a simple name, else a quoted JSON string (so that
// a key holding a line break or a dot cannot make the message ambiguous or span lines).
std::string pathKey(std::string_view key) {
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '@' || c == '-';
    });
    return plain ? std::string(key) : quotedJson(key);
}

} // namespace

std::string JsonField::path() const {
    if (parent_ == nullptr) return {};
    std::string out = parent_->path();
    if (parent_->value_->is_array()) return out + "[" + std::to_string(index_) + "]";
    if (!out.empty()) out += '.';
    return out + pathKey(key_);
}

void JsonField::fail(std::string_view message) const {
    const std::string where = path();
    throw JsonReadError((where.empty() ? std::string("The document") : where) + ": " + std::string(message));
}

void JsonField::failType(std::string_view expected) const {
    fail("expected " + std::string(expected) + ", found " +
         (value_->is_null() ? "null" : value_->type_name()) + ".");
}

void JsonField::requireObject() const {
    if (!value_->is_object()) failType("an object");
}

void JsonField::requireArray() const {
    if (!value_->is_array()) failType("an array");
}

JsonField JsonField::required(std::string_view key) const {
    requireObject();
    const auto found = value_->find(key);
    if (found == value_->end()) fail("the key " + quotedJson(key) + " is missing.");
    JsonField field(*found, this, found.key(), 0);
    if (found->is_null()) field.fail("a value is required, found null.");
    return field;
}

std::optional<JsonField> JsonField::optional(std::string_view key) const {
    requireObject();
    const auto found = value_->find(key);
    if (found == value_->end() || found->is_null()) return std::nullopt;
    return JsonField(*found, this, found.key(), 0);
}

std::string JsonField::string() const {
    if (!value_->is_string()) failType("a string");
    return value_->get_ref<const std::string&>();
}

float JsonField::float32() const {
    switch (value_->type()) {
    case Json::value_t::number_float: {
        const float value = value_->get<float>();
        // The parser refuses numbers beyond the float range; this keeps that promise local.
        if (!std::isfinite(value)) fail("the number does not fit in a 32-bit float.");
        return value;
    }
    case Json::value_t::number_integer:
        return float(value_->get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return float(value_->get<std::uint64_t>());
    default:
        failType("a number");
    }
}

std::int64_t JsonField::int64() const {
    switch (value_->type()) {
    case Json::value_t::number_integer:
        return value_->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const std::uint64_t value = value_->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fail("the number " + std::to_string(value) + " does not fit in a 64-bit integer.");
        return std::int64_t(value);
    }
    default:
        failType("an integer");
    }
}

std::uint32_t JsonField::uint32() const {
    if (!value_->is_number_integer()) failType("an integer");
    if (value_->is_number_unsigned()) {
        const std::uint64_t value = value_->get<std::uint64_t>();
        if (value <= std::numeric_limits<std::uint32_t>::max()) return std::uint32_t(value);
        fail("the number " + std::to_string(value) + " does not fit in a 32-bit unsigned integer.");
    }
    const std::int64_t value = value_->get<std::int64_t>();
    if (value >= 0 && value <= std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return std::uint32_t(value);
    fail("the number " + std::to_string(value) + " does not fit in a 32-bit unsigned integer.");
}

bool JsonField::boolean() const {
    if (!value_->is_boolean()) failType("true or false");
    return value_->get<bool>();
}

Bytes JsonField::base64() const {
    auto bytes = base64Bytes(string());
    if (!bytes) fail("the text is not Base64.");
    return std::move(*bytes);
}

std::chrono::sys_seconds JsonField::date() const {
    const std::string text = string();
    const auto date = isoDate(text);
    if (!date) fail(quotedJson(text) + " is not an ISO 8601 date with whole seconds.");
    return *date;
}

} // namespace vl
