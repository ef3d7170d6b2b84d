// The filter benchmark's generated peers, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "FilterPeers.h"

#include "filter_moog.h"
#include "filter_svf.h"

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

std::unique_ptr<Peer> makeFilterPeer(FilterPeerKind kind, int sampleRate) {
    switch (kind) {
    case FilterPeerKind::Svf:
        return std::make_unique<PeerOf<FilterSvfPeer>>(sampleRate);
    case FilterPeerKind::MoogLadder:
        return std::make_unique<PeerOf<FilterMoogPeer>>(sampleRate);
    }
    return nullptr;
}
