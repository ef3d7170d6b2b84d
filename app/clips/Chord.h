// A chord: a root, a quality and an optional slash bass, read from and printed as chord symbols
// such as "Am7/G". Songs hold one a bar; the pattern builders voice them and pick their degrees.
// A plain value; pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct Chord {
    // The twelve qualities, in this order wherever they are listed.
    enum class Quality {
        major,
        minor,
        dominant7,
        major7,
        minor7,
        sus2,
        sus4,
        diminished,
        augmented,
        add9,
        minor9,
        power
    };
    static constexpr std::array<Quality, 12> allQualities = {
        Quality::major,     Quality::minor, Quality::dominant7, Quality::major7,
        Quality::minor7,    Quality::sus2,  Quality::sus4,      Quality::diminished,
        Quality::augmented, Quality::add9,  Quality::minor9,    Quality::power};

    // The symbol written after the root ("" for major, "m", "7", "maj7", … "5"): a quality's
    // name in files.
    static std::string_view symbol(Quality quality);
    // The quality whose symbol is exactly this text; aliases ("min", "M7", "°") are not symbols.
    static std::optional<Quality> qualityFromSymbol(std::string_view symbol);
    // Semitones above the root, ascending (add9 and m9 reach 14).
    static std::span<const int> intervals(Quality quality);

    int root = 0; // pitch class 0–11
    Quality quality = Quality::major;
    std::optional<int> bass; // the slash bass, a pitch class 0–11 ("C/E")

    Chord() = default;
    // Root and bass are any whole numbers, kept as their pitch classes.
    Chord(int root, Quality quality, std::optional<int> bass = std::nullopt);

    // A chord symbol: a root note name (either case, with one accidental "#", "b", "♯" or "♭"),
    // a quality's symbol or alias, and optionally "/" and a bass note name; spaces and tabs around
    // it are ignored. None for anything else ("C maj7", "Am/", "H7").
    static std::optional<Chord> parse(std::string_view text);
    // The chord symbol with sharps: "A#/D" for a chord read from "Bb/D".
    std::string description() const;
    // (root + interval) mod 12 for each interval of the quality, in interval order; without the bass.
    std::vector<int> pitchClasses() const;
    // The pitch of a chord degree (1, 3, 5, 7, 8 or 9; others give the root) above base + root.
    int tone(int degree, int base) const;
    // The chord's pitches nearest to centre, from centre − 6 to centre + 5, ascending.
    std::vector<int> voicing(int centre) const;

    bool operator==(const Chord&) const = default;
};

} // namespace vl

template <>
struct std::hash<vl::Chord> {
    std::size_t operator()(const vl::Chord& chord) const noexcept {
        const std::size_t bass = chord.bass ? std::size_t(*chord.bass) + 1 : 0;
        return (std::size_t(chord.root) * 31 + std::size_t(chord.quality)) * 31 + bass;
    }
};
