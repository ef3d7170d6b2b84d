// The machine's MIDI services as the note input needs them: the names of the sources that send MIDI
// and a connection to one of them, which hands every message it receives (the bytes of one MIDI
// message) to a function on a thread of the system. Two implementations: RtMidiSystem (the ALSA
// sequencer or JACK through RtMidi) and MemoryMidiSystem (sources that the program adds, removes and plays
// itself: tests, benchmarks and the probe).
//
// Threads. sourceNames and connect belong to one thread at a time (the main thread). A receiver
// runs on a thread of the system; it never runs again once its connection's destructor returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// What the MIDI system refused, with its code (RtMidi's error type for RtMidiSystem) and its words.
class MidiSystemError : public std::runtime_error {
public:
    MidiSystemError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// An open connection to one source. Destroying it disconnects: when the destructor returns, its
// receiver is not running and will not be called again.
class MidiConnection {
public:
    virtual ~MidiConnection();
};

class MidiSystem {
public:
    // A system thread: one message received from the source, as bytes (not kept after the call).
    using Receiver = std::function<void(std::span<const std::uint8_t> message)>;

    virtual ~MidiSystem();

    // The full port names of the sources there are now, in the system's order, without this
    // application's own ports. Throws MidiSystemError.
    virtual std::vector<std::string> sourceNames() = 0;
    // Connects to the source of that full port name. Throws MidiSystemError when there is no such
    // source any more or the system refuses.
    virtual std::unique_ptr<MidiConnection> connect(const std::string& source, Receiver receiver) = 0;
};

// The name people see for a port: its full name without the "client:port" numbers the sequencer
// puts at its end ("Keystation 49:Keystation 49 MIDI 1 24:0" shows as "Keystation 49:Keystation 49
// MIDI 1"). A name without them is shown as it is; an empty one as "MIDI".
std::string shownSourceName(std::string_view portName);

// A source's identifier: the 64-bit FNV-1a hash of its full port name, as a signed number.
std::int64_t sourceId(std::string_view portName);

} // namespace vl
