/*
 * Maps each analyzer mode to its text and back; the reverse compares the text with each mode's
 * text in turn.
 */
#include "app/model/AnalyzerDisplay.h"

namespace vl {

std::string_view analyzerModeText(AnalyzerMode mode) {
    switch (mode) {
    case AnalyzerMode::spectrum: return "spectrum";
    case AnalyzerMode::scope: return "scope";
    case AnalyzerMode::spectrogram: return "spectrogram";
    }
    // Only a value outside the three named cases reaches here, and it reads as spectrum.
    return "spectrum";
}

std::optional<AnalyzerMode> analyzerModeFromText(std::string_view text) {
    for (const AnalyzerMode mode : {AnalyzerMode::spectrum, AnalyzerMode::scope, AnalyzerMode::spectrogram})
        if (analyzerModeText(mode) == text) return mode;
    return std::nullopt;
}

} // namespace vl
