// A scale: a root pitch class and a kind ("A minor", "F# dorian") with the set of pitch classes
// they make, read from key and scale names as people and language models write them. Clips keep
// their notes in it; the harmony check compares notes with it. A plain value; any thread.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <span>
#include <string_view>

namespace vl {

class MusicalScale {
public:
    // The thirteen kinds, in this order wherever they are listed.
    enum class Kind {
        major,
        minor,
        harmonicMinor,
        melodicMinor,
        dorian,
        phrygian,
        lydian,
        mixolydian,
        locrian,
        majorPentatonic,
        minorPentatonic,
        blues,
        chromatic
    };
    static constexpr std::array<Kind, 13> allKinds = {
        Kind::major,           Kind::minor,  Kind::harmonicMinor, Kind::melodicMinor, Kind::dorian,
        Kind::phrygian,        Kind::lydian, Kind::mixolydian,    Kind::locrian,      Kind::majorPentatonic,
        Kind::minorPentatonic, Kind::blues,  Kind::chromatic};

    // What people read and what validated clips store: "major", "harmonic minor", "blues".
    static std::string_view displayName(Kind kind);
    // The case name: "harmonicMinor".
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view rawValue);
    // Semitones above the root, ascending.
    static std::span<const int> intervals(Kind kind);
    // A scale name in any case, "-" and "_" read as spaces, the words "scale" and "mode" ignored,
    // display names and aliases ("aeolian", "natural minor", "m", "minor pent") accepted: "Dorian
    // mode", "minor-pentatonic". None for anything else ("harmonicMinor", "pent").
    static std::optional<Kind> parseKind(std::string_view text);

    // The scale of a root (any whole number, reduced mod 12) and a kind.
    MusicalScale(int root, Kind kind);

    // A root note name and a scale name, spaces and tabs around each ignored (an absent text is
    // passed as empty). With an empty scale name, the root text is read as a combined key.
    static std::optional<MusicalScale> parse(std::string_view root, std::string_view scale);
    // A key in one text: "Am", "F#m", "C major", "F# harmonic minor", "C m". A bare note ("A")
    // gives none.
    static std::optional<MusicalScale> parseCombined(std::string_view text);

    int root() const { return root_; } // pitch class 0–11
    Kind kind() const { return kind_; }
    // Bit p is set when pitch class p belongs to the scale.
    const std::bitset<12>& pitchClasses() const { return pitchClasses_; }

    // Whether the pitch's pitch class belongs to the scale (any whole number).
    bool contains(int pitch) const;
    // The pitch itself when it belongs to the scale; else the nearest pitch within 0–127 that
    // does, up to six semitones away, the lower one on a tie; else the pitch unchanged.
    int snap(int pitch) const;

    bool operator==(const MusicalScale&) const = default;

private:
    int root_;
    Kind kind_;
    std::bitset<12> pitchClasses_;
};

} // namespace vl
