// ui-probe plugin-card SOUND [--node PATH] -o OUT.png [--a11y]: the rack's card of a Plugin module
// with its plug-in loaded; prints its status line, which actions are open and its knob rows.
#include "PluginScreenProbe.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginCardInserts.h"
#include "app/pluginviews/PluginScreens.h"
#include "app/rack/ModuleCardView.h"

#include <cstdio>

namespace uiprobe {

int pluginCardCommand(Args args) {
    const std::optional<PluginScreenArgs> read = readPluginScreenArgs(args);
    if (!read) return 2;
    PluginScreenSession session;
    if (!session.open(*read)) return 1;
    const vl::Patch::Node* node = session.model().patch().node(session.node());
    if (node == nullptr || !vl::HostedInstrument::isHostedType(node->type)) {
        std::fprintf(stderr, "ui-probe: the sound has no plug-in module %s\n", session.node().c_str());
        return 1;
    }
    vl::registerPluginCardInserts();
    vl::ModuleCardView card(session.model(), *node, *vl::ModuleCatalog::shared().module(node->type), nullptr);
    const int width = 440;
    return finishPluginScreen(card, {width, card.heightForWidth(width)}, *read, [&] {
        const vl::PluginCard shown = vl::pluginCard(session.model(), session.node());
        std::string line = shown.identifier + ": ";
        if (!shown.chosen) return line + "no plugin chosen";
        line += shown.status->text;
        if (shown.status->latency) line += " " + *shown.status->latency;
        line += std::string("; Show Plugin ") + (shown.showEnabled ? "on" : "off") + ", Knob " +
                (shown.knobEnabled ? "on" : "off");
        return line + "; " + std::to_string(shown.knobs.size()) + " knobs in " + std::to_string(shown.rows.size()) + " rows";
    });
}

} // namespace uiprobe
