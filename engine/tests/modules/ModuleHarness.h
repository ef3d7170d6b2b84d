// A small test bench for one module: makes it through its kind's registry maker, prepares it, feeds
// inputs, settings and a voice record, and renders blocks the way the runtime calls `process`.
// Every `process` call runs inside an allocation trap; the bench fails the test when one allocated.
#pragma once

#include "modules/ModuleInfo.h"
#include "synthengine.h"
#include "tests/modules/TrappedCalls.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vltest {

// What a render produced: every output's frames, in port order.
struct Rendered {
    const se::graph::ModuleInfo* info = nullptr;
    std::vector<std::vector<float>> outputs;

    // The frames of the output with that name (a copy when taken from a temporary render, so that
    // `for (float v : bench.render(n)["out"])` does not outlive it).
    const std::vector<float>& operator[](std::string_view name) const& { return outputs[indexOf(name)]; }
    std::vector<float> operator[](std::string_view name) && { return std::move(outputs[indexOf(name)]); }

private:
    size_t indexOf(std::string_view name) const {
        const int32_t index = info->findOutput(name);
        if (index < 0) throw std::invalid_argument("no output " + std::string(name));
        return size_t(index);
    }
};

class ModuleHarness {
public:
    static constexpr int32_t maxFrames = 512;

    explicit ModuleHarness(std::string_view type, double sampleRate = 48000) : sampleRate_(sampleRate) {
        info_ = se::graph::findModuleInfo(type);
        if (info_ == nullptr || !info_->maker)
            throw std::invalid_argument("no module class for " + std::string(type));
        module_ = info_->maker();
        module_->prepare(sampleRate);
        for (const auto& param : info_->params) settings_.push_back(param.defaultValue);
        inputs_.resize(info_->inputs.size());
        for (size_t i = 0; i < inputs_.size(); ++i) inputs_[i].constant = info_->inputs[i].defaultValue;
        inputBuffers_.assign(inputs_.size(), std::vector<float>(maxFrames));
        outputBuffers_.assign(info_->outputs.size(), std::vector<float>(maxFrames));
        for (auto& buffer : inputBuffers_) inputPointers_.push_back(buffer.data());
        for (auto& buffer : outputBuffers_) outputPointers_.push_back(buffer.data());
    }

    ~ModuleHarness() { EXPECT_EQ(trapped_.allocations(), 0u) << info_->type << ": process allocated or freed"; }

    ModuleHarness(const ModuleHarness&) = delete;
    ModuleHarness& operator=(const ModuleHarness&) = delete;

    se::graph::Module& module() { return *module_; }
    template <class T>
    T& as() {
        return dynamic_cast<T&>(*module_);
    }
    const se::graph::ModuleInfo& info() const { return *info_; }
    double sampleRate() const { return sampleRate_; }
    int64_t position() const { return position_; }

    // A setting by name; the others keep the registry's defaults. Values are passed as given.
    void set(std::string_view name, float value) { settings_[foundIndex(info_->findSetting(name), name)] = value; }

    // An input that reads the same value in every frame.
    void input(std::string_view name, float value) {
        Input& in = inputs_[foundIndex(info_->findInput(name), name)];
        in.constant = value;
        in.tape.clear();
    }
    // An input that reads these samples from the next rendered frame on, and then holds the last.
    void input(std::string_view name, std::vector<float> samples) {
        Input& in = inputs_[foundIndex(info_->findInput(name), name)];
        in.tape = std::move(samples);
        in.tapeStart = position_;
    }

    // The voice record that every block's `section` points at.
    se::graph::VoiceValues voice{440, 0, 0, 0, 69, 0, 0};

    // Links a clocked module to a transport record with this tempo and bar.
    void linkTransport(double tempo, int32_t beatsPerBar) {
        transport_.tempo = tempo;
        transport_.beats_per_bar = beatsPerBar;
        se::graph::ClockedModule* clocked = module_->asClocked();
        if (clocked == nullptr) throw std::logic_error(info_->type + " does not follow the clock");
        clocked->transport = &transport_;
    }
    const se_host_transport* transportRecord() const { return &transport_; }
    // The transport record, for a test that moves the song (position, playing) between blocks.
    se_host_transport& transport() { return transport_; }

    // Audio-thread operations, counted like `process`.
    void start(int32_t flags) {
        trapped_([&] { module_->start(flags); });
    }
    bool busy() {
        bool result = false;
        trapped_([&] { result = module_->busy(); });
        return result;
    }
    // This module takes over the running state of the other bench's module.
    void swapStateWith(ModuleHarness& other) {
        trapped_([&] { module_->swapState(*other.module_); });
    }

    // Renders `frames` frames in blocks of at most `block`. Outputs a module leaves unwritten read NaN.
    Rendered render(int64_t frames, int32_t block = 64) {
        Rendered result;
        result.info = info_;
        result.outputs.assign(outputBuffers_.size(), {});
        for (auto& out : result.outputs) out.reserve(size_t(frames));
        for (int64_t done = 0; done < frames;) {
            const auto n = int32_t(std::min<int64_t>({block, maxFrames, frames - done}));
            for (size_t i = 0; i < inputs_.size(); ++i)
                for (int32_t f = 0; f < n; ++f) inputBuffers_[i][size_t(f)] = inputs_[i].at(position_ + f);
            for (auto& buffer : outputBuffers_) std::fill(buffer.begin(), buffer.end(), unwritten);
            const se::graph::ProcessBlock processBlock{inputPointers_.data(),
                                                       outputPointers_.data(),
                                                       settings_.data(),
                                                       n,
                                                       &voice,
                                                       uint64_t(position_),
                                                       false};
            trapped_([&] { module_->process(processBlock); });
            for (size_t o = 0; o < outputBuffers_.size(); ++o)
                result.outputs[o].insert(result.outputs[o].end(), outputBuffers_[o].begin(),
                                         outputBuffers_[o].begin() + n);
            position_ += n;
            done += n;
        }
        return result;
    }

    // Heap operations made inside the module's audio-thread operations so far.
    uint64_t allocations() const { return trapped_.allocations(); }

    static constexpr float unwritten = std::numeric_limits<float>::quiet_NaN();

private:
    struct Input {
        float constant = 0;
        std::vector<float> tape;
        int64_t tapeStart = 0;
        float at(int64_t frame) const {
            if (tape.empty()) return constant;
            const int64_t k = frame - tapeStart;
            return k < int64_t(tape.size()) ? tape[size_t(k)] : tape.back();
        }
    };

    const se::graph::ModuleInfo* info_ = nullptr;
    std::unique_ptr<se::graph::Module> module_;
    double sampleRate_;
    std::vector<float> settings_;
    std::vector<Input> inputs_;
    std::vector<std::vector<float>> inputBuffers_;
    std::vector<std::vector<float>> outputBuffers_;
    std::vector<const float*> inputPointers_;
    std::vector<float*> outputPointers_;
    se_host_transport transport_{};
    int64_t position_ = 0;
    TrappedCalls trapped_;
};

} // namespace vltest
