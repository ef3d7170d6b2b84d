// Feeds arbitrary bytes to the sound-file reader. Whatever it is given, the reader must return a
// patch or throw PatchError (nothing else, no crash, no undefined behaviour), and a patch it
// returns must survive being written and read again unchanged.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* target = "patch_reader_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vl::Patch> patch =
        vlfuzz::readRefusingOnlyWith<vl::Patch, vl::PatchError>(target, vlfuzz::textOf(data, size));
    if (!patch) return 0;
    (void)vlfuzz::writesAndReadsBack(target, *patch, [](const vl::Patch& value) { return value.encoded(); });
    return 0;
}
