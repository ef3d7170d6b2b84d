// Vellora's main job until the application's window exists: it starts the audio host on the default
// output (or on the null output, saying so), loads the default sound into part 0, plays a short
// phrase on it, reports what was heard and exits. SIGTERM, Ctrl-C (SIGINT) or SIGHUP stop it early:
// every note is released and it exits with status 0.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "platform/foundation/AppLifecycle.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

// One note of the phrase: when it starts and how long it is held, from the start of the phrase.
struct PhraseNote {
    std::chrono::milliseconds at;
    std::chrono::milliseconds length;
    std::uint8_t note;
};

// Up the C major chord and down again, then the chord held.
constexpr std::array<PhraseNote, 10> phrase{{
    {0ms, 180ms, 60},
    {200ms, 180ms, 64},
    {400ms, 180ms, 67},
    {600ms, 380ms, 72},
    {1000ms, 180ms, 67},
    {1200ms, 180ms, 64},
    {1400ms, 380ms, 60},
    {1800ms, 700ms, 48},
    {1800ms, 700ms, 64},
    {1800ms, 700ms, 67},
}};
constexpr std::chrono::milliseconds ringOut{300};
constexpr float velocity = 0.8f;

// A number with a point and `places` decimals, whatever the process locale: Qt sets the locale from
// the environment, and "0,500" would not read as a number.
std::string decimal(double value, int places) {
    std::array<char, 64> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
    return std::string(text.data(), written.ptr);
}

std::string noteName(int note) {
    static constexpr std::array<const char*, 12> names{"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};
    return names[std::size_t(note % 12)] + std::to_string(note / 12 - 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Vellora");
    QCoreApplication::setApplicationName("Vellora");
    vl::AppLifecycle& lifecycle = vl::AppLifecycle::shared();
    lifecycle.handleTerminationSignals();

    vl::AudioHost host;
    host.start();
    if (!host.isRunning()) {
        std::fprintf(stderr, "vellora: the audio output did not start\n");
        return 1;
    }
    try {
        host.load(vl::Patch::defaultPatch(), 0);
    } catch (const vl::PatchError& error) {
        std::fprintf(stderr, "vellora: the default sound did not load: %s\n", error.what());
        return 1;
    }
    std::printf("Playing the default sound (%s, %s Hz, %u frames a buffer)\n", host.output().name().c_str(),
                decimal(host.mixer()->sampleRate(), 0).c_str(), host.ioBufferFrames());
    std::fflush(stdout);

    float loudest = 0;
    QTimer meter;
    QObject::connect(&meter, &QTimer::timeout, [&] { loudest = std::max(loudest, host.loudestLevel()); });
    meter.start(10ms);

    bool finished = false;
    const auto stopEarly = lifecycle.observe(vl::AppLifecycle::Event::willTerminate, [&] {
        if (finished) return;
        host.stopAllSound();
        host.control().syncSelected([](vl::SynthEngine&) {}); // the release has reached the engines
        std::printf("Stopped after %lld notes: every note released\n", static_cast<long long>(host.notesPlayed()));
        std::fflush(stdout);
    });

    std::chrono::milliseconds end{0};
    for (const PhraseNote& note : phrase) {
        QTimer::singleShot(note.at, &application, [&host, note] {
            host.noteOn(note.note, velocity);
            std::printf("  %s\n", noteName(note.note).c_str());
            std::fflush(stdout);
        });
        QTimer::singleShot(note.at + note.length, &application, [&host, note] { host.noteOff(note.note); });
        end = std::max(end, note.at + note.length);
    }
    QTimer::singleShot(end + ringOut, &application, [&] {
        finished = true;
        const auto& engine = *host.engine();
        std::printf("Played %lld notes; %s s of sound rendered; loudest level %s\n",
                    static_cast<long long>(host.notesPlayed()),
                    decimal(double(engine.sampleTime()) / engine.sampleRate(), 2).c_str(),
                    decimal(double(loudest), 3).c_str());
        lifecycle.terminate();
    });
    return QCoreApplication::exec();
}
