// Bindings applied to a frame: each binding's source measured from what the frame gives (the loudness,
// the onsets, the parts' patches and the levels their engines publish), eased into the driver's bound
// signal of the same place, and written over its knob. The stored knob values of the visual never
// change: every frame starts again from them. Main thread, once a displayed frame.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "app/visuals/VisualBinding.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace vl {

struct Patch;
class VisualDriver;

// The output levels the parts' engines publish, by part: the engines themselves, or a table in tests.
class PartPortReadings {
public:
    virtual ~PartPortReadings() = default;
    virtual std::size_t partCount() const = 0;
    // The reading of a part's node output, or none when the part's engine publishes no such port.
    virtual std::optional<SynthEngine::PortReading> read(std::size_t part, std::string_view node,
                                                         std::string_view port) const = 0;
};

// The readings of a list of part engines; an absent engine publishes nothing.
class EnginePortReadings final : public PartPortReadings {
public:
    explicit EnginePortReadings(std::span<const SynthEngine* const> engines) : engines_(engines) {}
    std::size_t partCount() const override { return engines_.size(); }
    std::optional<SynthEngine::PortReading> read(std::size_t part, std::string_view node,
                                                 std::string_view port) const override;

private:
    std::span<const SynthEngine* const> engines_;
};

// What one frame gives the sources.
struct VisualBindingInputs {
    const PartPortReadings* readings = nullptr; // none: no part publishes anything
    std::span<const Patch* const> patches;      // the patch of each part, part 0 first (none: empty part)
    float loudness = 0;                         // the loudest level this frame
    float onset = 0;                            // the driver's onset envelope
    std::span<const float> trackOnsets;         // the driver's onset envelope of each part
};

// The raw value of a source this frame: the loudness, an onset, a setting's knob position 0…1 as the
// rack's knob shows it, or an output's level capped at 1 (not a number counts as 1). 0 for a track,
// node, setting or port that does not exist.
float bindingSourceValue(const VisualBinding::Source& source, const VisualBindingInputs& inputs);

// The frame's eight knob values with the bound knobs replaced. Binding i eases slot i of the driver's
// bound signals toward its source's value clamped to 0…1 (time constant `smoothing`, at least 1 ms;
// a negative dt moves nothing); its knob becomes from + (to − from) × slot. Slots past the bindings
// become 0; the slots are copied into the driver's block as its signals. Later bindings win a knob.
std::array<float, 8> applyBindings(std::span<const VisualBinding> bindings, std::array<float, 8> knobs,
                                   VisualDriver& driver, const VisualBindingInputs& inputs, float dt);

} // namespace vl
