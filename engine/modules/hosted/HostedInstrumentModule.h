// A plug-in instrument of the host inside a patch: the module calls the host's render function.
#pragma once

#include "modules/Module.h"
#include "synthengine.h"

namespace se::graph {

// "au.instrument@1". The compile step fills the public fields from what the host bound on the
// builder; the engine queues the block's note events. `process` renders the plug-in into the two
// outputs with those events and empties the queue. The plug-in's own state lives in the host, so
// the module keeps no audio state and `swapState` moves nothing.
class HostedInstrumentModule : public Module {
public:
    // Port indices, in registry order.
    enum Output { Left, Right };

    // Most events queued for one block, and most plug-in parameters of one node.
    static constexpr int32_t maxEvents = 128;
    static constexpr int32_t maxParams = 16;

    // One plug-in parameter.
    struct ParamSlot {
        uint64_t address = 0; // the plug-in's own identifier
        float value = 0;      // set by the builder and live setting changes, within min..max
        float min = 0;
        float max = 1;
        uint8_t logarithmic = 0; // nonzero: modulation moves the value in log space (when min > 0)
        float modulation = 0;    // modulation amount, set each control step by the setting wires
        float lastSent = 0;      // the value last handed to the parameter callback
        uint8_t modulated = 0;   // nonzero when modulation is routed to this parameter
        uint8_t sent = 0;        // nonzero once the value has been sent
    };

    ~HostedInstrumentModule() override = default;

    // Audio thread: renders the instrument (silence when no render function is bound).
    void process(const ProcessBlock& block) override;

    // Audio thread: makes a plug-in that leaves the patch let go of its notes: one render call of
    // `frames` frames into the given buffers with a single kind-3 event at offset 0, when a render
    // function is bound. The queue is not touched.
    virtual void release(float* left, float* right, int32_t frames);

    // Audio thread: queues an event after every queued event whose offset is not greater (equal
    // offsets keep arrival order); false, with nothing queued, when 128 events wait already.
    bool queueEvent(const se_host_event& event);
    // Audio thread: drops every queued event.
    void clearEvents() { eventCount = 0; }

    // Bound by the compile step (loading thread) and never changed afterwards.
    se_host_render_fn render = nullptr; // null when the host bound none
    void* userData = nullptr;           // handed back to both host functions
    se_host_params_fn paramsCallback = nullptr;
    const se_host_transport* transport = nullptr; // the graph's transport record

    // The events of the next block, sorted by offset.
    se_host_event events[maxEvents] = {};
    int32_t eventCount = 0;

    // The plug-in parameters, 0..16 in use.
    ParamSlot params[maxParams] = {};
    int32_t paramCount = 0;

protected:
    // Hands the modulated parameters that moved to the parameter callback, in one call.
    void sendParameterChanges(int32_t frames);
};

} // namespace se::graph
