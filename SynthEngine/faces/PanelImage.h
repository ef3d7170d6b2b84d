// A picture of a module's face: a still picture, or a filmstrip of frames stacked top to bottom
// for the positions of a knob or switch. Value type, any thread.
#pragma once

#include "SynthEngine/json/Base64.h"
#include "SynthEngine/json/JsonField.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class JsonWriter;

struct PanelImage {
    // Where a picture came from when it was taken from a control set.
    struct Origin {
        std::string set;     // the control set's id
        std::string setName; // the set's name as it was then
        std::string control; // the control's id within the set
        bool operator==(const Origin&) const = default;
    };

    std::string id;                                 // the picture's identity within its module
    std::string name;                               // a display name, shown in place of the id
    Bytes data;                                     // the encoded picture file
    std::int64_t width = 0;                         // of the whole picture, in pixels
    std::int64_t height = 0;                        // of the whole picture, in pixels
    std::int64_t frames = 1;                        // frames stacked top to bottom; 1 for a still picture
    std::optional<std::vector<std::int64_t>> slice; // nine-slice insets: top, left, bottom, right
    std::optional<Origin> origin;

    bool operator==(const PanelImage&) const = default;

    // The height of one frame: height / frames, or the whole height when frames is 0 or less.
    std::int64_t frameHeight() const { return frames > 0 ? height / frames : height; }

    // The JSON object: "id", "name", "data" (Base64), "width", "height" and "frames" required,
    // "slice" and "origin" written when present; an origin needs all three of its keys.
    static PanelImage fromJson(const JsonField& field);
    Json toJson() const;
    // The same object written straight to a writer, without building a tree (as a sound file writes it).
    void write(JsonWriter& out) const;
};

} // namespace vl
