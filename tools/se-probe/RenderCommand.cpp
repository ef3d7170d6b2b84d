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
//   frames COUNT                     how much to render (samples, or seconds with "s")
//   buffer FRAMES                    the size of each render call (default 256)
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
    int kind; // 0 note on, 1 note off, 2 bend
    int note;
    float value;
};

struct Script {
    double rate = 48000;
    std::vector<std::vector<std::string>> patch; // node, param and link lines in order
    std::vector<Timed> events;
    int64_t frames = 48000;
    uint32_t buffer = 256;
};

bool parseTime(const std::string& text, double rate, int64_t& out) {
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size()) out = int64_t(std::llround(value));
        else if (used + 1 == text.size() && text.back() == 's') out = int64_t(std::llround(value * rate));
        else return false;
        return out >= 0;
    } catch (...) {
        return false;
    }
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
        const std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
        const auto bad = [&](const char* what) {
            problem = where + what;
            return false;
        };
        try {
            if (w[0] == "rate" && w.size() == 2) {
                script.rate = std::stod(w[1]);
                if (!(script.rate >= 8000 && script.rate <= 384000)) return bad("the rate must lie between 8000 and 384000");
            } else if ((w[0] == "node" && w.size() == 3) || (w[0] == "param" && w.size() == 4) ||
                       (w[0] == "link" && w.size() == 4)) {
                script.patch.push_back(w);
            } else if (w[0] == "note" && w.size() == 5) {
                int64_t start = 0, length = 0;
                if (!parseTime(w[3], script.rate, start) || !parseTime(w[4], script.rate, length))
                    return bad("note NOTE VELOCITY START LENGTH");
                const int note = std::stoi(w[1]);
                const float velocity = std::stof(w[2]);
                script.events.push_back({start, 0, note, velocity});
                script.events.push_back({start + length, 1, note, 0});
            } else if (w[0] == "bend" && w.size() == 3) {
                int64_t start = 0;
                if (!parseTime(w[2], script.rate, start)) return bad("bend SEMITONES START");
                script.events.push_back({start, 2, 0, std::stof(w[1])});
            } else if (w[0] == "frames" && w.size() == 2) {
                if (!parseTime(w[1], script.rate, script.frames)) return bad("frames COUNT");
            } else if (w[0] == "buffer" && w.size() == 2) {
                const int buffer = std::stoi(w[1]);
                if (buffer < 1 || buffer > 8192) return bad("the buffer must lie between 1 and 8192 frames");
                script.buffer = uint32_t(buffer);
            } else {
                return bad("unknown line");
            }
        } catch (...) {
            return bad("unreadable number");
        }
    }
    return true;
}

// Splits "node.port" at its last point.
bool splitEnd(const std::string& end, std::string& node, std::string& port) {
    const size_t dot = end.rfind('.');
    if (dot == std::string::npos) return false;
    node = end.substr(0, dot);
    port = end.substr(dot + 1);
    return true;
}

bool loadPatch(se_engine* engine, const Script& script, std::string& problem) {
    if (script.patch.empty()) return true;
    std::unique_ptr<se_patch, void (*)(se_patch*)> patch(se_patch_new(), se_patch_free);
    for (const auto& w : script.patch) {
        if (w[0] == "node") {
            se_patch_add_node(patch.get(), w[1].c_str(), w[2].c_str());
        } else if (w[0] == "param") {
            se_patch_set_param(patch.get(), w[1].c_str(), w[2].c_str(), std::stof(w[3]));
        } else {
            std::string fromNode, fromPort, toNode, toPort;
            if (!splitEnd(w[2], fromNode, fromPort) || !splitEnd(w[3], toNode, toPort)) {
                problem = "a link joins NODE.PORT to NODE.PORT: " + w[2] + " " + w[3];
                return false;
            }
            se_patch_add_link(patch.get(), w[1].c_str(), fromNode.c_str(), fromPort.c_str(), toNode.c_str(),
                              toPort.c_str());
        }
    }
    se_load_error error;
    const int32_t code = se_engine_load_patch(engine, patch.get(), &error);
    if (code != 0) {
        problem = "load error " + std::to_string(code) + " [" + error.node + "] [" + error.item + "] " + error.detail;
        return false;
    }
    return true;
}

} // namespace

int renderCommand(Args args) {
    const char* scriptPath = nullptr;
    const char* outPath = nullptr;
    std::vector<double> frequencies;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            outPath = args[++i].data();
        } else if (args[i] == "--at" && i + 1 < args.size()) {
            std::istringstream list{std::string(args[++i])};
            for (std::string item; std::getline(list, item, ',');) frequencies.push_back(std::atof(item.c_str()));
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
    se_engine* engine = se_engine_create(script.buffer, script.rate);
    std::unique_ptr<se_engine, void (*)(se_engine*)> owner(engine, se_engine_destroy);
    if (!loadPatch(engine, script, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    std::vector<float> silence(script.buffer);
    se_engine_render(engine, silence.data(), nullptr, 0); // take the loaded patch over before time runs
    for (const Timed& event : script.events) {
        bool queued = event.kind == 0   ? se_engine_note_on_at(engine, event.note, event.value, event.at)
                      : event.kind == 1 ? se_engine_note_off_at(engine, event.note, event.at)
                                        : se_engine_pitch_bend(engine, event.value, event.at);
        if (!queued) std::fprintf(stderr, "warning: an event was refused: the engine's queue is full\n");
    }

    std::vector<float> left(size_t(script.frames)), right(size_t(script.frames));
    for (int64_t done = 0; done < script.frames;) {
        const uint32_t n = uint32_t(std::min<int64_t>(script.buffer, script.frames - done));
        se_engine_render(engine, left.data() + done, right.data() + done, n);
        done += n;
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
    for (double f : frequencies) {
        const double amplitude = vltest::toneAmplitude(left, f, script.rate);
        std::printf("at %.2f Hz: amplitude %.6f (%.2f dBFS)\n", f, amplitude, db(amplitude));
    }
    std::printf("dropped events %llu\n", static_cast<unsigned long long>(se_engine_dropped_events(engine)));
    return 0;
}

} // namespace probe
