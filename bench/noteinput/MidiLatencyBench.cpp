// The time from a MIDI message arriving (the input's receive callback, on the device's thread) to
// its event sitting in the engine's ring, in frames at 48 kHz, over 10,000 notes played one at a
// time: the message is stamped, queued on the engine-control queue, read by the router and given
// to a part engine that an audio thread of its own renders in 128-frame buffers. Reported as the
// median, the 99th percentile and the largest, with the queue idle and while patch loads keep it
// busy (every message that arrives during a load waits for it).

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/control/EngineControl.h"
#include "SynthEngine/mixer/EngineMixer.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/noteinput/MidiInput.h"
#include "bench/support/CoreBenchMain.h"
#include "platform/audio/AudioOutput.h"
#include "platform/midi/MemoryMidiSystem.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr double rate = 48000;
constexpr int notes = 10000;

// The part engine as the router sees it: every note-on is passed on, and the moment it is in the
// ring is kept.
class TimedEngine final : public vl::MidiEngine {
public:
    explicit TimedEngine(vl::SynthEngine& engine) : engine_(engine) {}

    bool noteOnAt(std::uint8_t note, std::int64_t time, float velocity) override {
        const bool queued = engine_.noteOnAt(note, time, velocity);
        if (!queued) refused.fetch_add(1, std::memory_order_relaxed);
        queuedAt.store(vl::AudioOutput::hostTime(), std::memory_order_release);
        return queued;
    }
    bool noteOffAt(std::uint8_t note, std::int64_t time) override {
        const bool queued = engine_.noteOffAt(note, time);
        if (!queued) refused.fetch_add(1, std::memory_order_relaxed);
        offs.fetch_add(1, std::memory_order_release);
        return queued;
    }
    bool pitchBendAt(float semitones, std::int64_t time) override { return engine_.pitchBendAt(semitones, time); }
    bool modWheelAt(float amount, std::int64_t time) override { return engine_.modWheelAt(amount, time); }
    double sampleRate() const override { return engine_.sampleRate(); }
    std::int64_t sampleTime() const override { return engine_.sampleTime(); }
    std::optional<TimeStamp> lastTimeStamp() const override { return engine_.lastTimeStamp(); }

    std::atomic<std::uint64_t> queuedAt{0};
    std::atomic<int> offs{0};
    std::atomic<int> refused{0}; // events the full ring did not take

private:
    vl::SynthEngine& engine_;
};

void measure(benchmark::State& state, bool loading) {
    vl::EngineMixer mixer(1, 4096, rate);
    const std::shared_ptr<vl::SynthEngine> part = mixer.parts().front();
    part->load(vl::Patch::defaultPatch());
    vl::EngineControl control(mixer.parts());
    auto engine = std::make_shared<TimedEngine>(*part);
    auto system = std::make_shared<vl::MemoryMidiSystem>();
    system->addSource("Keys 24:0");
    vl::MidiInput input(
        control.queue(), [engine] { return engine; }, [system] { return system; });
    input.start();

    // The audio thread: 128-frame buffers at the device's pace, stamped with the host clock.
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        auto next = std::chrono::steady_clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            mixer.render(left.data(), right.data(), 128, vl::AudioOutput::hostTime());
            next += std::chrono::microseconds(2667);
            std::this_thread::sleep_until(next);
        }
    });
    // Patch loads, one after another, on the engine-control queue.
    std::thread loader([&] {
        const vl::Patch patch = vl::Patch::defaultPatch();
        while (loading && !stop.load(std::memory_order_relaxed)) {
            control.syncSelected([&](vl::SynthEngine& target) {
                try {
                    target.load(patch);
                } catch (const vl::PatchError&) {
                    // busy: graphs wait to be taken; the next one comes after the next buffer
                }
            });
        }
    });

    std::vector<double> frames;
    frames.reserve(notes);
    for (auto _ : state) {
        for (int i = 0; i < notes; ++i) {
            const std::uint8_t on[] = {0x90, std::uint8_t(48 + i % 24), 100};
            engine->queuedAt.store(0, std::memory_order_relaxed);
            const std::uint64_t sent = vl::AudioOutput::hostTime();
            system->play("Keys 24:0", on);
            std::uint64_t queued = 0;
            while ((queued = engine->queuedAt.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
            frames.push_back(double(queued - sent) * rate / 1e9);
            const std::uint8_t release[] = {0x80, on[1], 0};
            const int offs = engine->offs.load(std::memory_order_acquire);
            system->play("Keys 24:0", release);
            while (engine->offs.load(std::memory_order_acquire) == offs) std::this_thread::yield();
            // A player's pace, not a flood: the ring drains between notes.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    stop = true;
    audio.join();
    loader.join();

    std::sort(frames.begin(), frames.end());
    const auto at = [&](double fraction) { return frames[std::size_t(fraction * double(frames.size() - 1))]; };
    state.counters["median_frames"] = at(0.5);
    state.counters["p99_frames"] = at(0.99);
    state.counters["max_frames"] = frames.back();
    state.counters["notes"] = double(frames.size());
    state.counters["refused"] = double(engine->refused.load());
}

void BM_MidiToEngineRingIdleQueue(benchmark::State& state) {
    measure(state, false);
}
BENCHMARK(BM_MidiToEngineRingIdleQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MidiToEngineRingDuringPatchLoads(benchmark::State& state) {
    measure(state, true);
}
BENCHMARK(BM_MidiToEngineRingDuringPatchLoads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
