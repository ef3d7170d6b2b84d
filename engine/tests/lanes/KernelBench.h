// A bench that runs a kind's lane kernel and eight of its classic modules side by side on the same
// inputs, settings, voice values, starts and clock, the way the two runtimes call them, and compares
// every active lane's output with its classic voice. Every audio-thread call runs in an allocation trap.
#pragma once

#include "modules/ModuleInfo.h"
#include "synthengine.h"
#include "testsupport/AllocationTrap.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lanetest {

// The lane width the engine uses for a mask: the smallest of 1, 2, 4, 8 covering the highest lane.
inline int32_t widthOf(uint32_t mask) {
    // Traced: mask 0x05 (lanes 0 and 2) is not below 4 but is below 16, so the width is 4; a mask
    // of 0 or 1 gives 1, and any mask with a bit from 4 to 7 set gives 8.
    return mask < 2 ? 1 : mask < 4 ? 2 : mask < 16 ? 4 : 8;
}

// Keeps one lane kernel and eight classic modules in step. The constructor prepares, seeds and
// clocks them alike, start drives one lane of both, and step renders the interleaved lane block
// and then replays each active lane through its own module, sample by sample.
class KernelBench {
public:
    // Buffers are sized for this many frames, lane buffers at maxFrames * 8 samples.
    static constexpr int32_t maxFrames = 512;

    // A lane's input sample: input port, lane, frame counted from the bench's start.
    using InputFunction = std::function<float(int32_t input, int lane, int64_t frame)>;

    // Throws when the type is unknown or lacks either a classic maker or a lane kernel maker.
    explicit KernelBench(std::string_view type, double sampleRate = 48000) {
        info_ = se::graph::findModuleInfo(type);
        if (info_ == nullptr || !info_->maker || !info_->laneKernelMaker)
            throw std::invalid_argument("no module class or kernel for " + std::string(type));
        kernel_ = info_->laneKernelMaker();
        kernel_->prepare(sampleRate);
        kernel_->setClock(&transport);
        clocked_ = kernel_->isClocked();
        // Lane l of the kernel and module l get the same seed, so seeded sources can match lane
        // for lane.
        for (int l = 0; l < 8; ++l) {
            kernel_->seed(l, seedOf(l));
            modules_[l] = info_->maker();
            modules_[l]->prepare(sampleRate);
            modules_[l]->seed(seedOf(l));
            if (se::graph::ClockedModule* clocked = modules_[l]->asClocked()) clocked->transport = &transport;
            // Every lane starts from the same voice values; tests change them through the public
            // voices array.
            voices[l] = {440, 0, 0, 0, 69, 0, 0};
        }
        for (const auto& param : info_->params) settings_.push_back(param.defaultValue);
        for (const auto& port : info_->inputs) defaults_.push_back(port.defaultValue);
        // By default every lane reads each input port's default value on every frame.
        input = [this](int32_t k, int, int64_t) { return defaults_[size_t(k)]; };
        laneIn_.assign(info_->inputs.size(), std::vector<float>(maxFrames * 8));
        laneOut_.assign(info_->outputs.size(), std::vector<float>(maxFrames * 8));
        voiceIn_.assign(info_->inputs.size(), std::vector<float>(maxFrames));
        voiceOut_.assign(info_->outputs.size(), std::vector<float>(maxFrames));
        // The pointer arrays are built once, after the buffers are sized, so step hands out the
        // same pointers without growing anything.
        for (auto& b : laneIn_) laneInPointers_.push_back(b.data());
        for (auto& b : laneOut_) laneOutPointers_.push_back(b.data());
        for (auto& b : voiceIn_) voiceInPointers_.push_back(b.data());
        for (auto& b : voiceOut_) voiceOutPointers_.push_back(b.data());
    }

    // A gtest expectation, so an allocation counted in any trapped call fails the test at teardown
    // instead of throwing.
    ~KernelBench() {
        EXPECT_EQ(allocations_, 0u) << info_->type << ": an audio-thread call allocated or freed";
    }

    // Each lane's seed is 7919 above the previous lane's, so all eight differ.
    static uint64_t seedOf(int lane) { return 0x5EED0000u + uint64_t(lane) * 7919u; }

    // Throws on an unknown name; the value is shared by the kernel and every module from the next
    // step on.
    void set(std::string_view name, float value) {
        const int32_t index = info_->findSetting(name);
        if (index < 0) throw std::invalid_argument("no setting " + std::string(name));
        settings_[size_t(index)] = value;
    }
    bool clocked() const { return clocked_; }
    se::graph::LaneKernel& kernel() { return *kernel_; }
    int64_t position() const { return position_; }

    // A note on one lane, for the kernel and the lane's classic module.
    void start(int lane, bool fromSilence) {
        // Both starts run inside one trap, so an allocation by either is counted.
        trapped([&] {
            kernel_->start(lane, fromSilence);
            modules_[size_t(lane)]->start(fromSilence ? 1 : 0);
        });
    }
    bool kernelBusy(int lane) {
        bool busy = false;
        trapped([&] { busy = kernel_->busy(lane); });
        return busy;
    }
    bool classicBusy(int lane) {
        bool busy = false;
        trapped([&] { busy = modules_[size_t(lane)]->busy(); });
        return busy;
    }

