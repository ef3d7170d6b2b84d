// The C entries of the module language: the reference text, the check of a module text with an
// optional patch, with the two-call buffer convention, the render of a patch, its compile to WebAssembly
// and the setting values the compiled patch reads. Nothing thrown inside crosses the boundary.
#include "synthengine.h"
#include "vlpl/CheckModules.h"
#include "vlpl/Messages.h"
#include "vlpl/ModuleCompile.h"
#include "vlpl/ModuleRender.h"
#include "vlpl/ReferenceModules.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// Copies as much of the result as fits, with its NUL, and returns the whole result's length.
size_t copyOut(std::string_view result, char* buffer, size_t capacity) noexcept {
    // With a null buffer or zero capacity nothing is written and only the length is returned; for
    // "OK" with capacity 2, "O" and the NUL are written and 2 is returned, so a caller that sees a
    // result of at least capacity calls again with result + 1 bytes.
    if (buffer != nullptr && capacity > 0) {
        const size_t length = std::min(result.size(), capacity - 1);
        std::memcpy(buffer, result.data(), length);
        buffer[length] = '\0';
    }
    return result.size();
}

// A null text reads as an empty text.
std::string_view inputOf(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

} // namespace

extern "C" {

size_t se_reference_modules(char* buffer, size_t capacity) {
    // The reference text follows the same measure-then-copy convention as every other text result
    // here.
    return copyOut(se::dsp_level::referenceModulesConstant(), buffer, capacity);
}

size_t se_module_check(const char* module_text, const char* patch_text, char* buffer, size_t capacity) {
    try {
        std::vector<se::dsp_level::Module> modules;
        se::dsp_level::ModulePatch patch;
        se::dsp_level::Problem problem;
        bool inPatch = false;
        // Unlike the other entries, a null patch is passed on as no patch at all rather than an
        // empty patch text, so the check covers the module text alone.
        const std::optional<std::string_view> patchText =
            patch_text == nullptr ? std::nullopt : std::optional<std::string_view>(patch_text);
        if (se::dsp_level::checkModules(inputOf(module_text), patchText, modules, patch, problem, inPatch))
            return copyOut("OK", buffer, capacity);
        // The "P " prefix marks a problem found in the patch text rather than the module text, as
        // checkModules reports through inPatch.
        const std::string result = (inPatch ? "P " : "") + se::dsp_level::formatProblem(problem);
        return copyOut(result, buffer, capacity);
    } catch (...) {
        // Any exception, not only std::bad_alloc, is reported with the out-of-memory text, so
        // nothing escapes through the C boundary.
        return copyOut(se::dsp_level::messages::outOfMemory, buffer, capacity);
    }
}

bool se_module_render(const char* module_text, const char* patch_text, int32_t frames, const float* input,
                      float* output, char* error, size_t error_capacity, double sample_rate) {
    try {
        se::dsp_level::Problem problem;
        if (se::dsp_level::renderModules(inputOf(module_text), inputOf(patch_text), frames, input, output,
                                         sample_rate, problem)) {
            // Success writes an empty string so the error buffer never keeps an earlier call's
            // message.
            copyOut("", error, error_capacity);
            return true;
        }
        copyOut(se::dsp_level::formatProblem(problem), error, error_capacity);
    } catch (...) {
        copyOut(se::dsp_level::messages::outOfMemory, error, error_capacity);
    }
    return false;
}

size_t se_module_compile(const char* module_text, const char* patch_text, uint8_t* bytes, size_t capacity,
                         char* error, size_t error_capacity, double sample_rate) {
    try {
        se::dsp_level::Problem problem;
        const std::vector<uint8_t> module =
            se::dsp_level::compileModules(inputOf(module_text), inputOf(patch_text), sample_rate, problem);
        // compileModules returns an empty vector only on failure, and fills `problem` when it
        // does.
        if (module.empty()) {
            copyOut(se::dsp_level::formatProblem(problem), error, error_capacity);
            return 0;
        }
        // The bytes are copied only when the whole module fits; otherwise the size alone is
        // returned so the caller can allocate that many bytes and call again.
        if (bytes != nullptr && capacity >= module.size()) std::memcpy(bytes, module.data(), module.size());
        copyOut("", error, error_capacity);
        return module.size();
    } catch (...) {
        copyOut(se::dsp_level::messages::outOfMemory, error, error_capacity);
    }
    return 0;
}

int64_t se_module_setting_values(const char* module_text, const char* patch_text, float* values,
                                 size_t capacity, char* error, size_t error_capacity) {
    try {
        se::dsp_level::Problem problem;
        std::vector<float> settings;
        if (!se::dsp_level::moduleSettingValues(inputOf(module_text), inputOf(patch_text), settings, problem)) {
            copyOut(se::dsp_level::formatProblem(problem), error, error_capacity);
            return -1;
        }
        // Same all-or-nothing copy as the compile entry: a buffer too small gets nothing but the
        // count.
        if (values != nullptr && capacity >= settings.size())
            std::copy(settings.begin(), settings.end(), values);
        copyOut("", error, error_capacity);
        return int64_t(settings.size());
    } catch (...) {
        copyOut(se::dsp_level::messages::outOfMemory, error, error_capacity);
    }
    // -1 marks failure because 0 is a valid count of setting values.
    return -1;
}

} // extern "C"
