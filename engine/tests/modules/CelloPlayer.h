// A cellist for the module tests: a bow, a string and (when linked) a vibrato of one voice, wired as
// a patch wires them, each made through its kind's registry maker and rendered through a module
// harness (so every call runs inside the allocation trap).
#pragma once

#include "tests/modules/ModuleHarness.h"

#include <cstdint>
#include <vector>

namespace vltest {

class CelloPlayer {
public:
    explicit CelloPlayer(double sampleRate = 48000, bool withVibrato = false)
        : bow("bow@1", sampleRate), string("string.cello@1", sampleRate), vibrato("vibrato@1", sampleRate),
          withVibrato_(withVibrato), rate_(sampleRate) {}

    // A note on: a new stroke (flags 1) or a slur on the sounding voice (flags 0).
    void play(double hz, float velocity, int32_t flags = 1, float note = 60) {
        for (ModuleHarness* m : {&bow, &string, &vibrato}) {
            m->voice.frequency = float(hz);
            m->voice.gate = 1;
            m->voice.velocity = velocity;
            m->voice.velocity2 = velocity;
            m->voice.note = note;
        }
        bow.input("gate", 1);
        string.input("freq", float(hz));
        vibrato.input("freq", float(hz));
        bow.start(flags);
        string.start(flags);
        vibrato.start(flags);
    }
    void release() {
        for (ModuleHarness* m : {&bow, &string, &vibrato}) m->voice.gate = 0;
        bow.input("gate", 0);
    }

    // Renders frames of the whole chain in blocks of `block`; returns the string's output.
    std::vector<float> render(int64_t frames, int32_t block = 64) {
        std::vector<float> out;
        out.reserve(size_t(frames));
        for (int64_t done = 0; done < frames;) {
            const auto n = int32_t(std::min<int64_t>(block, frames - done));
            Rendered bowed = bow.render(n, n);
            speed.insert(speed.end(), bowed.outputs[0].begin(), bowed.outputs[0].end());
            force.insert(force.end(), bowed.outputs[1].begin(), bowed.outputs[1].end());
            string.input("speed", bowed.outputs[0]);
            string.input("force", bowed.outputs[1]);
            string.input("position", bowed.outputs[2]);
            if (withVibrato_) string.input("pitch", vibrato.render(n, n)["out"]);
            const auto rendered = string.render(n, n)["out"];
            out.insert(out.end(), rendered.begin(), rendered.end());
            done += n;
        }
        return out;
    }

    double sampleRate() const { return rate_; }

    ModuleHarness bow, string, vibrato;
    std::vector<float> speed, force; // the bow's outputs so far

private:
    bool withVibrato_;
    double rate_;
};

} // namespace vltest
