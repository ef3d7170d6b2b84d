// What a port of the flow canvas carries, told to the user by a colour and a shape; how a catalogue
// port gets its kind; and which port details the canvas shows at which zoom. Pure functions.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/flow/FlowCatalog.h"
#include "app/flow/FlowGeometry.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

enum class PortKind : std::uint8_t { audio, control, notes, gate, visual, list };

// The symbol a port of a kind is drawn as.
enum class PortShape { circle, diamond, square };

// Every kind, in order.
inline constexpr std::array<PortKind, 6> allPortKinds{PortKind::audio, PortKind::control, PortKind::notes,
                                                      PortKind::gate,  PortKind::visual,  PortKind::list};

// "audio", "control", "notes", "gate", "visual" or "list".
std::string_view rawValue(PortKind kind);
// The kind of one of the six words (compared exactly); none for any other text.
std::optional<PortKind> portKindFromRawValue(std::string_view word);
FlowColor color(PortKind kind);
PortShape shape(PortKind kind);
// "Audio", "Control", "Notes", "Gate", "Visual" or "List".
std::string_view name(PortKind kind);

// The kind of a catalogue port on a node of type nodeType with these settings, or none while it
// depends on what the port is linked to. No catalogue port is ever a list.
std::optional<PortKind> catalogPortKind(const FlowCatalog::Port& port, std::string_view nodeType,
                                        bool isOutput, const ParamMap& params);
// The kind of a port that nothing linked settled: audio when its role is "through", else control.
PortKind settledPortKind(const std::optional<std::string>& role);

// The port details the canvas may draw, as a set of bits.
enum class PortDetail : unsigned {
    shapes = 1,         // port symbols in their kind's shape
    converterMarks = 2, // a mark on a wire that joins through a converter
    glyphs = 4,         // small kind glyphs at the ports
    values = 8,         // live values beside the ports
};

struct PortDetails {
    unsigned bits = 0;
    bool operator==(const PortDetails&) const = default;

    bool contains(PortDetail detail) const { return (bits & unsigned(detail)) != 0; }
    void insert(PortDetail detail) { bits |= unsigned(detail); }
    int count() const;

    // What is shown at a canvas scale: nothing while wire types are hidden; else shapes and
    // converter marks, glyphs from a scale of 1.399 and values from 1.999 (both included).
    static PortDetails forScale(bool wireTypesShown, double scale);
};

} // namespace vl
