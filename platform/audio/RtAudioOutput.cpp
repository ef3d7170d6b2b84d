#include "platform/audio/RtAudioOutput.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <RtAudio.h>
#include <algorithm>
#include <alsa/asoundlib.h>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace vl {
namespace {

// The audio systems in the order they are tried.
constexpr std::array<RtAudio::Api, 3> preferredApis{RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA,
                                                    RtAudio::UNIX_JACK};

std::string apiName(RtAudio::Api api) {
    switch (api) {
    case RtAudio::LINUX_PULSE:
        return "PulseAudio";
    case RtAudio::LINUX_ALSA:
        return "ALSA";
    case RtAudio::UNIX_JACK:
        return "JACK";
    default:
        return RtAudio::getApiDisplayName(api);
    }
}

std::vector<RtAudio::Api> availableApis() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<RtAudio::Api> apis;
    for (const RtAudio::Api api : preferredApis)
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) apis.push_back(api);
    return apis;
}

// RtAudio's error function carries no user data. While this thread is inside an RtAudio call made
// here, an error is written into the text this points at. On the stream's own thread RtAudio reports
// a device that stopped taking samples (a server that went away, a card pulled out) as a warning
// for every buffer, and carries on: anything but an underrun there counts in streamFailures, which
// the poll compares. On the stream's thread nothing here locks or allocates.
thread_local std::string* callerErrorText = nullptr;
std::atomic<std::uint64_t> streamFailures{0};

void rtAudioError(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::DEBUG_WARNING) return;
    if (callerErrorText != nullptr) {
        if (type != RtAudioError::WARNING && callerErrorText->empty()) *callerErrorText = text;
        return;
    }
    if (text.find("underrun") != std::string::npos) return; // counted by the stream's status
    streamFailures.fetch_add(1, std::memory_order_relaxed);
}

// Catches the error text of the RtAudio calls made while it lives (on this thread).
class ErrorText {
public:
    ErrorText() : previous_(callerErrorText) { callerErrorText = &text_; }
    ~ErrorText() { callerErrorText = previous_; }
    ErrorText(const ErrorText&) = delete;
    ErrorText& operator=(const ErrorText&) = delete;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::string* previous_;
};

void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The default output device of an audio system, as far as it tells.
struct Device {
    std::optional<unsigned int> id; // the system's index; none: no device with two output channels
    std::string name;
    unsigned int preferredRate = 0;
    bool operator==(const Device&) const = default;
};

// The default output device when it plays two channels, else the first device that does.
Device defaultDevice(RtAudio& audio) {
    const unsigned int count = audio.getDeviceCount();
    if (count == 0) return {};
    std::vector<unsigned int> order{audio.getDefaultOutputDevice()};
    for (unsigned int id = 0; id < count; ++id)
        if (id != order.front()) order.push_back(id);
    for (const unsigned int id : order) {
        if (id >= count) continue;
        const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
        if (info.probed && info.outputChannels >= 2) return {id, info.name, info.preferredSampleRate};
    }
    return {};
}

} // namespace

struct RtAudioOutput::Stream {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::unique_ptr<RtAudio> audio;
    Device device;
    std::uint32_t bufferFrames = 0;
    double sampleRate = 0;
    double latency = 0;
    std::int64_t polls = 0;
    // Read by the audio thread; set before the stream opens and never changed while it is open.
    AudioOutput::RenderFunction render = nullptr;
    void* renderContext = nullptr;
    // streamFailures when the stream opened, or when the poll last reported a failure.
    std::atomic<std::uint64_t> failuresSeen{0};
    std::atomic<std::uint64_t> underruns{0};

    // Audio thread: one device buffer, two channels one after the other. A stream that failed is
    // stopped rather than rendered at full speed into a device that takes nothing, until the poll
    // has it opened again.
    static int callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus status,
                        void* self) noexcept {
        constexpr int abortStream = 2;
        auto* stream = static_cast<Stream*>(self);
        if (streamFailures.load(std::memory_order_relaxed) !=
            stream->failuresSeen.load(std::memory_order_relaxed))
            return abortStream;
        if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0)
            stream->underruns.fetch_add(1, std::memory_order_relaxed);
        auto* left = static_cast<float*>(output);
        if (left != nullptr) stream->render(stream->renderContext, left, left + frames, frames, hostTime());
        return 0;
    }
};

RtAudioOutput::RtAudioOutput() {
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(&silentAlsaError); });
    pollTimer_.setInterval(failureCheckInterval);
    QObject::connect(&pollTimer_, &QTimer::timeout, &context(), [this] { poll(); });
}

RtAudioOutput::~RtAudioOutput() {
    close();
}

std::string RtAudioOutput::name() const {
    if (!stream_) return "RtAudio (closed)";
    return apiName(stream_->api) + ": " + stream_->device.name;
}

double RtAudioOutput::deviceSampleRate() {
    ErrorText error; // a look at the device is no failure of the stream
    try {
        if (stream_) return double(defaultDevice(*stream_->audio).preferredRate);
        for (const RtAudio::Api api : availableApis()) {
            RtAudio audio(api);
            audio.showWarnings(false);
            const Device device = defaultDevice(audio);
            if (device.id) return double(device.preferredRate);
        }
    } catch (const RtAudioError&) {
    }
    return 0;
}

