// The effect benchmark's Faust peers, compiled with Faust's own optimisation flags (see CMakeLists.txt).
#include "EffectPeers.h"

#include "phaser6.h"
#include "zita_rev1.h"

namespace {

template <class P>
class StereoPeerOf : public StereoPeer {
public:
    explicit StereoPeerOf(int sampleRate) {
        dsp_.init(sampleRate);
        dsp_.buildUserInterface(&controls);
    }
    void compute(int frames, float* inLeft, float* inRight, float* outLeft, float* outRight) override {
        float* inputs[2] = {inLeft, inRight};
        float* outputs[2] = {outLeft, outRight};
        dsp_.compute(frames, inputs, outputs);
    }

private:
    P dsp_;
};

} // namespace

std::unique_ptr<StereoPeer> makeEffectPeer(EffectPeerKind kind, int sampleRate) {
    switch (kind) {
    case EffectPeerKind::ZitaRev1:
        return std::make_unique<StereoPeerOf<ZitaRev1Peer>>(sampleRate);
    case EffectPeerKind::Phaser6:
        return std::make_unique<StereoPeerOf<Phaser6Peer>>(sampleRate);
    }
    return nullptr;
}
