// The effect benchmark's Faust peers, compiled with Faust's own optimisation flags (see CMakeLists.txt).
#include "EffectPeers.h"

#include "phaser6.h"
#include "zita_rev1.h"

std::unique_ptr<Peer> makeEffectPeer(EffectPeerKind kind, int sampleRate) {
    return makeGeneratedPeer<ZitaRev1Peer, Phaser6Peer>(std::size_t(kind), sampleRate);
}
