// The generated peers, compiled with Faust's own optimisation flags (see CMakeLists.txt).
#include "FaustPeer.h"

#include "chord_noise.h"
#include "chord_pulse.h"
#include "chord_saw.h"
#include "chord_sine.h"
#include "chord_triangle.h"
#include "default_sound.h"

namespace {

template <class P>
class PeerOf : public Peer {
public:
    explicit PeerOf(int sampleRate) {
        dsp_.init(sampleRate);
        dsp_.buildUserInterface(&controls);
    }
    void compute(int frames, float* out) override {
        float* outputs[1] = {out};
        dsp_.compute(frames, nullptr, outputs);
    }

private:
    P dsp_;
};

} // namespace

std::unique_ptr<Peer> makePeer(PeerKind kind, int sampleRate) {
    switch (kind) {
    case PeerKind::SawChord:
        return std::make_unique<PeerOf<ChordSawPeer>>(sampleRate);
    case PeerKind::SineChord:
        return std::make_unique<PeerOf<ChordSinePeer>>(sampleRate);
    case PeerKind::PulseChord:
        return std::make_unique<PeerOf<ChordPulsePeer>>(sampleRate);
    case PeerKind::TriangleChord:
        return std::make_unique<PeerOf<ChordTrianglePeer>>(sampleRate);
    case PeerKind::NoiseChord:
        return std::make_unique<PeerOf<ChordNoisePeer>>(sampleRate);
    case PeerKind::DefaultSound:
        return std::make_unique<PeerOf<DefaultSoundPeer>>(sampleRate);
    }
    return nullptr;
}
