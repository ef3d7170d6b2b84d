// Plays module texts through the interpreter for the tests: the texts read as the entry points read
// them, an interpreter whose lanes all start from silence, voice signals given by a function of the
// signal, frame and lane, and every lane's output kept frame after frame across render calls.
#pragma once

#include "VlplTestSupport.h"
#include "vlpl/Interpreter.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vlpl_test {

// The voice signals by number, as voiceSignalNames orders them.
enum Signal : int32_t { freq = 0, gate, velocity, touch, note, bend, mod };

// The value of voice signal `signal` at timeline frame `frame` on `lane`.
using Signals = std::function<float(int32_t signal, int64_t frame, int32_t lane)>;

inline float silence(int32_t, int64_t, int32_t) {
    return 0;
}

// The gate held at 1, every other signal 0.
inline float gateHeld(int32_t signal, int64_t, int32_t) {
    return signal == gate ? 1.0f : 0.0f;
}

class Player {
public:
    Player(std::string_view modules, std::string_view patch, double rate = 48000, int32_t lanes = 2)
        : checked(check(modules, patch)), outputs(size_t(lanes)) {
        if (!checked.ok) return;
        interpreter_ = std::make_unique<Interpreter>(checked.patch, lanes, rate);
        for (int32_t lane = 0; lane < lanes; ++lane) interpreter_->startVoice(lane, true);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool ok() const { return checked.ok; }
    std::string outcome() const { return checked.outcome(); }
    Interpreter& interpreter() { return *interpreter_; }
    ModulePatch& patch() { return checked.patch; }
    std::vector<Module>& modules() { return checked.modules; }

    // Renders `frames` more frames in one call.
    void render(int32_t frames, const Signals& signals = silence) {
        const auto lanes = size_t(interpreter_->lanes());
        std::vector<std::vector<float>> planes(7, std::vector<float>(size_t(frames) * lanes));
        for (int32_t s = 0; s < 7; ++s)
            for (int32_t j = 0; j < frames; ++j)
                for (size_t k = 0; k < lanes; ++k)
                    planes[size_t(s)][size_t(j) * lanes + k] = signals(s, rendered + j, int32_t(k));
        VoiceInputs inputs;
        for (size_t s = 0; s < 7; ++s) inputs.signals[s] = planes[s].data();
        std::vector<float> out(size_t(frames) * lanes, -12345.0f);
        interpreter_->render(inputs, out.data(), frames);
        for (int32_t j = 0; j < frames; ++j)
            for (size_t k = 0; k < lanes; ++k) outputs[k].push_back(out[size_t(j) * lanes + k]);
        rendered += frames;
    }

    // Every frame rendered so far on `lane`.
    const std::vector<float>& lane(int32_t k = 0) const { return outputs.at(size_t(k)); }

private:
    Checked checked;
    std::unique_ptr<Interpreter> interpreter_;
    std::vector<std::vector<float>> outputs;
    int64_t rendered = 0;
};

// The first `count` frames of a lane.
inline std::vector<float> head(const std::vector<float>& lane, size_t count) {
    return {lane.begin(), lane.begin() + std::ptrdiff_t(std::min(count, lane.size()))};
}

} // namespace vlpl_test
