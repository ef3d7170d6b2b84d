// The generated peers, compiled with Faust's own optimisation flags (see CMakeLists.txt).
#include "FaustPeer.h"

#include "chord_noise.h"
#include "chord_pulse.h"
#include "chord_saw.h"
#include "chord_sine.h"
#include "chord_triangle.h"
#include "default_sound.h"

std::unique_ptr<Peer> makePeer(PeerKind kind, int sampleRate) {
    switch (kind) {
    case PeerKind::SawChord:
        return std::make_unique<GeneratedPeer<ChordSawPeer>>(sampleRate);
    case PeerKind::SineChord:
        return std::make_unique<GeneratedPeer<ChordSinePeer>>(sampleRate);
    case PeerKind::PulseChord:
        return std::make_unique<GeneratedPeer<ChordPulsePeer>>(sampleRate);
    case PeerKind::TriangleChord:
        return std::make_unique<GeneratedPeer<ChordTrianglePeer>>(sampleRate);
    case PeerKind::NoiseChord:
        return std::make_unique<GeneratedPeer<ChordNoisePeer>>(sampleRate);
    case PeerKind::DefaultSound:
        return std::make_unique<GeneratedPeer<DefaultSoundPeer>>(sampleRate);
    }
    return nullptr;
}
