/*
 * Runs the machine's MIDI input. start opens a MIDI system from the factory and connects every
 * source it lists, then refreshSources runs again every pollInterval from a timer. Each
 * connection's receiver copies the incoming bytes into a time-stamped packet and queues it for the
 * router on the serial queue. The router's reports are posted back to the main thread, where they
 * update each source's last activity and the sounding notes. connected_ holds the open connections
 * keyed by sourceId of the port name, sources_ holds the list views read (sorted by nameLess), and
 * a signal goes out only when something changed.
 */
#include "app/noteinput/MidiInput.h"

#include "SynthEngine/bridge/AudioLog.h"
#include "platform/audio/AudioOutput.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/midi/RtMidiSystem.h"

#include <QPointer>
#include <algorithm>

namespace vl {

// The callback captures the control by reference and asks it for its current part each time it is
// called.
MidiInput::MidiInput(EngineControl& control, SystemFactory system, QObject* parent)
    : MidiInput(
          control.queue(), [&control]() -> std::shared_ptr<MidiEngine> { return control.currentPart(); },
          std::move(system), parent) {}

MidiInput::MidiInput(SerialQueue& queue, MidiRouter::EngineSource engine, SystemFactory system, QObject* parent)
    : QObject(parent), queue_(queue), factory_(std::move(system)), clock_(Clock::current()) {
    // With no factory given, start makes an RtMidiSystem.
    if (!factory_) factory_ = [] { return std::make_shared<RtMidiSystem>(); };
    // Reports come from the queue; they reach this input on the main thread while it exists.
    router_ = std::make_shared<MidiRouter>(queue, std::move(engine), [input = QPointer<MidiInput>(this)](const MidiActivity& activity) {
        // The QPointer turns to null if the input is destroyed before the posted block runs, and
        // then the report is dropped.
        postToMain([input, activity] {
            if (input) input->noteActivity(activity);
        });
    });
}

MidiInput::~MidiInput() {
    // The poll is cancelled first, so no refresh runs during teardown. The connections are closed
    // next, then the system they came from is released.
    poll_.cancel();
    connected_.clear();
    system_.reset();
}

void MidiInput::setStatus(Status status) {
    // Equal statuses send no signal.
    if (status == status_) return;
    status_ = status;
    Q_EMIT statusChanged();
}

void MidiInput::start() {
    // Only a running input returns here, so after an unavailable status start tries the factory
    // again.
    if (status_.kind == Status::Kind::running) return;
    std::shared_ptr<MidiSystem> system;
    try {
        system = factory_();
        require(system != nullptr, "a MIDI system factory returns a system or throws");
    } catch (const MidiSystemError& error) {
        // The log line is written only on the first failure, but the status is set every time with
        // the latest code.
        if (!saidUnavailable_) {
            saidUnavailable_ = true;
            qCCritical(midiLog, "MIDI unavailable: %d", error.code());
        }
        setStatus(Status::unavailable(error.code()));
        return;
    }
    // The system is stored and the status set to running before the refresh, because
    // refreshSources does nothing unless the input is running and it uses system_.
    system_ = std::move(system);
    setStatus(Status::running());
    refreshSources();
    schedulePoll();
}

void MidiInput::schedulePoll() {
    // Each firing refreshes and then schedules the next one. poll_ holds only the latest timer,
    // and the destructor cancels it, which keeps the captured this from outliving the input.
    poll_ = clock_.singleShot(pollInterval, [this] {
        refreshSources();
        schedulePoll();
    });
}

MidiSystem::Receiver MidiInput::receiverFor(std::int64_t source) {
    // Runs on the system's thread: it touches nothing of the input, only the router's queue.
    return [router = router_, queue = &queue_, source](std::span<const std::uint8_t> message) {
        // The time stamp is taken on arrival, on the system's thread. Bytes beyond maxBytes are
        // cut, so a 300-byte message keeps its first 256.
        const std::uint64_t now = AudioOutput::hostTime();
        MidiPacket packet{source, now,
                          MidiPacket::Bytes(message.begin(), message.begin() + std::ptrdiff_t(std::min(message.size(), MidiPacket::maxBytes)))};
        // The router is held by shared_ptr, so each queued block keeps it alive.
        queue->async([router, packet = std::move(packet)] { router->handle(packet); });
    };
}

void MidiInput::refreshSources() {
    // Off or unavailable: system_ may be null then.
    if (status_.kind != Status::Kind::running) return;
    std::vector<std::string> names;
    try {
        names = system_->sourceNames();
    } catch (const MidiSystemError& error) {
        // Said once while it lasts: the next poll tries again.
        if (!saidListingFailed_) qCWarning(midiLog, "Listing MIDI sources failed: %d", error.code());
        saidListingFailed_ = true;
        return;
    }
    // Reset on success, so a later listing failure is logged again.
    saidListingFailed_ = false;
    std::map<std::int64_t, std::string> survey; // of two names with one identifier, the later wins
    // The map keys sources by id in ascending order, and the names are moved out of the listing.
    for (std::string& name : names) survey[sourceId(name)] = std::move(name);

    // Connections whose id is no longer listed are dropped; the others stay open untouched.
    for (auto it = connected_.begin(); it != connected_.end();) {
        if (survey.count(it->first) != 0) {
            ++it;
            continue;
        }
        // Closed before the removal is queued: the source's last packets come first.
        it->second.connection.reset();
        queue_.async([router = router_, source = it->first] { router->sourceRemoved(source); });
        it = connected_.erase(it);
    }
    // Only new ids are connected. A failed connect leaves no entry, so it is logged and tried
    // again on every poll.
    for (const auto& [id, name] : survey) {
        if (connected_.count(id) != 0) continue;
        try {
            connected_.emplace(id, Connected{name, system_->connect(name, receiverFor(id))});
        } catch (const MidiSystemError& error) {
            qCCritical(midiLog, "Connect %s failed: %d", shownSourceName(name).c_str(), error.code());
        }
    }

    // The shown list is rebuilt from the connections, and each source already listed keeps its
    // lastActivity.
    std::vector<Source> sources;
    for (const auto& [id, connected] : connected_) {
        Source source{id, QString::fromStdString(shownSourceName(connected.portName)), std::nullopt};
        const auto old = std::find_if(sources_.begin(), sources_.end(), [id = id](const Source& s) { return s.id == id; });
        if (old != sources_.end()) source.lastActivity = old->lastActivity;
        sources.push_back(std::move(source));
    }
    // Sources with the same shown name fall back to id order, so the list order is fixed from one
    // poll to the next.
    std::stable_sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
        if (nameLess(a.name, b.name)) return true;
        if (nameLess(b.name, a.name)) return false;
        return a.id < b.id;
    });
    // sourcesChanged is sent only when the list differs, its names or activity times included.
    if (sources != sources_) {
        sources_ = std::move(sources);
        Q_EMIT sourcesChanged();
    }
}

