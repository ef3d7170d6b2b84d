// The lane-kernel interface: one kernel renders one module kind for eight voices side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

struct se_host_transport;

namespace se::graph {

// Seven rows (frequency, gate, velocity, second velocity, note, bend, mod) of eight lanes:
// row r, lane l at r * 8 + l.
struct LaneTable {
    float values[7 * 8];
};

// What `LaneKernel::process` receives. Buffers are interleaved by lane: frame j of lane l at
// j * laneWidth + l. No output buffer overlaps an input buffer.
struct LaneBlock {
    const float* const* inputs; // one pointer per input port
    float* const* outputs;      // one pointer per output port
    const float* settings;      // the node's setting values, shared by all lanes
    int32_t frames;             // 1..128, never crossing a multiple of 128 of the sample clock
    int32_t laneWidth;          // 1, 2, 4 or 8
    uint32_t activeLanes;       // bit l for lane l; never 0, no bit at or above the width
    const LaneTable* laneTable; // the voices' note values
    uint64_t sampleTime;        // engine sample time of the first frame
    bool eventPlayed;           // first call after the engine dispatched an event
    // One flag per output port, all 0 before the call, or null. A kernel may set flag o to 1 when every
    // frame of output o repeats frame 0, lane by lane, bit for bit; the runtime then takes the output's
    // readings from frame 0 alone.
    uint8_t* steadyOutputs = nullptr;
    // One flag per output port, or null (all 1): 0 where no input reads the output, or every input that
    // reads it takes a steady input (`LaneKernel::takesSteadyInput`). With steadyOutputs given, a
    // kernel may write only frame 0 of an output of flag 0 that it marks steady.
    const uint8_t* linkedOutputs = nullptr;
    // The outputs of the kernel this one leads (see `LaneKernel::leads`), or null: the kernel renders
    // them from its output 0 in the same pass as its own.
    float* const* followerOutputs = nullptr;
    // One flag per input port, or null (all 0): 1 where the input's every frame repeats frame 0, lane by
    // lane, and only frame 0 may be read (the frames after it need not have been written). Set only on
    // inputs the kernel takes steady (`LaneKernel::takesSteadyInput`).
    const uint8_t* steadyInputs = nullptr;
};

class LaneKernel {
public:
    virtual ~LaneKernel() = default;
    // Plan building (loading thread): the sample rate in Hz; rate-dependent coefficients.
    virtual void prepare(double sampleRate) = 0;
    // Note on for one lane (audio thread); fromSilence when the voice was silent.
    virtual void start(int lane, bool fromSilence) {
        (void)lane;
        (void)fromSilence;
    }
    // Whether the lane still sounds after its gate fell (audio thread).
    virtual bool busy(int lane) {
        (void)lane;
        return false;
    }
    // The lane step (audio thread): renders the active lanes of the block.
    virtual void process(const LaneBlock* block) = 0;
    // Takes over the state of the same kind's kernel in the outgoing graph (audio thread).
    virtual void swapState(LaneKernel& other) = 0;
    // Plan building: the graph's transport record, valid as long as the graph.
    virtual void setClock(const se_host_transport* transport) { (void)transport; }
    // Plan building: whether the kernel follows the song clock.
    virtual bool isClocked() { return false; }
    // Plan building: whether the kernel can render, along with its own block, the block of `follower`, a
    // kernel whose only input reads this kernel's output 0 and nothing else; the runtime then passes the
    // follower's outputs as `LaneBlock::followerOutputs` and no longer calls the follower. The follower
    // has no state and renders every lane of the width.
    virtual bool leads(const LaneKernel& follower) {
        (void)follower;
        return false;
    }
    // Plan building: whether the kernel, rendering whole blocks, reads only frame 0 of input `input` when
    // `LaneBlock::steadyInputs` marks it steady; its source may then leave the other frames unwritten.
    virtual bool takesSteadyInput(int input) const {
        (void)input;
        return false;
    }
    // Plan building: the per-voice seed of lane 0..7.
    virtual void seed(int lane, uint64_t value) {
        (void)lane;
        (void)value;
    }
};

// The base of a kernel T that writes its rendering once for every lane width: `process` runs
// T::render<W> with W = 1, 2 or 4 for those widths and W = 8 for any other, so that each body steps
// a fixed number of lanes together. T declares `template <int W> void render(const LaneBlock&)`.
template <class T>
class LaneKernelOf : public LaneKernel {
public:
    void process(const LaneBlock* block) final {
        T& kernel = static_cast<T&>(*this);
        switch (block->laneWidth) {
        case 1:
            kernel.template render<1>(*block);
            break;
        case 2:
            kernel.template render<2>(*block);
            break;
        case 4:
            kernel.template render<4>(*block);
            break;
        default:
            kernel.template render<8>(*block);
            break;
        }
    }
};

// Makes a kind's lane kernels: `maker()` a kernel of its own on the heap; where the kind's maker knows
// the kernel's class (`placing`), `place` builds one in storage of `size()` bytes aligned to
// `alignment()` that the caller owns (and destroys the kernel in), so that a plan keeps all its
// kernels in one block. A maker made from a plain function cannot place.
class LaneKernelMaker {
public:
    using Make = std::function<std::unique_ptr<LaneKernel>()>;
    // Builds a kernel in `at`; `inputs` and `outputs` are the ports of the kind.
    using Place = LaneKernel* (*)(void* at, int32_t inputs, int32_t outputs);

    LaneKernelMaker() = default;
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, LaneKernelMaker> && std::is_constructible_v<Make, F>)
    LaneKernelMaker(F&& make) : make_(std::forward<F>(make)) {}

    // A maker that can place its kernels too: `size` and `alignment` are those of the kernel's class.
    static LaneKernelMaker placing(Make make, size_t size, size_t alignment, Place place, int32_t inputs,
                                  int32_t outputs) {
        LaneKernelMaker maker(std::move(make));
        maker.size_ = size;
        maker.alignment_ = alignment;
        maker.place_ = place;
        maker.inputs_ = inputs;
        maker.outputs_ = outputs;
        return maker;
    }

    explicit operator bool() const { return bool(make_); }
    std::unique_ptr<LaneKernel> operator()() const { return make_(); }
    // Whether `place` can build kernels; their size and alignment.
    bool places() const { return place_ != nullptr; }
    size_t size() const { return size_; }
    size_t alignment() const { return alignment_; }
    LaneKernel* place(void* at) const { return place_(at, inputs_, outputs_); }

private:
    Make make_;
    size_t size_ = 0;
    size_t alignment_ = 0;
    Place place_ = nullptr;
    int32_t inputs_ = 0;
    int32_t outputs_ = 0;
};

} // namespace se::graph
