// The machine's MIDI sources through RtMidi over the ALSA sequencer, or over a running JACK server.
// Every RtMidi input is a client "Vellora" of the sequencer (or of JACK): one that surveys the
// sources, and one more for each connection, with its port "Vellora In" subscribed to that one
// source. Ports of clients named "Vellora" are never listed, so the application never listens to
// itself. Errors come back as MidiSystemError with
// RtMidi's error type as the code; the words of RtMidi, ALSA and JACK when opening and closing never
// reach standard error.
//
// Threads: as MidiSystem. Receivers run on RtMidi's input thread of their connection.
#pragma once

#include "platform/midi/MidiSystem.h"

#include <memory>

namespace vl {

class RtMidiSystem : public MidiSystem {
public:
    static constexpr const char* clientName = "Vellora";
    static constexpr const char* portName = "Vellora In";

    enum class Backend { alsa, jack };

    // Opens the sequencer, or the JACK server named by JACK_DEFAULT_SERVER (else "default"). Throws
    // MidiSystemError when there is none (RtMidi's DRIVER_ERROR, 8, where the kernel has no
    // sequencer device or no JACK server runs; JACK is never started by this).
    explicit RtMidiSystem(Backend backend = Backend::alsa);
    ~RtMidiSystem() override;

    std::vector<std::string> sourceNames() override;
    std::unique_ptr<MidiConnection> connect(const std::string& source, Receiver receiver) override;

private:
    struct Survey;
    Backend backend_;
    std::unique_ptr<Survey> survey_;
};

} // namespace vl
