// What the plug-in screens' tests share: the open sound with mda's ePiano beside the voices, the
// packaged plug-ins on the tests' search path, and waiting for plug-ins to load.
#pragma once

#include "ModelFixtures.h"
#include "app/pluginhost/PluginHost.h"
#include "platform/tests/PluginFixtures.h"

#include <string>
#include <vector>

namespace vltest {

inline const std::string ePianoURI = "http://drobilla.net/plugins/mda/EPiano";
inline const std::string delayURI = "http://drobilla.net/plugins/mda/Delay";

inline vl::Patch::Plugin recordOf(const std::string& uri) {
    return vl::fixtures::installed(uri).record();
}

// A knob of the card for a parameter at an address, from 0 to 1.
inline vl::Patch::Plugin::Knob plainKnob(std::uint64_t address, std::string name, float value = 0.5f) {
    vl::Patch::Plugin::Knob made =
        vl::Patch::Plugin::Knob::initFromParameter(address, std::move(name), 0, {}, 0, 1, value, {}, false);
    made.logarithmic.reset();
    return made;
}

// The default sound with the ePiano (or another record) beside the voices at "plugin", its card
// holding the knobs given.
inline vl::Patch withPlugin(std::optional<vl::Patch::Plugin> record, std::vector<vl::Patch::Plugin::Knob> knobs = {},
                            const std::string& type = "au.instrument@1") {
    using vl::fixtures::link;
    using vl::fixtures::node;
    vl::Patch made = sound("mine", "Mine");
    made.nodes.push_back(node("voices", "voices@1", 6));
    made.nodes.push_back(node("master", "master@1", 7));
    vl::Patch::Node plugin = node("plugin", type, 8);
    plugin.setPlugin(std::move(record));
    if (plugin.plugin() && !knobs.empty()) plugin.editPlugin()->knobs = std::move(knobs);
    made.nodes.push_back(plugin);
    made.links.push_back(link("l8", "voices.left", "master.left"));
    made.links.push_back(link("l9", "voices.right", "master.right"));
    made.links.push_back(link("l10", "plugin.left", "master.left"));
    made.links.push_back(link("l11", "plugin.right", "master.right"));
    return made;
}

inline vl::Patch withEPiano(std::vector<vl::Patch::Plugin::Knob> knobs = {}) {
    return withPlugin(recordOf(ePianoURI), std::move(knobs));
}

class PluginScreenTest : public ModelTest {
protected:
    PluginScreenTest() { vl::fixtures::useTestSearchPath(); }

    vl::PluginHost& plugins() { return *host().plugins(); }
    int part() { return host().selectedPart(); }
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }

    // Opens the sound and waits until every plug-in of it has settled (ready, missing or failed).
    vl::SynthModel& openSound(vl::Patch patch) {
        vl::SynthModel& made = makeModel(std::move(patch));
        waitForPlugins();
        return made;
    }
    void waitForPlugins() {
        const bool settled = waitFor([&] {
            renderSelectedPart();
            for (const auto& [key, status] : plugins().statuses())
                if (status == vl::PluginHost::Status::loading()) return false;
            return true;
        });
        ASSERT_TRUE(settled) << "the sound's plug-ins did not load";
        renderSelectedPart();
    }
};

} // namespace vltest
