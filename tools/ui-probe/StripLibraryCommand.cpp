// ui-probe strip-library FILE PATH VIEW -o OUT.png [--a11y] [--reduce-motion] [--at SECONDS]
//                        [--do "click ID; import FILE"]
// The strip library for the Knob or Switch VIEW on the face of the module of your own at PATH in
// the sound FILE, over the user's control library ($XDG_DATA_HOME/Vellora/Controls) and the sets
// that come with Vellora. The steps of --do run first, in order: "click ID" clicks the tile of that
// accessibility identifier, "import FILE" adds a picture or controls file. Prints the title, each
// section ("section NAME — CAPTION", "share" when it can be shared), its tiles ("  tile NAME —
// CAPTION | enabled|disabled | wearing"), and "refusal: TEXT" when a refusal shows; with --a11y the
// accessibility tree. The previews show the moment --at gives (seconds since 2001-01-01 UTC, 0 by
// default), or their middle frames with --reduce-motion.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/controls/ControlLibrary.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/StripLibraryModel.h"
#include "app/ownmodules/StripLibraryView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <cstdio>
#include <string>

namespace uiprobe {

int stripLibraryCommand(Args args) {
    if (args.size() < 3) return 2;
    const std::string file(args[0]);
    const vl::StripLibraryRequest request{std::string(args[1]), std::string(args[2])};
    std::string out, steps;
    bool accessibility = false, reduceMotion = false;
    double at = 0;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--do" && i + 1 < args.size()) steps = std::string(args[++i]);
        else if (args[i] == "--at" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], at)) return 2;
        } else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--reduce-motion") reduceMotion = true;
        else return 2;
    }
    if (out.empty()) return 2;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    vl::installAccessibility();
    std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    model.setStripLibrary(request);

    vl::StripLibraryModel strips(model, vl::ControlLibrary::shared(), request);
    vl::StripLibraryView view(strips, reduceMotion);
    constexpr int width = 440;
    if (!vl::harness::show(view, {width, view.heightForWidth(width)})) return 1;
    for (const QString& step : QString::fromStdString(steps).split(';', Qt::SkipEmptyParts)) {
        const QString trimmed = step.trimmed();
        if (trimmed.startsWith("click ")) {
            if (!view.clickTile(trimmed.mid(6).trimmed()))
                std::printf("no tile to click: %s\n", qPrintable(trimmed.mid(6).trimmed()));
        } else if (trimmed.startsWith("import ")) {
            view.importFile(trimmed.mid(7).trimmed().toStdString());
        } else {
            std::fprintf(stderr, "ui-probe: unknown step \"%s\"\n", qPrintable(trimmed));
            return 2;
        }
        QCoreApplication::processEvents();
    }
    view.showPreviewsAt(at);
    view.resize(width, view.heightForWidth(width));
    QCoreApplication::processEvents();

    std::printf("%s\n", strips.title().c_str());
    for (const vl::StripSection& section : strips.sections()) {
        std::printf("section %s \u2014 %s%s\n", section.set.name.c_str(), section.caption.c_str(),
                    section.builtIn ? "" : " | share");
        for (const vl::StripTile& tile : section.tiles)
            std::printf("  tile %s%s%s | %s%s\n", tile.image.name.c_str(), tile.caption.empty() ? "" : " \u2014 ",
                        tile.caption.c_str(), tile.fits ? "enabled" : "disabled", tile.wearing ? " | wearing" : "");
    }
    if (strips.refusal()) std::printf("refusal: %s\n", strips.refusal()->c_str());
    if (!model.stripLibrary()) std::printf("closed\n");
    vl::harness::render(view, 2); // asks for the previews at this size, made off the main thread
    for (int i = 0; i < 2000 && vl::StripLibraryView::previewsPending(); ++i) QTest::qWait(5);
    QCoreApplication::processEvents();
    if (!savePicture(vl::harness::render(view, 2), out)) return 1;
    if (accessibility) {
        QString tree = vl::accessibilityTree(&view);
        if (!tree.endsWith('\n')) tree += '\n';
        std::printf("%s", qPrintable(tree));
    }
    return 0;
}

} // namespace uiprobe
