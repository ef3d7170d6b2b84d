// The one object that owns the sound the user hears. It owns the audio output (the default device
// through RtAudio, or the null output when no device can be opened), the mixer of eight part engines
// with the engine-control queue in front of them, and per part the patch loaded, its gain, its
// plug-in latency and the delay that lines it up with the other parts; it makes the plug-in host
// and wires it to the part engines. It starts the output, rebuilds it when the device or its rate
// changes (a new rate replaces the mixer and restores every part), loads patches into parts with a
// retry while an engine is busy, plays notes on the selected part and releases each on the part it
// started on, and delays the parts to compensate the latency of their plug-ins. Beside the
// synthesizer it plays previews and narration lines on two players of its own, mixed after the part
// mixer so that ducking, which lowers the synthesizer under the narration, leaves them at full level;
// it tells which engine runtime the run uses and gives the listening mode to the mixer.
//
// Threads. Everything here belongs to the main thread, the thread with Qt's event loop that made
// the host: every operation, every field, every signal. Engine work goes through the engine-control
// queue, queued (notes, settings, silencing) or synchronously (loads, part selection, binding
// plug-ins), never from the queue itself. The output's render function touches nothing of this
// object but the players' lock-free voices: only the MixerCallback made for the open stream, which
// holds the mixer it renders.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/control/EngineControl.h"
#include "SynthEngine/mixer/EngineMixer.h"
#include "SynthEngine/patch/Patch.h"
#include "app/audio/MixerCallback.h"
#include "app/audio/PcmBuffer.h"
#include "app/audio/PlayerVoice.h"
#include "app/noteinput/MidiInput.h"
#include "app/pluginhost/PluginHost.h"
#include "platform/audio/AudioOutput.h"
#include "platform/foundation/Task.h"
#include "platform/midi/RtMidiSystem.h"

#include <QObject>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSettings;

class QTimer;

namespace vl {

class AudioHost : public QObject {
    Q_OBJECT

public:
    static constexpr int partCount = 8;
    static constexpr std::uint32_t maxFrames = 4096;   // the most a part engine renders a call
    static constexpr double initialSampleRate = 48000; // Hz, until the device's rate is known
    static constexpr std::uint32_t requestedIOBufferFrames = 128;
    static constexpr std::uint32_t assumedIOBufferFrames = 512; // when the device's size is unknown
    static constexpr int busyRetries = 100;                     // load attempts after the first, while busy
    static constexpr std::chrono::milliseconds busyRetryInterval{2};
    static constexpr std::string_view classicRuntimeArgument = "-VLClassicRuntime";
    static constexpr std::string_view classicRuntimeSetting = "VLClassicRuntime";
    static constexpr const char* runtimeVariable = "SYNTHENGINE_RUNTIME";
    static constexpr std::string_view classicRuntimeValue = "classic"; // of runtimeVariable, exactly

    using Delays = std::array<std::int64_t, partCount>; // frames, by part

    struct Options {
        // The output to play on; none: the default device through RtAudio.
        std::unique_ptr<AudioOutput> output;
        // The launch arguments; none: the application's.
        std::optional<QStringList> arguments;
        // The user defaults; none: the application's QSettings.
        QSettings* settings = nullptr;
        // Runs on the engine-control queue between two load attempts while an engine is busy;
        // none: the queue's thread sleeps that long.
        std::function<void(std::chrono::microseconds)> busyWait;
        // How often the host looks for the device again while it plays on the null output because
        // the device could not be opened or went away.
        std::chrono::milliseconds deviceRetryInterval{3000};
        // Opens the MIDI system when the audio has started; none: RtMidi over the API chosen for the
        // run (midiBackend).
        MidiInput::SystemFactory midiSystem;
    };

    // Chooses the engine runtime (before any engine exists: "-VLClassicRuntime" among the arguments,
    // or the setting "VLClassicRuntime", sets SYNTHENGINE_RUNTIME to "classic"), makes the mixer of
    // eight parts at 48000 Hz, the engine-control queue, the MIDI input over it and the plug-in
    // host. Chooses the MIDI API: "jack" after "-VLMidiApi" among the arguments, or as the setting
    // "VLMidiApi", opens RtMidi over a running JACK server; otherwise (and by default) the ALSA
    // sequencer, with a warning for a value that is neither "jack" nor "alsa". Starts no audio.
    explicit AudioHost(Options options, QObject* parent = nullptr);
    // The same with the default options: the default device, the application's arguments and settings.
    AudioHost();
    // Closes the output before anything it renders goes.
    ~AudioHost() override;
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    // ---- The output -------------------------------------------------------------------------

