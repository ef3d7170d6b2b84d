// The plucked-string peer of the strings benchmark, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "FaustPeer.h"

#include "plucked_string.h"

namespace {

class PluckedPeer : public Peer {
public:
    explicit PluckedPeer(int sampleRate) {
        dsp_.init(sampleRate);
        dsp_.buildUserInterface(&controls);
    }
    void compute(int frames, float* out) override {
        float* outputs[1] = {out};
        dsp_.compute(frames, nullptr, outputs);
    }

private:
    PluckedStringPeer dsp_;
};

} // namespace

std::unique_ptr<Peer> makePluckedStringPeer(int sampleRate) {
    return std::make_unique<PluckedPeer>(sampleRate);
}
