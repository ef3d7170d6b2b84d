#include "MidiFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/noteinput/MidiInput.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualClock.h"
#include "platform/midi/MemoryMidiSystem.h"
#include "platform/midi/RtMidiSystem.h"
#include "testsupport/WaitFor.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using fixtures::RecordingEngine;
using vltest::waitFor;
using Calls = std::vector<std::string>;

std::vector<std::uint8_t> message(std::initializer_list<std::uint8_t> data) {
    return data;
}

// A MIDI input over a memory system of sources, on a queue of its own, playing a recording engine,
// with a manual clock for its polls.
struct InputRig {
    ManualClock clock;
    Clock::Scope useClock{clock};
    // Before the queue: blocks still queued when the rig goes reach it until the queue has stopped.
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    SerialQueue queue{"midi-input"};
    std::shared_ptr<MemoryMidiSystem> system = std::make_shared<MemoryMidiSystem>();
    int opened = 0;
    std::unique_ptr<MidiInput> input = std::make_unique<MidiInput>(
        queue, [this] { return std::shared_ptr<MidiEngine>(engine); },
        [this] {
            ++opened;
            return std::shared_ptr<MidiSystem>(system);
        });

    // Lets the queue handle what arrived and the main thread take the reports.
    void settle() {
        queue.sync([] {});
        QCoreApplication::processEvents();
    }
    std::vector<QString> names() const {
        std::vector<QString> names;
        for (const auto& source : input->sources()) names.push_back(source.name);
        return names;
    }
    void play(const std::string& source, std::vector<std::uint8_t> bytes) {
        ASSERT_TRUE(system->play(source, bytes)) << source << " is not connected";
        settle();
    }
};

TEST(MidiInput, StartsOnceAndRunsWithoutSources) {
    InputRig rig;
    QSignalSpy status(rig.input.get(), &MidiInput::statusChanged);
    EXPECT_EQ(rig.input->status(), MidiInput::Status::off());
    rig.input->start();
    rig.input->start();
    EXPECT_EQ(rig.input->status(), MidiInput::Status::running());
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(rig.opened, 1);
    EXPECT_TRUE(rig.input->sources().empty());
}

TEST(MidiInput, WithoutAMidiSystemItSaysSoOnceAndTriesAgainOnTheNextStart) {
    ManualClock clock;
    Clock::Scope useClock(clock);
    auto engine = std::make_shared<RecordingEngine>();
    SerialQueue queue("midi-input");
    int attempts = 0;
    LogCapture log;
    MidiInput input(
        queue, [&] { return std::shared_ptr<MidiEngine>(engine); },
        [&]() -> std::shared_ptr<MidiSystem> {
            if (++attempts < 3) throw MidiSystemError(8, "MidiInAlsa::initialize: error creating ALSA sequencer client object.");
            return std::make_shared<MemoryMidiSystem>();
        });
    QSignalSpy status(&input, &MidiInput::statusChanged);
    input.start();
    EXPECT_EQ(input.status(), MidiInput::Status::unavailable(8));
    input.start();
    EXPECT_EQ(input.status(), MidiInput::Status::unavailable(8));
    EXPECT_EQ(status.count(), 1) << "told only of a change";
    EXPECT_EQ(log.lines(), (std::vector<LogCapture::Line>{{"midi", QtCriticalMsg, "MIDI unavailable: 8"}}));
    input.refreshSources(); // nothing to refresh
    input.start();
    EXPECT_EQ(input.status(), MidiInput::Status::running());
    EXPECT_EQ(attempts, 3);
}

TEST(MidiInput, SourcesAreListedByNameCaseIgnoredNumbersAsNumbers) {
    InputRig rig;
    for (const char* name : {"port 10:Out 24:0", "Port 2:Out 20:0", "alpha:In 30:0", "Beta", "Port 2:Out 21:0", " 14:0"})
        rig.system->addSource(name);
    rig.input->start();
    EXPECT_EQ(rig.names(), (std::vector<QString>{"alpha:In", "Beta", "MIDI", "Port 2:Out", "Port 2:Out", "port 10:Out"}));
    EXPECT_NE(rig.input->sources()[3].id, rig.input->sources()[4].id) << "two devices of one name are two sources";
    EXPECT_EQ(rig.input->sources()[1].id, sourceId("Beta"));
}

