// ui-probe analyzer FILE.vlpatch --node N --notes P,... --seconds S [--mode M] [--marks HZ[:LABEL],...]
// [--picker] [--size WxH] -o OUT.png [--scale N] [--a11y]: an analyzer module's card view over the
// editing model (a real engine on the null output), offscreen. The notes are held for S seconds while
// the view redraws on its own timer; then it prints each mark's chip text ("mark 1.5 kHz"), the
// loudest band ("peak HZ DB") and the scope's time label ("time label 21 ms"), and saves the picture;
// --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/analyzer/AnalyzerPainter.h"
#include "app/analyzer/AnalyzerView.h"
#include "app/rack/ModuleTint.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace uiprobe {

namespace {

// "440,1500:Fifth" as marks; false for a frequency that does not read.
bool parseAnalyzerMarks(std::string_view text, std::vector<vl::AnalyzerMark>& marks) {
    // The loop also runs when start equals text.size(), so a trailing comma or an empty text
    // yields one more, empty entry, which goes through parseNumber like any other.
    for (std::size_t start = 0; start <= text.size();) {
        // find gives npos once no comma is left; min clamps it to the end, so the last entry runs
        // to the text's end and start then passes text.size(), ending the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view entry = text.substr(start, comma - start);
        const std::size_t colon = entry.find(':');
        vl::AnalyzerMark mark;
        // "1500:Fifth" has its colon at 4, so the number is "1500" and the label "Fifth"; without
        // a colon substr(0, npos) takes the whole entry. The negated test also refuses NaN, since
        // every comparison with NaN is false.
        if (!parseNumber(entry.substr(0, colon), mark.hz) || !(mark.hz > 0)) return false;
        if (colon != std::string_view::npos) mark.label = std::string(entry.substr(colon + 1));
        marks.push_back(std::move(mark));
        start = comma + 1;
    }
    // Marks are appended to the caller's vector; true needs at least one of them.
    return !marks.empty();
}

// Same splitting as the marks, but each entry must be a MIDI note from 0 to 127: "60,64,67" gives
// three notes.
bool parseAnalyzerNotes(std::string_view text, std::vector<int>& notes) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int note = 0;
        if (!parseNumber(text.substr(start, comma - start), note) || note < 0 || note > 127) return false;
        notes.push_back(note);
        start = comma + 1;
    }
    return !notes.empty();
}

} // namespace

// Returns 2 for arguments that do not read, 1 when the sound, the model, the window or the picture
// fails, and 0 once everything is printed and saved.
int analyzerCommand(Args args) {
    std::string file, out, node;
    std::vector<int> notes;
    std::vector<vl::AnalyzerMark> marks;
    std::optional<vl::AnalyzerMode> mode;
    double seconds = 1, scale = 1;
    int width = 300, height = 0;
    bool picker = false, accessibility = false;
    // An option that takes a value consumes the next argument through ++i; given as the last
    // argument it falls to the final else, since it starts with "-", and returns 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "-o" && hasValue) out = std::string(args[++i]);
        else if (args[i] == "--node" && hasValue) node = std::string(args[++i]);
        else if (args[i] == "--notes" && hasValue) {
            if (!parseAnalyzerNotes(args[++i], notes)) return 2;
        } else if (args[i] == "--seconds" && hasValue) {
            if (!parseNumber(args[++i], seconds) || !(seconds > 0 && seconds <= 60)) return 2;
        } else if (args[i] == "--mode" && hasValue) {
            // The assignment keeps the parsed mode; text that names no mode leaves it empty and
            // refuses the command.
            if (!(mode = vl::analyzerModeFromText(args[++i]))) return 2;
        } else if (args[i] == "--marks" && hasValue) {
            if (!parseAnalyzerMarks(args[++i], marks)) return 2;
        } else if (args[i] == "--size" && hasValue) {
            if (!parseSize(args[++i], width, height, 80, 2000)) return 2;
        } else if (args[i] == "--scale" && hasValue) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (args[i] == "--picker") {
            picker = true;
        } else if (args[i] == "--a11y") {
            accessibility = true;
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty() || out.empty() || node.empty()) return 2;
    // With no height from --size the card gets 190 pixels when the picker is shown and 160 without
    // it.
    if (height == 0) height = picker ? 190 : 160;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;

    vl::installAccessibility();
    const std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    if (mode) model.setAnalyzerDisplay(*mode, node);
    for (const vl::AnalyzerMark& mark : marks) model.setAnalyzerDisplayFromLesson(node, mark);

    QWidget card;
    card.setAutoFillBackground(true);
    QPalette colours = card.palette();
    colours.setColor(QPalette::Window, vl::Theme::controlBackground());
    card.setPalette(colours);
    // The view is a child of card, which owns it; placed at 10,10, it leaves the 10-pixel margin
    // that the width + 20 by height + 20 window adds.
    auto* view = new vl::AnalyzerView(model, node, picker, vl::moduleTint("analyzer@1"), &card);
    view->setGeometry(10, 10, width, height);
    if (!vl::harness::show(card, {width + 20, height + 20})) {
        std::fprintf(stderr, "ui-probe: the analyzer's window did not come up\n");
        return 1;
    }
    // The notes start only after the window is up, at full velocity, and stay held through the
    // wait.
    for (int note : notes) opened->host->noteOn(std::uint8_t(note), 1.0f);
    QEventLoop wait;
    // A local event loop rather than a sleep keeps Qt's events running, so the view's own timer
    // redraws it; 1.5 seconds waits 1500 ms.
    QTimer::singleShot(int(seconds * 1000), &wait, &QEventLoop::quit);
    wait.exec();

    // The chips are laid out over the canvas's own size, so their texts come from the same
    // geometry the view drew with.
    const QSize canvas = view->canvas().size();
    for (const auto& chip : vl::AnalyzerPainter::markChips(model.analyzerDisplay(node), QRectF(QPointF(), canvas)))
        std::printf("mark %s\n", chip.text.c_str());
    const vl::SpectrumAnalyzer& analyzer = view->canvas().analyzer();
    const std::size_t band = analyzer.loudestBand();
    // The first number is the centre frequency of the loudest band out of bandCount, the second
    // that band's level from the spectrum.
    std::printf("peak %.1f %.1f\n", vl::SpectrumAnalyzer::bandCentre(band, vl::SpectrumAnalyzer::bandCount),
                double(analyzer.spectrum()[band]));
    std::printf("time label %s\n", vl::AnalyzerGeometry::scopeTimeLabel(analyzer.sampleRate()).c_str());
    // The picture is saved before the tree is printed, so a failed save returns 1 with no tree.
    if (!savePicture(vl::harness::render(card, scale), out)) return 1;
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&card)));
    return 0;
}

} // namespace uiprobe
