/*
 * Holds the out-of-line destructors of the MIDI interfaces and two functions of a full port name:
 * the name shown, with trailing client:port numbers removed, and a hash identifier.
 */
#include "platform/midi/MidiSystem.h"

namespace vl {

MidiConnection::~MidiConnection() = default;

MidiSystem::~MidiSystem() = default;

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string shownSourceName(std::string_view portName) {
    // " <digits>:<digits>" at the very end.
    std::size_t end = portName.size();
    std::size_t i = end;
    while (i > 0 && isDigit(portName[i - 1])) --i;
    const bool portDigits = i < end;
    // "Synth 24:0" has digits, a colon, digits and a blank, so end stops before the blank and
    // gives "Synth". "Synth:0" has no blank before the digits and stays whole.
    if (portDigits && i > 0 && portName[i - 1] == ':') {
        std::size_t j = i - 1;
        const std::size_t colon = j;
        while (j > 0 && isDigit(portName[j - 1])) --j;
        if (j < colon && j > 0 && portName[j - 1] == ' ') end = j - 1;
    }
    std::string shown(portName.substr(0, end));
    // A name that is only " 1:2" leaves nothing and shows as "MIDI".
    return shown.empty() ? std::string("MIDI") : shown;
}

std::int64_t sourceId(std::string_view portName) {
    // Each byte is XORed in and then multiplied, wrapping modulo 2^64. The cast makes hashes at or
    // above 2^63 negative.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : portName) {
        hash ^= std::uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return std::int64_t(hash);
}

} // namespace vl
