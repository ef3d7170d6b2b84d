// The Faust peers of the voice-module benchmark: 16 voices of a four-operator FM stack and of seven
// detuned sawtooths, written in Faust (peers/fm_stack.dsp, peers/supersaw.dsp) and compiled to C++ at
// build time.
#pragma once

#include "FaustPeer.h"

#include <memory>

enum class VoicePeerKind { FmStack, Supersaw };

// A peer initialised at the sample rate, its controls ("freq0" .. "gate15") collected.
std::unique_ptr<Peer> makeVoicePeer(VoicePeerKind kind, int sampleRate);
