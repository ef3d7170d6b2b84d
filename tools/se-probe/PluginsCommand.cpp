// se-probe plugins: the LV2 plug-ins installed on the search path (LV2_PATH), and a sound file that
// plays one of them.
#include "Commands.h"
#include "SynthEngine/patch/Patch.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/FileError.h"
#include "platform/plugins/PluginDiscovery.h"

#include <cstdio>
#include <string>
#include <vector>

namespace probe {
namespace {

// The master volume of the sound made for one instrument.
constexpr float soundVolume = 0.8f;

// Takes --instruments, --effects, or nothing for all installed plug-ins; two arguments or any
// other word return 2. Each line is the name, the maker, the record's type, subtype and
// manufacturer, and the URI, separated by tabs.
int list(Args args) {
    if (args.size() > 1) return 2;
    const std::string_view which = args.empty() ? "" : args[0];
    std::vector<vl::PluginComponent> components;
    if (which == "--instruments")
        components = vl::PluginDiscovery::installedInstruments();
    else if (which == "--effects")
        components = vl::PluginDiscovery::installedEffects();
    else if (which.empty())
        components = vl::PluginDiscovery::installed();
    else
        return 2;
    for (const vl::PluginComponent& component : components) {
        const vl::Patch::Plugin record = component.record();
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", component.name.c_str(), component.maker.c_str(), record.type.c_str(),
                    record.subtype.c_str(), record.manufacturer.c_str(), component.uri.c_str());
    }
    return 0;
}

int sound(Args args) {
    // The node defaults to "plugin"; a later --node or -o value replaces an earlier one, and the
    // first word not starting with "-" is the URI.
    std::string uri, node = "plugin", out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--node" && hasValue)
            node = args[++i];
        else if (args[i] == "-o" && hasValue)
            out = args[++i];
        else if (uri.empty() && !args[i].starts_with("-"))
            uri = args[i];
        else
            return 2;
    }
    // An empty --node value is refused here too.
    if (uri.empty() || out.empty() || node.empty()) return 2;
    const std::optional<vl::PluginComponent> component = vl::PluginDiscovery::findURI(uri);
    if (!component) {
        std::printf("No installed plug-in has the URI %s\n", uri.c_str());
        return 1;
    }
    // An effect is refused with 1, since the sound is built as a plug-in instrument.
    if (component->isEffect()) {
        std::printf("%s is an effect; a sound plays an instrument\n", component->name.c_str());
        return 1;
    }
    // The sound's master volume is soundVolume, 0.8.
    const vl::Patch patch = vl::Patch::pluginInstrument(node, component->record(), soundVolume);
    try {
        vl::writeAtomically(out, patch.encoded());
    } catch (const vl::FileError& error) {
        std::fprintf(stderr, "se-probe: %s: %s\n", out.c_str(), error.what());
        return 1;
    }
    std::printf("%s by %s as node \"%s\"\n", component->name.c_str(), component->maker.c_str(), node.c_str());
    return 0;
}

} // namespace

// list and sound are handled here; any other first word, host, params and state among them, goes
// whole to pluginHostCommand, which returns 2 for a word it does not know.
int pluginsCommand(Args args) {
    if (args.empty()) return 2;
    const Args rest = args.subspan(1);
    if (args[0] == "list") return list(rest);
    if (args[0] == "sound") return sound(rest);
    return pluginHostCommand(args);
}

} // namespace probe
