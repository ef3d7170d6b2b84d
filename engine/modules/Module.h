// The module interface: one running instance of a module kind, and the block it renders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

struct se_host_transport;

namespace se::graph {

class ClockedModule;

// The seven values of a voice that every section record begins with.
struct VoiceValues {
    float frequency; // note frequency in Hz, without bend or glide
    float gate;      // 1 while the key is held, 0 after release
    float velocity;  // 0..1, set at note on
    float velocity2; // set at note on, updated by a legato retune
    float note;      // MIDI note number
    float bend;      // pitch bend in semitones
    float mod;       // modulation wheel, 0..1
};

// What `Module::process` receives: one node, one section record, one call.
struct ProcessBlock {
    const float* const* inputs; // one pointer per input port, `frames` floats each; never null
    float* const* outputs;      // one pointer per output port, room for 512 floats each
    const float* settings;      // one value per setting, clamped and snapped
    int32_t frames;             // 1..512
    const VoiceValues* section; // the section record's voice values (meaningless for global nodes)
    uint64_t sampleTime;        // engine sample time of the first frame
    bool eventPlayed;           // first step after the engine dispatched an event (voice nodes only)
};

// Base of every module class. Construction and `prepare` may allocate; `start`, `busy`, `process`
// and `swapState` run on the audio thread and never allocate, lock or wait.
class Module {
public:
    virtual ~Module() = default;
    // Called once, on the loading thread, with the engine's sample rate in Hz.
    virtual void prepare(double sampleRate) { (void)sampleRate; }
    // Note on (audio thread): flags is 1 when the voice starts from silence, 0 on a retrigger.
    virtual void start(int32_t flags) { (void)flags; }
    // Whether the instance still sounds after its gate fell (audio thread; must be cheap).
    virtual bool busy() { return false; }
    // Renders block.frames frames of every output (audio thread).
    virtual void process(const ProcessBlock& block) = 0;
    // Takes over the running state of the same node's instance in the outgoing graph (audio thread).
    virtual void swapState(Module& other) { (void)other; }
    // The instance as a clocked module, or null when it does not follow the song clock.
    virtual ClockedModule* asClocked() { return nullptr; }
    // The 64-bit seed of the node and voice, given once after `prepare` (loading thread).
    virtual void seed(uint64_t value) { (void)value; }
};

// A module that follows the song clock through the graph's transport record.
class ClockedModule : public Module {
public:
    ClockedModule* asClocked() override { return this; }

    // The graph's transport record; null means there is no song clock. Set once by the compile step.
    const se_host_transport* transport = nullptr;
};

using ModuleMaker = std::function<std::unique_ptr<Module>()>;

// Memory. Patches are shared and untrusted, so the engine refuses one that would take more memory
// than a sound may have, before it allocates any of it. A class whose buffers grow with the sample
// rate (a recording ring, a delay line, a string) therefore states its size:
//
//     static uint64_t bytesFor(double sampleRate);
//
// returns every byte one instance holds once made and prepared at that rate (its object and what
// `prepare` allocates), never less; its kind's registry entry points at it (`ModuleInfo::bytesFor`).
// A kind with a lane kernel states the larger of one voice's module and one voice's share of a
// kernel (eight voices each), since the lane runtime makes kernels where the classic one makes modules.
// Compile adds the figures of a patch up (one instance per voice for a voice-section node, one for the
// rest) with the graph's own port buffers, and refuses the patch with SE_LOAD_OUTPUT_STRUCTURE when
// the sum passes the budget (`se::graph::soundMemoryBudget`).
using MemoryEstimate = uint64_t (*)(double sampleRate);

// The figure of a class T whose instances hold nothing beyond their object.
template <class T>
uint64_t objectBytes(double) {
    return sizeof(T);
}

// The maker of a kind whose class is T: each call returns a fresh, unprepared T.
template <class T>
ModuleMaker maker() {
    return [] { return std::unique_ptr<Module>(new T()); };
}

// The same as `maker`, used by the cello family.
template <class T>
ModuleMaker make() {
    return [] { return std::unique_ptr<Module>(new T()); };
}

} // namespace se::graph
