// What the note input's tests share: an engine that records the calls the MIDI router makes of it,
// one a line ("noteOn 60 0.5981 @-1"), with a clock the test sets; packets written briefly; a
// router on a serial queue of its own that handles packets synchronously.
#pragma once

#include "SynthEngine/bridge/MidiEngine.h"
#include "SynthEngine/control/SerialQueue.h"
#include "app/noteinput/MidiRouter.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::fixtures {

// A number with four decimals, trailing zeros and a trailing point dropped.
inline std::string decimal(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4).ptr;
    std::string out(text, end);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

class RecordingEngine final : public MidiEngine {
public:
    double rate = 48000;
    std::int64_t now = 0;
    std::optional<TimeStamp> stamp;

    bool noteOnAt(std::uint8_t note, std::int64_t time, float velocity) override {
        return record("noteOn " + std::to_string(note) + " " + decimal(velocity) + " @" + std::to_string(time));
    }
    bool noteOffAt(std::uint8_t note, std::int64_t time) override {
        return record("noteOff " + std::to_string(note) + " @" + std::to_string(time));
    }
    bool pitchBendAt(float semitones, std::int64_t time) override {
        return record("bend " + decimal(semitones) + " @" + std::to_string(time));
    }
    bool modWheelAt(float amount, std::int64_t time) override {
        return record("mod " + decimal(amount) + " @" + std::to_string(time));
    }
    double sampleRate() const override { return rate; }
    std::int64_t sampleTime() const override { return now; }
    std::optional<TimeStamp> lastTimeStamp() const override { return stamp; }

    // The calls so far, and forgets them.
    std::vector<std::string> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

private:
    bool record(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        return true;
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A byte packet of a source, without a time stamp.
inline MidiPacket bytes(std::vector<std::uint8_t> data, std::int64_t source = 1, std::uint64_t hostTime = 0) {
    return MidiPacket{source, hostTime, MidiPacket::Bytes(std::move(data))};
}

inline MidiPacket words(std::vector<std::uint32_t> data, std::int64_t source = 1, std::uint64_t hostTime = 0) {
    return MidiPacket{source, hostTime, MidiPacket::Words(std::move(data))};
}

// A router on a queue of its own, playing the engine `engine` points at when a packet arrives, and
// keeping its reports.
struct RouterRig {
    SerialQueue queue{"midi-test"};
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::vector<MidiActivity> reports;
    MidiRouter router{queue, [this] { return std::shared_ptr<MidiEngine>(engine); },
                      [this](const MidiActivity& activity) { reports.push_back(activity); }};

    // Handles the packet on the queue and returns the engine calls it made.
    std::vector<std::string> handle(const MidiPacket& packet) {
        queue.sync([&] { router.handle(packet); });
        return engine->take();
    }
    std::vector<std::string> remove(std::int64_t source) {
        queue.sync([&] { router.sourceRemoved(source); });
        return engine->take();
    }
    MidiPerformance performance() {
        return queue.sync([&] { return router.performance(); });
    }
};

} // namespace vl::fixtures
