// The file in which a sound keeps its visual: "<sound id>.vlvisual" beside the sound files, holding
// {"version": 1, "visual": {...}}, pretty-printed with sorted keys. Reading is lenient: any failure
// gives no visual and no message, and the sound shows the built-in "Pulse". A visual that names a
// built-in always reads with the catalogue's current shader.
//
// Threads: any thread (the library and the editing model call it on the main thread); the atomic
// write keeps a reader from ever seeing half a file.
#pragma once

#include "app/visuals/Visual.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace vl {

class VisualFile {
public:
    static constexpr std::string_view extension = "vlvisual";
    // The largest file read.
    static constexpr std::uintmax_t maxFileBytes = 65'536;
    // The envelope version written, and the newest read.
    static constexpr std::int64_t version = 1;
    // The most knobs a visual read from a file may have.
    static constexpr std::size_t maxParams = 8;

    // The file of a sound's visual in the folder; none when the id cannot name a file (the rule of
    // sound ids: 1 to 128 letters, marks, digits, "-" and "_").
    static std::optional<std::filesystem::path> url(std::string_view id, const std::filesystem::path& folder);
    // The visual stored for the sound; none when the id is refused, the file is missing, its size is
    // unknown or above 65,536 bytes, it cannot be read or decoded, its version is above 1, or its
    // shader has more than 8 knobs. Never throws.
    static std::optional<Visual> load(std::string_view id, const std::filesystem::path& folder);
    // Writes the sound's visual file, making the folder when needed. Throws NonFiniteNumber (nothing
    // written) for a number that is not finite, and FileError when the folder or the file cannot be
    // written. An id that cannot name a file writes nothing and throws nothing.
    static void save(const Visual& visual, std::string_view id, const std::filesystem::path& folder);
};

} // namespace vl
