// ui-probe keyboard [--octave N] [--lit N,…] -o OUT.png [--scale N] [--a11y]: the keyboard strip
// rendered to a PNG with the computer keys in octave N (1 to 6: Z plays C1 to C6; 3 unless told)
// and the notes given lit, as a lesson lights them; a line with the keys' range and the notes drawn
// pressed; with --a11y the accessibility tree after it.
#include "Commands.h"
#include "app/keyboardstrip/KeyboardStrip.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <cstdio>
#include <string>

namespace uiprobe {
namespace {

template <class Number>
bool parse(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool parseNotes(std::string_view text, vl::NoteSet& notes) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int note = 0;
        if (!parse(text.substr(start, comma - start), note) || note < 0 || note > 127) return false;
        notes.insert(std::uint8_t(note));
        start = comma + 1;
    }
    return true;
}

} // namespace

int keyboardCommand(Args args) {
    std::string out;
    int octave = 3;
    double scale = 1;
    bool accessibility = false;
    vl::NoteSet lit;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--octave" && i + 1 < args.size()) {
            if (!parse(args[++i], octave) || octave < 1 || octave > 6) return 2;
        } else if (args[i] == "--lit" && i + 1 < args.size()) {
            if (!parseNotes(args[++i], lit)) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parse(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else {
            return 2;
        }
    }
    if (out.empty()) return 2;

    vl::installAccessibility();
    // Drawn only: the notes it would play go nowhere.
    vl::KeyboardStrip strip([](std::uint8_t, float) {}, [](std::uint8_t) {});
    for (int move = 3; move != octave; move += octave > move ? 1 : -1) strip.model().moveOctave(octave > move ? 1 : -1);
    strip.setLit(lit);
    if (!vl::harness::show(strip)) {
        std::fprintf(stderr, "ui-probe: the keyboard's window did not come up\n");
        return 1;
    }
    const QImage picture = vl::harness::render(strip, scale);
    const QString path = QString::fromStdString(out);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
        return 1;
    }
    std::string pressed;
    for (int note = 0; note < 128; ++note) {
        const bool shown = strip.model().isDown(std::uint8_t(note)) && note >= strip.model().lowest() &&
                           note <= strip.model().lowest() + 48;
        if (shown) pressed += (pressed.empty() ? "" : ", ") + std::to_string(note);
    }
    std::printf("keys %s, piano %d–%d, %d × %d points at scale %g, lit: %s\n", qPrintable(strip.model().rangeText()),
                strip.model().lowest(), strip.model().lowest() + 48, strip.width(), strip.height(), scale,
                pressed.empty() ? "none" : pressed.c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&strip)));
    return 0;
}

} // namespace uiprobe
