// se-probe render: plays a small script through the engine's C interface, writes the sound to a WAV
// file and prints its level and the amplitude at chosen frequencies.
//
// Script lines (blank lines and text after '#' are ignored):
//   rate 48000                       sample rate (default 48000)
//   node ID TYPE                     a patch node; without any node the default patch plays
//   param NODE SETTING VALUE         a setting of a node
//   link ID FROM.PORT TO.PORT        a link
//   note NOTE VELOCITY START LENGTH  a note; START and LENGTH in samples, or in seconds with "s"
//   bend SEMITONES START             a pitch bend at a time
//   timeline BPM BEATS_PER_BAR play|stop AT
//                                    the transport starts (from the first beat of bar 1) or stops
//                                    at a time, at a tempo and a metre
//   frames COUNT                     how much to render (samples, or seconds with "s")
//   buffer FRAMES                    the size of each render call (default 256)
//
// With --events it also prints every note the engine played: sample, on or off, note, velocity and
// whether a note module generated it.
//
// The measures (--at, --pitch, --peaks) read the left channel from --from TIME (samples, or seconds
// with "s"; the start by default) to the end:
//   --at F1,F2,...   the amplitude at each frequency
//   --pitch          the fundamental, or "none" when the window has no steady period (20 .. 5000 Hz)
//   --peaks N        the N strongest spectral peaks, strongest first, their frequency and amplitude
//                    interpolated between bins
//
// Numbers are read with a point, whatever the locale. A line that does not read, and a patch line the
// engine refuses, is reported with its line number, and the command ends with status 1.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "SynthEngine/wav/WavWriter.h"
#include "synthengine.h"
#include "testsupport/SignalMeasures.h"

namespace probe {
namespace {

struct Timed {
    int64_t at;
    enum Kind { NoteOn, NoteOff, Bend } kind;
    int note;
    float value;
};

// A node, param or link line of the script, read and checked, with its line number.
struct PatchLine {
    int number;
    enum Kind { Node, Param, Link } kind;
    std::string id;    // node id, or link id
    std::string type;  // node type; the setting of a param line
    std::string from[2], to[2]; // a link's node and port at each end
    float value = 0;   // a param line's value
};

// A timeline line: the transport starts or stops at a sample.
struct TimelineLine {
    double bpm;
    int32_t beatsPerBar;
    bool playing;
    int64_t at;
};

struct Script {
    double rate = 48000;
    std::vector<PatchLine> patch; // in order
    std::vector<Timed> events;
    std::vector<TimelineLine> timelines; // in order
    int64_t frames = 48000;
    uint32_t buffer = 256;
};

// A whole word as a number, in the C locale's form whatever the process locale ("0.5", "1e-3",
// "+2"); false for anything else.
template <class Number>
bool readNumber(std::string_view word, Number& out) {
    if (word.size() > 1 && word.front() == '+') word.remove_prefix(1);
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out);
    return error == std::errc() && end == word.data() + word.size();
}

// A time in samples, or in seconds with "s"; never negative.
bool readTime(std::string_view word, double rate, int64_t& out) {
    const bool seconds = !word.empty() && word.back() == 's';
    double value = 0;
    if (!readNumber(seconds ? word.substr(0, word.size() - 1) : word, value) || !std::isfinite(value)) return false;
    out = int64_t(std::llround(seconds ? value * rate : value));
    return out >= 0;
}

// Splits "node.port" at its last point.
bool splitEnd(const std::string& end, std::string (&into)[2]) {
    const size_t dot = end.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == end.size()) return false;
    into[0] = end.substr(0, dot);
    into[1] = end.substr(dot + 1);
    return true;
}

