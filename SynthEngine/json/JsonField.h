// Reading a JSON tree into typed values, one field at a time. Every failure is a JsonReadError
// whose message starts with the path of the field ("nodes[2].rack: ...") so that people can find
// it in the file. Any thread.
#pragma once

#include "SynthEngine/json/Base64.h"
#include "SynthEngine/json/CompactJson.h"
#include "SynthEngine/json/JsonFwd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vl {

// One value of a tree being read and where it sits. A field refers to its parent for its path, so
// it must not outlive the field it was taken from (read fields inside the reader of their parent).
// The tree is the library's Json or a CompactJson; a field reads the same from either.
class JsonField {
public:
    // The top-level value of a document.
    explicit JsonField(const Json& root) : value_(&root) {}
    explicit JsonField(const CompactJson& root) : compact_(&root) {}

    // The value in a Json tree (a field of a CompactJson has none: std::logic_error).
    const Json& value() const;
    bool isObject() const { return compact_ ? compact_->kind(at_) == CompactJson::Kind::object : treeIsObject(); }
    bool isNull() const { return compact_ ? compact_->kind(at_) == CompactJson::Kind::null : treeIsNull(); }

    // The value under a key of this object. Required: a missing key or null fails. Optional:
    // a missing key and null both give none. Both fail when this is not an object.
    JsonField required(std::string_view key) const;
    std::optional<JsonField> optional(std::string_view key) const;
    // Whether this is an object with the key, whatever its value (null included).
    bool contains(std::string_view key) const { return isObject() && member(key).has_value(); }

    // Calls read(field, key) for every key of this object, in key order; fails when this is not one.
    template <class Read>
    void forEachMember(Read read) const {
        requireObject();
        if (compact_) {
            for (const CompactJson::Index member : compact_->sortedMembers(at_)) {
                const std::string_view key = compact_->key(member);
                read(JsonField(*compact_, member, this, key, 0), key);
            }
            return;
        }
        forEachTreeMember([&](const JsonField& member, std::string_view key) { read(member, key); });
    }

    // The elements of this array, each through read(field), in order; fails when this is not one.
    template <class Read>
    auto list(Read read) const {
        requireArray();
        std::vector<decltype(read(std::declval<const JsonField&>()))> out;
        if (compact_) {
            const std::size_t size = compact_->size(at_);
            out.reserve(size);
            CompactJson::Index element = compact_->first(at_);
            for (std::size_t index = 0; index < size; ++index, element = compact_->next(element))
                out.push_back(read(JsonField(*compact_, element, this, {}, index)));
            return out;
        }
        out.reserve(treeSize());
        forEachTreeElement([&](const JsonField& element) { out.push_back(read(element)); });
        return out;
    }

    std::string string() const;
    std::string_view text() const; // the same string, in place in the tree (valid while the tree lives)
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
    JsonField(const CompactJson& tree, CompactJson::Index at, const JsonField* parent, std::string_view key,
              std::size_t index)
        : compact_(&tree), at_(at), parent_(parent), key_(key), index_(index) {}

    bool isArray() const { return compact_ ? compact_->kind(at_) == CompactJson::Kind::array : treeIsArray(); }

    // The same questions and walks of a value in a Json tree, out of line so that this header does
    // not need the JSON library. A visit is called with each member or element in turn.
    template <class... Args>
    class Visit {
    public:
        template <class Visitor>
        Visit(Visitor&& visitor) // lives for the call it is passed to
            : object_(&visitor), call_([](void* object, Args... args) {
                  (*static_cast<std::remove_reference_t<Visitor>*>(object))(args...);
              }) {}
        void operator()(Args... args) const { call_(object_, args...); }

    private:
        void* object_;
        void (*call_)(void*, Args...);
    };
    bool treeIsObject() const;
    bool treeIsNull() const;
    bool treeIsArray() const;
    std::size_t treeSize() const;
    void forEachTreeMember(Visit<const JsonField&, std::string_view> visit) const;
    void forEachTreeElement(Visit<const JsonField&> visit) const;
    // A member of this object; none without one.
    std::optional<JsonField> member(std::string_view key) const;

    struct Integer;
    std::optional<Integer> integer() const;
    void requireObject() const;
    void requireArray() const;
    [[noreturn]] void failType(std::string_view expected) const;

    const Json* value_ = nullptr;          // in a Json tree
    const CompactJson* compact_ = nullptr; // or in a CompactJson, at at_
    CompactJson::Index at_ = 0;
    const JsonField* parent_ = nullptr;
    std::string_view key_; // the key under the parent object, or empty with index_ in an array
    std::size_t index_ = 0;
};

} // namespace vl
