// se-probe xy: the XY plots without a screen.
//   xy settings V0 … V18    the display settings the engine reports, read as the plot reads them: one
//                           "field value" line a field, then needsColour and colourMode
//   xy points FILE|ID [--node N] --note P [--seconds S]
//                           the sound played offline (note P held) and its plot read 60 times a second
//                           as the card's view reads it: "frame K: N points, continuous yes|no" a frame,
//                           then "x y z beam" for each point of the last frame
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"
#include "app/library/FactoryPatches.h"
#include "app/xyplot/XYCapture.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace probe {

namespace {

// Narrows to float before formatting, so to_chars gives the shortest text that reads back as that
// float. A double such as 0.1 prints as "0.1", not as the float's long decimal expansion.
std::string number(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, float(value));
    return std::string(text, result.ptr);
}

// Looks the name up by the enumerator's integer value, so this array's order must follow
// XYSettings::Colour's declaration order.
const char* colourCase(vl::XYSettings::Colour colour) {
    static const char* const names[] = {"green", "ice", "ember", "violet", "white", "depth", "speed"};
    return names[int(colour)];
}

// Reads every argument as a float, in order, and hands the whole list to XYSettings::fromValues;
// any word that is neither a number nor one of the spelled-out specials returns 2.
int xySettings(Args args) {
    std::vector<float> values;
    for (std::string_view text : args) {
        float value = 0;
        // nan, inf and -inf are recognised here by their exact spelling, so these values reach
        // fromValues whatever parseNumber makes of them.
        if (text == "nan")
            value = NAN;
        else if (text == "inf")
            value = INFINITY;
        else if (text == "-inf")
            value = -INFINITY;
        else if (!parseNumber(text, value))
            return 2;
        values.push_back(value);
    }
    const vl::XYSettings s = vl::XYSettings::fromValues(values);
    // One "field value" line per setting in a fixed order. Colour and blend print as words,
    // symmetry as an integer, and mirror as on or off.
    std::printf("persistence %s\nfocus %s\nglow %s\ncolour %s\nspin %s\ntilt %s\ndepth %s\nsize %s\n",
                number(s.persistence).c_str(), number(s.focus).c_str(), number(s.glow).c_str(),
                colourCase(s.colour), number(s.spin).c_str(), number(s.tilt).c_str(), number(s.depth).c_str(),
                number(s.size).c_str());
    std::printf("width %s\nopacity %s\nblend %s\nsymmetry %d\nmirror %s\nhue %s\nfeedback %s\nzoom %s\n",
                number(s.width).c_str(), number(s.opacity).c_str(),
                s.blend == vl::XYSettings::Blend::paint ? "paint" : "glow", s.symmetry,
                s.mirror ? "on" : "off", number(s.hue).c_str(), number(s.feedback).c_str(),
                number(s.zoom).c_str());
    // The derived values come last: whether the plot needs colour, and the colour mode as an
    // unsigned number.
    std::printf("rotate %s\nshift %s\nechoHue %s\nneedsColour %s\ncolourMode %u\n", number(s.rotate).c_str(),
                number(s.shift).c_str(), number(s.echoHue).c_str(), s.needsColour() ? "yes" : "no",
                s.colourMode());
    return 0;
}

// The sound named by a file or a factory id; none, with the reason printed, when neither reads.
std::optional<vl::Patch> xySound(std::string_view name) {
    // The error_code overload makes a filesystem error count as "not a file", so the name falls
    // through to the factory ids instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::path(name), error)) {
        std::string bytes;
        if (!readFileBytes(name, vl::Patch::maxFileBytes, bytes)) {
            std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(name.size()), name.data());
            return std::nullopt;
        }
        // A decode failure throws here and is caught by the caller's try block.
        return vl::Patch::decode(bytes);
    }
    // The first factory sound with this id wins; a name that is both a file and an id reads the
    // file.
    for (const vl::Patch& patch : vl::factoryPatches())
        if (patch.id == name) return patch;
    std::fprintf(stderr, "se-probe: no file or factory sound %.*s\n", int(name.size()), name.data());
    return std::nullopt;
}

int xyPoints(Args args) {
    if (args.empty()) return 2;
    std::string node;
    int note = -1;
    double seconds = 1;
    // Every option takes a value, so an option in last place returns 2 before its name is even
    // checked.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (i + 1 >= args.size()) return 2;
        const std::string_view value = args[++i];
        if (option == "--node")
            node = std::string(value);
        else if (option == "--note") {
            if (!parseNumber(value, note) || note < 0 || note > 127) return 2;
        } else if (option == "--seconds") {
            // The negated comparison also rejects NaN, which fails every ordered test.
            if (!parseNumber(value, seconds) || !(seconds > 0) || seconds > 600) return 2;
        } else {
            return 2;
        }
    }
    // note is still -1 unless --note was given, so the note is required.
    if (note < 0) return 2;
    try {
        const std::optional<vl::Patch> sound = xySound(args[0]);
        if (!sound) return 1;
        // Without --node the first "xyplot@1" node in the flattened patch's node order is plotted.
        if (node.empty()) {
            for (const vl::Patch::Node& n : sound->flattened().nodes)
                if (n.type == "xyplot@1") {
                    // Copied into node so the id stays valid while the capture uses it.
                    node = std::string(n.id);
                    break;
                }
            if (node.empty()) {
                std::printf("no XY plot in the sound\n");
                return 1;
            }
        }
        constexpr double rate = 48000, framesPerSecond = 60;
        vl::SynthEngine engine(512, rate);
        engine.load(*sound);
        engine.noteOn(std::uint8_t(note), 1.0f);
        vl::XYCapture capture(node);
        // Each frame reads a window of 48000 / 60 = 800 samples.
        const auto window = std::int64_t(rate / framesPerSecond);
        // The frame count is seconds × 60 rounded, e.g. 1.5 s gives 90 frames. A very short time
        // rounds to 0 frames, which prints no frame lines and no points.
        const auto frames = std::int64_t(std::llround(seconds * framesPerSecond));
        std::vector<vl::XYFrame::Point> last;
        for (std::int64_t k = 1; k <= frames; ++k) {
            // The end of frame k is worked out from k each time instead of adding 800 per frame,
            // so rounding cannot build up. Frame 3 ends at sample 2400, and the engine renders
            // just the samples between its current time and that point.
            const auto until = std::int64_t(std::llround(double(k) * rate / framesPerSecond));
            engine.renderOffline(until - engine.sampleTime(), 256);
            // The capture reads the window of 800 samples ending at until, matching the block just
            // rendered.
            const std::optional<vl::XYFrame> frame = capture.read(engine, until, window);
            const std::size_t count = frame ? frame->samples.size() : 0;
            std::printf("frame %lld: %zu points, continuous %s\n", static_cast<long long>(k), count,
                        frame && frame->continuous ? "yes" : "no");
            // Replaced on every frame, and emptied when a frame is missing, so the points printed
            // below always belong to the last frame.
            last = frame ? frame->samples : std::vector<vl::XYFrame::Point>();
        }
        for (const vl::XYFrame::Point& p : last)
            std::printf("%s %s %s %s\n", number(p[0]).c_str(), number(p[1]).c_str(), number(p[2]).c_str(),
                        number(p[3]).c_str());
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

// Routes to a subcommand with the subcommand word removed; a missing or unknown subcommand returns
// 2.
int xyCommand(Args args) {
    if (args.empty()) return 2;
    if (args[0] == "settings") return xySettings(args.subspan(1));
    if (args[0] == "points") return xyPoints(args.subspan(1));
    return 2;
}

} // namespace probe
