// Numbers texts in the order they are first given: 0, 1, 2, … A hashed index for the ids of a whole
// sound, kept in two arrays (the texts seen and the places over them), so that indexing
// tens of thousands of ids costs no allocation per id. The texts are viewed, not copied: they must
// outlive the index.
#pragma once

#include "SynthEngine/patch/TextPlaces.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vl {

class TextNumbers {
public:
    static constexpr std::uint32_t none = TextPlaces::none;

    // Room for `count` texts before the slots grow.
    explicit TextNumbers(std::size_t count = 0) {
        texts_.reserve(count);
        places_.reserve(count, textAt());
    }

    // The number of `text`: its own when it was given before, else the next one (then `made`).
    struct Numbered {
        std::uint32_t number;
        bool made;
    };
    Numbered number(std::string_view text) {
        const auto [number, made] = places_.insert(text, std::uint32_t(texts_.size()), textAt());
        if (made) texts_.push_back(text);
        return {number, made};
    }

    // The number of `text`, or none.
    std::uint32_t find(std::string_view text) const { return places_.find(text, textAt()); }

    std::size_t size() const { return texts_.size(); }
    std::string_view text(std::uint32_t number) const { return texts_[number]; }

private:
    struct TextAt {
        const std::vector<std::string_view>* texts;
        std::string_view operator()(std::uint32_t number) const { return (*texts)[number]; }
    };
    TextAt textAt() const { return {&texts_}; }

    std::vector<std::string_view> texts_;
    TextPlaces places_;
};

} // namespace vl
