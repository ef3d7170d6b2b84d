// The violin peer of the cello benchmark, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "FaustPeer.h"

#include "violin.h"

std::unique_ptr<Peer> makeViolinPeer(int sampleRate) {
    return std::make_unique<GeneratedPeer<ViolinPeer>>(sampleRate);
}
