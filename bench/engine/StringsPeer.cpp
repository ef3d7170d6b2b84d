// The plucked-string peer of the strings benchmark, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "FaustPeer.h"

#include "plucked_string.h"

std::unique_ptr<Peer> makePluckedStringPeer(int sampleRate) {
    return std::make_unique<GeneratedPeer<PluckedStringPeer>>(sampleRate);
}