    // Starts the output at the device's rate (replacing the mixer when the rate differs), then the
    // MIDI input. Never throws: a failure is logged ("Audio start failed: %s") and leaves isRunning
    // false, and MIDI stays off. When no device can be opened the host says so once and plays on
    // the null output.
    void start();
    // Makes sure audio runs: a full start when no stream is open, else a restart of the stream.
    void resume();
    // Seconds from render to speaker: the device's latency and one IO buffer.
    double outputLatency() const;
    // The device's IO buffer size in frames; 512 when it cannot be read.
    std::uint32_t ioBufferFrames() const;
    // What plays the sound.
    AudioOutput& output() const { return *output_; }

    // Where the sound plays, for people: not yet anywhere (before the first start, or after a start
    // that failed), on the output (by its name: the device, or a null output the options chose), or on
    // no device, while the default device could not be opened: the null output stands in and the
    // device is tried again every deviceRetryInterval until it opens.
    struct OutputState {
        enum class Case { stopped, playing, noDevice };
        Case state = Case::stopped;
        std::string name; // the output's name while playing ("PulseAudio: Built-in Audio"); else empty
        bool operator==(const OutputState&) const = default;
    };
    const OutputState& outputState() const { return outputState_; }

    // ---- Parts, patches and notes -----------------------------------------------------------

    // Lets the plug-in host follow the patch, loads it into the part's engine (loadIntoEngine),
    // stores it and recomputes the latency compensation when plug-ins are or were involved. Throws
    // the engine's PatchError; the part keeps its patch and its engine the previous graph. A patch
    // given shared is stored shared, not copied (PartPatches).
    void load(const Patch& patch, int part);
    void load(std::shared_ptr<const Patch> patch, int part);
    // Loads a patch into a part's engine synchronously on the queue, trying again up to 100 times,
    // 2 ms apart, while the engine is busy; then throws busy. Throws any other PatchError at once.
    // Stores nothing. The part must be 0..7.
    void loadIntoEngine(const Patch& patch, int part);
    // Loads every part patch other than the default patch into its engine again (no busy retry).
    // Every part is tried; the first error is thrown afterwards.
    void reloadPartPatches();
    // Stores the patch as the selected part's without loading it (an equal sound is loaded).
    void storePartPatch(const Patch& patch);
    void storePartPatch(std::shared_ptr<const Patch> patch);
    // Writes one setting into a part's stored patch (Patch::setParam: a plug-in knob keeps within its
    // range) and nothing else: for a value the part's plug-in has already. A part outside 0..7, a
    // missing node or a value that is not finite changes nothing.
    void storePartParam(int part, std::string_view path, const std::string& setting, float value);
    // Makes part 0..7 the selected one for notes, settings and engine(); other values do nothing.
    void selectPart(int part);
    // Stores a part's gain (0..2 in the mixer) and gives it to the mixer. The part must be 0..7.
    void setPartGain(int part, float gain);
    // The listening mode of the mixed output: stored (telling listenAsChanged when it differs) and
    // given to the mixer every time, also when it is the current one.
    void setListenAs(EngineMixer::Monitor monitor);
    // A live change of one setting of the selected part: stored in its patch, then set on the
    // plug-in itself for a plug-in knob that no link drives, else queued for the engine. A value that
    // is not finite is ignored.
    void setParam(std::string_view path, const std::string& setting, float value);
    // One live change of a setting, for setParams.
    struct ParamChange {
        std::string path;
        std::string setting;
        float value = 0;
    };
    // Many live changes at once, each as setParam makes it, in order (a macro turning a setting of
    // every module it targets): the part's sound is searched once for them all, not once for each.
    void setParams(const std::vector<ParamChange>& changes);
    // Plays a note on the selected part (resuming audio first when it is not running).
    void noteOn(std::uint8_t note, float velocity);
    // Releases a note on the part it was started on (the selected part for a note never started).
    void noteOff(std::uint8_t note);
    // Ends every sounding note of every part, and the preview that plays.
    void stopAllSound();
    // The highest output level of the parts that play: every part with a patch other than the
    // default patch, and the selected part.
    float loudestLevel() const;
    // Recomputes every part's plug-in latency and the delays that line the parts up, and gives the
    // delays to the mixer when they changed.
    void compensateLatency();