bool readScript(const char* path, Script& script, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = std::string("cannot read ") + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const auto bad = [&](const std::string& what) {
            problem = std::string(path) + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        if (w[0] == "rate" && w.size() == 2) {
            if (!readNumber(w[1], script.rate) || !(script.rate >= 8000 && script.rate <= 384000))
                return bad("the rate must lie between 8000 and 384000");
        } else if (w[0] == "node" && w.size() == 3) {
            script.patch.push_back({number, PatchLine::Node, w[1], w[2], {}, {}, 0});
        } else if (w[0] == "param" && w.size() == 4) {
            float value = 0;
            if (!readNumber(w[3], value)) return bad("param NODE SETTING VALUE: \"" + w[3] + "\" is not a number");
            script.patch.push_back({number, PatchLine::Param, w[1], w[2], {}, {}, value});
        } else if (w[0] == "link" && w.size() == 4) {
            PatchLine link{number, PatchLine::Link, w[1], "", {}, {}, 0};
            if (!splitEnd(w[2], link.from) || !splitEnd(w[3], link.to))
                return bad("link ID FROM.PORT TO.PORT: a link joins NODE.PORT to NODE.PORT");
            script.patch.push_back(std::move(link));
        } else if (w[0] == "note" && w.size() == 5) {
            int note = 0;
            float velocity = 0;
            int64_t start = 0, length = 0;
            if (!readNumber(w[1], note) || !readNumber(w[2], velocity) || !readTime(w[3], script.rate, start) ||
                !readTime(w[4], script.rate, length))
                return bad("note NOTE VELOCITY START LENGTH: a whole note, a velocity and two times");
            script.events.push_back({start, Timed::NoteOn, note, velocity});
            script.events.push_back({start + length, Timed::NoteOff, note, 0});
        } else if (w[0] == "bend" && w.size() == 3) {
            float semitones = 0;
            int64_t start = 0;
            if (!readNumber(w[1], semitones) || !readTime(w[2], script.rate, start))
                return bad("bend SEMITONES START: a number and a time");
            script.events.push_back({start, Timed::Bend, 0, semitones});
        } else if (w[0] == "timeline" && w.size() == 5) {
            TimelineLine t{0, 0, w[3] == "play", 0};
            if (!readNumber(w[1], t.bpm) || !(t.bpm >= 1 && t.bpm <= 1000) || !readNumber(w[2], t.beatsPerBar) ||
                t.beatsPerBar < 1 || t.beatsPerBar > 32 || (w[3] != "play" && w[3] != "stop") ||
                !readTime(w[4], script.rate, t.at))
                return bad("timeline BPM BEATS_PER_BAR play|stop AT: a tempo of 1 to 1000, 1 to 32 beats and a time");
            script.timelines.push_back(t);
        } else if (w[0] == "frames" && w.size() == 2) {
            if (!readTime(w[1], script.rate, script.frames)) return bad("frames COUNT: a time");
        } else if (w[0] == "buffer" && w.size() == 2) {
            int buffer = 0;
            if (!readNumber(w[1], buffer) || buffer < 1 || buffer > 8192)
                return bad("the buffer must lie between 1 and 8192 frames");
            script.buffer = uint32_t(buffer);
        } else {
            return bad("unknown line");
        }
    }
    return true;
}

// Builds the script's patch and loads it. A refusal names the line of the first call the builder
// refused, when one did (a problem of the patch as a whole has no line).
bool loadPatch(se_engine* engine, const char* path, const Script& script, std::string& problem) {
    if (script.patch.empty()) return true;
    std::unique_ptr<se_patch, void (*)(se_patch*)> patch(se_patch_new(), se_patch_free);
    if (!patch) {
        problem = std::string(path) + ": memory ran out";
        return false;
    }
    int refusedLine = 0;
    for (const PatchLine& line : script.patch) {
        bool accepted = true;
        switch (line.kind) {
        case PatchLine::Node:
            accepted = se_patch_add_node(patch.get(), line.id.c_str(), line.type.c_str());
            break;
        case PatchLine::Param:
            accepted = se_patch_set_param(patch.get(), line.id.c_str(), line.type.c_str(), line.value);
            break;
        case PatchLine::Link:
            accepted = se_patch_add_link(patch.get(), line.id.c_str(), line.from[0].c_str(), line.from[1].c_str(),
                                         line.to[0].c_str(), line.to[1].c_str());
            break;
        }
        if (!accepted && refusedLine == 0) refusedLine = line.number;
    }
    se_load_error error;
    const int32_t code = se_engine_load_patch(engine, patch.get(), &error);
    if (code != SE_LOAD_OK) {
        problem = std::string(path) + (refusedLine > 0 ? ":" + std::to_string(refusedLine) : std::string()) +
                  ": load error " + std::to_string(code) + " [" + error.node + "] [" + error.item + "] " + error.detail;
        return false;
    }
    return true;
}

// Hands the script's timelines to the engine. A transport that starts counts from tick 0 at its
// sample; a stop or a change of tempo while it plays keeps the tick it has reached.
void sendTimelines(se_engine* engine, const Script& script) {
    int64_t tick = 0, anchor = 0;
    double bpm = 120;
    bool playing = false;
    for (const TimelineLine& line : script.timelines) {
        int64_t reached = playing ? tick + int64_t(double(line.at - anchor) * bpm * 960 / (60 * script.rate)) : 0;
        if (!playing && !line.playing) reached = tick;
        se_timeline t{};
        t.tick = reached;
        t.sample = line.at;
        t.centi_bpm = std::llround(line.bpm * 100);
        t.apply_at = line.at;
        t.beats_per_bar = line.beatsPerBar;
        t.playing = line.playing ? 1 : 0;
        if (!se_engine_set_timeline(engine, &t)) std::fprintf(stderr, "warning: a timeline was refused\n");
        tick = reached;
        anchor = line.at;
        bpm = line.bpm;
        playing = line.playing;
    }
}

