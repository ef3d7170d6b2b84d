// The per-voice FM operator.
#pragma once

#include "modules/Module.h"
#include "modules/fm/FmOperatorLanes.h"

namespace se::graph {

// "fm.op@1": a sine at the frequency input times ratio, fine tune and pitch, its phase moved by the
// modulation input (in cycles) and its own feedback, its level set by velocity and key. Renders one voice
// exactly as one lane of the lane kernel `FmLanes`.
class FmOperatorModule : public Module {
public:
    using Core = FmOperatorLanes<1>;

    // Loading thread: the rate's constants; the recurrence back at rest.
    void prepare(double sampleRate) override;
    // Audio thread: flags 1 (from silence) resets the operator at its next block.
    void start(int32_t flags) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the whole running state.
    void swapState(Module& other) override;

    const Core& core() const { return core_; }

private:
    Core core_;
};

} // namespace se::graph
