// Plays one patch twice, call by call: through the interpreter here, and compiled, in Node.js through
// the host script. Notes, setting changes, voice signals (one row per call: the same value on every
// sample of it), frame counts, lane counts and lane masks are given call by call; the interpreter's
// output is kept and the host script is written as they come. play() then runs every duet of a test
// in one Node start and compares the live lanes of every sample.
#pragma once

#include "CompilerHarness.h"
#include "WasmTools.h"
#include "vlpl/Interpreter.h"

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vlpl_test {

using Row = std::array<float, 8>;          // one value per lane
using SignalRows = std::array<Row, 7>;     // freq, gate, velocity, touch, note, bend, mod

class Duet {
public:
    // Where the host keeps things in the module's memory.
    static constexpr uint32_t signalsAt = 1024, settingsAt = 2048, outAt = 8192, stateAt = 131072;
    static constexpr int32_t mostFrames = 3000;

    Duet(std::string_view modules, std::string_view patch, int32_t lanes = 8, double rate = 48000,
         std::string name = {})
        : name_(name.empty() ? std::string(patch.substr(0, 40)) : std::move(name)), lanes_(lanes), rate_(rate),
          checked_(check(modules, patch)) {
        if (!checked_.ok) {
            ADD_FAILURE() << name_ << ": the texts don't read: " << checked_.outcome();
            return;
        }
        compiler_ = std::make_unique<Compiler>(checked_.patch, rate);
        Problem problem;
        if (!compiler_->compile(compiled_, problem)) {
            ADD_FAILURE() << name_ << ": the compile failed: " << problem.message;
            return;
        }
        interpreter_ = std::make_unique<Interpreter>(checked_.patch, lanes, rate);
        script_ << "memory " << stateAt + uint32_t(compiled_.stateBytes) + 64 << "\n";
        for (int32_t lane = 0; lane < 8; ++lane) script_ << "call start " << stateAt << " " << lane << "\n";
        for (int32_t lane = 0; lane < lanes; ++lane) note(lane, true);
        signals_ = {};
    }

    bool ok() const { return compiler_ != nullptr && interpreter_ != nullptr; }
    ModulePatch& patch() { return checked_.patch; }
    const Compiled& compiled() const { return compiled_; }

    void note(int32_t lane, bool fromSilence) {
        if (!ok()) return;
        interpreter_->startVoice(lane, fromSilence);
        script_ << "call noteOn " << stateAt << " " << lane << " " << (fromSilence ? 1 : 0) << "\n";
    }

    // Setting k of instance i, from the next call on.
    void setting(size_t instance, size_t k, double value) {
        if (ok()) checked_.patch.instances.at(instance).settingValues.at(k) = value;
    }

    void signals(const SignalRows& rows) { signals_ = rows; }
    void signal(int32_t s, const Row& row) { signals_[size_t(s)] = row; }

    // One render call of `frames`; `mask` 0 is every lane in use.
    void render(int32_t frames, uint32_t mask = 0) {
        if (!ok()) return;
        if (mask == 0) mask = (1u << lanes_) - 1;
        const auto lanes = size_t(lanes_);
        std::vector<std::vector<float>> planes(7, std::vector<float>(size_t(std::max(frames, 0)) * lanes));
        for (size_t s = 0; s < 7; ++s)
            for (size_t j = 0; j < size_t(std::max(frames, 0)); ++j)
                for (size_t k = 0; k < lanes; ++k) planes[s][j * lanes + k] = signals_[s][k];
        VoiceInputs inputs;
        for (size_t s = 0; s < 7; ++s) inputs.signals[s] = planes[s].data();
        std::vector<float> out(size_t(std::max(frames, 0)) * lanes);
        interpreter_->render(inputs, out.data(), frames);

        for (size_t s = 0; s < 7; ++s) {
            script_ << "write f32 " << signalsAt + 32 * s;
            for (float v : signals_[s]) script_ << " " << jsNumber(v);
            script_ << "\n";
        }
        const std::vector<float> settings = settingArray(checked_.patch);
        if (!settings.empty()) {
            script_ << "write f32 " << settingsAt;
            for (float v : settings) script_ << " " << jsNumber(v);
            script_ << "\n";
        }
        script_ << "fill f32 " << outAt << " " << frames * lanes_ + 4 << " 7777\n";
        script_ << "call render " << stateAt << " " << signalsAt << " " << outAt << " " << frames << " "
                << settingsAt << " " << mask << " 0 0 " << lanes_ << "\n";
        script_ << "read f32 " << outAt << " " << std::max(frames * lanes_, 1) << "\n";
        calls_.push_back({frames, mask, std::move(out)});
    }

    // Compares the host's lines with the interpreter's output; `ulps` allows that many units in the last
    // place of a float (for the single-precision functions that reach the host through doubles).
    void compare(const std::vector<std::string>& lines, int32_t ulps) const {
        if (!ok()) return;
        if (lines.size() != calls_.size()) {
            ADD_FAILURE() << name_ << ": the host gave " << lines.size() << " lines for " << calls_.size()
                          << " calls";
            return;
        }
        int failures = 0;
        for (size_t c = 0; c < calls_.size() && failures < 5; ++c) {
            const Call& call = calls_[c];
            const std::vector<double> got = numbersOf(lines[c]);
            if (call.frames <= 0) {
                EXPECT_EQ(got, std::vector<double>{7777}) << name_ << ": call " << c << " wrote with no frames";
                continue;
            }
            if (got.size() != call.out.size()) {
                ADD_FAILURE() << name_ << ": call " << c << " gave " << got.size() << " values";
                return;
            }
            for (size_t j = 0; j < got.size() && failures < 5; ++j) {
                const auto lane = int32_t(j % size_t(lanes_));
                if ((call.mask >> lane & 1u) == 0) continue;
                const float want = call.out[j], have = float(got[j]);
                if (close(want, have, ulps)) continue;
                ADD_FAILURE() << name_ << ": call " << c << " sample " << j / size_t(lanes_) << " lane " << lane
                              << ": compiled " << jsNumber(have) << ", interpreter " << jsNumber(want);
                ++failures;
            }
        }
    }

    std::vector<uint8_t> bytes() const { return compiled_.bytes; }
    std::string script() const { return script_.str(); }
    const std::string& name() const { return name_; }

private:
    struct Call {
        int32_t frames;
        uint32_t mask;
        std::vector<float> out;
    };

    static bool close(float a, float b, int32_t ulps) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        if (a == b) return true;
        if (std::isinf(a) || std::isinf(b)) return false;
        const auto order = [](float x) {
            const auto bits = std::bit_cast<int32_t>(x);
            return bits < 0 ? int64_t(INT32_MIN) - bits : int64_t(bits);
        };
        return std::abs(order(a) - order(b)) <= ulps;
    }

    std::string name_;
    int32_t lanes_;
    double rate_;
    Checked checked_;
    std::unique_ptr<Compiler> compiler_;
    Compiled compiled_;
    std::unique_ptr<Interpreter> interpreter_;
    std::ostringstream script_;
    SignalRows signals_{};
    std::vector<Call> calls_;
};

// Runs every duet in one Node start and compares each with its interpreter. Node refuses a module that
// does not validate; with `wabt` wasm-validate checks each too (a process per module, so only where a
// test is about validity).
inline void play(const std::vector<Duet*>& duets, int32_t ulps = 0, bool wabt = false) {
    WasmTools tools;
    std::vector<std::pair<std::vector<uint8_t>, std::string>> runs;
    std::vector<Duet*> playing;
    for (Duet* duet : duets) {
        if (!duet->ok()) continue;
        if (wabt) {
            EXPECT_EQ(tools.validate(duet->bytes()), "") << duet->name();
        }
        runs.push_back({duet->bytes(), duet->script()});
        playing.push_back(duet);
    }
    const std::vector<std::vector<std::string>> outputs = tools.hostEach(runs);
    for (size_t k = 0; k < playing.size(); ++k) playing[k]->compare(outputs[k], ulps);
}

} // namespace vlpl_test