TEST(MidiInput, NameOrder) {
    const std::pair<const char*, const char*> ordered[] = {
        {"a", "B"}, {"Port 2", "port 10"}, {"x9", "x10"}, {"x09", "x10"}, {"Keys", "Keys 2"}, {"B", "b"}, {"1", "a"}};
    for (const auto& [first, second] : ordered) {
        EXPECT_TRUE(MidiInput::nameLess(first, second)) << first << " < " << second;
        EXPECT_FALSE(MidiInput::nameLess(second, first)) << second << " < " << first;
    }
    EXPECT_FALSE(MidiInput::nameLess("same", "same"));
}

TEST(MidiInput, ASourcePluggedInIsListedAtTheNextPollAndUnpluggedItsNotesEnd) {
    InputRig rig;
    rig.system->addSource("Pads:Pads MIDI 1 28:0");
    rig.input->start();
    QSignalSpy sources(rig.input.get(), &MidiInput::sourcesChanged);
    rig.system->addSource("Keys:Keys MIDI 1 24:0");
    rig.clock.advance(999ms);
    EXPECT_EQ(rig.names(), std::vector<QString>{"Pads:Pads MIDI 1"});
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.names(), (std::vector<QString>{"Keys:Keys MIDI 1", "Pads:Pads MIDI 1"}));
    EXPECT_EQ(sources.count(), 1);

    rig.play("Keys:Keys MIDI 1 24:0", message({0x90, 60, 100}));
    rig.play("Pads:Pads MIDI 1 28:0", message({0xB0, 64, 127, 0x90, 67, 127, 0x80, 67, 0}));
    EXPECT_EQ(rig.engine->take(), (Calls{"noteOn 60 0.8359 @-1", "noteOn 67 1 @-1"}));
    EXPECT_EQ(rig.input->sounding(), (NoteSet{60, 67}));

    rig.system->removeSource("Keys:Keys MIDI 1 24:0");
    rig.clock.advance(1s);
    rig.settle();
    EXPECT_EQ(rig.engine->take(), (Calls{"noteOff 60 @-1", "noteOff 67 @-1"})) << "every note MIDI held";
    EXPECT_EQ(rig.names(), std::vector<QString>{"Pads:Pads MIDI 1"});
    EXPECT_TRUE(rig.input->sounding().empty());
    EXPECT_EQ(rig.system->connectionCount("Keys:Keys MIDI 1 24:0"), 0);
}

TEST(MidiInput, AConnectionRefusedIsLoggedLeftOutAndTriedAgain) {
    InputRig rig;
    rig.system->addSource("Keys:Keys MIDI 1 24:0");
    rig.system->refuseConnections("Keys:Keys MIDI 1 24:0", 10);
    LogCapture log;
    rig.input->start();
    EXPECT_TRUE(rig.input->sources().empty());
    EXPECT_EQ(log.texts("midi"), std::vector<QString>{"Connect Keys:Keys MIDI 1 failed: 10"});
    rig.system->refuseConnections("Keys:Keys MIDI 1 24:0", std::nullopt);
    rig.clock.advance(1s);
    EXPECT_EQ(rig.names(), std::vector<QString>{"Keys:Keys MIDI 1"});
}

TEST(MidiInput, AListingThatFailsKeepsTheSourcesAndIsSaidOnceWhileItLasts) {
    InputRig rig;
    rig.system->addSource("Keys");
    rig.input->start();
    LogCapture log;
    rig.system->refuseListing(-1);
    rig.system->removeSource("Keys");
    rig.clock.advance(3s);
    EXPECT_EQ(rig.names(), std::vector<QString>{"Keys"});
    rig.system->refuseListing(std::nullopt);
    rig.clock.advance(1s);
    EXPECT_TRUE(rig.names().empty());
    rig.system->refuseListing(-1);
    rig.clock.advance(2s);
    EXPECT_EQ(log.texts("midi"), (std::vector<QString>{"Listing MIDI sources failed: -1", "Listing MIDI sources failed: -1"}));
}

