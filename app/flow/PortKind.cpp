/*
 * Gives each PortKind its word, display name, colour and shape from one table indexed by the
 * kind's enum value. catalogPortKind decides a catalogue port's kind by checking, in order, the
 * node type, the group input's setting, the port type and then the role. forScale picks the port
 * details to draw at a zoom.
 */
#include "app/flow/PortKind.h"

#include <bit>

namespace vl {

namespace {

struct KindLook {
    PortKind kind;
    std::string_view word;
    std::string_view name;
    FlowColor color;
    PortShape shape;
};

// Scales 0–255 channels to 0–1, so 255 gives 1.0 and 79 gives about 0.31.
constexpr FlowColor rgb255(double red, double green, double blue) {
    return {red / 255, green / 255, blue / 255};
}

// look() indexes this table by the enum's value, so the rows must follow the enum's order: gate is
// 3, the fourth row.
constexpr std::array<KindLook, 6> looks{{
    {PortKind::audio, "audio", "Audio", rgb255(79, 161, 255), PortShape::circle},
    {PortKind::control, "control", "Control", rgb255(82, 219, 143), PortShape::circle},
    {PortKind::notes, "notes", "Notes", rgb255(255, 92, 138), PortShape::diamond},
    {PortKind::gate, "gate", "Gate", rgb255(255, 161, 38), PortShape::diamond},
    {PortKind::visual, "visual", "Visual", rgb255(250, 204, 64), PortShape::square},
    {PortKind::list, "list", "List", rgb255(191, 115, 255), PortShape::square},
}};

const KindLook& look(PortKind kind) {
    return looks[std::size_t(kind)];
}

} // namespace

std::string_view rawValue(PortKind kind) {
    return look(kind).word;
}

std::optional<PortKind> portKindFromRawValue(std::string_view word) {
    for (const KindLook& entry : looks)
        if (entry.word == word) return entry.kind;
    return std::nullopt;
}

FlowColor color(PortKind kind) {
    return look(kind).color;
}

PortShape shape(PortKind kind) {
    return look(kind).shape;
}

std::string_view name(PortKind kind) {
    return look(kind).name;
}

std::optional<PortKind> catalogPortKind(const FlowCatalog::Port& port, std::string_view nodeType,
                                        bool isOutput, const ParamMap& params) {
    // On view nodes the type and role are ignored: "value" is control and every other port is
    // visual.
    if (nodeType.starts_with("view.")) return port.name == "value" ? PortKind::control : PortKind::visual;
    if (isOutput && nodeType == Patch::groupInputType) {
        const auto carries = params.find("flow.carriesAudio");
        // Only a value equal to 1 as a float marks audio; any other value falls through to the
        // port type.
        if (carries != params.end() && float(carries->second) == 1.0f) return PortKind::audio;
    }
    switch (port.type) {
    case FlowCatalog::PortType::midi:
    case FlowCatalog::PortType::notes:
        return PortKind::notes;
    case FlowCatalog::PortType::value:
        return PortKind::control;
    case FlowCatalog::PortType::visual:
        return PortKind::visual;
    case FlowCatalog::PortType::signal:
        // Signal ports take their kind from the role instead.
        break;
    }
    // No role, or a role not listed below, gives none, to be settled later from links.
    if (!port.role) return std::nullopt;
    const std::string& role = *port.role;
    if (role == "audio") return PortKind::audio;
    if (role == "control") return PortKind::control;
    if (role == "gate" || role == "trigger") return PortKind::gate;
    if (role == "notes") return PortKind::notes;
    return std::nullopt;
}

PortKind settledPortKind(const std::optional<std::string>& role) {
    // An empty role compares unequal, so it gives control.
    return role == "through" ? PortKind::audio : PortKind::control;
}

int PortDetails::count() const {
    return std::popcount(bits);
}

PortDetails PortDetails::forScale(bool wireTypesShown, double scale) {
    PortDetails details;
    if (!wireTypesShown) return details;
    details.insert(PortDetail::shapes);
    details.insert(PortDetail::converterMarks);
    // For example, a scale of 1.5 gives shapes, converter marks and glyphs, a count of 3.
    if (scale >= 1.399) details.insert(PortDetail::glyphs);
    if (scale >= 1.999) details.insert(PortDetail::values);
    return details;
}

} // namespace vl
