// Feeds arbitrary pasted input to sharedText. Whatever text it gives back is at most the cap, and a
// link made of that text gives the same text again.
#include "app/model/ShareLink.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> text = vl::sharedText(input);
    if (!text) return 0;
    if (text->size() > vl::maxSharedTextBytes) {
        std::fprintf(stderr, "shared_text_fuzz: %zu bytes passed the cap\n", text->size());
        std::abort();
    }
    const std::optional<std::string> link = vl::shareLink(*text);
    if (!link || vl::sharedText(*link) != text) {
        std::fprintf(stderr, "shared_text_fuzz: the text did not come back through its link\n");
        std::abort();
    }
    return 0;
}
