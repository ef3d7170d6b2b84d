// Numbers texts in the order they are first given: 0, 1, 2, … A hashed index for the ids of a whole
// sound, kept in two arrays (the texts seen and the open-addressed slots over them), so that indexing
// tens of thousands of ids costs no allocation per id. The texts are viewed, not copied: they must
// outlive the index.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vl {

class TextNumbers {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Room for `count` texts before the slots grow.
    explicit TextNumbers(std::size_t count = 0) { rehash(count); }

    // The number of `text`: its own when it was given before, else the next one (then `made`).
    struct Numbered {
        std::uint32_t number;
        bool made;
    };
    Numbered number(std::string_view text) {
        if (2 * (texts_.size() + 1) > slots_.size()) rehash(texts_.size() + 1);
        const std::uint64_t hash = std::hash<std::string_view>()(text);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (slot.number == none) {
                slot = {std::uint32_t(texts_.size()), std::uint32_t(hash >> 32)};
                texts_.push_back(text);
                return {slot.number, true};
            }
            if (slot.tag == std::uint32_t(hash >> 32) && texts_[slot.number] == text) return {slot.number, false};
        }
    }

    // The number of `text`, or none.
    std::uint32_t find(std::string_view text) const {
        const std::uint64_t hash = std::hash<std::string_view>()(text);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.number == none) return none;
            if (slot.tag == std::uint32_t(hash >> 32) && texts_[slot.number] == text) return slot.number;
        }
    }

    std::size_t size() const { return texts_.size(); }
    std::string_view text(std::uint32_t number) const { return texts_[number]; }

private:
    // A text's number, and the high half of its hash, which spares most comparisons of the texts.
    struct Slot {
        std::uint32_t number = none;
        std::uint32_t tag = 0;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    // Slots for `count` texts, at most half full.
    void rehash(std::size_t count) {
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, 2 * count));
        if (size <= slots_.size()) return;
        texts_.reserve(count);
        slots_.assign(size, Slot{});
        for (std::uint32_t n = 0; n < texts_.size(); ++n) {
            const std::uint64_t hash = std::hash<std::string_view>()(texts_[n]);
            std::size_t at = hash & mask();
            while (slots_[at].number != none) at = (at + 1) & mask();
            slots_[at] = {n, std::uint32_t(hash >> 32)};
        }
    }

    std::vector<std::string_view> texts_;
    std::vector<Slot> slots_;
};

} // namespace vl
