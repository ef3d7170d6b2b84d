// Why a plug-in could not be loaded, with a sentence for people (what() is that sentence).
#pragma once

#include <stdexcept>
#include <string>

namespace vl {

class PluginLoadError : public std::runtime_error {
public:
    enum class Kind {
        notInstalled,   // no installed plug-in has the record's codes
        missingFeature, // it requires a feature this host does not offer
        badFormat,      // no audio output, an effect without audio input, a port this host cannot
                        // connect, or it would not start at the rate
        noMIDIInput,    // an instrument that takes no MIDI
    };

    PluginLoadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

    // The sentences.
    static std::string notInstalled(const std::string& name, const std::string& maker) {
        return "Plugin not installed: " + name + " by " + maker;
    }
    static std::string missingFeature(const std::string& uri) {
        return "It needs a feature this host doesn't offer: " + uri;
    }
    static std::string cannotPlayAt(double rate); // "It can't play at 22050 Hz."
    static constexpr const char* noAudioOutput = "It has no audio output.";
    static constexpr const char* noAudioInput = "It is an effect without an audio input.";
    static constexpr const char* noMIDI = "It is an instrument that takes no MIDI notes.";
    static std::string unknownPort(const std::string& symbol) {
        return "It has a port of a kind this host doesn't connect: " + symbol + ".";
    }

private:
    Kind kind_;
};

inline std::string PluginLoadError::cannotPlayAt(double rate) {
    return "It can't play at " + std::to_string(static_cast<long long>(rate + (rate < 0 ? -0.5 : 0.5))) + " Hz.";
}

} // namespace vl
