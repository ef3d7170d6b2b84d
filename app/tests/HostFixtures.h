// What the audio host's tests share: a host on the null output with user defaults of its own, the
// log lines of category "audio", waiting on the event loop, the engines' load counts, a second
// sound that is not the default one, and plug-ins with a latency and parameters.
#pragma once

#include "SynthEngine/tests/FakeInstrument.h"
#include "app/audio/AudioHost.h"
#include "app/plugins/PluginParameters.h"
#include "platform/audio/NullAudioOutput.h"
#include "testsupport/WaitFor.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vl::fixtures {

using vltest::waitFor;

// The lines logged under the category "audio" while an instance lives, from any thread.
class AudioLogLines {
public:
    AudioLogLines() {
        current_ = this;
        previous_ = qInstallMessageHandler(&AudioLogLines::handle);
    }
    ~AudioLogLines() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    AudioLogLines(const AudioLogLines&) = delete;
    AudioLogLines& operator=(const AudioLogLines&) = delete;

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // How many lines are exactly this text.
    std::size_t count(const std::string& text) const {
        std::size_t found = 0;
        for (const std::string& line : lines()) found += line == text ? 1 : 0;
        return found;
    }
    // How many lines start with this text.
    std::size_t countStarting(const std::string& text) const {
        std::size_t found = 0;
        for (const std::string& line : lines()) found += line.rfind(text, 0) == 0 ? 1 : 0;
        return found;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category == nullptr || std::string(context.category) != "audio") return;
        const std::lock_guard lock(current_->mutex_);
        current_->lines_.push_back(message.toStdString());
    }
    static inline AudioLogLines* current_ = nullptr;
    QtMessageHandler previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Counts the emissions of one signal of an object while it lives.
class SignalCount {
public:
    template <class Object, class Signal>
    SignalCount(Object& object, Signal signal)
        : connection_(QObject::connect(&object, signal, [this] { ++count_; })) {}
    ~SignalCount() { QObject::disconnect(connection_); }
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;
    int count() const { return count_; }

private:
    int count_ = 0;
    QMetaObject::Connection connection_;
};

// An audio host on a null output running at `rate`, with empty launch arguments and user defaults
// in a folder of its own. `null` stays valid while the host plays on it.
struct TestHost {
    explicit TestHost(double rate = 48000, std::function<void(std::chrono::microseconds)> busyWait = {},
                      QStringList arguments = {})
        : settings(folder.filePath("settings.ini"), QSettings::IniFormat) {
        auto output = std::make_unique<NullAudioOutput>(rate);
        null = output.get();
        AudioHost::Options options;
        options.output = std::move(output);
        options.arguments = std::move(arguments);
        options.settings = &settings;
        options.busyWait = std::move(busyWait);
        host = std::make_unique<AudioHost>(std::move(options));
    }

    QTemporaryDir folder;
    QSettings settings;
    NullAudioOutput* null = nullptr;
    std::unique_ptr<AudioHost> host;
};

// Makes an audio host (and lets it go) as a run launched with these arguments would, over user
// defaults of its own that hold VLClassicRuntime when a value is given: what is left is the engine
// runtime it chose for the process.
inline void launchHost(const QStringList& arguments, const std::optional<QVariant>& classicRuntime) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    if (classicRuntime) settings.setValue("VLClassicRuntime", *classicRuntime);
    AudioHost::Options options;
    options.output = std::make_unique<NullAudioOutput>();
    options.arguments = arguments;
    options.settings = &settings;
    AudioHost host(std::move(options));
}

// Graphs handed to an engine's audio thread by successful loads so far.
inline std::uint64_t loadsOf(const SynthEngine& engine) {
    std::uint64_t handed = 0;
    se_engine_patch_counts(engine.handle(), &handed, nullptr);
    return handed;
}

// The default voice under another name: it plays the same, but is not the default patch.
inline Patch otherSound() {
    Patch sound = Patch::defaultPatch();
    sound.id = "other";
    sound.name = "Other";
    return sound;
}

// A plug-in whose output comes a fixed number of frames late at any rate, that plays at every rate.
class LatentInstrument : public FakeInstrument {
public:
    LatentInstrument(double rate, std::int64_t latencyFrames) : rate_(rate), frames_(latencyFrames) {}
    double sampleRate() const override { return rate_; }
    bool setSampleRate(double rate) override {
        rate_ = rate;
        return true;
    }
    double latency() const override { return double(frames_) / rate_; }

private:
    double rate_;
    std::int64_t frames_;
};

// A plug-in's parameters: each address has a range; what was set is kept.
class FakeParameters : public PluginParameters {
public:
    struct Set {
        std::uint64_t address = 0;
        float value = 0;
        std::uint64_t originator = 0;
        bool operator==(const Set&) const = default;
    };

    std::map<std::uint64_t, Range> ranges;
    std::vector<Set> sets;

    std::optional<Range> parameter(std::uint64_t address) const override {
        const auto found = ranges.find(address);
        if (found == ranges.end()) return std::nullopt;
        return found->second;
    }
    void setValue(std::uint64_t address, float value, std::uint64_t originator) override {
        sets.push_back({address, value, originator});
    }
};

} // namespace vl::fixtures
