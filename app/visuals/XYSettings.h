// The nineteen display settings of an XY plot, typed: the engine reports them as plain floats, in a
// fixed order, with every read of the plot's points, and the renderer draws with this record. Also the
// values derived from them that several passes use (tint, colour mode, whether the light needs colour).
// A plain value; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vl {

struct XYSettings {
    // The beam's colour. depth and speed colour the beam by distance and by speed in the shader;
    // their tint is the white one.
    enum class Colour { green = 0, ice, ember, violet, white, depth, speed };
    // Light that fades, or strokes of paint over a canvas.
    enum class Blend { glow = 0, paint };

    static constexpr std::size_t count = 19; // floats the engine reports, in field order

    float persistence = 0.35f;     // 0: seconds for the glow to fade to 1/e; 30 or more never fades
    float focus = 0.5f;            // 1: beam profile, soft (0) to a sharp ribbon (1)
    float glow = 0.35f;            // 2: bloom around the beam
    Colour colour = Colour::green; // 3
    float spin = 0;                // 4: turning speed in 3D; 1 is half a turn a second
    float tilt = 0;                // 5: fixed tilt; 1 is a quarter turn
    float depth = 0.5f;            // 6: how strongly z moves the point towards the viewer
    float size = 1;                // 7: scale of the figure
    float width = 0.15f;           // 8: line width, fine (0) to very thick (1)
    float opacity = 0.8f;          // 9: opacity of the light or the paint
    Blend blend = Blend::glow;     // 10
    int symmetry = 1;              // 11: rotated copies, 1…12
    bool mirror = false;           // 12: each copy also drawn mirrored
    float hue = 0;                 // 13: speed of colour cycling; 0 is none
    float feedback = 0;            // 14: paint only: how much of the last frame comes back
    float zoom = 0.97f;            // 15: paint only: scale of the fed-back frame each sixtieth of a second
    float rotate = 2;              // 16: paint only: degrees it turns each sixtieth of a second
    float shift = 0.01f;           // 17: paint only: radius of its circling offset
    float echoHue = 5;             // 18: paint only: degrees of hue turn each sixtieth of a second

    // Field i from value i. Fewer than 19 values give the defaults whatever they hold; values past the
    // nineteenth are ignored. Floats are taken as they are; colour and symmetry round halves away from
    // zero (a colour outside 0…6 is green, symmetry is clamped to 1…12, and either, when not a finite
    // number, takes its default); blend and mirror are on above 0.5.
    static XYSettings fromValues(std::span<const float> values);
    static const XYSettings& defaults();

    // A colour from its raw value; none for 7 and above, and for negative values.
    static std::optional<Colour> colourFromRaw(long long raw);
    // The tint, red, green, blue.
    static std::array<float, 3> rgb(Colour colour);
    // The catalogue's name of a colour: "Green" … "Speed".
    static std::string_view colourName(Colour colour);

    // Whether the light is held in colour (depth or speed colouring, or a hue cycle), not one channel.
    bool needsColour() const;
    // The shaders' colour mode: 3 with a hue cycle, else 1 for depth, 2 for speed, 0 otherwise.
    unsigned colourMode() const;

    bool operator==(const XYSettings&) const = default;
};

} // namespace vl
