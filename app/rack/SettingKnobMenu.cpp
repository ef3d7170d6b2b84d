/*
 * Keeps one process-wide `Attach` in a function-local static; `set` replaces it, `clear` empties
 * it, and `attach` forwards only when it is set.
 */
#include "app/rack/SettingKnobMenu.h"

namespace vl {
namespace {

SettingKnobMenu::Attach& registered() {
    static SettingKnobMenu::Attach attach;
    return attach;
}

} // namespace

void SettingKnobMenu::set(Attach attach) {
    registered() = std::move(attach);
}

void SettingKnobMenu::clear() {
    registered() = nullptr;
}

void SettingKnobMenu::attach(KnobView& knob, SynthModel& model, Setting setting) {
    if (registered()) registered()(knob, model, std::move(setting));
}

} // namespace vl
