// What the note input needs of an engine to play MIDI on it: notes, bend and modulation placed at
// sample times, and the clock readings that turn a packet's host time into a sample time. Every
// part engine (SynthEngine) is one; tests and tools put their own in front of it to see the calls.
//
// Threads: the engine's producer thread (for part engines, the engine-control queue).
#pragma once

#include <cstdint>
#include <optional>

namespace vl {

class MidiEngine {
public:
    // The pair that the audio callback stamped on a render: the engine's sample time at the start
    // of that render and the host clock's time of the buffer (nanoseconds, AudioOutput::hostTime).
    struct TimeStamp {
        std::int64_t sampleTime = 0;
        std::uint64_t hostTime = 0;
        bool operator==(const TimeStamp&) const = default;
    };

    // The sample time that means "at the start of the next rendered buffer".
    static constexpr std::int64_t immediately = -1;

    virtual ~MidiEngine() = default;

    // Each queues one event at a sample time on the engine's clock (-1: the start of the next
    // buffer; a time already past plays there too). False when the engine's event ring was full
    // and the event was dropped. Notes keep their low 7 bits; velocity and modulation are 0..1.
    virtual bool noteOnAt(std::uint8_t note, std::int64_t sampleTime, float velocity) = 0;
    virtual bool noteOffAt(std::uint8_t note, std::int64_t sampleTime) = 0;
    virtual bool pitchBendAt(float semitones, std::int64_t sampleTime) = 0;
    virtual bool modWheelAt(float amount, std::int64_t sampleTime) = 0;

    // The engine's rate in Hz, fixed for its life.
    virtual double sampleRate() const = 0;
    // Frames rendered so far: the engine's clock reading for now.
    virtual std::int64_t sampleTime() const = 0;
    // The last render's stamp; none before the first stamped render.
    virtual std::optional<TimeStamp> lastTimeStamp() const = 0;
};

} // namespace vl
