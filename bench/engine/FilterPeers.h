// The Faust peers of the filter benchmark: 16 voices of a saw through a filter whose cutoff an
// envelope sweeps, written in Faust (peers/filter_*.dsp) and compiled to C++ at build time.
#pragma once

#include "FaustPeer.h"

#include <memory>

enum class FilterPeerKind { Svf, MoogLadder };

// A peer initialised at the sample rate, its controls ("freq0" .. "gate15") collected.
std::unique_ptr<Peer> makeFilterPeer(FilterPeerKind kind, int sampleRate);
