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
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <string>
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
bool plays(SynthEngine& engine, SynthEngine::PlayedEvent::Kind kind, std::uint8_t note, float* velocity = nullptr) {
    return waitFor([&] {
        for (const auto& event : engine.drainPlayedEvents())
            if (event.kind == kind && event.note == note) {
                if (velocity) *velocity = event.velocity;
                return true;
            }
        return false;
    });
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

// A JACK server of the test's own with the dummy driver, named uniquely, that the clients of this
// process find through JACK_DEFAULT_SERVER. It needs no sound card and no sequencer device.
class JackServer {
public:
    JackServer() : name_(QStringLiteral("vellora-test-%1").arg(QCoreApplication::applicationPid())) {
        qputenv("JACK_DEFAULT_SERVER", name_.toUtf8());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("jackd"), {QStringLiteral("-n"), name_, QStringLiteral("--no-realtime"),
                                                 QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                                                 QStringLiteral("48000"), QStringLiteral("-p"), QStringLiteral("256")});
        if (!process_.waitForStarted(5000)) {
            problem_ = "jackd does not start (scripts/setup installs jackd1): " + process_.errorString().toStdString();
            return;
        }
        // The server answers once a client can list its ports.
        const bool answered = waitFor(
            [&] {
                try {
                    RtMidiSystem probe(RtMidiSystem::Backend::jack);
                    return true;
                } catch (const MidiSystemError&) {
                    return process_.state() != QProcess::Running;
                }
            },
            10s);
        if (!answered || process_.state() != QProcess::Running)
            problem_ = "jackd did not come up: " + process_.readAll().toStdString();
    }
    ~JackServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
        qunsetenv("JACK_DEFAULT_SERVER");
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Why the server is not there, or empty.
    const std::string& problem() const { return problem_; }

private:
    QString name_;
    QProcess process_;
    std::string problem_;
};

// A virtual output of another program plays through the input, its held note ends when it closes,
// and the input never lists its own ports.
void playFromVirtualKeys(RtMidiSystem::Backend backend) {
    auto system = std::make_shared<RtMidiSystem>(backend);
    auto engine = std::make_shared<RecordingEngine>();
    SerialQueue queue("midi-input");
    MidiInput input(queue, [&] { return std::shared_ptr<MidiEngine>(engine); }, [&] { return system; });
    const auto api = backend == RtMidiSystem::Backend::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
    auto keys = std::make_unique<RtMidiOut>(api, "Vellora Test Keys");
    keys->openVirtualPort("Keys");
    input.start();
    const auto listed = [&] {
        for (const auto& source : input.sources())
            if (source.name == "Vellora Test Keys:Keys") return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] {
        input.refreshSources();
        return listed();
    }));
    for (const auto& source : input.sources()) EXPECT_FALSE(source.name.startsWith("Vellora:")) << "never itself";

    std::vector<unsigned char> noteOn{0x90, 60, 100};
    // JACK connects a new port on its next cycle: until the note sounds, it is sent again (a second
    // note-on of a held key changes nothing the test reads).
    ASSERT_TRUE(waitFor([&] {
        keys->sendMessage(&noteOn);
        return waitFor([&] { return input.sounding() == NoteSet{60}; }, 200ms);
    }));
    const Calls calls = engine->take();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("noteOn 60 0.8359 @", 0), 0u) << calls[0];

    keys.reset();
    input.refreshSources();
    EXPECT_FALSE(listed());
    ASSERT_TRUE(waitFor([&] { return input.sounding().empty(); }));
    EXPECT_EQ(engine->take(), Calls{"noteOff 60 @-1"});
}

TEST(RtMidiInput, NotesFromAVirtualJackOutputPlayAndEndWhenItCloses) {
    const JackServer server;
    ASSERT_EQ(server.problem(), "");
    playFromVirtualKeys(RtMidiSystem::Backend::jack);
}

TEST(RtMidiInput, WithoutAJackServerThereIsNoMidiSystem) {
    qputenv("JACK_DEFAULT_SERVER", QByteArray("vellora-test-nobody-") + QByteArray::number(QCoreApplication::applicationPid()));
    try {
        RtMidiSystem system(RtMidiSystem::Backend::jack);
        ADD_FAILURE() << "a MIDI system without a JACK server";
    } catch (const MidiSystemError& error) {
        EXPECT_EQ(error.code(), int(RtMidiError::DRIVER_ERROR)) << error.what();
    }
    qunsetenv("JACK_DEFAULT_SERVER");
}

// Over the ALSA sequencer where the kernel has one; where it has none, opening says so as the
// driver error the input reports once.
TEST(RtMidiInput, TheAlsaSequencerPlaysOrIsReportedMissing) {
    if (QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) {
        playFromVirtualKeys(RtMidiSystem::Backend::alsa);
        return;
    }
    try {
        RtMidiSystem system(RtMidiSystem::Backend::alsa);
        ADD_FAILURE() << "a sequencer without /dev/snd/seq";
    } catch (const MidiSystemError& error) {
        EXPECT_EQ(error.code(), int(RtMidiError::DRIVER_ERROR)) << error.what();
    }
}

} // namespace
} // namespace vl
