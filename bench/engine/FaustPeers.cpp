// The generated peers, compiled with Faust's own optimisation flags (see CMakeLists.txt).
#include "FaustPeer.h"

#include "chord_noise.h"
#include "chord_pulse.h"
#include "chord_saw.h"
#include "chord_sine.h"
#include "chord_triangle.h"
#include "default_sound.h"

std::unique_ptr<Peer> makePeer(PeerKind kind, int sampleRate) {
    return makeGeneratedPeer<ChordSawPeer, ChordSinePeer, ChordPulsePeer, ChordTrianglePeer, ChordNoisePeer,
                             DefaultSoundPeer>(std::size_t(kind), sampleRate);
}
