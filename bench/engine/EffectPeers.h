// The effect benchmark's peers: Faust's stereo zita-rev1 and its six-notch stereo phaser.
#pragma once

#include "FaustPeer.h"

#include <memory>

class StereoPeer {
public:
    virtual ~StereoPeer() = default;
    virtual void compute(int frames, float* inLeft, float* inRight, float* outLeft, float* outRight) = 0;
    UI controls;
};

enum class EffectPeerKind { ZitaRev1, Phaser6 };

std::unique_ptr<StereoPeer> makeEffectPeer(EffectPeerKind kind, int sampleRate);
