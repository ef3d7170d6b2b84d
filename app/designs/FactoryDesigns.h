// The factory sound designs: 126 base designs in fourteen groups (basses, leads, pads, keys, plucks,
// bells, brass, drums, the drum kits, effects, operator, grain, piano and cello designs), then the
// nine song-part sounds, each a base design with a chain of note modules that plays its own part.
// The lists are built once on first use and never change; any thread.
#pragma once

#include "app/designs/SoundDesign.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The designs that derive from no other, in list order (round-saw-bass first, the cellos last).
const std::vector<SoundDesign>& baseDesigns();
// The song-part sounds: euclid-kick … bell-on-9.
const std::vector<SoundDesign>& songPartDesigns();
// baseDesigns() then songPartDesigns(): 135 designs with unique slugs and names.
const std::vector<SoundDesign>& factoryDesigns();
// The same list built afresh (what the first use of factoryDesigns() costs).
std::vector<SoundDesign> buildFactoryDesigns();
// The names of the factory sounds that carry the New badge.
const std::set<std::string, std::less<>>& newFactoryNames();

// The factory design with the slug; none for a slug that names no design.
const SoundDesign* findFactoryDesign(std::string_view slug);
// The sentence a reader gives for a slug that names no design: "no factory design is called “nope”".
std::string unknownDesignMessage(std::string_view slug);

// The test note of a design's kind: 67 (G4) for leads, plucks and bells, 40 (E2) for basses, 60 for
// the others; its measured level is held to its target there.
int designTestNote(PatchKind kind);

} // namespace vl
