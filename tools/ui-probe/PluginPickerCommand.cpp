// ui-probe plugin-picker SOUND [--node PATH] [--request add|addEffect|choose] -o OUT.png [--a11y]:
// the sheet that lists the installed instruments or effects for a request (choose: for the node).
#include "PluginScreenProbe.h"
#include "app/pluginviews/PluginPickerView.h"

namespace uiprobe {

int pluginPickerCommand(Args args) {
    const std::optional<PluginScreenArgs> read = readPluginScreenArgs(args);
    if (!read) return 2;
    PluginScreenSession session;
    if (!session.open(*read)) return 1;
    const vl::PluginPickerRequest request = read->request == "choose"      ? vl::PluginPickerRequest::choose(session.node())
                                            : read->request == "addEffect" ? vl::PluginPickerRequest::addEffect()
                                                                           : vl::PluginPickerRequest::add();
    vl::PluginPickerView sheet(session.model(), request);
    sheet.loadNow();
    return finishPluginScreen(sheet, {460, 560}, *read, [&] {
        const auto& listed = *sheet.state().components();
        return sheet.state().title() + ": " +
               (listed.empty() ? sheet.state().emptyTitle() : std::to_string(listed.size()) + " plug-ins");
    });
}

} // namespace uiprobe