void RtAudioOutput::open(double sampleRate, std::uint32_t bufferFrames, RenderFunction render,
                         void* context) {
    if (stream_) throw AudioOutputError("The audio output is open already.");
    if (!(sampleRate > 0) || render == nullptr)
        throw AudioOutputError("The audio output needs a sample rate above 0 and a render function.");
    std::string reasons;
    const auto reason = [&reasons](RtAudio::Api api, const std::string& text) {
        reasons += (reasons.empty() ? "" : "; ") + apiName(api) + ": " + text;
    };
    for (const RtAudio::Api api : availableApis()) {
        auto stream = std::make_unique<Stream>();
        stream->api = api;
        stream->render = render;
        stream->renderContext = context;
        ErrorText error;
        try {
            stream->audio = std::make_unique<RtAudio>(api);
            stream->audio->showWarnings(false);
            stream->device = defaultDevice(*stream->audio);
            if (!stream->device.id) {
                reason(api, "no output device");
                continue;
            }
            RtAudio::StreamParameters parameters;
            parameters.deviceId = *stream->device.id;
            parameters.nChannels = 2;
            RtAudio::StreamOptions options;
            options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
            options.priority = 70;
            options.streamName = "Vellora";
            unsigned int frames = bufferFrames;
            stream->failuresSeen = streamFailures.load(std::memory_order_relaxed);
            stream->audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32,
                                      unsigned(std::lround(sampleRate)), &frames, &Stream::callback,
                                      stream.get(), &options, &rtAudioError);
            if (!stream->audio->isStreamOpen()) {
                reason(api, error.text().empty() ? "the stream did not open" : error.text());
                continue;
            }
            stream->bufferFrames = frames;
            stream->sampleRate = double(stream->audio->getStreamSampleRate());
            stream->latency = double(stream->audio->getStreamLatency()) / stream->sampleRate;
        } catch (const RtAudioError& thrown) {
            reason(api, thrown.what());
            continue;
        }
        stream_ = std::move(stream);
        if (QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr) pollTimer_.start();
        return;
    }
    if (reasons.empty()) reasons = "RtAudio was built without PulseAudio, ALSA or JACK";
    throw AudioOutputError("No audio output device could be opened (" + reasons + ").");
}

void RtAudioOutput::start() {
    if (!stream_) throw AudioOutputError("The audio output cannot start: it is not open.");
    if (stream_->audio->isStreamRunning()) return;
    ErrorText error;
    try {
        stream_->audio->startStream();
    } catch (const RtAudioError& thrown) {
        throw AudioOutputError(thrown.what());
    }
    if (!stream_->audio->isStreamRunning())
        throw AudioOutputError(error.text().empty() ? "The audio device did not start." : error.text());
}

void RtAudioOutput::stop() {
    if (!stream_ || !stream_->audio->isStreamRunning()) return;
    ErrorText error;
    try {
        stream_->audio->stopStream();
    } catch (const RtAudioError& thrown) {
        close();
        throw AudioOutputError(thrown.what());
    }
    if (!error.text().empty()) {
        close();
        throw AudioOutputError(error.text());
    }
}

void RtAudioOutput::close() noexcept {
    pollTimer_.stop();
    if (!stream_) return;
    ErrorText error;
    try {
        if (stream_->audio->isStreamRunning()) stream_->audio->abortStream();
        // Joins the stream's thread: no render call runs after this.
        if (stream_->audio->isStreamOpen()) stream_->audio->closeStream();
    } catch (const RtAudioError&) {
        // Closing anyway: the RtAudio object closes what is left when it goes.
    }
    stream_.reset();
}

bool RtAudioOutput::isOpen() const {
    return stream_ != nullptr;
}

bool RtAudioOutput::isRunning() const {
    return stream_ && stream_->audio->isStreamRunning();
}

std::uint32_t RtAudioOutput::bufferFrames() const {
    return stream_ ? stream_->bufferFrames : 0;
}

double RtAudioOutput::sampleRate() const {
    return stream_ ? stream_->sampleRate : 0;
}

double RtAudioOutput::latency() const {
    return stream_ ? stream_->latency : 0;
}

std::uint64_t RtAudioOutput::underruns() const {
    return stream_ ? stream_->underruns.load(std::memory_order_relaxed) : 0;
}

void RtAudioOutput::poll() {
    if (!stream_) return;
    const std::uint64_t failures = streamFailures.load(std::memory_order_relaxed);
    if (failures != stream_->failuresSeen.load(std::memory_order_relaxed)) {
        stream_->failuresSeen.store(failures, std::memory_order_relaxed);
        postConfigurationChange();
        return;
    }
    if (++stream_->polls % (pollInterval / failureCheckInterval) != 0) return;
    ErrorText error;
    try {
        const Device now = defaultDevice(*stream_->audio);
        if (now == stream_->device) return;
        stream_->device = now;
    } catch (const RtAudioError&) {
        // A device that cannot be looked at has changed as far as this stream is concerned.
    }
    postConfigurationChange();
}

} // namespace vl