    // ---- Previews, narration and ducking -----------------------------------------------------

    // Plays the buffer once from its start on the preview player, cutting off a preview that still
    // plays; resumes the output first. Skipped, with a log line, when the output does not run or the
    // buffer has no rate.
    void playPreview(const PcmBuffer& buffer);
    // Cuts off the preview that plays, if any.
    void stopPreview() { previewPlayer_.stop(); }
    // Plays the sound file once from its start on the narrator, cutting off the line that still
    // plays, and calls `heard` on the main thread once the output has rendered this line's last frame
    // and its latency has passed, unless a newer line or stopNarration came first. Resumes the output
    // first, and the narrator when it was paused. A line is skipped, with a log line, when the output
    // does not run or the file cannot be read or lasts more than ten minutes: the line before is cut
    // off, the skipped one is never heard, and false says so (true: the line plays), so that the
    // caller can time it some other way.
    bool playNarration(const std::filesystem::path& file, std::function<void()> heard);
    // Stops the narration at once; the line that played is never heard.
    void stopNarration();
    // Holds the narration line where it stands (the output renders nothing of it), and goes on.
    void pauseNarration() { narrator_.pause(); }
    void resumeNarration() { narrator_.resume(); }
    // Seconds of the current narration line the output has rendered (frames heard at the line's
    // rate), standing still while paused; none when no line plays or was cut off or skipped.
    std::optional<double> narrationPosition() const;
    // Fades the mixed synthesizer to 10^(-|decibels|/20) of full level (the sign does not count;
    // 0 dB is full level) over seconds along a raised cosine; a mixer made later for a new rate
    // starts at that level. Players keep their level. NaN decibels change nothing.
    void duck(float decibels, double seconds);
    // The number of the latest narration line started, skipped or stopped: 0 at first.
    int narrationLine() const { return narrationLine_; }
    const PlayerVoice& previewPlayer() const { return previewPlayer_; }
    const PlayerVoice& narrator() const { return narrator_; }

    // ---- The engine runtime -----------------------------------------------------------------

    // Whether the engines made in this process render with the classic per-voice runtime:
    // SYNTHENGINE_RUNTIME is exactly "classic". Any thread.
    static bool usesClassicRuntime();

    // ---- State ------------------------------------------------------------------------------

    bool isRunning() const { return isRunning_; }
    // The selected part's engine.
    const std::shared_ptr<SynthEngine>& engine() const { return engine_; }
    const std::shared_ptr<EngineMixer>& mixer() const { return mixer_; }
    int selectedPart() const { return selectedPart_; }
    EngineControl& control() const { return *control_; }
    // The MIDI input, which plays the selected part.
    MidiInput& midi() const { return *midi_; }
    // The API the MIDI input opens RtMidi over, unless the options gave it a system of their own.
    RtMidiSystem::Backend midiBackend() const { return midiBackend_; }
    const std::shared_ptr<PluginHost>& plugins() const { return plugins_; }
    const Delays& compensation() const { return compensation_; }
    const Delays& partLatency() const { return partLatency_; }
    int rebuildCount() const { return rebuildCount_; }
    // The patch each part plays, by part 0..7: partPatches()[part]. A patch a part was given shared
    // (the editing model's open sound) stays shared until a live setting changes the part's copy, so
    // that a large sound is held once for the model and the host.
    class PartPatches {
    public:
        const Patch& operator[](std::size_t part) const { return *parts_[part].held; }
        static constexpr std::size_t size() { return partCount; }

