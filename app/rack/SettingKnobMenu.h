// The further items of a setting's knob (on a module card, on a synth's front panel): what another
// subsystem adds for a setting, such as putting it on a macro. The knob shows them nested in its
// context menu and flat among its accessibility actions. Until something registers, a knob gets none.
//
// Threads: main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vl {

class KnobView;
class SynthModel;

class SettingKnobMenu {
public:
    // The module path and setting a knob turns now; none while it turns none.
    using Setting = std::function<std::optional<std::pair<std::string, std::string>>()>;
    // Gives a knob its further items for the setting it turns.
    using Attach = std::function<void(KnobView& knob, SynthModel& model, Setting setting)>;

    static void set(Attach attach);
    static void clear();
    // Attaches the registered items to the knob; nothing while none are registered.
    static void attach(KnobView& knob, SynthModel& model, Setting setting);
};

} // namespace vl
