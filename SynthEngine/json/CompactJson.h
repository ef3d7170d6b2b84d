// A JSON document read from untrusted text and held compactly, to be read into typed values once
// (through JsonField) and dropped. A tree of the library's Json costs ten times its text and more
// (a map node, a string object and an allocation for every key); here every value is one 16-byte
// entry, in document order (a container, then everything inside it), and the texts of keys and
// strings sit together in one pool, where a short text met again (a key, a module type, a port
// name) is kept once. A sound file of many small modules is held in about twice its size. Read-only
// once made; any thread.
#pragma once

#include "SynthEngine/json/JsonFwd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class CompactJson {
public:
    // Where a value lies in the document; the top-level value is at root.
    using Index = std::uint32_t;
    static constexpr Index root = 0;

    enum class Kind : std::uint8_t { null, boolean, integer, unsignedInteger, floating, string, object, array };

    // The longest document this form holds: its offsets and sizes are 32-bit.
    static constexpr std::size_t maxBytes = (std::size_t(1) << 29) - 1;

    // Reads a whole document as parseJson does, with the same refusals and messages (the length
    // limit is at most maxBytes). Numbers read as the library's Json reads them.
    static CompactJson read(std::string_view bytes, const JsonLimits& limits);

    CompactJson(CompactJson&&) noexcept = default;
    CompactJson& operator=(CompactJson&&) noexcept = default;
    ~CompactJson();

    Kind kind(Index at) const { return Kind(entry(at).keySizeAndKind & kindMask); }
    // The library's name of the value's type ("object", "number", ...).
    const char* typeName(Index at) const;

    bool boolean(Index at) const { return entry(at).payload != 0; }
    std::int64_t integer(Index at) const { return std::int64_t(entry(at).payload); }
    std::uint64_t unsignedInteger(Index at) const { return entry(at).payload; }
    float floating(Index at) const;
    std::string_view string(Index at) const { return text(entry(at).payload); }

    // The members of an object or the elements of an array.
    std::size_t size(Index container) const { return std::uint32_t(entry(container).payload); }
    // The first member or element of a container that has one; then next() to the one after it.
    Index first(Index container) const { return container + 1; }
    Index next(Index at) const;
    // The key of a member of an object.
    std::string_view key(Index member) const;
    // The member of an object under this key: the last one given, as a key given twice keeps its
    // last value; none without one.
    std::optional<Index> find(Index object, std::string_view key) const;
    // The members of an object, each key once (its last value), in key order.
    std::vector<Index> sortedMembers(Index object) const;

    // The value as the library's Json (for comparing with what parseJson reads).
    Json tree(Index at = root) const;

private:
    friend class CompactJsonBuilder;
    CompactJson() = default;

    static constexpr std::uint32_t kindMask = 7;
    static constexpr int kindBits = 3;
    struct Entry {
        std::uint32_t keyOffset;      // in the pool, for a member of an object
        std::uint32_t keySizeAndKind; // the key's size above kindBits, the Kind below
        // The value: a number's bits; a string's pool offset, its size in the upper half; a
        // container's member count, the number of entries inside it in the upper half.
        std::uint64_t payload;
    };
    static_assert(sizeof(Entry) == 16);

    const Entry& entry(Index at) const { return chunks_[at >> chunkShift_][at & ((Index(1) << chunkShift_) - 1)]; }
    Entry& entry(Index at) { return chunks_[at >> chunkShift_][at & ((Index(1) << chunkShift_) - 1)]; }
    std::string_view text(std::uint64_t offsetAndSize) const {
        return std::string_view(pool_).substr(std::uint32_t(offsetAndSize), offsetAndSize >> 32);
    }

    // Entries live in chunks of equal size, never moved, so that the document grows without a
    // moment of holding two copies.
    std::vector<std::unique_ptr<Entry[]>> chunks_;
    unsigned chunkShift_ = 0;
    Index count_ = 0;
    std::string pool_;
};

} // namespace vl
