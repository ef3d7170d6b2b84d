// What the audio host's tests share: a host on the null output with user defaults of its own, one on
// an output the test renders by hand, the log lines of category "audio", waiting on the event loop,
// the engines' load counts, a second sound that is not the default one, and plug-ins with a latency
// and parameters.
#pragma once

#include "ManualOutput.h"
#include "SynthEngine/tests/FakeInstrument.h"
#include "app/audio/AudioHost.h"
#include "app/pluginhost/PluginHost.h"
#include "app/pluginhost/PluginSystem.h"
#include "SynthEngine/patch/FourCharCode.h"
#include "platform/audio/NullAudioOutput.h"
#include "testsupport/WaitFor.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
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

// An audio host on a manual output at `rate`, with empty launch arguments and user defaults in a
// folder of its own: it plays exactly the frames the test renders, on the test's thread.
struct ManualHost {
    explicit ManualHost(double rate = 48000) : settings(folder.filePath("settings.ini"), QSettings::IniFormat) {
        auto made = std::make_unique<ManualOutput>(rate);
        output = made.get();
        AudioHost::Options options;
        options.output = std::move(made);
        options.arguments = QStringList{};
        options.settings = &settings;
        host = std::make_unique<AudioHost>(std::move(options));
    }

    QTemporaryDir folder;
    QSettings settings;
    ManualOutput* output = nullptr;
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

// A plug-in's unit: a flat tree of parameters, each address with a range and a value; what was set
// is kept, and observers other than the writer hear of it.
class FakeUnit : public PluginUnit {
public:
    struct Range {
        float minValue = 0;
        float maxValue = 1;
    };
    struct Set {
        std::uint64_t address = 0;
        float value = 0;
        std::uint64_t originator = 0;
        bool operator==(const Set&) const = default;
    };

    std::vector<PluginParameterNode> tree;
    std::map<std::uint64_t, float> values;
    std::vector<Set> sets;
    std::optional<PropertyListDictionary> state;
    std::vector<PropertyListDictionary> stateWrites;
    std::map<std::uint64_t, std::function<void(std::uint64_t, float)>> observers;

    // A parameter at the top of the tree.
    void addParameter(std::uint64_t address, Range range, float value = 0, std::string name = "") {
        PluginParameterInfo info;
        info.address = address;
        info.name = name.empty() ? "P" + std::to_string(address) : std::move(name);
        info.minValue = range.minValue;
        info.maxValue = range.maxValue;
        tree.push_back({info, {}, {}});
        values[address] = value;
    }

    const std::vector<PluginParameterNode>* parameterTree() const override { return tree.empty() ? nullptr : &tree; }
    std::optional<float> parameterValue(std::uint64_t address) const override {
        const auto found = values.find(address);
        return found != values.end() ? std::optional(found->second) : std::nullopt;
    }
    void setParameterValue(std::uint64_t address, float value, std::uint64_t originator) override {
        sets.push_back({address, value, originator});
        values[address] = value;
        for (const auto& [token, observer] : observers)
            if (token != originator) observer(address, value);
    }
    std::uint64_t addParameterObserver(std::function<void(std::uint64_t, float)> observer) override {
        const std::uint64_t token = 100 + observers.size();
        observers.emplace(token, std::move(observer));
        return token;
    }
    void removeParameterObserver(std::uint64_t token) override { observers.erase(token); }
    std::optional<PropertyListDictionary> fullStateForDocument() const override { return state; }
    bool setFullStateForDocument(const PropertyListDictionary& given) override {
        stateWrites.push_back(given);
        state = given;
        return true;
    }
};

// The record of a fake plug-in that FakeSystem lists, and a sound that plays it at "plug".
inline Patch::Plugin fakeRecord(const std::string& subtype = "fake", const std::string& name = "Fake") {
    Patch::Plugin record;
    record.type = "aumu";
    record.subtype = subtype;
    record.manufacturer = "Vlra";
    record.name = name;
    record.maker = "Vellora";
    return record;
}
inline Patch recordedPatch(const std::string& plugId = "plug", Patch::Plugin record = fakeRecord()) {
    Patch sound = pluggedPatch(plugId);
    sound.nodes.back().setPlugin(std::move(record));
    return sound;
}

// Plug-ins for a plug-in host: every record with the manufacturer "Vlra" is listed; loads hand out
// the instruments queued (a fresh FakeInstrument when none is), each with a FakeUnit, unless a
// subtype is refused. A load waits while `hold` is set.
class FakeSystem : public PluginSystem {
public:
    std::mutex mutex;
    std::deque<Loaded> queue;
    std::set<std::uint32_t> refused; // subtypes whose loads throw "It refused to load."
    std::atomic<bool> hold{false};
    std::atomic<int> instantiations{0};

    void enqueue(std::shared_ptr<HostedInstrument> instrument, std::shared_ptr<PluginUnit> unit = nullptr) {
        const std::lock_guard lock(mutex);
        queue.push_back({std::move(instrument), unit ? std::move(unit) : std::make_shared<FakeUnit>()});
    }
    bool lists(const ComponentDescription& description) override {
        return description.manufacturer == fourCharCode("Vlra").value_or(0);
    }
    Loaded instantiate(const ComponentDescription& description, double) override {
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++instantiations;
        const std::lock_guard lock(mutex);
        if (refused.contains(description.subtype)) throw std::runtime_error("It refused to load.");
        if (queue.empty()) return {std::make_shared<FakeInstrument>(), std::make_shared<FakeUnit>()};
        Loaded next = std::move(queue.front());
        queue.pop_front();
        return next;
    }
};

// Gives a host's plug-in host a FakeSystem.
inline std::shared_ptr<FakeSystem> useFakeSystem(PluginHost& plugins) {
    auto system = std::make_shared<FakeSystem>();
    plugins.setSystem(system);
    return system;
}

// Loads a sound with a fake plug-in at "plug" into a part and waits until the plug-in is ready.
inline void loadPlugged(AudioHost& host, int part, std::shared_ptr<HostedInstrument> instrument,
                        std::shared_ptr<PluginUnit> unit = nullptr) {
    useFakeSystem(*host.plugins())->enqueue(std::move(instrument), std::move(unit));
    host.load(recordedPatch(), part);
    const bool ready = waitFor([&] { return host.plugins()->status(part, "plug") == PluginHost::Status::ready(); });
    if (!ready) throw std::runtime_error("the fake plug-in did not become ready");
}

} // namespace vl::fixtures