TEST(MidiInput, APacketStampsItsSourceAndANoteChangesWhatSounds) {
    InputRig rig;
    rig.system->addSource("Keys 24:0");
    rig.system->addSource("Clock 25:0");
    rig.input->start();
    QSignalSpy sounding(rig.input.get(), &MidiInput::soundingChanged);
    EXPECT_FALSE(rig.input->sources()[0].lastActivity);

    rig.play("Keys 24:0", message({0x90, 60, 100}));
    EXPECT_EQ(rig.input->sounding(), NoteSet{60});
    EXPECT_EQ(rig.input->sources()[1].lastActivity, rig.clock.wallNow());
    EXPECT_EQ(sounding.count(), 1);

    rig.clock.advance(5s);
    rig.play("Clock 25:0", message({0xF8}));
    EXPECT_EQ(rig.input->sources()[0].lastActivity, rig.clock.wallNow()) << "a clock byte is activity too";
    EXPECT_EQ(rig.input->sounding(), NoteSet{60});
    EXPECT_EQ(sounding.count(), 1);
    // A poll keeps the times.
    rig.clock.advance(1s);
    EXPECT_EQ(rig.input->sources()[0].lastActivity, rig.clock.wallNow() - 1s);
}

TEST(MidiInput, APacketIsCutAfterTwoHundredFiftySixBytes) {
    InputRig rig;
    rig.system->addSource("Keys");
    rig.input->start();
    std::vector<std::uint8_t> bytes{0x90};
    for (int i = 0; i < 127; ++i) bytes.insert(bytes.end(), {48, 100});
    bytes.insert(bytes.end(), {60, 100}); // bytes 256 and 257: the note is kept, its velocity cut
    ASSERT_EQ(bytes.size(), 257u);
    rig.play("Keys", bytes);
    const Calls calls = rig.engine->take();
    EXPECT_EQ(calls.size(), 127u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "noteOn 48 0.8359 @-1"), 127);
    rig.play("Keys", message({90}));
    EXPECT_EQ(rig.engine->take(), Calls{"noteOn 60 0.7724 @-1"}) << "the next byte completes the note";
}

TEST(MidiInput, PacketsAreStampedWithTheHostClock) {
    InputRig rig;
    rig.engine->now = 1000;
    rig.engine->stamp = MidiEngine::TimeStamp{1000, AudioOutput::hostTime()};
    rig.system->addSource("Keys");
    rig.input->start();
    rig.play("Keys", message({0x90, 60, 100}));
    const Calls calls = rig.engine->take();
    ASSERT_EQ(calls.size(), 1u);
    const auto at = std::stoll(calls[0].substr(calls[0].find('@') + 1));
    EXPECT_GE(at, 1000);
    EXPECT_LT(at, 1000 + 48000) << "stamped now, not a second or more away";
}

TEST(MidiInput, AfterTheInputIsGoneItsSourcesAreClosedAndLateReportsDoNothing) {
    InputRig rig;
    rig.system->addSource("Keys");
    rig.input->start();
    ASSERT_TRUE(rig.system->play("Keys", message({0x90, 60, 100})));
    rig.queue.sync([] {}); // the report is posted, not yet taken
    rig.input.reset();
    EXPECT_EQ(rig.system->connectionCount("Keys"), 0);
    QCoreApplication::processEvents();
    rig.clock.advance(2s); // no poll is left
    EXPECT_EQ(rig.clock.pendingCount(), 0u);
}

// ---- Within the audio host ----------------------------------------------------------------------

struct HostRig {
    QTemporaryDir folder;
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
    std::shared_ptr<MemoryMidiSystem> system = std::make_shared<MemoryMidiSystem>();
    NullAudioOutput* null = nullptr;
    std::unique_ptr<AudioHost> host;

    HostRig() {
        auto output = std::make_unique<NullAudioOutput>(48000);
        null = output.get();
        AudioHost::Options options;
        options.output = std::move(output);
        options.arguments = QStringList();
        options.settings = &settings;
        options.midiSystem = [this] { return std::shared_ptr<MidiSystem>(system); };
        host = std::make_unique<AudioHost>(std::move(options));
    }
};

