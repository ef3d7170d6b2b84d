// The voice-module benchmark's generated peers, compiled with Faust's own optimisation flags (see
// CMakeLists.txt).
#include "VoiceModulePeers.h"

#include "fm_stack.h"
#include "supersaw.h"

std::unique_ptr<Peer> makeVoicePeer(VoicePeerKind kind, int sampleRate) {
    switch (kind) {
    case VoicePeerKind::FmStack:
        return std::make_unique<GeneratedPeer<FmStackPeer>>(sampleRate);
    case VoicePeerKind::Supersaw:
        return std::make_unique<GeneratedPeer<SupersawPeer>>(sampleRate);
    }
    return nullptr;
}
