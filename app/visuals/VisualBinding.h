// A binding that makes one knob of a visual follow the music: the source it follows (the loudness,
// every note's onsets, one track's onsets, a module setting's knob position or a module output's
// level), the knob, the knob values at the source's 0 and 1, and how smoothly it eases. A value with
// its JSON form (inside the "bindings" of a visual). Any thread.
#pragma once

#include "SynthEngine/json/JsonField.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vl {

struct VisualBinding {
    // What a knob follows; the track index selects the song's track and the audio host's part.
    struct Loudness {
        bool operator==(const Loudness&) const = default;
    };
    struct Notes {
        bool operator==(const Notes&) const = default;
    };
    struct Track {
        std::int64_t index = 0;
        bool operator==(const Track&) const = default;
    };
    struct Knob {
        std::int64_t track = 0;
        std::string node;  // node path
        std::string param; // setting name
        bool operator==(const Knob&) const = default;
    };
    struct Signal {
        std::int64_t track = 0;
        std::string node; // node path
        std::string port; // output port name
        bool operator==(const Signal&) const = default;
    };
    using Source = std::variant<Loudness, Notes, Track, Knob, Signal>;

    Source source;
    std::int64_t knob = 0; // the index of the knob in the visual's params
    float from = 0;        // knob value when the source is at 0 (not limited to the knob's range)
    float to = 0;          // knob value when the source is at 1
    float smoothing = 0;   // easing time constant in seconds; below 0.001 acts as 0.001

    bool operator==(const VisualBinding&) const = default;

    // {"source": {...}, "knob": …, "from": …, "to": …, "smoothing": …}, all required. The source
    // object holds exactly one of "loudness", "notes", "track" ({"_0": index}), "knob" and "signal"
    // ({"track", "node", "param" or "port"}); other keys are ignored. Throws JsonReadError.
    static VisualBinding fromJson(const JsonField& field);
    static Source sourceFromJson(const JsonField& field);
    Json toJson() const;
    static Json sourceToJson(const Source& source);
};

} // namespace vl
