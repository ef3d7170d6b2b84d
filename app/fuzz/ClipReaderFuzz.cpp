// Feeds arbitrary bytes to the clip-file reader. Whatever it is given, the reader must return a
// clip or throw ClipError (nothing else, no crash, no undefined behaviour); a clip it returns must
// survive being written and read again unchanged, and its summary, steps text and check must not
// fail in any other way.
#include "app/clips/Clip.h"
#include "app/clips/ClipValidation.h"
#include "app/clips/StepsText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "clip_reader_fuzz: %s: %s\n", what, detail);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vl::Clip clip;
    try {
        clip = vl::Clip::decode(bytes);
    } catch (const vl::ClipError&) {
        return 0;
    } catch (const std::exception& error) {
        fail("the reader threw something other than ClipError", error.what());
    } catch (...) {
        fail("the reader threw something other than ClipError", "not even a std::exception");
    }

    const std::string written = clip.jsonData();
    try {
        const vl::Clip again = vl::Clip::decode(written);
        if (!(again == clip)) fail("a clip changed on its way through its own file", written.c_str());
        if (again.jsonData() != written)
            fail("a clip was written differently the second time", written.c_str());
    } catch (const std::exception& error) {
        fail("the reader refused what the writer wrote", error.what());
    }

    (void)clip.summary();
    (void)vl::stepsText(clip);
    try {
        (void)vl::validateClip(clip.name, clip.lengthBars, clip.beatsPerBar, clip.key, clip.tempo, clip.scale,
                               clip.notes, size % 2 == 0);
    } catch (const vl::ClipError&) {
    }
    return 0;
}
