// se-probe midi route [--words] HEX… [, HEX…]: packets, commas between them, fed through the MIDI
// router on the engine-control queue into a part engine playing the default sound, as the
// application's MIDI input feeds it. Each call the router makes of the engine is printed ("noteOn 60
// 0.8359 @-1"), then after every packet the notes sounding ("sounding 60 64", "sounding none") or
// "sounding unchanged", and at the end the voices the engine plays after a tenth of a second.
// se-probe midi sources: the machine's MIDI sources, one a line, or "MIDI unavailable: %d".
#include "Commands.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/control/EngineControl.h"
#include "SynthEngine/patch/Patch.h"
#include "app/noteinput/MidiInput.h"
#include "app/noteinput/MidiRouter.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace probe {
namespace {

// A number with at most four decimals, without trailing zeros and never "-0".
std::string decimal(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4).ptr;
    std::string out(text, end);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

// The engine between the router and a real part engine: every call printed, then passed on.
class PrintingEngine final : public vl::MidiEngine {
public:
    explicit PrintingEngine(vl::SynthEngine& engine) : engine_(engine) {}

    bool noteOnAt(std::uint8_t note, std::int64_t time, float velocity) override {
        std::printf("noteOn %d %s @%lld\n", note, decimal(velocity).c_str(), static_cast<long long>(time));
        return engine_.noteOnAt(note, time, velocity);
    }
    bool noteOffAt(std::uint8_t note, std::int64_t time) override {
        std::printf("noteOff %d @%lld\n", note, static_cast<long long>(time));
        return engine_.noteOffAt(note, time);
    }
    bool pitchBendAt(float semitones, std::int64_t time) override {
        std::printf("bend %s @%lld\n", decimal(semitones).c_str(), static_cast<long long>(time));
        return engine_.pitchBendAt(semitones, time);
    }
    bool modWheelAt(float amount, std::int64_t time) override {
        std::printf("mod %s @%lld\n", decimal(amount).c_str(), static_cast<long long>(time));
        return engine_.modWheelAt(amount, time);
    }
    double sampleRate() const override { return engine_.sampleRate(); }
    std::int64_t sampleTime() const override { return engine_.sampleTime(); }
    std::optional<TimeStamp> lastTimeStamp() const override { return engine_.lastTimeStamp(); }

private:
    vl::SynthEngine& engine_;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the arguments into packets: every argument one or more bytes (pairs of hex digits) or, with
// words, one word of up to eight hex digits; commas, alone or attached, end a packet.
bool readPackets(Args args, bool words, std::vector<vl::MidiPacket>& packets) {
    packets.assign(1, vl::MidiPacket{});
    if (words) packets.back().payload = vl::MidiPacket::Words{};
    const auto token = [&](std::string_view text) {
        if (text.empty()) return true;
        if (words) {
            if (text.size() > 8) return false;
            std::uint32_t word = 0;
            for (const char c : text) {
                if (hexDigit(c) < 0) return false;
                word = word * 16 + std::uint32_t(hexDigit(c));
            }
            std::get<vl::MidiPacket::Words>(packets.back().payload).push_back(word);
            return true;
        }
        if (text.size() % 2 != 0) return false;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            if (hexDigit(text[i]) < 0 || hexDigit(text[i + 1]) < 0) return false;
            std::get<vl::MidiPacket::Bytes>(packets.back().payload)
                .push_back(std::uint8_t(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
        }
        return true;
    };
    for (std::string_view arg : args) {
        for (std::size_t comma; (comma = arg.find(',')) != std::string_view::npos; arg.remove_prefix(comma + 1)) {
            if (!token(arg.substr(0, comma))) return false;
            packets.emplace_back();
            if (words) packets.back().payload = vl::MidiPacket::Words{};
        }
        if (!token(arg)) return false;
    }
    return true;
}

int route(Args args) {
    bool words = false;
    if (!args.empty() && args.front() == "--words") {
        words = true;
        args = args.subspan(1);
    }
    if (args.empty()) return 2;
    std::vector<vl::MidiPacket> packets;
    if (!readPackets(args, words, packets)) {
        std::fprintf(stderr, "se-probe: packets are hex digits, %s\n",
                     words ? "up to eight for a word" : "two for a byte");
        return 1;
    }

    auto part = std::make_shared<vl::SynthEngine>(4096, 48000);
    part->load(vl::Patch::defaultPatch());
    vl::EngineControl control({part});
    auto printing = std::make_shared<PrintingEngine>(*part);
    vl::MidiRouter router(
        control.queue(), [printing] { return printing; },
        [](const vl::MidiActivity& activity) {
            if (!activity.sounding) {
                std::printf("sounding unchanged\n");
                return;
            }
            std::string notes;
            activity.sounding->forEach([&](std::uint8_t note) { notes += " " + std::to_string(note); });
            std::printf("sounding%s\n", notes.empty() ? " none" : notes.c_str());
        });
    for (const vl::MidiPacket& packet : packets) control.queue().async([&router, packet] { router.handle(packet); });
    control.queue().sync([] {});
    std::fflush(stdout);

    part->renderOffline(4800, 480);
    const int voices = part->activeVoices();
    std::printf("%d %s after 0.1 s\n", voices, voices == 1 ? "voice" : "voices");
    return 0;
}

int sources() {
    int argc = 1;
    char name[] = "se-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // The line is printed here, once; the log would say it again.
    QLoggingCategory::setFilterRules(QStringLiteral("midi.critical=false"));
    auto engine = std::make_shared<vl::SynthEngine>(4096, 48000);
    vl::EngineControl control({engine});
    vl::MidiInput input(control);
    input.start();
    if (input.status().kind == vl::MidiInput::Status::Kind::unavailable) {
        std::printf("MIDI unavailable: %d\n", input.status().code);
        return 1;
    }
    if (input.sources().empty()) std::printf("no MIDI sources\n");
    for (const vl::MidiInput::Source& source : input.sources()) std::printf("%s\n", qPrintable(source.name));
    return 0;
}

} // namespace

int midiCommand(Args args) {
    if (args.empty()) return 2;
    if (args.front() == "route") return route(args.subspan(1));
    if (args.front() == "sources" && args.size() == 1) return sources();
    return 2;
}

} // namespace probe
