// The filter benchmark's generated peers, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "FilterPeers.h"

#include "filter_moog.h"
#include "filter_svf.h"

std::unique_ptr<Peer> makeFilterPeer(FilterPeerKind kind, int sampleRate) {
    return makeGeneratedPeer<FilterSvfPeer, FilterMoogPeer>(std::size_t(kind), sampleRate);
}
