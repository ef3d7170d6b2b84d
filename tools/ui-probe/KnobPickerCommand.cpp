// ui-probe knob-picker SOUND [--node PATH] -o OUT.png [--a11y]: the sheet that adds a knob to a
// Plugin module's card, listing its loaded plug-in's parameters.
#include "PluginScreenProbe.h"
#include "app/pluginviews/PluginKnobPickerView.h"

namespace uiprobe {

int knobPickerCommand(Args args) {
    const std::optional<PluginScreenArgs> read = readPluginScreenArgs(args);
    if (!read) return 2;
    PluginScreenSession session;
    if (!session.open(*read)) return 1;
    vl::PluginKnobPickerView sheet(session.model(), session.node());
    return finishPluginScreen(sheet, {460, 560}, *read, [&] {
        return "Add a Knob: " + std::to_string(sheet.state().parameters().size()) + " parameters, " +
               std::to_string(sheet.state().onCard().size()) + " on the card";
    });
}

} // namespace uiprobe