    // Renders `frames` (1..128) frames of the lanes in mask through both and returns the number of
    // samples of active lanes that differ; `mismatch` describes the first.
    int64_t step(int32_t frames, uint32_t mask, bool eventPlayed = false) {
        // The width comes from the mask alone, so lanes above the highest set bit are not
        // rendered.
        const int32_t width = widthOf(mask);
        se::graph::LaneTable table{};
        for (int l = 0; l < 8; ++l) {
            const float row[7] = {voices[l].frequency, voices[l].gate, voices[l].velocity,
                                  voices[l].velocity2, voices[l].note, voices[l].bend,
                                  voices[l].mod};
            // Row r of lane l sits at r * 8 + l; all eight lanes are filled even when the width is
            // smaller.
            for (int r = 0; r < 7; ++r) table.values[r * 8 + l] = row[r];
        }
        // Inputs are interleaved frame by frame: with width 4, frame 2 of lane 1 lands at 2 * 4 +
        // 1 = 9. Frames count from position_, so inputs run on across steps.
        for (size_t k = 0; k < laneIn_.size(); ++k)
            for (int32_t f = 0; f < frames; ++f)
                for (int l = 0; l < width; ++l)
                    laneIn_[k][size_t(f * width + l)] = input(int32_t(k), l, position_ + f);
        const se::graph::LaneBlock block{laneInPointers_.data(),
                                         laneOutPointers_.data(),
                                         settings_.data(),
                                         frames,
                                         width,
                                         mask,
                                         &table,
                                         uint64_t(position_),
                                         eventPlayed};
        // The kernel renders every lane before any classic module runs.
        trapped([&] { kernel_->process(&block); });

        int64_t differences = 0;
        for (int l = 0; l < width; ++l) {
            // An inactive lane's module neither processes nor is compared.
            if (!(mask & (1u << l))) continue;
            // Copies this lane's samples out of the interleaved inputs into the module's one-lane
            // buffers.
            for (size_t k = 0; k < voiceIn_.size(); ++k)
                for (int32_t f = 0; f < frames; ++f)
                    voiceIn_[k][size_t(f)] = laneIn_[k][size_t(f * width + l)];
            const se::graph::ProcessBlock voiceBlock{voiceInPointers_.data(),
                                                     voiceOutPointers_.data(),
                                                     settings_.data(),
                                                     frames,
                                                     &voices[l],
                                                     uint64_t(position_),
                                                     eventPlayed};
            // Each module gets its own voice values and the same settings, start frame and event
            // flag as the kernel.
            trapped([&] { modules_[size_t(l)]->process(voiceBlock); });
            for (size_t o = 0; o < voiceOut_.size(); ++o) {
                for (int32_t f = 0; f < frames; ++f) {
                    const float classic = voiceOut_[o][size_t(f)], lane = laneOut_[o][size_t(f * width + l)];
                    // Equal samples match, and two NaNs match as well since NaN never equals
                    // itself; NaN against a number counts as a difference.
                    if (classic == lane || (classic != classic && lane != lane)) continue;
                    // Only the first difference writes mismatch; when none differ it keeps its old
                    // text.
                    if (differences++ == 0)
                        mismatch = info_->type + " output " + info_->outputs[o].name + " lane " +
                                   std::to_string(l) + " frame " + std::to_string(position_ + f) +
                                   ": classic " + std::to_string(classic) + ", lane " + std::to_string(lane);
                }
            }
        }
        // Advances once per step, after both runtimes ran, so each saw the same start frame.
        position_ += frames;
        return differences;
    }

    // The kernel's last output of lane l at frame f of the last step (f * width + l).
    float laneOutput(size_t output, size_t index) const { return laneOut_[output][index]; }

    se::graph::VoiceValues voices[8];
    // One clock for all: the kernel and every clocked module point at this transport.
    se_host_transport transport{};
    InputFunction input;
    std::string mismatch;

private:
    // Opens an allocation trap around the call and adds its total to the count checked when the
    // bench is destroyed.
    template <class F>
    void trapped(F&& call) {
        vltest::AllocationTrap trap;
        call();
        allocations_ += trap.total();
    }

    const se::graph::ModuleInfo* info_ = nullptr;
    std::unique_ptr<se::graph::LaneKernel> kernel_;
    std::unique_ptr<se::graph::Module> modules_[8];
    bool clocked_ = false;
    // settings_ is handed to the kernel and every module; defaults_ backs the default input
    // function.
    std::vector<float> settings_, defaults_;
    std::vector<std::vector<float>> laneIn_, laneOut_, voiceIn_, voiceOut_;
    std::vector<const float*> laneInPointers_, voiceInPointers_;
    std::vector<float*> laneOutPointers_, voiceOutPointers_;
    // Frames rendered so far; passed to input and as each block's start frame.
    int64_t position_ = 0;
    uint64_t allocations_ = 0;
};

} // namespace lanetest
