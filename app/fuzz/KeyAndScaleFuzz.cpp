// Feeds arbitrary text to the key and scale reader: the bytes before the first line break are the
// key, the rest the scale. It gives a scale, none or ClipError, nothing else; a scale it gives
// reads again from the names a validated clip stores.
#include "app/clips/ClipValidation.h"
#include "app/clips/NoteNames.h"

#include "testsupport/FuzzTarget.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* target = "key_and_scale_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = vlfuzz::textOf(data, size);
    const std::size_t split = std::min(text.find('\n'), text.size());
    const std::string key(text.substr(0, split));
    const std::string scale(split < text.size() ? text.substr(split + 1) : std::string_view());
    const std::optional<vl::MusicalScale> read =
        vlfuzz::readRefusingOnlyWith<vl::ClipError>(target, [&] { return vl::parseKeyAndScale(key, scale); })
            .value_or(std::nullopt);
    if (!read) return 0;
    const std::string storedKey(vl::noteNames[std::size_t(read->root())]);
    const std::string storedScale(vl::MusicalScale::displayName(read->kind()));
    if (vl::parseKeyAndScale(storedKey, storedScale) != read)
        vlfuzz::fail(target, "a scale does not read back from its stored names", storedKey + " " + storedScale);
    for (int pitch = 0; pitch <= 127; ++pitch)
        if (!read->contains(read->snap(pitch)) && read->pitchClasses().count() > 0)
            vlfuzz::fail(target, "a pitch snapped outside its scale", storedKey + " " + storedScale);
    return 0;
}