// Waits until the part's engine has played an event like this one.
bool plays(SynthEngine& engine, SynthEngine::PlayedEvent::Kind kind, std::uint8_t note,
           float* velocity = nullptr, std::chrono::milliseconds patience = 10s) {
    return waitFor(
        [&] {
            for (const auto& event : engine.drainPlayedEvents())
                if (event.kind == kind && event.note == note) {
                    if (velocity) *velocity = event.velocity;
                    return true;
                }
            return false;
        },
        patience);
}

TEST(AudioHostMidi, StartsWithTheAudioAndPlaysTheSelectedPart) {
    HostRig rig;
    AudioHost& host = *rig.host;
    rig.system->addSource("Keys 24:0");
    EXPECT_EQ(host.midi().status(), MidiInput::Status::off()) << "nothing opens before the audio starts";
    host.start();
    ASSERT_EQ(host.midi().status(), MidiInput::Status::running());
    ASSERT_EQ(host.midi().sources().size(), 1u);

    ASSERT_TRUE(rig.system->play("Keys 24:0", message({0x90, 60, 127})));
    float velocity = 0;
    auto& part0 = *host.mixer()->parts()[0];
    auto& part1 = *host.mixer()->parts()[1];
    ASSERT_TRUE(plays(part0, SynthEngine::PlayedEvent::Kind::noteOn, 60, &velocity));
    EXPECT_EQ(velocity, 1.0f);
    // Another part selected between two packets: the held note ends on the old part.
    host.selectPart(1);
    ASSERT_TRUE(rig.system->play("Keys 24:0", message({0x90, 64, 64})));
    EXPECT_TRUE(plays(part0, SynthEngine::PlayedEvent::Kind::noteOff, 60));
    EXPECT_TRUE(plays(part1, SynthEngine::PlayedEvent::Kind::noteOn, 64, &velocity));
    EXPECT_NEAR(velocity, 0.5981f, 1e-4f);
    EXPECT_TRUE(waitFor([&] { return host.midi().sounding() == NoteSet({60, 64}); }));
}

TEST(AudioHostMidi, StaysOffWhileTheAudioFailsAndStartsWhenItRuns) {
    HostRig rig;
    AudioHost& host = *rig.host;
    rig.null->failNextStart("The card is busy.");
    host.start();
    EXPECT_FALSE(host.isRunning());
    EXPECT_EQ(host.midi().status(), MidiInput::Status::off());
    host.resume();
    EXPECT_TRUE(host.isRunning());
    EXPECT_EQ(host.midi().status(), MidiInput::Status::running());
}

// ---- The machine's own MIDI system --------------------------------------------------------------

