// The voice-module benchmark's generated peers, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "VoiceModulePeers.h"

#include "fm_stack.h"
#include "supersaw.h"

std::unique_ptr<Peer> makeVoicePeer(VoicePeerKind kind, int sampleRate) {
    return makeGeneratedPeer<FmStackPeer, SupersawPeer>(std::size_t(kind), sampleRate);
}
