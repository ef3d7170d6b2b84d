// ui-probe plugin-window SOUND [--node PATH] -o OUT.png [--a11y]: the panel of a Plugin module's own
// view over a window's content, behind it the dimmed layer.
#include "PluginScreenProbe.h"
#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginPanelLayer.h"
#include "app/pluginviews/PluginWindowView.h"
#include "app/ui/Theme.h"
#include "app/ui/Transition.h"

#include <QLabel>
#include <QVBoxLayout>

namespace uiprobe {

int pluginWindowCommand(Args args) {
    const std::optional<PluginScreenArgs> read = readPluginScreenArgs(args);
    if (!read) return 2;
    // The picture is of the panel fully in.
    const vl::Transition::DrivingScope landing(vl::Transition::Driving::instant);
    PluginScreenSession session;
    if (!session.open(*read)) return 1;
    // A stand-in for the window's content, so that the dimming shows.
    QWidget content;
    content.setObjectName(QStringLiteral("content"));
    content.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&content);
    auto* words = new QLabel(QString::fromStdString(session.model().patch().name), &content);
    words->setFont(vl::Theme::font(vl::TextStyle::largeTitle));
    column->addWidget(words, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* layer = new vl::PluginPanelLayer(session.model(), &content);
    session.model().showPluginWindow(session.node());
    if (layer->panel() == nullptr) {
        std::fprintf(stderr, "ui-probe: %s has no plug-in to show\n", session.node().c_str());
        return 1;
    }
    layer->panel()->loadNow();
    return finishPluginScreen(content, {1100, 800}, *read, [&] {
        const vl::PluginPanelHeader header = vl::pluginPanelHeader(session.model().patch(), session.node());
        vl::PluginWindowView& panel = *layer->panel();
        const std::string view = panel.pluginView() == nullptr ? "no view of its own"
                                 : panel.pluginView()->objectName().toStdString();
        return header.name + " by " + header.maker + ": " + view + ", " + std::to_string(panel.viewSize().width()) +
               " × " + std::to_string(panel.viewSize().height());
    });
}

} // namespace uiprobe
