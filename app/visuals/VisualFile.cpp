/*
 * Reads and writes a sound's visual as a versioned JSON envelope. load builds the path with url,
 * checks the size on disk, reads at most one byte past the cap, parses it, and swaps in the
 * catalogue shader for a built-in before the knob limit is checked; any throw along the way
 * becomes an empty result. save checks every float before encoding, makes the folder, and hands
 * the bytes to writeAtomically.
 */
#include "app/visuals/VisualFile.h"

#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/FiniteFloat.h"
#include "app/values/SoundID.h"
#include "app/visuals/BuiltInShader.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/FileError.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace vl {

namespace {

// Its first field is the same cap, maxFileBytes, that load checks on disk and after reading.
constexpr JsonLimits visualLimits{VisualFile::maxFileBytes, 64, 100'000};

void requireFinite(float value) {
    if (!std::isfinite(value)) throw NonFiniteNumber(value);
}

// Checks every float a visual would encode: each shader knob's range and default, each stored
// value, and each binding's from, to and smoothing. The first NaN or infinity throws, since JSON
// cannot represent it.
void requireFinite(const Visual& visual) {
    for (const VisualParam& param : visual.shader().params) {
        requireFinite(param.min);
        requireFinite(param.max);
        requireFinite(param.defaultValue);
    }
    for (const float value : visual.values()) requireFinite(value);
    for (const VisualBinding& binding : visual.bindings()) {
        requireFinite(binding.from);
        requireFinite(binding.to);
        requireFinite(binding.smoothing);
    }
}

std::optional<std::string> readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes;
    // One byte past the cap, so a file that grew after the size check comes back longer than
    // maxFileBytes and load refuses it.
    bytes.resize(VisualFile::maxFileBytes + 1);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    // Only a hard stream error fails here. Stopping short at end of file is the normal case, and
    // gcount gives the bytes actually read.
    if (file.bad()) return std::nullopt;
    bytes.resize(std::size_t(file.gcount()));
    return bytes;
}

} // namespace

std::optional<std::filesystem::path> VisualFile::url(std::string_view id,
                                                     const std::filesystem::path& folder) {
    if (!isValidSoundID(id)) return std::nullopt;
    return folder / (std::string(id) + "." + std::string(extension));
}

std::optional<Visual> VisualFile::load(std::string_view id, const std::filesystem::path& folder) {
    const std::optional<std::filesystem::path> path = url(id, folder);
    if (!path) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(*path, error);
    if (error || size > maxFileBytes) return std::nullopt;

    const std::optional<std::string> bytes = readBytes(*path);
    if (!bytes || bytes->size() > maxFileBytes) return std::nullopt;
    try {
        const Json document = parseJson(*bytes, visualLimits);
        const JsonField envelope(document);
        const std::int64_t fileVersion = envelope.required("version").int64();
        std::optional<Visual> visual = Visual::fromJson(envelope.required("visual"));
        // Checked only after the visual decodes, so a newer file whose visual cannot be decoded
        // still fails through the catch.
        if (fileVersion > version) return std::nullopt;

        // For a built-in found in the catalogue, the catalogue's shader replaces the stored one.
        // The stored values are kept only when the knob counts agree; otherwise none are passed.
        // An unknown built-in name keeps the stored shader.
        if (visual->builtIn())
            if (const BuiltInShader* entry = BuiltInShader::find(*visual->builtIn())) {
                std::optional<std::vector<float>> values;
                if (visual->shader().params.size() == entry->shader.params.size()) values = visual->values();
                visual = Visual(entry->shader, std::move(values), visual->builtIn(), visual->bindings());
            }
        // Counted after the swap, so a built-in is judged by its catalogue shader.
        if (visual->shader().params.size() > maxParams) return std::nullopt;
        return Visual(visual->shader(), visual->values(), visual->builtIn(), visual->bindings());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void VisualFile::save(const Visual& visual, std::string_view id, const std::filesystem::path& folder) {
    const std::optional<std::filesystem::path> path = url(id, folder);
    if (!path) return;
    // Runs before any disk work, so a non-finite number leaves both the folder and the file
    // untouched.
    requireFinite(visual);
    Json envelope = Json::object();
    envelope["version"] = version;
    envelope["visual"] = visual.toJson();
    const std::string bytes = writeJson(envelope);

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw FileError(error.value(), folder);
    writeAtomically(*path, bytes);
}

} // namespace vl
