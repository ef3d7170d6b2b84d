// Feeds arbitrary text to the steps-text reader. It must give notes or throw ClipError, nothing
// else. What it reads, printed as a clip of as many bars and read again, gives the same notes
// (when every pitch prints as a name that reads back, from C0 up, and the bars fit in the text).
#include "app/clips/StepsText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <tuple>

namespace {

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "steps_text_fuzz: %s: %s\n", what, detail);
    std::abort();
}

bool before(const vl::Clip::Note& a, const vl::Clip::Note& b) {
    return std::tie(a.start, a.pitch, a.length, a.velocity) <
           std::tie(b.start, b.pitch, b.length, b.velocity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vl::ParsedSteps parsed;
    try {
        parsed = vl::parseSteps(text);
    } catch (const vl::ClipError&) {
        return 0;
    } catch (const std::exception& error) {
        fail("the reader threw something other than ClipError", error.what());
    }
    if (parsed.bars == 0) fail("steps were read without a bar", "");

    const bool printable = parsed.bars <= std::size_t(vl::maxStepsTextBars) &&
                           std::all_of(parsed.notes.begin(), parsed.notes.end(),
                                       [](const vl::Clip::Note& note) { return note.pitch >= 12; });
    if (!printable) return 0;
    vl::Clip clip;
    clip.lengthBars = int(parsed.bars);
    clip.notes = parsed.notes;
    const std::string printed = vl::stepsText(clip);
    try {
        vl::ParsedSteps again = vl::parseSteps(printed);
        std::sort(parsed.notes.begin(), parsed.notes.end(), before);
        std::sort(again.notes.begin(), again.notes.end(), before);
        if (again.notes != parsed.notes) fail("printed steps read back as other notes", printed.c_str());
    } catch (const vl::ClipError& error) {
        fail("printed steps do not read back", error.what());
    }
    return 0;
}
