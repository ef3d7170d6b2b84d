// Patch texts written as an attacker would, to get the most modules and links out of each byte:
// short names, no blanks, defaults left out. For the tests and benchmarks of what reading patch text
// costs. The same arguments always give the same text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vl::testsupport {

// The shortest module names, in turn: a to z, A to Z, then the same followed by letters, digits and
// _. "out" (the output's name) is left for a name far longer than any of the first 200,000.
inline std::string shortModuleName(std::size_t index) {
    static constexpr std::string_view first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view rest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string name(1, first[index % first.size()]);
    for (index /= first.size(); index > 0; index /= rest.size()) name += rest[index % rest.size()];
    return name == "out" ? "out_9999" : name;
}

enum class CompactShape {
    longChains,   // amplifiers, each into the next and the last into the output, a thousand links a line
    oneWireALine, // amplifiers with a setting, linked the same way, one link a line
    settings,     // envelopes with four settings each, no links
    modulesAlone, // amplifiers without settings or links
};

// A text of `modules` modules (and as many links, but for settings and modules alone).
inline std::string compactPatchText(CompactShape shape, std::size_t modules) {
    std::string text;
    for (std::size_t i = 0; i < modules; ++i)
        (text += shortModuleName(i)) += shape == CompactShape::settings
                                            ? "=Envelope(attack:1,decay:1,sustain:0.5,release:1)\n"
                                        : shape == CompactShape::oneWireALine ? "=VCA(level:0.5)\n"
                                                                              : "=VCA()\n";
    if (shape == CompactShape::settings || shape == CompactShape::modulesAlone) return text;
    for (std::size_t i = 0; i < modules; ++i) {
        text += shortModuleName(i);
        if (shape == CompactShape::oneWireALine || (i + 1) % 1000 == 0 || i + 1 == modules)
            ((text += "->") += i + 1 < modules ? shortModuleName(i + 1) : "out") += '\n';
        else
            text += "->";
    }
    return text;
}

} // namespace vl::testsupport
