// A text value for the many short names of a sound (node ids, link ids, port and setting names) in
// half the room of a std::string: 16 bytes, up to 15 of them held inline without allocating, a longer
// text on the heap behind a pointer and its size. Any bytes are held exactly, NUL included. The text
// never grows in place: assigning makes a new one, so there is no capacity to keep.
//
// It reads as a std::string_view (implicitly), compares with itself, std::string, string_view and
// literals by bytes, and hashes as the same bytes in a std::string_view do, so hashed sets of views
// can be asked with it and the other way round.
#pragma once

#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vl {

class ShortText {
public:
    // The longest text held without allocating.
    static constexpr std::size_t inlineCapacity = 15;

    ShortText() noexcept { setEmpty(); }
    ShortText(std::string_view text) { assignNew(text); }
    ShortText(const std::string& text) : ShortText(std::string_view(text)) {}
    ShortText(const char* text) : ShortText(std::string_view(text)) {}
    ShortText(std::nullptr_t) = delete;

    ShortText(const ShortText& other) { assignNew(other.view()); }
    ShortText(ShortText&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.setEmpty();
    }
    ~ShortText() { release(); }

    ShortText& operator=(const ShortText& other) {
        if (this != &other) ShortText(other).swap(*this);
        return *this;
    }
    ShortText& operator=(ShortText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(raw_, other.raw_, sizeof raw_);
            other.setEmpty();
        }
        return *this;
    }
    // The text is copied before the old one goes, so a view into this text itself may be assigned.
    ShortText& operator=(std::string_view text) {
        ShortText(text).swap(*this);
        return *this;
    }
    ShortText& operator=(const std::string& text) { return *this = std::string_view(text); }
    ShortText& operator=(const char* text) { return *this = std::string_view(text); }
    ShortText& operator=(std::nullptr_t) = delete;

    void swap(ShortText& other) noexcept {
        unsigned char held[sizeof raw_];
        std::memcpy(held, raw_, sizeof raw_);
        std::memcpy(raw_, other.raw_, sizeof raw_);
        std::memcpy(other.raw_, held, sizeof raw_);
    }
    friend void swap(ShortText& a, ShortText& b) noexcept { a.swap(b); }

    std::size_t size() const noexcept { return isInline() ? inlineCapacity - raw_[tagByte] : heapSize(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return isInline() ? reinterpret_cast<const char*>(raw_) : heapData(); }
    // The bytes followed by a NUL (a text holding NUL reads shorter through it).
    const char* c_str() const noexcept { return data(); }
    std::string_view view() const noexcept { return {data(), size()}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const noexcept { return view(); }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }

    friend bool operator==(const ShortText& a, const ShortText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const ShortText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const ShortText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const ShortText& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const ShortText& a, const ShortText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const ShortText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const ShortText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const ShortText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    // Joined with other text into a std::string.
    template <class A, class B>
        requires(std::same_as<A, ShortText> || std::same_as<B, ShortText>) &&
                std::convertible_to<const A&, std::string_view> && std::convertible_to<const B&, std::string_view>
    friend std::string operator+(const A& a, const B& b) {
        return joined(std::string_view(a), std::string_view(b));
    }

    friend std::ostream& operator<<(std::ostream& out, const ShortText& text) { return out << text.view(); }
    // How test failures show it: quoted, control characters and bytes past ASCII as \x escapes.
    friend void PrintTo(const ShortText& text, std::ostream* out) {
        static constexpr char hex[] = "0123456789ABCDEF";
        *out << '"';
        for (const char c : text.view()) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\')
                *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
            else
                *out << c;
        }
        *out << '"';
    }

private:
    // Inline: the bytes from the start, zeros after them, and in the last byte 15 minus the size (so a
    // text of 15 bytes ends in the NUL that c_str needs). On the heap: the pointer, then the size in
    // the next seven bytes and heapTag in the last.
    static constexpr std::size_t tagByte = 15;
    static constexpr unsigned char heapTag = 0x80;
    static_assert(std::endian::native == std::endian::little, "the tag byte is the size's top byte");
    static_assert(sizeof(char*) == 8);

    static std::string joined(std::string_view a, std::string_view b) {
        std::string text;
        text.reserve(a.size() + b.size());
        return (text += a) += b;
    }

    bool isInline() const noexcept { return raw_[tagByte] != heapTag; }
    const char* heapData() const noexcept {
        const char* pointer;
        std::memcpy(&pointer, raw_, sizeof pointer);
        return pointer;
    }
    std::size_t heapSize() const noexcept {
        std::uint64_t word;
        std::memcpy(&word, raw_ + 8, sizeof word);
        return std::size_t(word & ((std::uint64_t(1) << 56) - 1));
    }
    void setEmpty() noexcept {
        std::memset(raw_, 0, sizeof raw_);
        raw_[tagByte] = inlineCapacity;
    }
    void release() noexcept {
        if (!isInline()) delete[] heapData();
    }
    // Fills this (holding nothing to free) with a copy of the text.
    void assignNew(std::string_view text) {
        if (text.size() <= inlineCapacity) {
            std::memset(raw_, 0, sizeof raw_);
            if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
            raw_[tagByte] = static_cast<unsigned char>(inlineCapacity - text.size());
            return;
        }
        char* copy = new char[text.size() + 1];
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        const std::uint64_t word = std::uint64_t(text.size()) | (std::uint64_t(heapTag) << 56);
        std::memcpy(raw_, &copy, sizeof copy);
        std::memcpy(raw_ + 8, &word, sizeof word);
    }

    alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(ShortText) == 16);

// A hash for unordered containers of texts that finds a key by any kind of text (std::string,
// string_view, ShortText, a literal) without making a std::string of it; pair it with std::equal_to<>.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

} // namespace vl

template <>
struct std::hash<vl::ShortText> {
    std::size_t operator()(const vl::ShortText& text) const noexcept {
        return std::hash<std::string_view>()(text.view());
    }
};

// Both convert to each other, so the ranges algorithms (ranges::find of a view among short texts) are
// told which type they meet in: a string_view.
template <template <class> class TQual, template <class> class UQual>
struct std::basic_common_reference<vl::ShortText, std::string_view, TQual, UQual> {
    using type = std::string_view;
};
template <template <class> class TQual, template <class> class UQual>
struct std::basic_common_reference<std::string_view, vl::ShortText, TQual, UQual> {
    using type = std::string_view;
};
template <template <class> class TQual, template <class> class UQual>
struct std::basic_common_reference<vl::ShortText, std::string, TQual, UQual> {
    using type = std::string_view;
};
template <template <class> class TQual, template <class> class UQual>
struct std::basic_common_reference<std::string, vl::ShortText, TQual, UQual> {
    using type = std::string_view;
};
