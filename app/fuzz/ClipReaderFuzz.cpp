// Feeds arbitrary bytes to the clip-file reader. Whatever it is given, the reader must return a
// clip or throw ClipError (nothing else, no crash, no undefined behaviour); a clip it returns must
// survive being written and read again unchanged, and its summary, steps text and check must not
// fail in any other way.
#include "app/clips/Clip.h"
#include "app/clips/ClipValidation.h"
#include "app/clips/StepsText.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* target = "clip_reader_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::Clip> read =
        vlfuzz::readRefusingOnlyWith<vl::Clip, vl::ClipError>(target, vlfuzz::textOf(data, size));
    if (!read) return 0;
    const vl::Clip& clip = *read;
    (void)vlfuzz::writesAndReadsBack(target, clip);

    (void)clip.summary();
    (void)vl::stepsText(clip);
    try {
        (void)vl::validateClip(clip.name, clip.lengthBars, clip.beatsPerBar, clip.key, clip.tempo, clip.scale,
                               clip.notes, size % 2 == 0);
    } catch (const vl::ClipError&) {
    }
    return 0;
}
