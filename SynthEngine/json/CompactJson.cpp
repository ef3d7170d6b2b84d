/*
 * Builds and reads the compact form of a document. CompactJsonBuilder takes the events of
 * readJsonEvents and writes one Entry per value, in document order, into chunks of a fixed size.
 * Key and string texts are appended to the shared pool. Each container's entry ends up holding its
 * member count and the number of entries inside it. That lets next() skip a whole subtree in one
 * step, and it is all that find, sortedMembers and tree need to walk members.
 */
#include "SynthEngine/json/CompactJson.h"

#include "SynthEngine/json/JsonTreeReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>

namespace vl {

// Lays the reader's events down as entries, counting them against the limits as the library's
// tree reader does (the same refusals at the same places).
class CompactJsonBuilder {
public:
    CompactJsonBuilder(CompactJson& document, const JsonLimits& limits, std::size_t bytes)
        : document_(document), counter_(limits) {
        // Chunks of about an eighth of the text (a compact file has a value every ten bytes or
        // so), from 64 to 4096 entries: a small document takes little, a large one few chunks.
        const std::size_t wanted = std::clamp<std::size_t>(bytes / 8 / sizeof(CompactJson::Entry), 64, 4096);
        // bit_width rounds wanted down to a power of two, so entry() can split an index with a
        // shift and a mask: 100000 bytes give 781 wanted, bit_width 10, shift 9, so 512 entries a
        // chunk.
        document_.chunkShift_ = unsigned(std::bit_width(wanted) - 1);
        document_.pool_.reserve(bytes / 16);
    }

