// What the C++ that Faust generates for the benchmark peers needs around it: the base class named with
// -scn, and the user-interface and metadata interfaces its buildUserInterface and metadata call. The
// controls are found by label, so that a benchmark sets a voice's frequency and gate as "freq3" and
// "gate3".
#pragma once

#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#ifndef FAUSTFLOAT
#define FAUSTFLOAT float
#endif

struct Soundfile;

// The metadata the generated code declares; ignored.
struct Meta {
    void declare(const char*, const char*) {}
};

// Collects the zone of every control by label.
class UI {
public:
    void openTabBox(const char*) {}
    void openHorizontalBox(const char*) {}
    void openVerticalBox(const char*) {}
    void closeBox() {}
    void declare(FAUSTFLOAT*, const char*, const char*) {}
    void addButton(const char* label, FAUSTFLOAT* zone) { zones_[label] = zone; }
    void addCheckButton(const char* label, FAUSTFLOAT* zone) { zones_[label] = zone; }
    void addVerticalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) {
        zones_[label] = zone;
    }
    void addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) {
        zones_[label] = zone;
    }
    void addNumEntry(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) {
        zones_[label] = zone;
    }
    void addHorizontalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) {}
    void addVerticalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) {}
    void addSoundfile(const char*, const char*, Soundfile**) {}

    // Sets a control; false when the peer has none of that label.
    bool set(const std::string& label, FAUSTFLOAT value) {
        const auto found = zones_.find(label);
        if (found == zones_.end()) return false;
        *found->second = value;
        return true;
    }

private:
    std::map<std::string, FAUSTFLOAT*> zones_;
};

// The base of every generated peer, named by -scn.
class FaustPeer {
public:
    virtual ~FaustPeer() = default;
};

// A generated peer behind a common face, for the benchmarks: its controls by label and its channels.
class Peer {
public:
    virtual ~Peer() = default;
    // Renders `frames` frames from the input channels (none for an instrument) into the output channels.
    virtual void compute(int frames, float** inputs, float** outputs) = 0;
    // An instrument of one output.
    void compute(int frames, float* out) {
        float* outputs[1] = {out};
        compute(frames, nullptr, outputs);
    }
    UI controls;
};

// The frequency of a note number (69 is A at 440 Hz), as the peers' "freq" controls take it.
inline float noteFrequency(int note) {
    return float(440.0 * std::exp2((note - 69) / 12.0));
}

enum class PeerKind { SawChord, SineChord, PulseChord, TriangleChord, NoiseChord, DefaultSound };

// A generated peer P behind that face, initialised at the sample rate, its controls collected.
template <class P>
class GeneratedPeer : public Peer {
public:
    explicit GeneratedPeer(int sampleRate) {
        dsp_.init(sampleRate);
        dsp_.buildUserInterface(&controls);
    }
    void compute(int frames, float** inputs, float** outputs) override { dsp_.compute(frames, inputs, outputs); }

private:
    P dsp_;
};

// The generated peer of class Ps...[index], initialised at the sample rate; null past the last. Each
// benchmark's peers are made in a file of their own, the classes listed in the order of its kinds.
template <class... Ps>
std::unique_ptr<Peer> makeGeneratedPeer(std::size_t index, int sampleRate) {
    std::unique_ptr<Peer> made;
    std::size_t k = 0;
    ((k++ == index ? void(made = std::make_unique<GeneratedPeer<Ps>>(sampleRate)) : void()), ...);
    return made;
}

// A peer initialised at the sample rate, its controls collected. The peers are compiled in a file of
// their own with the flags Faust's own build scripts use (-Ofast -march=native), so that the engine is
// measured against the peer at its best.
std::unique_ptr<Peer> makePeer(PeerKind kind, int sampleRate);
