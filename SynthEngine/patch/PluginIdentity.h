// Who a hosted plug-in is, as a sound records it. A plug-in record (Patch::Plugin) names its
// plug-in by three 32-bit codes: the kind (an instrument 'aumu' or an effect 'aufx'), a subtype and
// a manufacturer. An LV2 plug-in's subtype and manufacturer are the high and the low 32 bits of the
// 64-bit FNV-1a hash of its URI, so the codes of a plug-in are the same on every machine and in
// every run, and a record finds its plug-in again by comparing the three codes as numbers.
//
// Any thread; everything here is a plain value.
#pragma once

#include <cstdint>
#include <string_view>

namespace vl {

// The module types of hosted nodes (HostedInstrument::instrumentType and effectType).
namespace HostedType {
inline constexpr std::string_view instrument = "au.instrument@1";
inline constexpr std::string_view effect = "au.effect@1";
} // namespace HostedType

// The kinds of plug-in a record can name, as four-character codes (the first character in the
// most significant byte).
namespace ComponentType {
inline constexpr std::uint32_t musicDevice = 0x61756D75; // 'aumu': an instrument that takes notes
inline constexpr std::uint32_t effect = 0x61756678;      // 'aufx': an effect on a stereo signal
inline constexpr std::uint32_t musicEffect = 0x61756D66; // 'aumf': an effect that also takes notes
} // namespace ComponentType

// The 64-bit FNV-1a hash of a text's bytes.
constexpr std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// The three codes that identify a plug-in.
struct ComponentDescription {
    std::uint32_t type = 0;         // ComponentType
    std::uint32_t subtype = 0;      // the high 32 bits of the URI's hash
    std::uint32_t manufacturer = 0; // the low 32 bits of the URI's hash

    bool operator==(const ComponentDescription&) const = default;

    // The description of the LV2 plug-in with this URI, of this kind.
    static constexpr ComponentDescription lv2(std::uint32_t type, std::string_view uri) {
        const std::uint64_t hash = fnv1a64(uri);
        return {type, static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(hash)};
    }
};

} // namespace vl