    bool null() { return add(CompactJson::Kind::null, 0); }
    bool boolean(bool value) { return add(CompactJson::Kind::boolean, value ? 1 : 0); }
    bool number_integer(Json::number_integer_t value) {
        // A negative integer is kept as its two's-complement bits, and integer() casts them back.
        return add(CompactJson::Kind::integer, std::uint64_t(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) { return add(CompactJson::Kind::unsignedInteger, value); }
    bool number_float(Json::number_float_t value, const std::string&) {
        // The document's float type is 32 bits wide, so its bits fill the lower half of the
        // payload.
        return add(CompactJson::Kind::floating, std::bit_cast<std::uint32_t>(value));
    }
    bool string(std::string& value) { return add(CompactJson::Kind::string, keep(value)); }
    bool binary(Json::binary_t&) { return true; } // text never holds one

    bool start_object(std::size_t) { return open(CompactJson::Kind::object); }
    bool start_array(std::size_t) { return open(CompactJson::Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& key) {
        key_ = keep(key);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        // Always throws, with the library's prefix trimmed, so a read never returns a partial
        // document.
        throw JsonReadError(jsonMessageForPeople(error.what()));
    }

private:
    // A container still being read: its entry and the number of values placed in it so far.
    struct Open {
        CompactJson::Index at;
        std::uint32_t members;
    };

    bool add(CompactJson::Kind kind, std::uint64_t payload) {
        counter_.value();
        place(kind, payload);
        return true;
    }
    bool open(CompactJson::Kind kind) {
        // The depth passed counts the container being opened.
        counter_.container(open_.size() + 1);
        open_.push_back({place(kind, 0), 0});
        return true;
    }
    bool close() {
        const Open done = open_.back();
        open_.pop_back();
        // Every entry placed after the container's own lies inside it. For [1,[2,3]], the inner
        // array at index 2 closes when the count is 5, so it has 2 inside and next(2) is 5; the
        // outer array gets 4.
        const std::uint64_t inside = document_.count_ - done.at - 1;
        document_.entry(done.at).payload = done.members | (inside << 32);
        return true;
    }

    CompactJson::Index place(CompactJson::Kind kind, std::uint64_t payload) {
        CompactJson::Entry entry{0, std::uint32_t(kind), payload};
        // The enclosing container counts this value as a member. In an object, the key from the
        // last key event goes with it, with the key's size stored above kindBits.
        if (!open_.empty()) {
            ++open_.back().members;
            if (document_.kind(open_.back().at) == CompactJson::Kind::object) {
                entry.keyOffset = std::uint32_t(key_);
                entry.keySizeAndKind |= std::uint32_t(key_ >> 32) << CompactJson::kindBits;
            }
        }
        const CompactJson::Index at = document_.count_;
        const std::size_t perChunk = std::size_t(1) << document_.chunkShift_;
        // A new chunk starts whenever the index reaches a multiple of the chunk size, and earlier
        // chunks never move.
        if ((at & (perChunk - 1)) == 0) document_.chunks_.push_back(std::make_unique<CompactJson::Entry[]>(perChunk));
        ++document_.count_;
        document_.entry(at) = entry;
        return at;
    }

    // The text in the pool, as its offset with its size in the upper half. A short text met a
    // moment ago is found in a small table of recent texts and kept once.
    std::uint64_t keep(const std::string& text) {
        std::string& pool = document_.pool_;
        Recent* recent = nullptr;
        if (text.size() <= maxRecentSize) {
            // A text longer than maxRecentSize always goes to the pool anew. A short one is
            // checked against the single slot its hash selects.
            recent = &recent_[std::hash<std::string_view>()(text) % recent_.size()];
            // A slot's size starts at ~0u, which no short text has, so an unused slot never
            // matches.
            if (recent->size == text.size() && std::string_view(pool).substr(recent->offset, recent->size) == text)
                return recent->offset | (std::uint64_t(recent->size) << 32);
        }
        const auto offset = std::uint32_t(pool.size());
        pool += text;
        if (recent != nullptr) *recent = {offset, std::uint32_t(text.size())};
        return offset | (std::uint64_t(text.size()) << 32);
    }

    struct Recent {
        std::uint32_t offset = 0;
        std::uint32_t size = ~0u;
    };
    static constexpr std::size_t maxRecentSize = 32;

    CompactJson& document_;
    JsonLimitCounter counter_;
    std::vector<Open> open_;
    std::uint64_t key_ = 0;
    std::array<Recent, 512> recent_{};
};

CompactJson::~CompactJson() = default;

CompactJson CompactJson::read(std::string_view bytes, const JsonLimits& limits) {
    JsonLimits held = limits;
    // The length limit never exceeds maxBytes, 2^29 − 1, so a key's size fits in the 29 bits above
    // kindBits.
    held.maxBytes = std::min(limits.maxBytes, maxBytes);
    CompactJson document;
    CompactJsonBuilder builder(document, held, bytes.size());
    readJsonEvents<Json>(bytes, held, builder);
    return document;
}

const char* CompactJson::typeName(Index at) const {
    switch (kind(at)) {
    case Kind::null:
        return "null";
    case Kind::boolean:
        return "boolean";
    case Kind::integer:
    case Kind::unsignedInteger:
    case Kind::floating:
        return "number";
    case Kind::string:
        return "string";
    case Kind::object:
        return "object";
    case Kind::array:
        return "array";
    }
    return "null";
}

float CompactJson::floating(Index at) const {
    return std::bit_cast<float>(std::uint32_t(entry(at).payload));
}

CompactJson::Index CompactJson::next(Index at) const {
    const Kind k = kind(at);
    // A container's upper payload counts the entries inside it, so its next sibling lies past them
    // all.
    if (k == Kind::object || k == Kind::array) return at + 1 + Index(entry(at).payload >> 32);
    return at + 1;
}

std::string_view CompactJson::key(Index member) const {
    const Entry& e = entry(member);
    return std::string_view(pool_).substr(e.keyOffset, e.keySizeAndKind >> kindBits);
}

std::optional<CompactJson::Index> CompactJson::find(Index object, std::string_view wanted) const {
    std::optional<Index> found;
    Index member = first(object);
    // The whole object is scanned and the last match is kept, so a duplicated key gives its last
    // value.
    for (std::size_t i = 0, n = size(object); i < n; ++i, member = next(member))
        if (key(member) == wanted) found = member;
    return found;
}

std::vector<CompactJson::Index> CompactJson::sortedMembers(Index object) const {
    std::vector<Index> members;
    members.reserve(size(object));
    Index member = first(object);
    for (std::size_t i = 0, n = size(object); i < n; ++i, member = next(member)) members.push_back(member);
    // Stable, so that among members with one key the last given comes last, and is the one kept.
    std::stable_sort(members.begin(), members.end(), [&](Index a, Index b) { return key(a) < key(b); });
    // Members b1, a2, b3 sort to a2, b1, b3. Walked in reverse, unique keeps b3 and a2, which
    // become the last two in forward order, and the erase drops everything before them.
    const auto last = std::unique(members.rbegin(), members.rend(), [&](Index a, Index b) { return key(a) == key(b); });
    members.erase(members.begin(), last.base());
    return members;
}

Json CompactJson::tree(Index at) const {
    switch (kind(at)) {
    case Kind::null:
        return nullptr;
    case Kind::boolean:
        return boolean(at);
    case Kind::integer:
        return integer(at);
    case Kind::unsignedInteger:
        return unsignedInteger(at);
    case Kind::floating:
        return floating(at);
    case Kind::string:
        return std::string(string(at));
    case Kind::object: {
        Json out = Json::object();
        // Members come from sortedMembers, so in the tree too a key given twice takes its last
        // value.
        for (const Index member : sortedMembers(at)) out[std::string(key(member))] = tree(member);
        return out;
    }
    case Kind::array: {
        Json out = Json::array();
        Index element = first(at);
        for (std::size_t i = 0, n = size(at); i < n; ++i, element = next(element)) out.push_back(tree(element));
        return out;
    }
    }
    return nullptr;
}

} // namespace vl
