// The filter benchmark's generated peers, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "FilterPeers.h"

#include "filter_moog.h"
#include "filter_svf.h"

std::unique_ptr<Peer> makeFilterPeer(FilterPeerKind kind, int sampleRate) {
    switch (kind) {
    case FilterPeerKind::Svf:
        return std::make_unique<GeneratedPeer<FilterSvfPeer>>(sampleRate);
    case FilterPeerKind::MoogLadder:
        return std::make_unique<GeneratedPeer<FilterMoogPeer>>(sampleRate);
    }
    return nullptr;
}
