// Feeds arbitrary bytes to checkControlsFile. A set it accepts passes its own checks again, and the
// file the writer makes of it reads back as the same set.
#include "app/controls/ControlSet.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <string_view>

namespace {

constexpr const char* target = "controls_file_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vl::ControlSet set;
    try {
        set = vl::checkControlsFile(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vl::PatchOperationError& refusal) {
        if (refusal.message.empty() || refusal.forPeople) vlfuzz::fail(target, "a refusal without a message");
        return 0;
    }
    if (vl::validateControlSet(set)) vlfuzz::fail(target, "an accepted set failed its own checks");
    try {
        if (vl::checkControlsFile(vl::ControlSet::fileData(set)) != set)
            vlfuzz::fail(target, "the written file read back differently");
    } catch (const vl::PatchOperationError& refusal) {
        vlfuzz::fail(target, "the written file was refused", refusal.message);
    }
    return 0;
}
