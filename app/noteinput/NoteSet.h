// A set of MIDI note numbers (0..127) as 128 bits: no allocation, equality in two words, iteration
// in ascending order. The note input's held, sustained and sounding notes.
//
// Threads: a value; any thread.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vl {

class NoteSet {
public:
    NoteSet() = default;
    NoteSet(std::initializer_list<std::uint8_t> notes) {
        for (const std::uint8_t note : notes) insert(note);
    }

    // Notes keep their low 7 bits.
    bool contains(std::uint8_t note) const { return (words_[word(note)] >> bit(note)) & 1u; }
    void insert(std::uint8_t note) { words_[word(note)] |= std::uint64_t(1) << bit(note); }
    void erase(std::uint8_t note) { words_[word(note)] &= ~(std::uint64_t(1) << bit(note)); }
    void clear() { words_ = {}; }
    bool empty() const { return words_[0] == 0 && words_[1] == 0; }
    int size() const { return std::popcount(words_[0]) + std::popcount(words_[1]); }

    NoteSet operator|(const NoteSet& other) const {
        NoteSet both;
        both.words_ = {words_[0] | other.words_[0], words_[1] | other.words_[1]};
        return both;
    }
    bool operator==(const NoteSet&) const = default;

    // Calls the function with every note, lowest first.
    template <class Function>
    void forEach(Function&& function) const {
        for (int w = 0; w < 2; ++w) {
            std::uint64_t bits = words_[std::size_t(w)];
            while (bits != 0) {
                const int b = std::countr_zero(bits);
                function(std::uint8_t(w * 64 + b));
                bits &= bits - 1;
            }
        }
    }
    // The notes, lowest first.
    std::vector<std::uint8_t> notes() const {
        std::vector<std::uint8_t> all;
        forEach([&](std::uint8_t note) { all.push_back(note); });
        return all;
    }

private:
    static std::size_t word(std::uint8_t note) { return (note & 0x7f) >> 6; }
    static unsigned bit(std::uint8_t note) { return note & 0x3f; }

    std::array<std::uint64_t, 2> words_{};
};

} // namespace vl