void printPlayed(se_engine* engine) {
    se_played_event event;
    while (se_engine_pop_played_event(engine, &event))
        std::printf("event %lld %s %d %.6f %s\n", static_cast<long long>(event.sample_time),
                    event.kind == SE_PLAYED_NOTE_ON ? "on" : "off", event.note, double(event.velocity),
                    event.generated ? "generated" : "played");
}

} // namespace

int renderCommand(Args args) {
    const char* scriptPath = nullptr;
    const char* outPath = nullptr;
    std::vector<double> frequencies;
    bool events = false, pitch = false;
    int peaks = 0;
    std::string_view from;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--events") {
            events = true;
        } else if (args[i] == "--pitch") {
            pitch = true;
        } else if (args[i] == "--peaks" && i + 1 < args.size()) {
            if (!readNumber(args[++i], peaks) || peaks < 1 || peaks > 1000) return 2;
        } else if (args[i] == "--from" && i + 1 < args.size()) {
            from = args[++i];
        } else if (args[i] == "-o" && i + 1 < args.size()) {
            outPath = args[++i].data();
        } else if (args[i] == "--at" && i + 1 < args.size()) {
            std::istringstream list{std::string(args[++i])};
            for (std::string item; std::getline(list, item, ',');) {
                double frequency = 0;
                if (!readNumber(item, frequency)) return 2;
                frequencies.push_back(frequency);
            }
        } else if (scriptPath == nullptr) {
            scriptPath = args[i].data();
        } else {
            return 2;
        }
    }
    if (scriptPath == nullptr) return 2;

    Script script;
    std::string problem;
    if (!readScript(scriptPath, script, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    int64_t measureFrom = 0;
    if (!from.empty() && !readTime(from, script.rate, measureFrom)) return 2;
    se_engine* engine = se_engine_create(script.buffer, script.rate);
    std::unique_ptr<se_engine, void (*)(se_engine*)> owner(engine, se_engine_destroy);
    if (engine == nullptr) {
        std::fprintf(stderr, "memory ran out\n");
        return 1;
    }
    if (!loadPatch(engine, scriptPath, script, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    std::vector<float> silence(script.buffer);
    se_engine_render(engine, silence.data(), nullptr, 0); // take the loaded patch over before time runs
    sendTimelines(engine, script);
    for (const Timed& event : script.events) {
        bool queued = event.kind == Timed::NoteOn    ? se_engine_note_on_at(engine, event.note, event.value, event.at)
                      : event.kind == Timed::NoteOff ? se_engine_note_off_at(engine, event.note, event.at)
                                                     : se_engine_pitch_bend(engine, event.value, event.at);
        if (!queued) std::fprintf(stderr, "warning: an event was refused: the engine's queue is full\n");
    }

    std::vector<float> left(size_t(script.frames)), right(size_t(script.frames));
    for (int64_t done = 0; done < script.frames;) {
        const uint32_t n = uint32_t(std::min<int64_t>(script.buffer, script.frames - done));
        se_engine_render(engine, left.data() + done, right.data() + done, n);
        done += n;
        if (events) printPlayed(engine);
    }

    if (outPath != nullptr) {
        try {
            vl::WavWriter::writeStereo(left, right, std::llround(script.rate), outPath);
        } catch (const std::filesystem::filesystem_error& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    const auto db = [](double x) { return x > 0 ? 20 * std::log10(x) : -INFINITY; };
    const float peak = std::max(vltest::peak(left), vltest::peak(right));
    const double rms = std::max(vltest::rms(left), vltest::rms(right));
    std::printf("frames %lld at %.0f Hz\n", static_cast<long long>(script.frames), script.rate);
    std::printf("peak %.6f (%.2f dBFS)\n", peak, db(peak));
    std::printf("rms  %.6f (%.2f dBFS)\n", rms, db(rms));
    const std::span<const float> measured =
        std::span<const float>(left).subspan(size_t(std::min<int64_t>(measureFrom, script.frames)));
    for (double f : frequencies) {
        const double amplitude = vltest::toneAmplitude(measured, f, script.rate);
        std::printf("at %.2f Hz: amplitude %.6f (%.2f dBFS)\n", f, amplitude, db(amplitude));
    }
    if (pitch) {
        const double hz = vltest::estimatePitch(measured, script.rate);
        if (hz > 0)
            std::printf("pitch %.2f Hz\n", hz);
        else
            std::printf("pitch none\n");
    }
    if (peaks > 0) {
        const auto found = vltest::spectralPeaks(measured, script.rate, size_t(peaks));
        for (size_t i = 0; i < found.size(); ++i)
            std::printf("peak %zu: %.2f Hz amplitude %.6f (%.2f dBFS)\n", i + 1, found[i].frequency,
                        found[i].amplitude, db(found[i].amplitude));
    }
    std::printf("dropped events %llu\n", static_cast<unsigned long long>(se_engine_dropped_events(engine)));
    return 0;
}

} // namespace probe
