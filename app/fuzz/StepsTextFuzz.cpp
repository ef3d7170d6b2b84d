// Feeds arbitrary text to the steps-text reader. It must give notes or throw ClipError, nothing
// else. What it reads, printed as a clip of as many bars and read again, gives the same notes
// (when every pitch prints as a name that reads back, from C0 up, and the bars fit in the text).
#include "app/clips/StepsText.h"

#include "testsupport/FuzzTarget.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace {

constexpr const char* target = "steps_text_fuzz";

bool before(const vl::Clip::Note& a, const vl::Clip::Note& b) {
    return std::tie(a.start, a.pitch, a.length, a.velocity) <
           std::tie(b.start, b.pitch, b.length, b.velocity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = vlfuzz::textOf(data, size);
    std::optional<vl::ParsedSteps> read =
        vlfuzz::readRefusingOnlyWith<vl::ClipError>(target, [&] { return vl::parseSteps(text); });
    if (!read) return 0;
    vl::ParsedSteps& parsed = *read;
    if (parsed.bars == 0) vlfuzz::fail(target, "steps were read without a bar");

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
        if (again.notes != parsed.notes) vlfuzz::fail(target, "printed steps read back as other notes", printed);
    } catch (const vl::ClipError& error) {
        vlfuzz::fail(target, "printed steps do not read back", error.what());
    }
    return 0;
}
