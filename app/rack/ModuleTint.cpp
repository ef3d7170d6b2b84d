/*
 * Gives each module type the colour of its family by looking up its family key in a fixed table.
 * familyKey reduces a type id to its key, moduleTint scans the table for it and falls back to the
 * theme's gray, and the track's notes type is caught before the lookup so that it wears the note
 * modules' colour. Pure functions over constant data, with no shared state.
 */
#include "app/rack/ModuleTint.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "app/ui/Theme.h"


namespace vl {

namespace {

struct FamilyColour {
    std::string_view key;
    float red, green, blue;
};

// The note modules' colour, kept apart so that the track's notes type and the note module entries
// below share one value.
constexpr FamilyColour noteModules{"", 1.0f, 0.45f, 0.62f};

// Scanned in order and the first equal key wins. Keys are whole family names compared exactly, so
// "string" and "string@1" are separate entries.
constexpr FamilyColour families[] = {
    {"voice@1", 0.93f, 0.33f, 0.33f},
    {"osc", 0.3f, 0.56f, 1.0f},
    {"string@1", 0.3f, 0.56f, 1.0f},
    {"shaper@1", 0.95f, 0.45f, 0.3f},
    {"env", 1.0f, 0.62f, 0.2f},
    {"vca@1", 0.35f, 0.8f, 0.45f},
    {"lfo", 0.75f, 0.45f, 1.0f},
    {"lfo@1", 0.75f, 0.45f, 1.0f},
    {"mod", 0.75f, 0.45f, 1.0f},
    {"fx", 0.2f, 0.8f, 0.8f},
    {"filter", 0.95f, 0.8f, 0.25f},
    {"voices@1", 0.85f, 0.85f, 0.9f},
    {"master@1", 0.85f, 0.85f, 0.9f},
    {"analyzer@1", 0.35f, 0.95f, 0.75f},
    {"xyplot@1", 0.98f, 0.8f, 0.25f},
    {"screen@1", 0.98f, 0.8f, 0.25f},
    {"exciter@1", 1.0f, 0.45f, 0.55f},
    {"resonator", 0.35f, 0.72f, 1.0f},
    {"body@1", 0.82f, 0.6f, 0.4f},
    {"hammer@1", 1.0f, 0.55f, 0.4f},
    {"strings", 0.4f, 0.66f, 1.0f},
    {"soundboard@1", 0.86f, 0.68f, 0.45f},
    {"bow@1", 1.0f, 0.66f, 0.42f},
    {"string", 0.36f, 0.62f, 1.0f},
    {"vibrato@1", 0.86f, 0.5f, 1.0f},
    {"body", 0.74f, 0.46f, 0.28f},
    {"granular@1", 1.0f, 0.5f, 0.72f},
    {"au", 0.95f, 0.55f, 0.25f},
    {"fm", 0.25f, 0.78f, 1.0f},
    {"euclid@1", noteModules.red, noteModules.green, noteModules.blue},
    {"chordnotes@1", noteModules.red, noteModules.green, noteModules.blue},
    {"chance@1", noteModules.red, noteModules.green, noteModules.blue},
    {"drift@1", noteModules.red, noteModules.green, noteModules.blue},
    {"perform@1", noteModules.red, noteModules.green, noteModules.blue},
};

QColor colour(const FamilyColour& family) {
    return QColor::fromRgbF(family.red, family.green, family.blue);
}

// The first piece of the type id split at "." with empty pieces dropped.
std::string_view familyKey(std::string_view type) {
    while (type.starts_with('.')) type.remove_prefix(1);
    // Leading dots are dropped first. "osc.basic@1" gives "osc"; "voice@1", which has no dot,
    // gives the whole id.
    return type.substr(0, type.find('.'));
}

} // namespace

QColor moduleTint(std::string_view type) {
    // Checked before the family lookup, so the notes type's own family key never decides its
    // colour.
    if (type == SynthEngine::trackNotesType) return colour(noteModules);
    const std::string_view key = familyKey(type);
    for (const FamilyColour& family : families)
        if (family.key == key) return colour(family);
    // Any key missing from the table lands here.
    return Theme::gray();
}

} // namespace vl
