// se-probe analyze: what an analyzer module of a sound shows after it played. An offline engine plays
// the notes (held) for the time given, and the node's spectrum analyzer is updated 30 times a second as
// the analyzer view would; then it prints the loudest band's centre and level ("peak HZ DB"), the
// largest magnitude of the scope trace ("scope peak X") and the scope's time label ("time label T ms").
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"
#include "app/analyzer/AnalyzerGeometry.h"
#include "app/analyzer/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace probe {

int analyzeCommand(Args args) {
    if (args.empty()) return 2;
    std::string node;
    std::vector<int> notes;
    double seconds = 1, rate = 48000;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (i + 1 >= args.size()) return 2;
        const std::string_view value = args[++i];
        if (option == "--node") node = std::string(value);
        else if (option == "--notes") {
            if (!parseNotes(value, notes)) return 2;
        } else if (option == "--seconds") {
            if (!parseNumber(value, seconds) || !(seconds > 0) || seconds > 600) return 2;
        } else if (option == "--rate") {
            if (!parseNumber(value, rate) || rate < 8000 || rate > 384000) return 2;
        } else {
            return 2;
        }
    }
    if (node.empty()) return 2;
    std::string bytes;
    if (!readFileBytes(args[0], vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[0].size()), args[0].data());
        return 1;
    }
    try {
        const vl::Patch sound = vl::Patch::decode(bytes);
        vl::SynthEngine engine(512, rate);
        engine.load(sound);
        for (int note : notes) engine.noteOn(std::uint8_t(note), 1.0f);
        vl::SpectrumAnalyzer analyzer;
        const auto updates = std::int64_t(std::llround(seconds * vl::AnalyzerGeometry::refreshPerSecond));
        std::int64_t rendered = 0;
        for (std::int64_t update = 1; update <= updates; ++update) {
            const auto until = std::int64_t(std::llround(double(update) * rate / vl::AnalyzerGeometry::refreshPerSecond));
            engine.renderOffline(until - rendered, 256);
            rendered = until;
            analyzer.update(&engine, node, double(update) / vl::AnalyzerGeometry::refreshPerSecond);
        }
        const std::size_t band = analyzer.loudestBand();
        float scopePeak = 0;
        for (float s : analyzer.scope()) scopePeak = std::max(scopePeak, std::fabs(s));
        std::printf("peak %.1f %.1f\n", vl::SpectrumAnalyzer::bandCentre(band, vl::SpectrumAnalyzer::bandCount),
                    double(analyzer.spectrum()[band]));
        std::printf("scope peak %.3f\n", double(scopePeak));
        std::printf("time label %s\n", vl::AnalyzerGeometry::scopeTimeLabel(analyzer.sampleRate()).c_str());
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace probe
