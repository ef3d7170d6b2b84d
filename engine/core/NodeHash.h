// The hashes that name nodes across graphs and seed their randomness.
#pragma once

#include <cstdint>
#include <string_view>

namespace se::graph {

inline constexpr uint64_t fnvPrime = 0x100000001b3ull;
inline constexpr uint64_t fnvStandardStart = 0xcbf29ce484222325ull; // the usual FNV-1a offset basis
inline constexpr uint64_t nodeHashStart = 0x14650fb0739d0383ull;    // the start of node id and identity hashes
inline constexpr uint64_t golden = 0x9e3779b97f4a7c15ull;          // the SplitMix64 increment

inline uint64_t fnv1a(std::string_view bytes, uint64_t hash) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= fnvPrime;
    }
    return hash;
}

// SplitMix64's output function.
inline uint64_t mix(uint64_t z) {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

// Names a node by its id alone: events address nodes by it.
inline uint64_t idHash(std::string_view id) { return fnv1a(id, nodeHashStart); }

// Names a node by id and kind: a new graph finds the same node of the old graph by it.
inline uint64_t identityHash(std::string_view id, std::string_view type) {
    uint64_t hash = fnv1a(id, nodeHashStart);
    hash *= fnvPrime; // one zero byte
    return fnv1a(type, hash);
}

// The hash of a node's id that its seeds start from: made once per node, for all its voices and lanes,
// as ids made by flattening can be long.
inline uint64_t seedHash(std::string_view id) { return fnv1a(id, fnvStandardStart); }

// The seed of a node's module (or lane) for voice 0..15, and 16 for the global instance, from the
// node's seedHash. Equal in both runtimes, so a node's randomness does not depend on how it is rendered.
inline uint64_t moduleSeed(uint64_t idSeedHash, uint32_t voice) {
    return mix((mix(golden + voice + 1) ^ idSeedHash) + golden);
}

inline uint64_t moduleSeed(std::string_view id, uint32_t voice) { return moduleSeed(seedHash(id), voice); }

// The key that names a note output for the receivers of its notes; never 0.
inline uint32_t noteRouteKey(uint64_t sourceIdHash, int32_t port) {
    const uint64_t h = sourceIdHash ^ mix(golden + static_cast<uint64_t>(port) + 1);
    const uint32_t key = static_cast<uint32_t>(h ^ (h >> 32));
    return key == 0 ? 1 : key;
}

} // namespace se::graph