void MidiInput::noteActivity(const MidiActivity& activity) {
    // A report for an unlisted source changes no activity time, but its sounding notes still
    // apply.
    const auto source = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.id == activity.source; });
    if (source != sources_.end()) {
        // The time is taken when the report reaches the main thread, not from the packet's stamp.
        source->lastActivity = clock_.wallNow();
        Q_EMIT sourcesChanged();
    }
    // A report with no sounding set leaves the notes as they were.
    if (activity.sounding && *activity.sounding != sounding_) {
        sounding_ = *activity.sounding;
        Q_EMIT soundingChanged();
    }
}

namespace {

// The run of digits from i on, as (its value's digits without leading zeros, the run's length).
QStringView digitRun(const QString& text, qsizetype& i) {
    // i is moved past the run. Leading zeros are stripped but one digit is kept: "007" gives "7"
    // and "000" gives "0".
    const qsizetype start = i;
    while (i < text.size() && text[i].isDigit()) ++i;
    QStringView run = QStringView(text).mid(start, i - start);
    while (run.size() > 1 && run.front() == u'0') run = run.mid(1);
    return run;
}

} // namespace

bool MidiInput::nameLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs compare by value. A shorter stripped run is smaller, and runs of equal length
        // compare digit by digit: "10" against "2" has lengths 2 and 1, so "2" sorts first.
        if (a[i].isDigit() && b[j].isDigit()) {
            const QStringView x = digitRun(a, i);
            const QStringView y = digitRun(b, j);
            if (x.size() != y.size()) return x.size() < y.size();
            if (const int order = x.compare(y); order != 0) return order < 0;
            continue;
        }
        // Other characters compare after case folding, one at a time.
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    // When one name runs out first, that one sorts first.
    if ((i < a.size()) != (j < b.size())) return j < b.size(); // the shorter first
    // Names equal with case ignored and numbers as numbers fall back to the exact UTF-16 text, so
    // "Port 2" sorts before "port 2".
    return a < b;
}

} // namespace vl
