#include "platform/midi/RtMidiSystem.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

namespace vl {
namespace {

// While it lives, what ALSA's and JACK's libraries and RtMidi would write to standard error is
// dropped: opening a sequencer that the kernel lacks, or a JACK server that does not run, makes them
// say so there (JACK at every attempt), and the caller reports it once itself. Only on the thread
// that opens and closes MIDI, which is the only one that makes RtMidi objects.
class QuietErrors {
public:
    QuietErrors()
        : previousAlsa_(snd_lib_error), previousJackError_(jack_error_callback), previousJackInfo_(jack_info_callback),
          previousStream_(std::cerr.rdbuf(sink_.rdbuf())) {
        snd_lib_error_set_handler(&dropAlsaError);
        jack_set_error_function(&dropJackMessage);
        jack_set_info_function(&dropJackMessage);
    }
    ~QuietErrors() {
        std::cerr.rdbuf(previousStream_);
        jack_set_info_function(previousJackInfo_);
        jack_set_error_function(previousJackError_);
        snd_lib_error_set_handler(previousAlsa_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    static void dropAlsaError(const char*, int, const char*, int, const char*, ...) {}
    static void dropJackMessage(const char*) {}

    snd_lib_error_handler_t previousAlsa_;
    void (*previousJackError_)(const char*);
    void (*previousJackInfo_)(const char*);
    std::ostringstream sink_;
    std::streambuf* previousStream_;
};

// The first error (not a warning) that RtMidi reported through its callback since the last check.
// With the callback set, RtMidi reports instead of throwing and printing.
class ErrorRecord {
public:
    void attach(RtMidi& midi) { midi.setErrorCallback(&ErrorRecord::record, this); }

    // Throws what was recorded, if anything, and forgets it.
    void check() {
        std::optional<MidiSystemError> error;
        {
            const std::lock_guard lock(mutex_);
            error.swap(error_);
        }
        if (error) throw *error;
    }

private:
    static void record(RtMidiError::Type type, const std::string& text, void* context) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
        auto* self = static_cast<ErrorRecord*>(context);
        const std::lock_guard lock(self->mutex_);
        if (!self->error_) self->error_.emplace(int(type), text);
    }

    std::mutex mutex_;
    std::optional<MidiSystemError> error_;
};

RtMidi::Api apiOf(RtMidiSystem::Backend backend) {
    return backend == RtMidiSystem::Backend::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

std::unique_ptr<RtMidiIn> openInput(RtMidiSystem::Backend backend) {
    const QuietErrors quiet;
    std::unique_ptr<RtMidiIn> input;
    try {
        input = std::make_unique<RtMidiIn>(apiOf(backend), RtMidiSystem::clientName);
    } catch (const RtMidiError& error) {
        throw MidiSystemError(int(error.getType()), error.getMessage());
    }
    // RtMidi's JACK input only warns when no server answers, and then lists nothing: without a
    // server there is no MIDI system, as with a kernel that has no sequencer. Asking for the ports
    // tries the server once more and repeats the warning.
    if (backend == RtMidiSystem::Backend::jack) {
        std::optional<std::string> refusal;
        input->setErrorCallback(
            [](RtMidiError::Type, const std::string& text, void* context) {
                auto& first = *static_cast<std::optional<std::string>*>(context);
                if (!first) first = text;
            },
            &refusal);
        (void)input->getPortCount();
        input->setErrorCallback(nullptr, nullptr);
        if (refusal) throw MidiSystemError(int(RtMidiError::DRIVER_ERROR), *refusal);
    }
    return input;
}

bool isOwnPort(std::string_view name) {
    const std::string_view own = RtMidiSystem::clientName;
    return name.size() > own.size() && name.substr(0, own.size()) == own && name[own.size()] == ':';
}

class RtMidiConnection final : public MidiConnection {
public:
    RtMidiConnection(RtMidiSystem::Backend backend, MidiSystem::Receiver receiver)
        : backend_(backend), receiver_(std::move(receiver)) {}

    ~RtMidiConnection() override {
        if (!input_) return;
        // Closing stops and joins the input thread: no call of the receiver comes after this.
        const QuietErrors quiet;
        input_->closePort();
        input_.reset();
    }

    void open(const std::string& source) {
        input_ = openInput(backend_);
        errors_.attach(*input_);
        std::optional<unsigned int> index;
        const unsigned int count = input_->getPortCount();
        for (unsigned int i = 0; i < count && !index; ++i)
            if (input_->getPortName(i) == source) index = i;
        errors_.check();
        if (!index) throw MidiSystemError(int(RtMidiError::INVALID_DEVICE), "no MIDI source " + source);
        // System exclusive, clock and active sensing are dropped by the sequencer's reader already.
        input_->ignoreTypes(true, true, true);
        input_->setCallback(&RtMidiConnection::deliver, this);
        input_->openPort(*index, RtMidiSystem::portName);
        errors_.check();
    }

private:
    static void deliver(double, std::vector<unsigned char>* message, void* context) {
        if (message == nullptr || message->empty()) return;
        static_cast<RtMidiConnection*>(context)->receiver_(std::span<const std::uint8_t>(message->data(), message->size()));
    }

    RtMidiSystem::Backend backend_;
    MidiSystem::Receiver receiver_;
    ErrorRecord errors_;
    std::unique_ptr<RtMidiIn> input_;
};

} // namespace

struct RtMidiSystem::Survey {
    std::unique_ptr<RtMidiIn> input;
    ErrorRecord errors;
};

RtMidiSystem::RtMidiSystem(Backend backend) : backend_(backend), survey_(std::make_unique<Survey>()) {
    survey_->input = openInput(backend);
    survey_->errors.attach(*survey_->input);
}

RtMidiSystem::~RtMidiSystem() {
    const QuietErrors quiet;
    survey_.reset();
}

std::vector<std::string> RtMidiSystem::sourceNames() {
    std::vector<std::string> names;
    const unsigned int count = survey_->input->getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
        std::string name = survey_->input->getPortName(i);
        if (!name.empty() && !isOwnPort(name)) names.push_back(std::move(name));
    }
    survey_->errors.check();
    return names;
}

std::unique_ptr<MidiConnection> RtMidiSystem::connect(const std::string& source, Receiver receiver) {
    auto connection = std::make_unique<RtMidiConnection>(backend_, std::move(receiver));
    connection->open(source);
    return connection;
}

} // namespace vl