TEST(AudioHostMidi, TheMidiApiIsJackOnlyWhenTheArgumentOrTheSettingSaysSo) {
    struct Row {
        const char* name;
        QStringList arguments;
        std::optional<QString> setting; // VLMidiApi in the user defaults
        RtMidiSystem::Backend backend;
        std::vector<QString> logged;
    };
    using enum RtMidiSystem::Backend;
    const std::vector<Row> rows{
        {"neither: what users get by default", {"vellora"}, std::nullopt, alsa, {}},
        {"launch argument", {"vellora", "-VLMidiApi", "jack"}, std::nullopt, jack, {}},
        {"setting, case ignored", {"vellora"}, "JACK", jack, {}},
        {"the argument over the setting", {"vellora", "-VLMidiApi", "alsa"}, "jack", alsa, {}},
        {"a bare argument names nothing", {"vellora", "-VLMidiApi"}, "jack", alsa,
         {"Unknown MIDI API \"true\": using the ALSA sequencer"}},
        {"an API this build has not", {"vellora"}, "coremidi", alsa,
         {"Unknown MIDI API \"coremidi\": using the ALSA sequencer"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
        if (row.setting) settings.setValue("VLMidiApi", *row.setting);
        AudioHost::Options options;
        options.output = std::make_unique<NullAudioOutput>(48000);
        options.arguments = row.arguments;
        options.settings = &settings;
        LogCapture log;
        const AudioHost host(std::move(options));
        EXPECT_EQ(host.midiBackend(), row.backend);
        EXPECT_EQ(log.texts("midi"), row.logged);
    }
}

// Sets JACK_DEFAULT_SERVER, which names the server every JACK client of this process opens, while
// it lives; then puts back what was there.
class JackServerName {
public:
    explicit JackServerName(const QString& name)
        : had_(qEnvironmentVariableIsSet(variable)), previous_(qgetenv(variable)) {
        qputenv(variable, name.toUtf8());
    }
    ~JackServerName() {
        if (had_)
            qputenv(variable, previous_);
        else
            qunsetenv(variable);
    }
    JackServerName(const JackServerName&) = delete;
    JackServerName& operator=(const JackServerName&) = delete;

private:
    static constexpr const char* variable = "JACK_DEFAULT_SERVER";
    bool had_;
    QByteArray previous_;
};

// Whether a JACK server of that name lets a client in now (RtMidi never starts one).
bool jackServerAnswers(const QString& name) {
    const JackServerName server(name);
    try {
        RtMidiSystem probe(RtMidiSystem::Backend::jack);
        return true;
    } catch (const MidiSystemError&) {
        return false;
    }
}

// A JACK server of the test's own with the dummy driver, under a name no other process uses, that
// the JACK clients of this process open while it lives. It needs no sound card and no sequencer
// device. It never drops a client that answers late (a loaded machine), and it ends with the test:
// terminated when it goes, and by the kernel should the test process die first.
class JackServer {
public:
    JackServer()
        : name_(QStringLiteral("vellora-test-%1").arg(QCoreApplication::applicationPid())), useName_(name_) {
        // What it says goes to a file: a pipe nobody empties could stall it.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(output_.filePath(QStringLiteral("jackd.log")));
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QStringLiteral("jackd"), {QStringLiteral("--name"), name_, QStringLiteral("--no-realtime"),
                                                 QStringLiteral("--nozombies"), QStringLiteral("-d"),
                                                 QStringLiteral("dummy"), QStringLiteral("-r"), QStringLiteral("48000"),
                                                 QStringLiteral("-p"), QStringLiteral("256")});
        if (!process_.waitForStarted(30000)) {
            problem_ = "jackd does not start (scripts/setup installs jackd1): " + process_.errorString().toStdString();
            return;
        }
        const bool answered = waitFor(
            [&] { return process_.state() != QProcess::Running || jackServerAnswers(name_); }, 60s);
        if (!answered || process_.state() != QProcess::Running)
            problem_ = "jackd " + name_.toStdString() + (answered ? " ended" : " let no client in for a minute") +
                       ": " + said();
    }
    ~JackServer() {
        process_.terminate();
        if (!process_.waitForFinished(30000)) process_.kill();
        process_.waitForFinished(30000);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const QString& name() const { return name_; }
    // Why the server is not there, or empty.
    const std::string& problem() const { return problem_; }

private:
    std::string said() const {
        QFile log(output_.filePath(QStringLiteral("jackd.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : "(no output)";
    }

    QString name_;
    JackServerName useName_;
    QTemporaryDir output_;
    QProcess process_;
    std::string problem_;
};

// An audio host launched with these arguments and user defaults of its own, on the null output,
// opening the machine's MIDI system as the application does.
struct LaunchedHost {
    QTemporaryDir folder;
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
    std::unique_ptr<AudioHost> host;

    explicit LaunchedHost(const QStringList& arguments) {
        AudioHost::Options options;
        options.output = std::make_unique<NullAudioOutput>(48000);
        options.arguments = arguments;
        options.settings = &settings;
        host = std::make_unique<AudioHost>(std::move(options));
    }
};

// A virtual output of another program, opened over `api`, plays the selected part through the host
// launched with these arguments; the note ends when the output closes, and the host never lists its
// own ports.
void playFromVirtualKeys(const QStringList& arguments, RtMidi::Api api) {
    LaunchedHost launched(arguments);
    AudioHost& host = *launched.host;
    auto keys = std::make_unique<RtMidiOut>(api, "Vellora Test Keys");
    keys->openVirtualPort("Keys");
    host.start();
    ASSERT_EQ(host.midi().status(), MidiInput::Status::running());
    const auto listed = [&] {
        for (const auto& source : host.midi().sources())
            if (source.name == "Vellora Test Keys:Keys") return true;
        return false;
    };
    // Found at a poll, once a second.
    ASSERT_TRUE(waitFor(listed, 60s));
    // JACK names a second client "Vellora" "Vellora-01": none of the host's own is listed either way.
    for (const auto& source : host.midi().sources())
        EXPECT_TRUE(source.name == "Vellora Test Keys:Keys" || !source.name.startsWith("Vellora")) << "never itself";

    // The server may take the new connection up a cycle or more late: until the note sounds, it is
    // sent again (a second note-on of a held key changes nothing the test reads).
    std::vector<unsigned char> noteOn{0x90, 60, 100};
    auto& part0 = *host.mixer()->parts()[0];
    float velocity = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            keys->sendMessage(&noteOn);
            return plays(part0, SynthEngine::PlayedEvent::Kind::noteOn, 60, &velocity, 500ms);
        },
        60s));
    EXPECT_NEAR(velocity, 0.8359f, 1e-4f);
    ASSERT_TRUE(waitFor([&] { return host.midi().sounding() == NoteSet{60}; }, 60s));

    keys.reset();
    ASSERT_TRUE(waitFor([&] { return !listed(); }, 60s));
    EXPECT_TRUE(plays(part0, SynthEngine::PlayedEvent::Kind::noteOff, 60, nullptr, 60s)) << "every note MIDI held ends";
    EXPECT_TRUE(waitFor([&] { return host.midi().sounding().empty(); }, 60s));
}

TEST(RtMidiInput, NotesFromAVirtualJackOutputPlayAndEndWhenItCloses) {
    QString name;
    {
        const JackServer server;
        ASSERT_EQ(server.problem(), "");
        name = server.name();
        playFromVirtualKeys({"vellora", "-VLMidiApi", "jack"}, RtMidi::UNIX_JACK);
    }
    EXPECT_FALSE(jackServerAnswers(name)) << "the server ends with the test";
}

// While it lives, what the process writes to its standard error goes to a file of its own.
class StandardErrorFile {
public:
    StandardErrorFile() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorFile() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StandardErrorFile(const StandardErrorFile&) = delete;
    StandardErrorFile& operator=(const StandardErrorFile&) = delete;

    std::string text() {
        std::fflush(stderr);
        file_.seek(0);
        return file_.readAll().toStdString();
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// Where no server runs, MIDI is unavailable with RtMidi's driver error, said once in the log and
// nowhere else, as where the kernel has no sequencer; everything else carries on.
TEST(RtMidiInput, WithoutAJackServerThereIsNoMidiSystem) {
    const JackServerName nobody(QStringLiteral("vellora-test-nobody-%1").arg(QCoreApplication::applicationPid()));
    LaunchedHost launched({"vellora", "-VLMidiApi", "jack"});
    LogCapture log;
    StandardErrorFile standardError;
    launched.host->start();
    EXPECT_TRUE(launched.host->isRunning());
    EXPECT_EQ(launched.host->midi().status(), MidiInput::Status::unavailable(int(RtMidiError::DRIVER_ERROR)));
    launched.host->midi().start(); // tried again, said no more
    EXPECT_EQ(log.texts("midi"), std::vector<QString>{"MIDI unavailable: 8"});
    EXPECT_EQ(standardError.text(), "") << "JACK's and RtMidi's own words";
}

// Over the ALSA sequencer, what users get by default, where the kernel has one; where it has none,
// opening says so as the driver error the input reports once.
TEST(RtMidiInput, TheAlsaSequencerPlaysOrIsReportedMissing) {
    if (QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) {
        playFromVirtualKeys({"vellora"}, RtMidi::LINUX_ALSA);
        return;
    }
    LaunchedHost launched({"vellora"});
    ASSERT_EQ(launched.host->midiBackend(), RtMidiSystem::Backend::alsa);
    LogCapture log;
    launched.host->start();
    EXPECT_EQ(launched.host->midi().status(), MidiInput::Status::unavailable(int(RtMidiError::DRIVER_ERROR)));
    EXPECT_EQ(log.texts("midi"), std::vector<QString>{"MIDI unavailable: 8"});
    try {
        RtMidiSystem system(RtMidiSystem::Backend::alsa);
        ADD_FAILURE() << "a sequencer without /dev/snd/seq";
    } catch (const MidiSystemError& error) {
        EXPECT_EQ(error.code(), int(RtMidiError::DRIVER_ERROR)) << error.what();
    }
}

} // namespace
} // namespace vl
