// ui-probe card SOUND (--node ID | --type TYPE[,TYPE…]) -o OUT.png [--width W] [--scale N] [--a11y]:
// one module card of the rack, alone: the node named, or the sound's first node of one of the types
// (in the order the types are given). SOUND is a file or a built-in sound's name. Prints the node.
//
// ui-probe picture-crop IN.png X Y W H -o OUT.jpg: a close-up cut from a picture (pixels), written as
// JPEG at quality 90 (the manual's close-ups).
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/analyzer/AnalyzerView.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/MacrosView.h"
#include "app/ownmodules/ModuleLevelView.h"
#include "app/ownmodules/StepBarsView.h"
#include "app/rack/ModuleCardView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "app/xyplot/XYPlotView.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <cstdio>

namespace uiprobe {

// Exactly one of --node and --type must be given; both or neither returns 2.
int cardCommand(Args args) {
    std::string file, out, node;
    std::vector<std::string> types;
    bool accessibility = false;
    double scale = 1;
    int width = 380;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == "-o" && more) out = std::string(args[++i]);
        else if (args[i] == "--node" && more) node = std::string(args[++i]);
        else if (args[i] == "--type" && more) {
            // The list is split on commas with empty pieces dropped and each type trimmed, so "a,
            // ,b" gives the types "a" and "b".
            for (const QString& type : QString::fromStdString(std::string(args[++i])).split(QLatin1Char(','), Qt::SkipEmptyParts))
                types.push_back(type.trimmed().toStdString());
        } else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--scale" && more) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (args[i] == "--width" && more) {
            // The width is read as a number and truncated: 380.7 becomes 380.
            double w = 0;
            if (!parseNumber(args[++i], w) || !(w >= 200 && w <= 2000)) return 2;
            width = int(w);
        } else if (file.empty() && !args[i].starts_with("-")) file = std::string(args[i]);
        else return 2;
    }
    // The comparison is true when both --node and --type are given or when neither is.
    if (file.empty() || out.empty() || node.empty() == types.empty()) return 2;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    vl::installAccessibility();
    std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    // With --node the lookup is by id; otherwise the types are tried in the order given, and the
    // first type with any node picks its earliest node in the sound.
    const vl::Patch::Node* chosen = node.empty() ? nullptr : model.patch().node(node);
    for (const std::string& type : types) {
        if (chosen) break;
        for (const vl::Patch::Node& candidate : model.patch().nodes)
            if (candidate.type == type) {
                chosen = &candidate;
                break;
            }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "ui-probe: the sound has no such module\n");
        return 1;
    }
    // The card is built from the catalogue's entry for the node's type, so a type the catalogue
    // lacks stops here with 1.
    const vl::ModuleCatalog::Module* module = vl::ModuleCatalog::shared().module(chosen->type);
    if (module == nullptr) {
        std::fprintf(stderr, "ui-probe: %s is not in the catalogue\n", chosen->type.c_str());
        return 1;
    }
    vl::registerAnalyzerCardInsert();
    vl::registerXYPlotCardInsert();
    vl::registerModuleOfYourOwnViews();
    vl::registerMacrosCardInsert();
    vl::registerStepBarsInsert();
    // The card on the window's background, with a margin, as the rack shows it.
    QWidget window;
    window.setAutoFillBackground(true);
    auto* card = new vl::ModuleCardView(model, *chosen, *module, nullptr, &window);
    const int margin = 12;
    // The window adds a 12-pixel margin on every side: if a card 380 wide is 200 high, the window
    // is 404 by 224.
    const int height = card->heightForWidth(width) + 2 * margin;
    card->setGeometry(margin, margin, width, card->heightForWidth(width));
    if (!vl::harness::show(window, {width + 2 * margin, height})) {
        std::fprintf(stderr, "ui-probe: the card's window did not come up\n");
        return 1;
    }
    std::printf("card: %s %s\n", chosen->id.c_str(), chosen->type.c_str());
    return finishWindow(window, width + 2 * margin, height, scale, out, accessibility);
}

// The first word not starting with "-" is the input; every other word is a number, truncated to
// int, filling X, Y, W and H in that order.
int pictureCropCommand(Args args) {
    std::string in, out;
    std::vector<int> box;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (in.empty() && !args[i].starts_with("-")) in = std::string(args[i]);
        else {
            double value = 0;
            // A word such as "-5" also lands here and is refused as negative; a fifth number
            // returns 2.
            if (!parseNumber(args[i], value) || value < 0 || box.size() == 4) return 2;
            box.push_back(int(value));
        }
    }
    // X and Y may be 0, but a zero width or height is refused.
    if (in.empty() || out.empty() || box.size() != 4 || box[2] <= 0 || box[3] <= 0) return 2;
    const QImage picture(QString::fromStdString(in));
    if (picture.isNull()) {
        std::fprintf(stderr, "ui-probe: cannot read the picture %s\n", in.c_str());
        return 1;
    }
    const QRect area(box[0], box[1], box[2], box[3]);
    // The whole area must lie inside: a 100 by 100 picture refuses 50,50 60x60.
    if (!picture.rect().contains(area)) {
        std::fprintf(stderr, "ui-probe: %d,%d %dx%d lies outside the %dx%d picture\n", area.x(), area.y(), area.width(),
                     area.height(), picture.width(), picture.height());
        return 1;
    }
    const QString target = QString::fromStdString(out);
    // The output's folder is created first; if that fails, the save below fails and reports it.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // The cut is turned into RGB32, which has no alpha channel, before it is saved as JPEG at
    // quality 90.
    if (!picture.copy(area).convertToFormat(QImage::Format_RGB32).save(target, "JPG", 90)) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("Wrote %s (%d x %d)\n", out.c_str(), area.width(), area.height());
    return 0;
}

} // namespace uiprobe
