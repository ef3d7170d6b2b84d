/*
 * Runs the program's sound. An EngineMixer with one SynthEngine per part renders through an
 * AudioOutput, and every engine change goes through EngineControl. On the main thread the host
 * keeps each part's patch, gain and plug-in latency, plus the monitor mode and duck level, so that
 * a mixer rebuilt for a new sample rate can be restored from them. start, resume and rebuild open
 * the stream. When the real device fails, the host swaps in a null output, keeps the device aside
 * and retries it on a timer. Notes, parameters, previews, narration and ducking all pass through
 * here, and the plug-in host's callbacks reach back through a QPointer.
 */
#include "app/audio/AudioHost.h"

#include "SynthEngine/bridge/AudioLog.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/visuals/PatchOutputLevel.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/audio/RtAudioOutput.h"
#include "platform/foundation/LaunchArguments.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SettingsKeys.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace vl {
namespace {

// How long the audio thread gets to take a new graph before the instruments that only the old
// graph used are let go.
constexpr std::chrono::milliseconds releaseDelay{250};

// How often a narration line is looked at while it plays: when the rest of it should have played,
// but never sooner than the first and never later than the second.
constexpr std::chrono::milliseconds narrationPollShortest{5};
constexpr std::chrono::milliseconds narrationPollLongest{500};

// The default patch, built once: parts holding it count as empty.
const Patch& defaultSound() {
    // Built on first use and compared by value: reloadPartPatches skips parts equal to it, and
    // loudestLevel skips them unless the part is selected.
    static const Patch sound = Patch::defaultPatch();
    return sound;
}

// The launch arguments of the run: the options', else the application's.
QStringList launchArgumentsOf(const AudioHost::Options& options) {
    // Arguments given in the options win; without an application instance the list is empty, so no
    // argument can match.
    return options.arguments                         ? *options.arguments
           : QCoreApplication::instance() != nullptr ? QCoreApplication::arguments()
                                                     : QStringList();
}

// Whether "-VLClassicRuntime" is among the arguments or the setting "VLClassicRuntime" is true.
bool wantsClassicRuntime(const AudioHost::Options& options) {
    const QStringList arguments = launchArgumentsOf(options);
    const auto argument = QString::fromUtf8(AudioHost::classicRuntimeArgument.data(),
                                            qsizetype(AudioHost::classicRuntimeArgument.size()));
    // The launch argument wins over the setting. When the options carry a settings object it is
    // read instead of the default QSettings.
    if (arguments.contains(argument)) return true;
    const auto key = QString::fromUtf8(AudioHost::classicRuntimeSetting.data(),
                                       qsizetype(AudioHost::classicRuntimeSetting.size()));
    if (options.settings != nullptr) return options.settings->value(key, false).toBool();
    return QSettings().value(key, false).toBool();
}

// The MIDI API of the run: the value after "-VLMidiApi" among the arguments, else the setting
// "VLMidiApi"; "jack" (case ignored) is JACK, anything else the ALSA sequencer users get by default.
RtMidiSystem::Backend chosenMidiBackend(const AudioHost::Options& options) {
    const QString key = QString::fromLatin1(SettingsKey::midiApi);
    // An argument wins over the setting; an invalid QVariant means neither was given, which
    // selects ALSA.
    QVariant value = LaunchArguments(launchArgumentsOf(options)).value(key);
    if (!value.isValid())
        value = options.settings != nullptr ? options.settings->value(key) : QSettings().value(key);
    if (!value.isValid()) return RtMidiSystem::Backend::alsa;
    // A bare "-VLMidiApi" reads as true, which names no API.
    const QString name = value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
    if (name.compare(QLatin1String("jack"), Qt::CaseInsensitive) == 0) return RtMidiSystem::Backend::jack;
    // An explicit "alsa" is silent. Any other text, or a non-string value such as a bare flag,
    // logs a warning and still selects ALSA.
    if (name.compare(QLatin1String("alsa"), Qt::CaseInsensitive) != 0)
        qCWarning(midiLog, "Unknown MIDI API \"%s\": using the ALSA sequencer",
                  qUtf8Printable(value.toString()));
    return RtMidiSystem::Backend::alsa;
}

// [0, 256, 0, 0, 0, 0, 0, 0]
std::string bracketedList(const AudioHost::Delays& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

void requirePart(int part, const char* what) {
    // Rejects a part outside 0 to partCount − 1 through require, with the caller's message.
    require(part >= 0 && part < AudioHost::partCount, what);
}

} // namespace

AudioHost::AudioHost(Options options, QObject* parent)
    : QObject(parent), plugins_(std::make_shared<PluginHost>()), busyWait_(std::move(options.busyWait)) {
    // By default busyWait sleeps for real time; the options can supply another wait.
    if (!busyWait_) busyWait_ = [](std::chrono::microseconds time) { std::this_thread::sleep_for(time); };
    const auto starting = std::make_shared<const Patch>(defaultSound());
    // Every part starts out sharing one immutable copy of the default patch; PartPatches::own
    // copies a part's patch before its first edit.
    for (std::size_t part = 0; part < std::size_t(partCount); ++part) partPatches_.set(part, starting);
    partGains_.fill(1.0f);
    // Each engine reads the variable once, when it is made: before the first one.
    if (wantsClassicRuntime(options)) setenv(runtimeVariable, classicRuntimeValue.data(), 1);
    mixer_ = std::make_shared<EngineMixer>(partCount, maxFrames, initialSampleRate);
    // engine_ follows the selected part, which is part 0 at construction.
    engine_ = mixer_->parts().front();
    control_ = std::make_unique<EngineControl>(mixer_->parts());
    midiBackend_ = chosenMidiBackend(options);
    if (!options.midiSystem)
        options.midiSystem = [backend = midiBackend_] { return std::make_shared<RtMidiSystem>(backend); };
    midi_ = std::make_unique<MidiInput>(*control_, std::move(options.midiSystem));
    output_ = options.output ? std::move(options.output) : std::make_unique<RtAudioOutput>();
    connectPluginHost();
    // The timer is parented to the host, so it is deleted with it; it runs only while a device is
    // held aside in device_.
    deviceRetry_ = new QTimer(this);
    deviceRetry_->setInterval(options.deviceRetryInterval);
    connect(deviceRetry_, &QTimer::timeout, this, &AudioHost::retryDevice);
}

AudioHost::AudioHost() : AudioHost(Options{}) {}

AudioHost::~AudioHost() {
    // The configuration callback is cleared first, so a change that arrives during teardown cannot
    // call rebuild on a host that is being destroyed.
    output_->onConfigurationChange({});
    closeStream();
}

// ---- The output ---------------------------------------------------------------------------------

void AudioHost::start() {
    // The rate is read before attaching; attachStream rebuilds the mixer when this rate differs
    // from the mixer's.
    const double rate = output_->deviceSampleRate();
    try {
        attachStream(rate);
        output_->start();
    } catch (const AudioOutputError& error) {
        // A failing real device is swapped for the null output, and start runs again on it; that
        // second run starts MIDI and observing.
        if (output_->reachesDevice()) {
            fallBackToNullOutput(error.what());
            start();
            return;
        }
        qCCritical(audioLog, "Audio start failed: %s", error.what());
        setRunning(false);
        return;
    } catch (const std::exception& error) {
        qCCritical(audioLog, "Audio start failed: %s", error.what());
        setRunning(false);
        return;
    }
    setRunning(true);
    qCInfo(audioLog, "Audio started: %u frames per IO buffer", ioBufferFrames());
    observeConfigurationChanges();
    midi_->start();
}

void AudioHost::resume() {
    // An output that was never opened, or was closed after a failure, needs the full start.
    if (!output_->isOpen()) {
        start();
        return;
    }
    // An open but stopped output is restarted without reopening; if that fails, isRunning_ keeps
    // its old value.
    if (!output_->isRunning()) {
        try {
            output_->start();
        } catch (const AudioOutputError& error) {
            qCCritical(audioLog, "Audio restart failed: %s", error.what());
            return;
        }
    }
    setRunning(true);
    // Also after a start that failed: a running output follows its device, and MIDI plays.
    observeConfigurationChanges();
    midi_->start();
}

double AudioHost::outputLatency() const {
    // Returns the latency in seconds as the device latency plus one IO buffer; e.g. 256 frames at
    // 48000 Hz adds about 5.3 ms. The max with 1.0 keeps the division away from zero.
    return output_->latency() + double(ioBufferFrames()) / std::max(engine_->sampleRate(), 1.0);
}

std::uint32_t AudioHost::ioBufferFrames() const {
    const std::uint32_t frames = output_->bufferFrames();
    // While the output reports 0 frames, assumedIOBufferFrames is used instead.
    return frames > 0 ? frames : assumedIOBufferFrames;
}

bool AudioHost::attachStream(double rate) {
    // The stream is closed first, so no render call can run while the mixer or the callback is
    // replaced.
    closeStream();
    const bool replaced = rebuildMixerIfRateChanged(rate);
    // Nothing renders now: what the players hold goes on at the stream's rate.
    previewPlayer_.convertTo(mixer_->sampleRate());
    narrator_.convertTo(mixer_->sampleRate());
    // The callback shares the mixer and points at the two player members, so the stream must close
    // before the host goes; the destructor does that.
    callback_ = std::make_unique<MixerCallback>(mixer_, MixerCallback::Players{&narrator_, &previewPlayer_});
    try {
        // On failure the callback is dropped before the error is rethrown, so no callback is left
        // behind without an open stream.
        output_->open(mixer_->sampleRate(), requestedIOBufferFrames, &MixerCallback::render, callback_.get());
    } catch (...) {
        callback_.reset();
        throw;
    }
    // A device may grant another buffer size; it is logged and then used as given.
    const std::uint32_t given = output_->bufferFrames();
    if (given != requestedIOBufferFrames)
        qCCritical(audioLog, "IO buffer of %u frames refused: %d", requestedIOBufferFrames, int(given));
    // Returns true when a new mixer was built; building it has already reloaded every part's
    // patch.
    return replaced;
}

bool AudioHost::rebuildMixerIfRateChanged(double rate) {
    // A rate that is zero, negative, NaN or unchanged keeps the current mixer.
    if (!(rate > 0) || rate == mixer_->sampleRate()) return false;
    mixer_ = std::make_shared<EngineMixer>(partCount, maxFrames, rate);
    // The new mixer gets back the gains, monitor mode and duck level that the host keeps.
    for (int part = 0; part < partCount; ++part) mixer_->setGain(part, partGains_[std::size_t(part)]);
    mixer_->setMonitor(listenAs_);
    mixer_->fade(duckLevel_, 0); // a ducked sound stays ducked
    // engine_ and control_ move to the new parts before the signals fire, so listeners see the new
    // engine.
    engine_ = mixer_->parts()[std::size_t(selectedPart_)];
    control_->setParts(mixer_->parts());
    Q_EMIT mixerChanged();
    Q_EMIT engineChanged();
    plugins_->setSampleRate();
    // The new mixer delays nothing yet: every delay is given to it again.
    setCompensation(Delays{});
    compensateLatency();
    // A PatchError from any part reaches the caller after all parts have been tried.
    reloadPartPatches();
    return true;
}

void AudioHost::rebuild(double rate) {
    closeStream();
    try {
        // When the mixer was kept, the part patches are reloaded here; a rebuilt mixer has already
        // reloaded them.
        if (!attachStream(rate)) reloadPartPatches();
        output_->start();
    } catch (const std::exception& error) {
        if (output_->reachesDevice()) {
            // The device went away (a server that stopped, a card pulled out): the sound carries on
            // on the null output while the device is looked for.
            fallBackToNullOutput(error.what());
            try {
                // The stream is reattached at the mixer's current rate, which is the rate the null
                // output was made with.
                attachStream(mixer_->sampleRate());
                output_->start();
            } catch (const std::exception& failure) {
                qCCritical(audioLog, "Audio restart failed: %s", failure.what());
                setRunning(false);
                return;
            }
            setRunning(true);
            updateOutputState();
            return;
        }
        qCCritical(audioLog, "Audio rebuild failed: %s", error.what());
        setRunning(false);
        return;
    }
    setRunning(true);
    updateOutputState(); // another default device may play now
    // The count rises and is signalled only when the rebuild succeeded on the output it set out
    // with.
    ++rebuildCount_;
    Q_EMIT rebuildCountChanged(rebuildCount_);
    qCInfo(audioLog, "Audio rebuilt at %f Hz", rate);
}

void AudioHost::closeStream() noexcept {
    output_->close();
    // Only now that no render call can run: the old mixer may go with it.
    callback_.reset();
}

void AudioHost::observeConfigurationChanges() {
    // The guard installs the callback only once; fallBackToNullOutput and retryDevice install it
    // on each new output only while observing_ is set.
    if (observing_) return;
    observing_ = true;
    // Each configuration change reopens the stream at the rate the device reports at that moment.
    output_->onConfigurationChange([this] { rebuild(output_->deviceSampleRate()); });
}

void AudioHost::fallBackToNullOutput(const std::string& reason) {
    closeStream();
    // The warning is logged only once for the life of the host.
    if (!saidNoDevice_) {
        saidNoDevice_ = true;
        qCWarning(audioLog, "%s Playing on the null output: nothing will be heard.", reason.c_str());
    }
    // The old output's callback is cleared before the output is kept or destroyed, so it cannot
    // call rebuild later.
    output_->onConfigurationChange({});
    // Only an output that reaches a device is kept for retries, and a kept device is what starts
    // the retry timer.
    if (output_->reachesDevice()) device_ = std::move(output_);
    output_ = std::make_unique<NullAudioOutput>(mixer_->sampleRate());
    if (observing_) output_->onConfigurationChange([this] { rebuild(output_->deviceSampleRate()); });
    if (device_) deviceRetry_->start();
}

void AudioHost::retryDevice() {
    // The timer stops when there is no device to retry or the current output is already real.
    if (!device_ || output_->reachesDevice()) {
        deviceRetry_->stop();
        return;
    }
    // While the host is stopped the timer keeps running but no attempt is made.
    if (!isRunning_) return;
    const double rate = device_->deviceSampleRate();
    if (!(rate > 0)) return; // still no device
    closeStream();
    output_->onConfigurationChange({});
    // The device becomes the output, and the null output waits in device_ in case the attempt
    // fails.
    std::swap(output_, device_);
    try {
        attachStream(rate);
        output_->start();
    } catch (const std::exception&) {
        // Not yet: back to the null output, at the mixer's rate, without a word.
        closeStream();
        // Swapping back restores the null output, with the device held aside again for the next
        // tick.
        std::swap(output_, device_);
        if (observing_) output_->onConfigurationChange([this] { rebuild(output_->deviceSampleRate()); });
        try {
            attachStream(mixer_->sampleRate());
            output_->start();
        } catch (const std::exception& error) {
            qCCritical(audioLog, "Audio restart failed: %s", error.what());
            setRunning(false);
        }
        return;
    }
    // Success: the timer stops and the null output is destroyed.
    deviceRetry_->stop();
    device_.reset();
    if (observing_) output_->onConfigurationChange([this] { rebuild(output_->deviceSampleRate()); });
    qCInfo(audioLog, "Audio device found: playing on %s", output_->name().c_str());
    updateOutputState();
}

void AudioHost::setRunning(bool running) {
    // isRunningChanged fires only on a change, but the output state is recomputed every time.
    if (isRunning_ != running) {
        isRunning_ = running;
        Q_EMIT isRunningChanged(running);
    }
    updateOutputState();
}

void AudioHost::updateOutputState() {
    OutputState now;
    // A device held aside reports noDevice even while sound plays on the null output; a stopped
    // host keeps the default state, with no name.
    if (device_) {
        now.state = OutputState::Case::noDevice;
    } else if (isRunning_) {
        now.state = OutputState::Case::playing;
        now.name = output_->name();
    }
    if (now == outputState_) return;
    outputState_ = std::move(now);
    Q_EMIT outputStateChanged();
}

// ---- Parts, patches and notes ---------------------------------------------------------------------

void AudioHost::PartPatches::set(std::size_t part, std::shared_ptr<const Patch> patch) {
    // Setting a patch drops any private copy, so the next own() call copies the new patch.
    parts_[part].held = std::move(patch);
    parts_[part].own = nullptr;
}

// Copy-on-write: the first own() after set copies the shared patch, and later calls edit that
// copy, so a patch that callers still hold is never changed.
Patch& AudioHost::PartPatches::own(std::size_t part) {
    Part& held = parts_[part];
    if (held.own == nullptr) {
        auto copy = std::make_shared<Patch>(*held.held);
        held.own = copy.get();
        held.held = std::move(copy);
    }
    return *held.own;
}

void AudioHost::load(const Patch& patch, int part) {
    requirePart(part, "load needs a part 0..7");
    // Plug-ins are synced and the engine loaded before the patch is stored; if loading throws, the
    // part keeps its previous stored patch.
    plugins_->sync(patch, part);
    loadIntoEngine(patch, part);
    partPatches_.set(std::size_t(part), std::make_shared<const Patch>(patch));
    // Latency is recomputed when the new patch hosts plug-ins, or when the part had latency before
    // so that it can drop to zero.
    if (!patch.hostedNodes().empty() || partLatency_[std::size_t(part)] != 0) compensateLatency();
}

void AudioHost::load(std::shared_ptr<const Patch> patch, int part) {
    requirePart(part, "load needs a part 0..7");
    plugins_->sync(*patch, part);
    loadIntoEngine(*patch, part);
    // hosted is read before the move leaves patch empty.
    const bool hosted = !patch->hostedNodes().empty();
    partPatches_.set(std::size_t(part), std::move(patch));
    if (hosted || partLatency_[std::size_t(part)] != 0) compensateLatency();
}

void AudioHost::loadIntoEngine(const Patch& patch, int part) {
    requirePart(part, "loadIntoEngine needs a part 0..7");
    // syncPart waits for the engine-control queue, so a call made from that queue is refused.
    require(!control_->queue().isCurrent(), "loadIntoEngine waits for the engine-control queue: not from it");
    control_->syncPart(part, [this, &patch](SynthEngine& engine) {
        // Only a busy error is retried, with busyWait_ between tries; e.g. with busyRetries = 3
        // the load is tried four times before the last busy error is thrown. Any other error is
        // thrown at once.
        for (int attempt = 0;; ++attempt) {
            try {
                engine.load(patch);
                return;
            } catch (const PatchError& error) {
                if (error.errorCase() != PatchError::Case::busy || attempt == busyRetries) throw;
            }
            busyWait_(busyRetryInterval);
        }
    });
}

void AudioHost::reloadPartPatches() {
    // Every part is tried even after a failure, and the first PatchError is rethrown at the end;
    // no busy retry is made here.
    std::exception_ptr first;
    for (int part = 0; part < partCount; ++part) {
        const Patch& patch = partPatches_[std::size_t(part)];
        if (patch == defaultSound()) continue;
        try {
            control_->syncPart(part, [&patch](SynthEngine& engine) { engine.load(patch); });
        } catch (const PatchError&) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// Only the stored copy of the selected part changes; the engine is not told.
void AudioHost::storePartPatch(const Patch& patch) {
    partPatches_.set(std::size_t(selectedPart_), std::make_shared<const Patch>(patch));
}

void AudioHost::storePartPatch(std::shared_ptr<const Patch> patch) {
    partPatches_.set(std::size_t(selectedPart_), std::move(patch));
}

void AudioHost::storePartParam(int part, std::string_view path, const std::string& setting, float value) {
    // A bad part or a non-finite value is ignored without a word.
    if (part < 0 || part >= partCount || !std::isfinite(value)) return;
    partPatches_.own(std::size_t(part)).setParam(path, setting, value);
}

void AudioHost::selectPart(int part) {
    // Selecting the same part does nothing, and an out-of-range part is ignored rather than
    // rejected.
    if (part == selectedPart_) return;
    if (part < 0 || std::size_t(part) >= mixer_->parts().size()) return;
    control_->select(part);
    selectedPart_ = part;
    engine_ = mixer_->parts()[std::size_t(part)];
    Q_EMIT selectedPartChanged(part);
    Q_EMIT engineChanged();
}

void AudioHost::setPartGain(int part, float gain) {
    requirePart(part, "setPartGain needs a part 0..7");
    // The gain is kept so a rebuilt mixer can be given it again.
    partGains_[std::size_t(part)] = gain;
    mixer_->setGain(part, gain);
}

void AudioHost::setListenAs(EngineMixer::Monitor monitor) {
    const bool changed = monitor != listenAs_;
    listenAs_ = monitor;
    // Also the current mode: the mixer takes it again whatever it holds.
    mixer_->setMonitor(listenAs_);
    if (changed) Q_EMIT listenAsChanged();
}

void AudioHost::setParam(std::string_view path, const std::string& setting, float value) {
    if (!std::isfinite(value)) return;
    Patch& patch = partPatches_.own(std::size_t(selectedPart_));
    patch.setParam(path, setting, value);
    // isDriven is passed as a lambda, so it is evaluated only when the node has a plug-in knob
    // with an address.
    tellParam(patch.node(path), path, setting, value, [&] { return patch.isDriven(path, setting); });
}

void AudioHost::setParams(const std::vector<ParamChange>& changes) {
    Patch& patch = partPatches_.own(std::size_t(selectedPart_));
    // Every node found through one index, and the driven inputs flattened out at most once.
    const NodePathIndex nodes(patch);
    std::optional<Patch::DrivenInputs> driven;
    for (const ParamChange& change : changes) {
        if (!std::isfinite(change.value)) continue;
        Patch::Node* node = nodes.node(change.path, patch);
        // A path with no node is still passed to tellParam, which sends it to the engine, where a
        // PatchError is swallowed.
        if (node != nullptr) node->setParam(change.setting, change.value);
        tellParam(node, change.path, change.setting, change.value, [&] {
            // The driven inputs are computed on the first plug-in knob that needs them and then
            // reused for the rest of the batch.
            if (!driven) driven = patch.drivenInputs();
            return driven->contains(change.path, change.setting);
        });
    }
}

void AudioHost::tellParam(const Patch::Node* node, std::string_view path, const std::string& setting, float value,
                          const std::function<bool()>& isDriven) {
    const Patch::Plugin::Knob* knob = node != nullptr && node->plugin() ? node->plugin()->knob(setting) : nullptr;
    const std::optional<std::uint64_t> address = knob != nullptr ? knob->address() : std::nullopt;
    // A driven plug-in knob goes to the engine like any other setting.
    if (address && !isDriven()) {
        // The plug-in's own parameter; the engine hears of it from the plug-in.
        const auto slot = plugins_->slots.find(PluginHost::Key{selectedPart_, std::string(path)});
        if (slot == plugins_->slots.end() || !slot->second->instrument || !slot->second->unit) return;
        const auto range = slot->second->unit->parameter(*address);
        if (!range) return;
        // The value is clamped to the unit's range; e.g. 1.5 with a range of 0 to 1 sends 1.
        const float clamped = std::min(std::max(value, range->minValue), range->maxValue);
        slot->second->unit->setParameterValue(*address, clamped, slot->second->parameterToken);
        return;
    }
    // The path is copied into a std::string because the view may not outlive the queued call.
    control_->perform([path = std::string(path), setting, value](SynthEngine& engine) {
        try {
            engine.setParam(path, setting, value, SynthEngine::immediately);
        } catch (const PatchError&) {
            // A setting that can't be applied is not heard; the stored patch keeps it.
        }
    });
}

void AudioHost::noteOn(std::uint8_t note, float velocity) {
    ++notesPlayed_;
    // A note starts output that has stopped.
    if (!isRunning_) resume();
    // The part is remembered so the note-off reaches the same part even after the selection
    // changes; a repeated note-on overwrites the entry.
    heldOnPart_[note] = selectedPart_;
    control_->perform([note, velocity](SynthEngine& engine) { engine.noteOn(note, velocity); });
}

void AudioHost::noteOff(std::uint8_t note) {
    int part = selectedPart_;
    // A note with no record is released on the current part.
    if (const auto held = heldOnPart_.find(note); held != heldOnPart_.end()) {
        part = held->second;
        heldOnPart_.erase(held);
    }
    control_->performOnPart(part, [note](SynthEngine& engine) { engine.noteOff(note); });
}

void AudioHost::stopAllSound() {
    // An engine's all-notes-off silences its plug-ins but leaves the voices of its sound playing, so
    // every note this host started is also released on the part it started on. The notes still count
    // as held: their own note-offs later do nothing.
    previewPlayer_.stop();
    // The held map is copied so the queued call owns its snapshot.
    std::vector<std::pair<std::uint8_t, int>> held(heldOnPart_.begin(), heldOnPart_.end());
    control_->performOnAllParts([held = std::move(held)](const EngineControl::Parts& parts) {
        for (const auto& engine : parts) engine->allNotesOff();
        for (const auto& [note, part] : held)
            if (part >= 0 && std::size_t(part) < parts.size()) parts[std::size_t(part)]->noteOff(note);
    });
}

float AudioHost::loudestLevel() const {
    float loudest = 0;
    const auto& parts = mixer_->parts();
    for (std::size_t part = 0; part < parts.size(); ++part) {
        const Patch& patch = partPatches_[part];
        // Default-patch parts are skipped unless the part is selected.
        if (int(part) != selectedPart_ && patch == defaultSound()) continue;
        loudest = std::max(loudest, patchOutputLevel(patch, *parts[part]));
    }
    return loudest;
}

void AudioHost::compensateLatency() {
    Delays latency{};
    for (int part = 0; part < partCount; ++part) {
        const auto loaded = plugins_->loadedInstruments(part);
        if (loaded.empty()) continue;
        std::map<std::string, std::int64_t> frames;
        for (const auto& [path, instrument] : loaded) frames.emplace(path, instrument->latencyFrames());
        // Each part's latency is worked out by its patch from the per-path frame counts of its
        // loaded instruments.
        latency[std::size_t(part)] = partPatches_[std::size_t(part)].pluginLatency(frames);
    }
    const std::int64_t latest = *std::max_element(latency.begin(), latency.end());
    // Every part is delayed to line up with the slowest one; e.g. latencies [0, 256, 0, …] give
    // delays [256, 0, 256, …]. A latency above maxDelay is capped, so that part gets no delay and
    // still lags.
    const std::int64_t compensated = std::min(latest, EngineMixer::maxDelay);
    Delays delays{};
    for (std::size_t part = 0; part < delays.size(); ++part)
        delays[part] = compensated - std::min(latency[part], compensated);

    if (latency != partLatency_) {
        partLatency_ = latency;
        Q_EMIT partLatencyChanged();
    }
    // Unchanged delays are not sent to the mixer again.
    if (delays == compensation_) return;
    setCompensation(delays);
    for (int part = 0; part < partCount; ++part) mixer_->setDelay(part, delays[std::size_t(part)]);
    // The line is logged only when some part has plug-in latency.
    if (latest > 0)
        qCInfo(audioLog, "Plugin latency %s frames: parts delayed %s", bracketedList(latency).c_str(),
               bracketedList(delays).c_str());
}

// ---- Previews, narration and ducking ------------------------------------------------------------

void AudioHost::playPreview(const PcmBuffer& buffer) {
    if (!isRunning_) resume();
    // The check runs after the resume attempt, so a failed resume skips the preview.
    if (!isRunning_) {
        qCWarning(audioLog, "Preview skipped: the audio output is not running");
        return;
    }
    // The negated test rejects zero, negative and NaN rates.
    if (!(buffer.sampleRate > 0)) {
        qCWarning(audioLog, "Preview skipped: the buffer has no sample rate");
        return;
    }
    try {
        previewPlayer_.play(std::make_shared<PlayerVoice::Sound>(buffer.converted(mixer_->sampleRate())));
    } catch (const AudioFileError& error) {
        qCWarning(audioLog, "Preview skipped: %s", error.what());
    }
}

bool AudioHost::playNarration(const std::filesystem::path& file, std::function<void()> heard) {
    if (!isRunning_) resume();
    std::shared_ptr<PlayerVoice::Sound> sound;
    if (!isRunning_) {
        qCWarning(audioLog, "Narration skipped: the audio output is not running");
    } else {
        try {
            sound = std::make_shared<PlayerVoice::Sound>(
                PcmBuffer::read(file).converted(mixer_->sampleRate()));
        } catch (const AudioFileError& error) {
            qCWarning(audioLog, "Narration skipped: %s", error.what());
        }
    }
    // Every call advances the line number, even one that fails, so the watcher of an older line
    // never calls its heard callback.
    const int line = ++narrationLine_;
    narrator_.resume();
    // On failure any previous line is stopped and cleared, false is returned, and heard is never
    // called.
    if (!sound) {
        narrationWatch_.cancel();
        narrator_.stop();
        narrationSound_.reset();
        return false;
    }
    narrator_.play(sound);
    narrationSound_ = sound;
    // The audio thread tells nothing itself: the line is watched from here, by the frames it counts.
    narrationWatch_ = Task::start(this, [sound, line, heard = std::move(heard)](
                                            TaskContext<AudioHost> task) -> QCoro::Task<> {
        using namespace std::chrono;
        while (!sound->ended()) {
            // The wait is the remaining play time clamped between 5 and 500 ms; e.g. 2 s left
            // waits 500 ms, and 3 ms left waits 5 ms.
            const double rest = double(sound->frames() - sound->played()) / sound->sampleRate();
            const auto wait = duration_cast<Clock::Duration>(duration<double>(rest));
            co_await task.sleep(
                std::clamp<Clock::Duration>(wait, narrationPollShortest, narrationPollLongest));
        }
        AudioHost& host = task.owner();
        host.narrator_.reclaim();
        // Heard once the output's latency has passed since its last frame was rendered.
        const std::uint64_t now = AudioOutput::hostTime();
        // An end time of 0 means none was recorded, so the current time is used.
        const std::uint64_t end = sound->endHostTime() != 0 ? sound->endHostTime() : now;
        // The latency in seconds is converted to nanoseconds; e.g. 0.02 s becomes 20,000,000.
        const std::uint64_t due = end + std::uint64_t(std::llround(host.outputLatency() * 1e9));
        if (due > now) co_await task.sleep(nanoseconds(due - now));
        // heard runs only if no newer line has started since, and only if it is set.
        if (task.owner().narrationLine_ == line && heard) heard();
    });
    return true;
}

std::optional<double> AudioHost::narrationPosition() const {
    // Gives no position when no line is loaded or its rate is not positive.
    if (!narrationSound_ || !(narrationSound_->sampleRate() > 0)) return std::nullopt;
    return double(narrationSound_->played()) / narrationSound_->sampleRate();
}

void AudioHost::stopNarration() {
    // The number first: a line that is still watched finds a newer one and stays unheard.
    ++narrationLine_;
    narrationWatch_.cancel();
    narrator_.stop();
    narrator_.resume();
    narrationSound_.reset();
}

void AudioHost::duck(float decibels, double seconds) {
    if (std::isnan(decibels)) return;
    // The sign of decibels is ignored: 6 and −6 both give 10^(−6/20), about 0.501. The level is
    // kept so a rebuilt mixer stays ducked.
    duckLevel_ = std::pow(10.0f, -std::fabs(decibels) / 20.0f);
    mixer_->fade(duckLevel_, seconds);
}

bool AudioHost::usesClassicRuntime() {
    const char* value = std::getenv(runtimeVariable);
    return value != nullptr && std::string_view(value) == classicRuntimeValue;
}

void AudioHost::setCompensation(const Delays& delays) {
    // The signal fires only when the delays differ.
    if (delays == compensation_) return;
    compensation_ = delays;
    Q_EMIT compensationChanged();
}

void AudioHost::connectPluginHost() {
    // The plug-in host may outlive the audio host: every callback holds it weakly.
    const QPointer<AudioHost> self(this);
    PluginHost& plugins = *plugins_;
    plugins.bind = [self](int part, const std::string& path, std::shared_ptr<HostedInstrument> instrument) {
        if (!self) return;
        requirePart(part, "bind needs a part 0..7");
        // The call waits until the part's engine holds the instrument, so the captured references
        // stay valid.
        self->control_->syncPart(part,
                                 [&](SynthEngine& engine) { engine.setHostedInstrument(instrument, path); });
    };
    plugins.reload = [self](int part) {
        if (!self) return;
        requirePart(part, "reload needs a part 0..7");
        try {
            // The part is reloaded from its stored patch; a PatchError is swallowed.
            self->loadIntoEngine(self->partPatches_[std::size_t(part)], part);
        } catch (const PatchError&) {
            // The part keeps playing what it played.
        }
    };
    // Once the host is gone, initialSampleRate is returned.
    plugins.sampleRate = [self] { return self ? self->mixer_->sampleRate() : initialSampleRate; };
    plugins.patchOfPart = [self](int part) {
        if (!self) return Patch::defaultPatch();
        requirePart(part, "patchOfPart needs a part 0..7");
        return self->partPatches_[std::size_t(part)];
    };
    plugins.released = [self](int part) {
        if (!self) return;
        // The delay gives the audio thread time to take the new graph; with self as the context,
        // Qt drops the call if the host is destroyed first, and self is checked again when the
        // timer fires.
        QTimer::singleShot(releaseDelay, self.data(), [self, part] {
            if (!self) return;
            self->control_->performOnPart(part,
                                          [](SynthEngine& engine) { engine.releaseRetiredInstruments(); });
        });
    };
    // A change in plug-in latency recomputes the delays of every part.
    plugins.onLatencyChange = [self] {
        if (self) self->compensateLatency();
    };
}

} // namespace vl
