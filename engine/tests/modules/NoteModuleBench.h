// A small test bench for one note module: makes it through its kind's registry maker, holds its
// settings, incoming notes, linked values, timeline and harmony, and calls `makeNotes` over windows
// of ticks the way the note section does. Every audio-thread call runs inside an allocation trap;
// the bench fails the test when one allocated.
#pragma once

#include "core/Timeline.h"
#include "modules/ModuleInfo.h"
#include "modules/notes/NoteModule.h"
#include "tests/modules/TrappedCalls.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace se::graph {

inline bool operator==(const NoteRecord& a, const NoteRecord& b) {
    return std::tie(a.tick, a.sampleTime, a.length, a.note, a.velocity, a.sourceKey) ==
           std::tie(b.tick, b.sampleTime, b.length, b.note, b.velocity, b.sourceKey);
}

inline void PrintTo(const NoteRecord& n, std::ostream* os) {
    *os << "{tick " << n.tick << ", sample " << n.sampleTime << ", length " << n.length << ", note "
        << int(n.note) << ", velocity " << n.velocity << ", key " << n.sourceKey << "}";
}

} // namespace se::graph

namespace vltest {

using se::graph::NoteBuffer;
using se::graph::NoteRecord;

// An incoming note at tick t, its sample at 120 BPM and 48 kHz from tick 0.
inline NoteRecord noteAt(int64_t tick, uint8_t pitch = 60, float velocity = 0.8f, uint32_t key = 0) {
    NoteRecord n;
    n.tick = tick;
    n.sampleTime = tick * 25;
    n.length = 120;
    n.note = pitch;
    n.velocity = velocity;
    n.sourceKey = key;
    return n;
}

inline std::vector<int> pitches(const std::vector<NoteRecord>& notes) {
    std::vector<int> out;
    for (const NoteRecord& n : notes) out.push_back(n.note);
    return out;
}

inline std::vector<int64_t> ticks(const std::vector<NoteRecord>& notes) {
    std::vector<int64_t> out;
    for (const NoteRecord& n : notes) out.push_back(n.tick);
    return out;
}

class NoteModuleBench {
public:
    explicit NoteModuleBench(std::string_view type, uint64_t nodeSeed = 0x0123456789abcdefull)
        : seed(nodeSeed) {
        info_ = se::graph::findModuleInfo(type);
        if (info_ == nullptr || !info_->maker || !info_->notes)
            throw std::invalid_argument("no note module class for " + std::string(type));
        module_.reset(dynamic_cast<se::graph::NoteModule*>(info_->maker().release()));
        if (!module_) throw std::invalid_argument(std::string(type) + " is not a note module");
        module_->prepare(48000);
        for (const auto& param : info_->params) settings_.push_back(param.defaultValue);
        const size_t inputs = info_->inputs.size(), outputs = info_->outputs.size();
        inputBuffers_.resize(inputs);
        inputValues_.resize(inputs);
        inputLinked_.assign(inputs, 0);
        for (size_t k = 0; k < inputs; ++k) {
            inputValues_[k] = info_->inputs[k].defaultValue;
            inputPointers_.push_back(&inputBuffers_[k]);
        }
        outputBuffers_.resize(outputs);
        outputValues_.assign(outputs, 0.0f);
        for (size_t o = 0; o < outputs; ++o)
            outputPointers_.push_back(
                info_->outputs[o].type == se::graph::PortType::Notes ? &outputBuffers_[o] : nullptr);
    }

    ~NoteModuleBench() {
        EXPECT_EQ(trapped_.allocations(), 0u) << info_->type << ": an audio-thread call allocated or freed";
    }

    NoteModuleBench(const NoteModuleBench&) = delete;
    NoteModuleBench& operator=(const NoteModuleBench&) = delete;

    // What the module is made under; tests change them freely.
    se::EngineTimeline timeline{};
    se_harmony harmony = se::defaultHarmony();
    uint64_t seed;

    se::graph::NoteModule& module() { return *module_; }

    // A setting by name; the others keep the registry's defaults.
    void set(std::string_view name, float value) { settings_[foundIndex(info_->findSetting(name), name)] = value; }

    // The notes that arrive at a notes input in every following window.
    void feed(std::string_view name, const std::vector<NoteRecord>& notes) {
        NoteBuffer& buffer = inputBuffers_[foundIndex(info_->findInput(name), name)];
        buffer = NoteBuffer{};
        for (const NoteRecord& n : notes) buffer.append(n);
    }

    // A value input with a link that carries this value.
    void link(std::string_view name, float value) {
        const size_t k = foundIndex(info_->findInput(name), name);
        inputValues_[k] = value;
        inputLinked_[k] = 1;
    }

    // One call over ticks [from, to); returns the notes made on the first notes output.
    std::vector<NoteRecord> run(int64_t from, int64_t to) {
        for (NoteBuffer& buffer : outputBuffers_) buffer.clear();
        const se::graph::NoteClock clock{&timeline, &harmony, from, to, timeline.grid(from), seed};
        const se::graph::NoteContext context{inputPointers_.data(),
                                             inputValues_.data(),
                                             inputLinked_.data(),
                                             outputPointers_.data(),
                                             outputValues_.data(),
                                             settings_.data(),
                                             &clock};
        trapped_([&] { module_->makeNotes(context); });
        for (size_t o = 0; o < outputPointers_.size(); ++o)
            if (outputPointers_[o]) {
                const NoteBuffer& made = outputBuffers_[o];
                return {made.records, made.records + made.count};
            }
        return {};
    }

    // Consecutive calls over [cuts[0], cuts[1]), [cuts[1], cuts[2]), ...; all the notes, in order.
    std::vector<NoteRecord> play(const std::vector<int64_t>& cuts) {
        std::vector<NoteRecord> all;
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const auto made = run(cuts[i], cuts[i + 1]);
            all.insert(all.end(), made.begin(), made.end());
        }
        return all;
    }

    // A value output after the last call.
    float value(std::string_view name) const { return outputValues_[foundIndex(info_->findOutput(name), name)]; }
    // How many notes a notes output could not hold, over all calls.
    uint32_t dropped(std::string_view name) const {
        return outputBuffers_[foundIndex(info_->findOutput(name), name)].dropped;
    }

    void reset() {
        trapped_([&] { module_->reset(); });
    }
    // This module takes over the running state of the other bench's module.
    void swapStateWith(NoteModuleBench& other) {
        trapped_([&] { module_->swapState(*other.module_); });
    }

private:
    const se::graph::ModuleInfo* info_ = nullptr;
    std::unique_ptr<se::graph::NoteModule> module_;
    std::vector<float> settings_;
    std::vector<NoteBuffer> inputBuffers_;
    std::vector<NoteBuffer*> inputPointers_;
    std::vector<float> inputValues_;
    std::vector<uint8_t> inputLinked_;
    std::vector<NoteBuffer> outputBuffers_;
    std::vector<NoteBuffer*> outputPointers_;
    std::vector<float> outputValues_;
    TrappedCalls trapped_;
};

} // namespace vltest
