// What one analyzer module shows: a spectrum, a scope trace or a spectrogram, and the frequencies
// marked on the spectrum. The editing model keeps one per node id for the analyzer views and lessons;
// none is written to a file. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

enum class AnalyzerMode { spectrum, scope, spectrogram };

// "spectrum", "scope", "spectrogram".
std::string_view analyzerModeText(AnalyzerMode mode);
// The mode a text names; none for any other text.
std::optional<AnalyzerMode> analyzerModeFromText(std::string_view text);

struct AnalyzerMark {
    double hz = 0;
    std::optional<std::string> label; // none: the view writes the frequency
    bool operator==(const AnalyzerMark&) const = default;
};

struct AnalyzerDisplay {
    AnalyzerMode mode = AnalyzerMode::spectrum;
    std::vector<AnalyzerMark> marks; // drawn in this order
    bool operator==(const AnalyzerDisplay&) const = default;
};

} // namespace vl
