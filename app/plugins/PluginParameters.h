// The parameters of a loaded plug-in, as the audio host sets them for a knob turned by hand: looked
// up by address, with their range, and set with the token of whoever set them, so that the plug-in
// host's own observer can tell the host's changes from those made inside the plug-in's view.
//
// Threads: main thread only. The plug-in picks a new value up on the audio thread by itself.
#pragma once

#include <cstdint>
#include <optional>

namespace vl {

class PluginParameters {
public:
    // A parameter's range; a parameter whose minimum exceeds its maximum is set to its maximum.
    struct Range {
        float minValue = 0;
        float maxValue = 1;
    };

    virtual ~PluginParameters() = default;

    // The range of the parameter at an address, or none when the plug-in has no such parameter.
    virtual std::optional<Range> parameter(std::uint64_t address) const = 0;
    // Sets the parameter at an address (which exists) to a value within its range; originator is the
    // token of the observer that must not hear of this change.
    virtual void setValue(std::uint64_t address, float value, std::uint64_t originator) = 0;
};

} // namespace vl
