// The demo song of a drum kit: four one-bar tracks (kick, snare, closed hat, open hat) whose clips
// hold no notes; a Euclidean rhythm inside each track's sound plays the beat. Pure; any thread.
#pragma once

#include "app/clips/Song.h"
#include "app/designs/DrumKit.h"

#include <string>

namespace vl::DrumKit {

// The kit's song under the name, at 120 beats a minute, with the "party" visual when it exists.
Song makeSong(const Kit& kit, std::string name);

} // namespace vl::DrumKit
