// The effect benchmark's peers: Faust's stereo zita-rev1 and its six-notch stereo phaser, each of two
// inputs and two outputs.
#pragma once

#include "FaustPeer.h"

#include <memory>

enum class EffectPeerKind { ZitaRev1, Phaser6 };

// A peer initialised at the sample rate, its controls collected.
std::unique_ptr<Peer> makeEffectPeer(EffectPeerKind kind, int sampleRate);
