// ui-probe code-text FILE [--problem N] [--chosen ID] -o OUT.png [--size WxH] [--scale N] [--a11y]:
// a sound's patch text in the code pane's text view, offscreen, with the problem's line and the
// chosen module's line marked. Prints the lines, which line each mark is on and the picture's size;
// --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/codeview/CodeTextView.h"
#include "app/model/CodeEditorState.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <cstdio>
#include <string>

namespace uiprobe {
namespace {

std::string markText(const vl::CodeTextView& view, vl::CodeLineMark mark) {
    std::string lines;
    for (int line = 1; line <= view.document()->blockCount(); ++line)
        if (view.lineMark(line) == mark) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    return lines.empty() ? "none" : lines;
}

} // namespace

int codeTextCommand(Args args) {
    std::string file, out;
    std::optional<std::int64_t> problem;
    std::optional<QString> chosen;
    // Points, not pixels: the picture's pixel size also depends on --scale.
    int width = 560, height = 360;
    double scale = 1;
    bool accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--problem" && i + 1 < args.size()) {
            std::int64_t line = 0;
            // Lines count from 1, so a problem line of 0 or below is bad usage.
            if (!parseNumber(args[++i], line) || line < 1) return 2;
            problem = line;
        } else if (args[i] == "--chosen" && i + 1 < args.size()) {
            // The module id is taken as given; the separate increment below skips the value just
            // read.
            chosen = QString::fromUtf8(args[i + 1].data(), qsizetype(args[i + 1].size()));
            ++i;
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 100, 4000)) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            // The negated range test also refuses a NaN scale, which fails both comparisons.
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty() || out.empty()) return 2;
    const std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    std::string text;
    try {
        // A sound that cannot be written as patch text is refused with status 1 rather than drawn
        // as an empty view.
        text = vl::Vlpl::text(*sound);
    } catch (const std::exception& problemText) {
        std::fprintf(stderr, "ui-probe: %s has no patch text: %s\n", file.c_str(), problemText.what());
        return 1;
    }

    vl::installAccessibility();
    vl::CodeEditorState state;
    state.setDraft(QString::fromStdString(text));
    // The pane behind the text, as the window shows it.
    QWidget pane;
    pane.setObjectName(QStringLiteral("code.pane"));
    // Without auto-fill the palette's Window colour would not be painted behind the view in the
    // rendered picture.
    pane.setAutoFillBackground(true);
    QPalette colours = pane.palette();
    colours.setColor(QPalette::Window, vl::Theme::windowBackground());
    pane.setPalette(colours);
    // Parented to the pane, the view is deleted with it when the pane leaves scope.
    auto* view = new vl::CodeTextView(state, &pane);
    view->setTypes(vl::codeModuleTypes(*sound));
    view->setProblemLine(problem);
    view->setChosen(chosen);
    view->setGeometry(0, 0, width, height);
    if (!vl::harness::show(pane, {width, height})) {
        std::fprintf(stderr, "ui-probe: the code view's window did not come up\n");
        return 1;
    }
    if (!savePicture(vl::harness::render(pane, scale), out)) return 1;
    // The marks are read back from the shown view, so this reports what the view marked, not just
    // the values passed in.
    std::printf("%d lines, problem: %s, chosen: %s\n", view->document()->blockCount(),
                markText(*view, vl::CodeLineMark::problem).c_str(), markText(*view, vl::CodeLineMark::chosen).c_str());
    // QString::number prints the scale without trailing zeros, so 2 prints as "2" and 1.5 as
    // "1.5".
    std::printf("%d × %d points at scale %s\n", width, height, QString::number(scale).toStdString().c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&pane)));
    return 0;
}

} // namespace uiprobe
