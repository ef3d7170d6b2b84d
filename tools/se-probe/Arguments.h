// Reading the values of the commands' options.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

// A number that makes up the whole text.
template <class Number>
bool parseNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// MIDI notes 0..127 separated by commas: "60,64,67". False for an empty list or a bad note.
inline bool parseNotes(std::string_view text, std::vector<int>& notes) {
    notes.clear();
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int note = 0;
        if (!parseNumber(text.substr(start, comma - start), note) || note < 0 || note > 127) return false;
        notes.push_back(note);
        start = comma + 1;
    }
    return !notes.empty();
}

// The words of a text separated by spaces: "Am F  C" gives Am, F and C.
inline std::vector<std::string> spaceSeparatedWords(std::string_view text) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t space = std::min(text.find(' ', start), text.size());
        if (space > start) words.emplace_back(text.substr(start, space - start));
        start = space + 1;
    }
    return words;
}

} // namespace probe
