// Feeds arbitrary pasted input to sharedText. Whatever text it gives back is at most the cap, and a
// link made of that text gives the same text again.
#include "app/model/ShareLink.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr const char* target = "shared_text_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::string> text = vl::sharedText(std::string(vlfuzz::textOf(data, size)));
    if (!text) return 0;
    if (text->size() > vl::maxSharedTextBytes)
        vlfuzz::fail(target, "a text passed the cap", std::to_string(text->size()) + " bytes");
    const std::optional<std::string> link = vl::shareLink(*text);
    if (!link || vl::sharedText(*link) != text) vlfuzz::fail(target, "the text did not come back through its link");
    return 0;
}
