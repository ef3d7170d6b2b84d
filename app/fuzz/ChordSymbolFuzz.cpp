// Feeds arbitrary text to the chord-symbol reader. A chord it reads prints as a symbol that reads
// back to the same chord, and its tones and voicings stay where they are promised.
#include "app/clips/Chord.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <string_view>

namespace {

constexpr const char* target = "chord_symbol_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = vlfuzz::textOf(data, size);
    const auto chord = vl::Chord::parse(text);
    if (!chord) return 0;
    const std::string symbol = chord->description();
    if (chord->root < 0 || chord->root > 11 || (chord->bass && (*chord->bass < 0 || *chord->bass > 11)))
        vlfuzz::fail(target, "a pitch class outside 0-11", symbol);
    if (vl::Chord::parse(symbol) != chord) vlfuzz::fail(target, "a chord's symbol reads as another chord", symbol);
    for (const int centre : {0, 60, 127}) {
        for (const int pitch : chord->voicing(centre))
            if (pitch < centre - 6 || pitch > centre + 5)
                vlfuzz::fail(target, "a voicing strays from its centre", symbol);
    }
    for (int degree = 0; degree <= 10; ++degree) {
        const int offset = chord->tone(degree, 0) - chord->root;
        if (offset < 0 || offset > 14) vlfuzz::fail(target, "a chord degree beyond the ninth", symbol);
    }
    return 0;
}
