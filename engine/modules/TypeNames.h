// The type names of the kinds that the engine core treats apart from the rest: the registry
// registers them under these names, and the builder, the compile, the runtime and the patch text
// look them up by them.
#pragma once

#include <string_view>

namespace se::graph::typeNames {

inline constexpr std::string_view voice = "voice@1";          // the voice's note values
inline constexpr std::string_view output = "out@1";           // the end of the voice section
inline constexpr std::string_view analyzer = "analyzer@1";    // a scope reading
inline constexpr std::string_view xyPlot = "xyplot@1";        // an XY reading
inline constexpr std::string_view voices = "voices@1";        // the voice mix, start of the effects
inline constexpr std::string_view master = "master@1";        // the end of the effects
inline constexpr std::string_view instrument = "au.instrument@1"; // a hosted plug-in instrument
inline constexpr std::string_view effect = "au.effect@1";     // a hosted plug-in effect
inline constexpr std::string_view trackNotes = "notes.in@1";  // the track's clip notes
inline constexpr std::string_view player = "perform@1";       // the Player

} // namespace se::graph::typeNames
