// Saved plug-in state: binary property lists, read here and written through libplist.
#include "platform/plugins/PluginState.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace vl {

// Compares the variants: values of different kinds are unequal, and containers compare element by
// element.
bool PropertyListValue::operator==(const PropertyListValue& other) const {
    return value == other.value;
}

namespace {

// Larger state data is not read: no plug-in's settings come near it.
constexpr std::size_t maxStateBytes = std::size_t(64) << 20;
// Nesting deeper than this is not read (nor written): every level is a call frame here.
constexpr int maxDepth = 64;

// Lets a libplist node be owned by unique_ptr, so every early return in nodeOf frees the partly
// built tree.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

// Strict UTF-8 check before text goes to libplist. Example: C3 A9 has lead 0xC3, one extra byte
// and point (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so it passes; a lead of C0 or C1 is refused
// outright because it could only begin an overlong form.
bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        // The lead and all its continuation bytes must lie inside: i + extra must be below the
        // size, or the last one would be past the end.
        if (i + std::size_t(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // least is indexed by extra: two bytes must give at least 0x80, three at least 0x800, four
        // at least 0x10000. E0 80 80 gives 0 and is refused; F4 90 80 80 gives 0x110000, past the
        // limit.
        if (point < least[extra] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

// The binary property list reader. libplist's reader trusts its input (a key holding a NUL stops
// the program on an assertion), and state data comes inside sound files that people share, so the
// format is read here, strictly: every offset, size and reference checked, nesting and the number
// of values read bounded (shared references could otherwise expand without end).
class BinaryReader {
public:
    // Holds only a view, so the data must outlive the reader; read() copies out everything it
    // returns.
    explicit BinaryReader(std::span<const std::uint8_t> data) : data_(data) {}

    // Layout: an 8-byte header, the objects, the offset table, then a 32-byte trailer whose bytes
    // 6 and 7 are the offset and reference sizes, followed by the object count, top index and
    // table offset as 8-byte big-endian numbers.
    std::optional<PropertyListDictionary> read() {
        static constexpr std::size_t trailerBytes = 32;
        if (data_.size() < 8 + trailerBytes || std::memcmp(data_.data(), "bplist00", 8) != 0) return std::nullopt;
        const std::size_t trailer = data_.size() - trailerBytes;
        offsetSize_ = data_[trailer + 6];
        referenceSize_ = data_[trailer + 7];
        const std::uint64_t objects = number(trailer + 8, 8);
        const std::uint64_t top = number(trailer + 16, 8);
        const std::uint64_t table = number(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) return std::nullopt;
        // Ensures objects × offsetSize bytes of table fit between the table and the trailer, so
        // every table read in object() and keyAt() stays in bounds; dividing avoids overflow.
        // Example: trailer at 100, table at 60, offset size 2 allows at most 20 objects.
        if (objects == 0 || top >= objects || table < 8 || table >= trailer ||
            objects > (trailer - table) / offsetSize_)
            return std::nullopt;
        objects_ = objects;
        table_ = std::size_t(table);
        // Every inside() check compares against end_, so no object's content can run into the
        // offset table or the trailer.
        end_ = table_; // objects lie between the header and the offset table
        // Only a dictionary at the top is accepted; any other kind of root gives none.
        std::optional<PropertyListValue> root = object(top, 0);
        if (!root) return std::nullopt;
        auto* dictionary = std::get_if<PropertyListDictionary>(&root->value);
        if (dictionary == nullptr) return std::nullopt;
        return std::move(*dictionary);
    }

private:
    static constexpr std::size_t maxValues = 100000;

    // Big-endian, as the format stores all its numbers; callers check the bytes lie inside first.
    std::uint64_t number(std::size_t at, std::size_t bytes) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | data_[at + i];
        return value;
    }

    // Whether `bytes` bytes from `at` lie inside the objects.
    bool inside(std::size_t at, std::uint64_t bytes) const { return at <= end_ && bytes <= end_ - at; }

    // The count of a container or a string: the low four bits, or an integer object after it.
    std::optional<std::uint64_t> count(std::size_t& at, std::uint8_t marker) const {
        // Low nibble 0xF means the count follows as an integer object of 1, 2, 4 or 8 bytes.
        // Example: marker 0x5F, then 0x11 0x01 0x2C gives 300, and at moves past those three
        // bytes.
        if ((marker & 0x0F) != 0x0F) return marker & 0x0F;
        if (!inside(at, 1)) return std::nullopt;
        const std::uint8_t intMarker = data_[at++];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return std::nullopt;
        const std::size_t bytes = std::size_t(1) << (intMarker & 0x0F);
        if (!inside(at, bytes)) return std::nullopt;
        const std::uint64_t value = number(at, bytes);
        at += bytes;
        return value;
    }

    // Reads the index-th reference of a container at `at`; the target need only be a valid object
    // index, possibly the container itself, so depth and maxValues are what bound the recursion.
    std::optional<std::uint64_t> reference(std::size_t at, std::uint64_t index) const {
        const std::uint64_t position = at + index * referenceSize_;
        if (!inside(std::size_t(position), referenceSize_)) return std::nullopt;
        const std::uint64_t target = number(std::size_t(position), referenceSize_);
        if (target >= objects_) return std::nullopt;
        return target;
    }

    std::optional<PropertyListValue> object(std::uint64_t index, int depth) {
        // values_ counts each object and key visited over the whole read, so an array that lists
        // the same array many times stops after maxValues visits instead of expanding.
        if (depth > maxDepth || ++values_ > maxValues) return std::nullopt;
        // index is below objects_, checked by read() for the top and by reference() for the rest,
        // so this table read stays in bounds.
        const std::uint64_t offset = number(table_ + std::size_t(index) * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= end_) return std::nullopt;
        std::size_t at = std::size_t(offset);
        const std::uint8_t marker = data_[at++];
        switch (marker >> 4) {
        case 0x0:
            // Marker 0x09 reads as true and 0x08 as false.
            if (marker == 0x08 || marker == 0x09) return PropertyListValue{marker == 0x09};
            return std::nullopt; // null and fill are not values of a state
        case 0x1: {
            // Integers of 1, 2, 4, 8 or 16 bytes (low nibble 0 to 4); fewer than 8 bytes read as
            // non-negative, 8 bytes are taken as two's complement by the cast.
            const std::size_t bytes = std::size_t(1) << (marker & 0x0F);
            if ((marker & 0x0F) > 4 || !inside(at, bytes)) return std::nullopt;
            // Sixteen bytes carry what does not fit a signed 64-bit number: the high half must be 0.
            if (bytes == 16 && number(at, 8) != 0) return std::nullopt;
            // For 16 bytes only the low 8 are used, after the check above.
            return PropertyListValue{static_cast<std::int64_t>(number(at + (bytes == 16 ? 8 : 0), std::min<std::size_t>(bytes, 8)))};
        }
        case 0x2: {
            // A 4-byte big-endian float, widened to double; 0x23 is an 8-byte double. Either must
            // lie inside the objects.
            if (marker == 0x22 && inside(at, 4)) {
                const auto bits = static_cast<std::uint32_t>(number(at, 4));
                float value;
                std::memcpy(&value, &bits, 4);
                return PropertyListValue{double(value)};
            }
            if (marker == 0x23 && inside(at, 8)) {
                const std::uint64_t bits = number(at, 8);
                double value;
                std::memcpy(&value, &bits, 8);
                return PropertyListValue{value};
            }
            return std::nullopt;
        }
        case 0x4: {
            const std::optional<std::uint64_t> size = count(at, marker);
            // The bytes are copied into the value, so it does not point into data_.
            if (!size || !inside(at, *size)) return std::nullopt;
            return PropertyListValue{Bytes(data_.begin() + std::ptrdiff_t(at), data_.begin() + std::ptrdiff_t(at + *size))};
        }
        case 0x5:
        case 0x6: {
            std::optional<std::string> text = string(at, marker);
            if (!text) return std::nullopt;
            return PropertyListValue{std::move(*text)};
        }
        case 0xA: {
            const std::optional<std::uint64_t> size = count(at, marker);
            // The whole reference list must fit before any element is read; one failing element
            // rejects the array.
            if (!size || !inside(at, *size * referenceSize_)) return std::nullopt;
            std::vector<PropertyListValue> items;
            for (std::uint64_t i = 0; i < *size; ++i) {
                const std::optional<std::uint64_t> target = reference(at, i);
                std::optional<PropertyListValue> item = target ? object(*target, depth + 1) : std::nullopt;
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return PropertyListValue{std::move(items)};
        }
        case 0xD: {
            const std::optional<std::uint64_t> size = count(at, marker);
            // Bounding the count by end_ first keeps 2 × count × referenceSize from overflowing;
            // the keys' references come first, then the values' in a second run of the same
            // length.
            if (!size || *size > end_ || !inside(at, 2 * *size * referenceSize_)) return std::nullopt;
            PropertyListDictionary dictionary;
            for (std::uint64_t i = 0; i < *size; ++i) {
                const std::optional<std::uint64_t> keyIndex = reference(at, i);
                const std::optional<std::uint64_t> valueIndex = reference(at, *size + i);
                if (!keyIndex || !valueIndex) return std::nullopt;
                // Keys must be strings (keyAt); a repeated key replaces the earlier value.
                std::optional<std::string> key = keyAt(*keyIndex);
                std::optional<PropertyListValue> value = key ? object(*valueIndex, depth + 1) : std::nullopt;
                if (!value) return std::nullopt;
                dictionary.insert_or_assign(std::move(*key), std::move(*value));
            }
            return PropertyListValue{std::move(dictionary)};
        }
        default:
            return std::nullopt; // dates, identifiers and sets are not values of a state
        }
    }

    // Like object() but only for strings; it counts against maxValues but not depth, since a key
    // holds no nesting.
    std::optional<std::string> keyAt(std::uint64_t index) {
        if (++values_ > maxValues) return std::nullopt;
        const std::uint64_t offset = number(table_ + std::size_t(index) * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= end_) return std::nullopt;
        std::size_t at = std::size_t(offset);
        const std::uint8_t marker = data_[at++];
        if ((marker >> 4) != 0x5 && (marker >> 4) != 0x6) return std::nullopt;
        return string(at, marker);
    }

    // An ASCII (0x5) or UTF-16 (0x6) string as UTF-8; none when it is not valid or holds a NUL.
    std::optional<std::string> string(std::size_t at, std::uint8_t marker) const {
        const std::optional<std::uint64_t> length = count(at, marker);
        if (!length) return std::nullopt;
        std::string text;
        // ASCII text must hold no NUL and no byte of 0x80 or above, so it is already valid UTF-8.
        if ((marker >> 4) == 0x5) {
            if (!inside(at, *length)) return std::nullopt;
            text.assign(reinterpret_cast<const char*>(data_.data()) + at, std::size_t(*length));
            for (const char c : text)
                if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            return text;
        }
        // A length of at most end_ / 2 keeps 2 × length from overflowing; each unit is two
        // big-endian bytes.
        if (*length > end_ / 2 || !inside(at, 2 * *length)) return std::nullopt;
        for (std::uint64_t i = 0; i < *length; ++i) {
            std::uint32_t point = std::uint32_t(number(at + 2 * std::size_t(i), 2));
            // A high surrogate needs a low one next. Example: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600; a lone low surrogate or a zero unit is refused.
            if (point >= 0xD800 && point <= 0xDBFF) {
                if (++i >= *length) return std::nullopt;
                const auto low = std::uint32_t(number(at + 2 * std::size_t(i), 2));
                if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
            } else if ((point >= 0xDC00 && point <= 0xDFFF) || point == 0) {
                return std::nullopt;
            }
            appendUtf8(text, point);
        }
        return text;
    }

    // Encodes one code point; callers pass only points up to 0x10FFFF that are not surrogates.
    static void appendUtf8(std::string& text, std::uint32_t point) {
        if (point < 0x80) {
            text += char(point);
        } else if (point < 0x800) {
            text += char(0xC0 | (point >> 6));
            text += char(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            text += char(0xE0 | (point >> 12));
            text += char(0x80 | ((point >> 6) & 0x3F));
            text += char(0x80 | (point & 0x3F));
        } else {
            text += char(0xF0 | (point >> 18));
            text += char(0x80 | ((point >> 12) & 0x3F));
            text += char(0x80 | ((point >> 6) & 0x3F));
            text += char(0x80 | (point & 0x3F));
        }
    }

    // offsetSize_ and referenceSize_ are 1 to 8 once read() has checked them; values_ keeps
    // counting across the whole read.
    std::span<const std::uint8_t> data_;
    std::size_t offsetSize_ = 0, referenceSize_ = 0, table_ = 0, end_ = 0;
    std::uint64_t objects_ = 0;
    std::size_t values_ = 0;
};

PlistNode nodeOf(const PropertyListDictionary& dictionary, int depth);

PlistNode nodeOf(const PropertyListValue& value, int depth) {
    // Nesting past maxDepth gives null, and the null travels up so the whole write fails.
    if (depth > maxDepth) return nullptr;
    struct Make {
        int depth;
        PlistNode operator()(bool flag) const { return PlistNode(plist_new_bool(flag ? 1 : 0)); }
        PlistNode operator()(std::int64_t number) const {
            return PlistNode(plist_new_uint(static_cast<std::uint64_t>(number)));
        }
        PlistNode operator()(double number) const { return PlistNode(plist_new_real(number)); }
        PlistNode operator()(const std::string& text) const {
            // c_str() would cut a string at its first NUL, so such strings, like invalid UTF-8,
            // are refused rather than shortened.
            if (!validUtf8(text) || text.find('\0') != std::string::npos) return nullptr;
            return PlistNode(plist_new_string(text.c_str()));
        }
        PlistNode operator()(const Bytes& bytes) const {
            return PlistNode(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        PlistNode operator()(const std::vector<PropertyListValue>& items) const {
            PlistNode array(plist_new_array());
            for (const PropertyListValue& item : items) {
                PlistNode node = nodeOf(item, depth + 1);
                if (!node) return nullptr;
                // Ownership passes to the array only after the null check, so a failing item
                // leaves nothing leaked.
                plist_array_append_item(array.get(), node.release());
            }
            return array;
        }
        // A dictionary inside a value keeps this depth; its own items then go one level deeper.
        PlistNode operator()(const PropertyListDictionary& dictionary) const { return nodeOf(dictionary, depth); }
    };
    return std::visit(Make{depth}, value.value);
}

PlistNode nodeOf(const PropertyListDictionary& dictionary, int depth) {
    PlistNode node(plist_new_dict());
    for (const auto& [key, value] : dictionary) {
        // Keys pass the same checks as string values, since they too reach libplist through
        // c_str().
        if (!validUtf8(key) || key.find('\0') != std::string::npos) return nullptr;
        PlistNode item = nodeOf(value, depth + 1);
        if (!item) return nullptr;
        plist_dict_set_item(node.get(), key.c_str(), item.release());
    }
    return node;
}

} // namespace

std::optional<PropertyListDictionary> stateDictionary(const std::optional<Bytes>& data) {
    // Absent, empty or oversized data is refused before parsing, and anything the reader rejects
    // also gives none.
    if (!data || data->empty() || data->size() > maxStateBytes) return std::nullopt;
    return BinaryReader(*data).read();
}

// Gives none when the dictionary holds anything nodeOf refuses or libplist produces no bytes; the
// buffer is copied, then freed with plist_to_bin_free.
std::optional<Bytes> stateData(const std::optional<PropertyListDictionary>& dictionary) {
    if (!dictionary) return std::nullopt;
    const PlistNode root = nodeOf(*dictionary, 0);
    if (!root) return std::nullopt;
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (bytes == nullptr) return std::nullopt;
    const std::unique_ptr<char, void (*)(char*)> owner(bytes, plist_to_bin_free);
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
    return Bytes(first, first + length);
}

// Both keys must be present and hold strings; other entries are ignored.
std::optional<Lv2State> Lv2State::fromDictionary(const PropertyListDictionary& dictionary) {
    const auto text = [&](const char* key) -> const std::string* {
        const auto found = dictionary.find(key);
        return found != dictionary.end() ? std::get_if<std::string>(&found->second.value) : nullptr;
    };
    const std::string* uri = text(uriKey);
    const std::string* turtle = text(lv2Key);
    if (uri == nullptr || turtle == nullptr) return std::nullopt;
    return Lv2State{*uri, *turtle};
}

PropertyListDictionary Lv2State::dictionary() const {
    // Writes just the two keys that fromDictionary reads back.
    return {{uriKey, PropertyListValue{uri}}, {lv2Key, PropertyListValue{turtle}}};
}

} // namespace vl
