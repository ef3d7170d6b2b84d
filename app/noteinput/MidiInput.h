// The application's MIDI input: every MIDI source of the machine plays the selected part. Started
// after the audio (AudioHost::start), it connects to every source there is, looks for sources that
// come and go once a second, stamps each message it receives with the host clock and hands it, as a
// packet of bytes, to the MIDI router on the engine-control queue. It keeps what views may show:
// whether MIDI runs, the sources with the time of their last message, and the notes MIDI sounds.
// Where the machine has no MIDI system the status says so with the system's code and the log says
// "MIDI unavailable: %d" once; everything else carries on without MIDI.
//
// Threads. Everything here belongs to the main thread, where the sources are polled and reports
// arrive. Messages are received on the MIDI system's threads, which only copy them into packets and
// queue them; the router works on the engine-control queue and its reports come back by posting.
// The input must go before the queue it feeds.
#pragma once

#include "SynthEngine/control/EngineControl.h"
#include "app/noteinput/MidiRouter.h"
#include "app/noteinput/NoteSet.h"
#include "platform/foundation/Clock.h"
#include "platform/midi/MidiSystem.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vl {

class MidiInput : public QObject {
    Q_OBJECT

public:
    struct Status {
        enum class Kind { off, running, unavailable };
        Kind kind = Kind::off;
        int code = 0; // unavailable: the MIDI system's error code

        static Status off() { return {}; }
        static Status running() { return {Kind::running, 0}; }
        static Status unavailable(int code) { return {Kind::unavailable, code}; }
        bool operator==(const Status&) const = default;
    };

    struct Source {
        std::int64_t id = 0; // sourceId of its full port name
        QString name;        // shownSourceName
        std::optional<Clock::WallTime> lastActivity; // its last packet
        bool operator==(const Source&) const = default;
    };

    // Opens the machine's MIDI system, or throws MidiSystemError.
    using SystemFactory = std::function<std::shared_ptr<MidiSystem>()>;

    static constexpr std::chrono::seconds pollInterval{1};

    // An input that plays the selected part of the control's engines. The system comes from the
    // factory when started; none: RtMidi over the ALSA sequencer. Opens nothing yet.
    explicit MidiInput(EngineControl& control, SystemFactory system = {}, QObject* parent = nullptr);
    // The same on any serial queue, with the engines the callback gives (on that queue).
    MidiInput(SerialQueue& queue, MidiRouter::EngineSource engine, SystemFactory system, QObject* parent = nullptr);
    // Disconnects every source (no message is received after this) and stops polling.
    ~MidiInput() override;
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Opens the MIDI system, connects its sources and polls them from now on. Nothing while running;
    // after a failure it tries again.
    void start();
    // Connects the sources that came, disconnects those that went (their notes end), and lists
    // them. Nothing unless running.
    void refreshSources();

    const Status& status() const { return status_; }
    // The connected sources, by name: case ignored, numbers as numbers.
    const std::vector<Source>& sources() const { return sources_; }
    // The notes MIDI holds or sustains, as the router last reported.
    const NoteSet& sounding() const { return sounding_; }

    // Whether a sorts before b in the list of sources: case ignored, runs of digits by their value
    // ("Port 2" before "port 10"), then the exact text.
    static bool nameLess(const QString& a, const QString& b);

Q_SIGNALS:
    void statusChanged();
    void sourcesChanged();
    void soundingChanged();

private:
    struct Connected {
        std::string portName;
        std::unique_ptr<MidiConnection> connection;
    };

    void setStatus(Status status);
    void schedulePoll();
    void noteActivity(const MidiActivity& activity);
    MidiSystem::Receiver receiverFor(std::int64_t source);

    SerialQueue& queue_;
    std::shared_ptr<MidiRouter> router_; // shared with the blocks queued for it
    SystemFactory factory_;
    Clock& clock_;
    std::shared_ptr<MidiSystem> system_;
    std::map<std::int64_t, Connected> connected_;
    Status status_;
    std::vector<Source> sources_;
    NoteSet sounding_;
    bool saidUnavailable_ = false;
    bool saidListingFailed_ = false;
    Clock::Timer poll_;
};

} // namespace vl
