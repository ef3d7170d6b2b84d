// A hashed index of places in a list that holds texts (node ids, say): open-addressed slots of 32-bit
// places, at most half full, so that indexing a list costs 8 to 16 bytes an entry and no allocation
// per entry. The texts are never copied or viewed: each call is given `textAt`, which returns the
// text at a place of the list, so the list may move or grow while indexed; the texts of indexed
// places must not change.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

class TextPlaces {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Room for `count` places before the slots grow.
    template <class TextAt>
    void reserve(std::size_t count, const TextAt& textAt) {
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, 2 * count));
        if (size <= slots_.size()) return;
        std::vector<std::uint32_t> old(size, none);
        old.swap(slots_);
        for (const std::uint32_t place : old)
            if (place != none) slots_[freeSlot(textAt(place))] = place;
    }

    // The place indexed under `text`, or none.
    template <class TextAt>
    std::uint32_t find(std::string_view text, const TextAt& textAt) const {
        if (slots_.empty()) return none;
        for (std::size_t at = home(text);; at = next(at)) {
            const std::uint32_t place = slots_[at];
            if (place == none || textAt(place) == text) return place;
        }
    }

    // Indexes `place` under `text` (which textAt(place) gives from now on) unless a place is
    // indexed under it already. Returns the place indexed under the text and whether it is `place`.
    template <class TextAt>
    std::pair<std::uint32_t, bool> insert(std::string_view text, std::uint32_t place, const TextAt& textAt) {
        if (2 * (size_ + 1) > slots_.size()) reserve(size_ + 1, textAt);
        std::size_t at = home(text);
        for (; slots_[at] != none; at = next(at))
            if (textAt(slots_[at]) == text) return {slots_[at], false};
        slots_[at] = place;
        ++size_;
        return {place, true};
    }

    std::size_t size() const { return size_; }

private:
    std::size_t home(std::string_view text) const { return std::hash<std::string_view>()(text) & (slots_.size() - 1); }
    std::size_t next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }
    std::size_t freeSlot(std::string_view text) const {
        std::size_t at = home(text);
        while (slots_[at] != none) at = next(at);
        return at;
    }

    std::vector<std::uint32_t> slots_; // a power of two of them, or none before the first place
    std::size_t size_ = 0;
};

} // namespace vl
