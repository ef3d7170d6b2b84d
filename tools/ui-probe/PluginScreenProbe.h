// What the four plug-in screen commands share: their arguments, the sound opened over an audio host
// on the null output with its plug-ins loaded, and the picture and listing of the screen drawn.
#pragma once

#include "Commands.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {
class AudioHost;
class SynthModel;
} // namespace vl

namespace uiprobe {

struct PluginScreenArgs {
    std::string sound;
    std::optional<std::string> node; // --node; the sound's first plug-in module without it
    std::string request = "add";     // --request add|addEffect|choose
    std::string out;
    double scale = 1;
    bool accessibility = false;
};

// Reads the arguments; none for bad usage.
std::optional<PluginScreenArgs> readPluginScreenArgs(Args args);

// The open sound with its plug-ins settled.
class PluginScreenSession {
public:
    // Opens the sound; false (with the reason printed) when it can't be read or opened, or its
    // plug-ins don't settle within 15 seconds.
    bool open(const PluginScreenArgs& args);
    vl::SynthModel& model() { return *model_; }
    const std::string& node() const { return node_; }
    PluginScreenSession();
    ~PluginScreenSession();
    PluginScreenSession(const PluginScreenSession&) = delete;
    PluginScreenSession& operator=(const PluginScreenSession&) = delete;

private:
    std::unique_ptr<vl::AudioHost> host_;
    std::unique_ptr<vl::SynthModel> model_;
    std::string node_;
};

// Shows the screen at the size, saves its picture, prints the summary and, when asked, every
// identifier and text in it, one a line. The exit status.
int finishPluginScreen(QWidget& screen, QSize size, const PluginScreenArgs& args, const std::function<std::string()>& summary);

} // namespace uiprobe
