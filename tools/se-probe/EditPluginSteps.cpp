// The steps of se-probe edit that put plug-in modules into the open sound and turn their knobs.
// PLUGIN is the URI of an installed LV2 plug-in (se-probe plugins list); before each step the sound's
// plug-ins finish loading, as they would have while the user opened the picker or the card.
#include "Arguments.h"
#include "EditSteps.h"
#include "ProbeHost.h"
#include "app/audio/AudioHost.h"
#include "app/pluginhost/PluginHost.h"
#include "platform/plugins/PluginDiscovery.h"

#include <QCoreApplication>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace probe {
namespace {

// Runs the main thread's events until no plug-in of the selected part is loading.
void waitForPlugins(vl::SynthModel& model) {
    const vl::PluginHost& plugins = *model.audio().plugins();
    const int part = model.audio().selectedPart();
    const auto loading = [&] {
        for (const auto& [key, status] : plugins.statuses())
            if (key.part == part && status == vl::PluginHost::Status::loading()) return true;
        return false;
    };
    const auto giveUp = std::chrono::steady_clock::now() + pluginLoadPatience;
    while (loading() && std::chrono::steady_clock::now() < giveUp) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
}

vl::Patch::Plugin installedPlugin(std::string_view uri) {
    const std::optional<vl::PluginComponent> component = vl::PluginDiscovery::findURI(uri);
    if (!component) throw std::runtime_error("no plug-in “" + std::string(uri) + "” is installed");
    return component->record();
}

std::optional<std::string> pluginAdd(vl::SynthModel& model, Args args) {
    waitForPlugins(model);
    model.addPluginModule(installedPlugin(args[0]));
    return std::nullopt;
}

std::optional<std::string> pluginInsert(vl::SynthModel& model, Args args) {
    waitForPlugins(model);
    model.insertEffectPlugin(installedPlugin(args[0]), args[1]);
    return std::nullopt;
}

std::optional<std::string> pluginChoose(vl::SynthModel& model, Args args) {
    waitForPlugins(model);
    model.choosePlugin(installedPlugin(args[0]), args[1]);
    return std::nullopt;
}

// knob-add NODE ADDRESS: the loaded plug-in's parameter at the address as a card knob.
std::optional<std::string> knobAdd(vl::SynthModel& model, Args args) {
    std::uint64_t address = 0;
    const std::string_view text = args[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("not a parameter address: “" + std::string(text) + "”");
    waitForPlugins(model);
    model.addPluginKnob(args[0], address);
    return std::nullopt;
}

std::optional<std::string> knobRemove(vl::SynthModel& model, Args args) {
    waitForPlugins(model);
    model.removePluginKnob(args[0], args[1]);
    return std::nullopt;
}

// knob-set NODE NAME V: a card knob, else the plug-in's parameter, named as a lesson names it.
std::optional<std::string> knobSet(vl::SynthModel& model, Args args) {
    float value = 0;
    if (!parseNumber(args[2], value)) throw std::runtime_error("not a number: “" + std::string(args[2]) + "”");
    waitForPlugins(model);
    if (!model.setPluginKnob(args[0], args[1], value))
        throw std::runtime_error("“" + std::string(args[0]) + "” has no knob or parameter “" + std::string(args[1]) +
                                 "”");
    return std::nullopt;
}

constexpr EditStep pluginSteps[] = {
    {"plugin-add", 1, "plugin-add PLUGIN", pluginAdd},
    {"plugin-insert", 2, "plugin-insert PLUGIN LINK", pluginInsert},
    {"plugin-choose", 2, "plugin-choose PLUGIN NODE", pluginChoose},
    {"knob-add", 2, "knob-add NODE ADDRESS", knobAdd},
    {"knob-remove", 2, "knob-remove NODE KEY", knobRemove},
    {"knob-set", 3, "knob-set NODE NAME V", knobSet},
};

} // namespace

std::span<const EditStep> pluginEditSteps() {
    return pluginSteps;
}

} // namespace probe