    private:
        friend class AudioHost;
        struct Part {
            std::shared_ptr<const Patch> held;
            Patch* own = nullptr; // held, when the host made it and may change it in place
        };
        void set(std::size_t part, std::shared_ptr<const Patch> patch);
        // The part's patch to change: its own copy, made first while it is shared.
        Patch& own(std::size_t part);
        std::array<Part, partCount> parts_;
    };
    const PartPatches& partPatches() const { return partPatches_; }
    const std::array<float, partCount>& partGains() const { return partGains_; }
    EngineMixer::Monitor listenAs() const { return listenAs_; }
    float duckLevel() const { return duckLevel_; }
    // Note-ons played through noteOn since the host was made.
    std::int64_t notesPlayed() const { return notesPlayed_; }
    // The part each sounding note was started on.
    const std::map<std::uint8_t, int>& heldOnPart() const { return heldOnPart_; }

Q_SIGNALS:
    void isRunningChanged(bool running);
    void engineChanged();
    void mixerChanged();
    void selectedPartChanged(int part);
    void compensationChanged();
    void partLatencyChanged();
    void rebuildCountChanged(int count);
    void listenAsChanged();
    // outputState() changed.
    void outputStateChanged();

private:
    // Tells a live change of a setting already written into node (none when the path names none) to
    // the plug-in that owns it, else to the engine; isDriven says whether a link drives the input.
    void tellParam(const Patch::Node* node, std::string_view path, const std::string& setting, float value,
                   const std::function<bool()>& isDriven);
    // Closes the stream, replaces the mixer when the rate is new, and opens a stream that renders
    // the mixer at its rate, asking for 128-frame buffers. Whether the mixer was replaced.
    bool attachStream(double rate);
    // A new mixer at that rate with every part restored; false (nothing changed) when the rate is
    // 0 or less or the mixer's own.
    bool rebuildMixerIfRateChanged(double rate);
    // After a configuration change: the stream again at the rate, the patches reloaded.
    void rebuild(double rate);
    void closeStream() noexcept;
    void observeConfigurationChanges();
    void connectPluginHost();
    // Plays on the null output from now on, saying so once in the log, and keeps the device's output
    // to try it again every deviceRetryInterval; outputState() says no device meanwhile.
    void fallBackToNullOutput(const std::string& reason);
    // On the null output: plays on the device again when it tells a rate and opens at it.
    void retryDevice();
    void setRunning(bool running);
    // Sets outputState() from the output, the device waited for and isRunning, telling when it changed.
    void updateOutputState();
    void setCompensation(const Delays& delays);

    std::shared_ptr<PluginHost> plugins_;
    std::function<void(std::chrono::microseconds)> busyWait_;
    std::shared_ptr<EngineMixer> mixer_;
    std::shared_ptr<SynthEngine> engine_;
    std::unique_ptr<EngineControl> control_;
    RtMidiSystem::Backend midiBackend_ = RtMidiSystem::Backend::alsa;
    std::unique_ptr<MidiInput> midi_; // after control_: it goes first, before the queue it feeds
    // The stream's render context: alive while the stream is open, dropped after it closed.
    std::unique_ptr<MixerCallback> callback_;

    bool isRunning_ = false;
    OutputState outputState_;
    int selectedPart_ = 0;
    bool observing_ = false;    // configuration changes are followed
    bool saidNoDevice_ = false; // the fall-back to the null output was logged
    Delays compensation_{};
    Delays partLatency_{};
    int rebuildCount_ = 0;
    PartPatches partPatches_;
    std::array<float, partCount> partGains_{};
    EngineMixer::Monitor listenAs_ = EngineMixer::Monitor::off;
    std::int64_t notesPlayed_ = 0;
    std::map<std::uint8_t, int> heldOnPart_;
    float duckLevel_ = 1.0f;
    // The players outlive every stream that renders them.
    PlayerVoice previewPlayer_;
    PlayerVoice narrator_;
    int narrationLine_ = 0;
    std::shared_ptr<const PlayerVoice::Sound> narrationSound_; // the latest line played, until cut off
    Task narrationWatch_; // waits until the latest line is heard

    QTimer* deviceRetry_ = nullptr; // runs while the device's output waits in device_

    // Declared last, so destroyed first: no stream renders once the mixer and callback go. device_ is
    // the output that could not open, kept closed while output_ is the null output.
    std::unique_ptr<AudioOutput> device_;
    std::unique_ptr<AudioOutput> output_;
};

} // namespace vl
