// Feeds arbitrary bytes, as a packet of Universal MIDI Packet words, to the word reader. Whatever
// the words: every message is well formed, there are never more messages than words, a packet cut
// short reads as the messages of its whole messages (a prefix of those of the full packet), and
// reading the packet message by message gives the same as reading it at once.
#include "app/noteinput/MidiParser.h"

#include "testsupport/FuzzTarget.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr const char* target = "midi_words_fuzz";

[[noreturn]] void fail(const char* what) {
    vlfuzz::fail(target, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says where to cut the packet; the rest are the words, four bytes each.
    const std::size_t cutAt = data[0];
    std::vector<std::uint32_t> words((size - 1) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);

    const std::vector<vl::MidiMessage> messages = vl::parseWords(words);
    if (messages.size() > words.size()) fail("more messages than words");
    for (const vl::MidiMessage& message : messages) {
        if (message.channel > 15 || message.number > 127 || message.value > 127 || message.bend > 16383)
            fail("a value out of its range");
        if (message.kind == vl::MidiMessage::Kind::noteOn && message.value == 0) fail("a note-on of velocity 0");
    }

    // Message by message, from each message's first word.
    std::vector<vl::MidiMessage> oneByOne;
    std::size_t index = 0;
    while (index < words.size()) {
        const auto length = std::size_t(vl::umpMessageWords(std::uint8_t(words[index] >> 28)));
        if (words.size() - index < length) break;
        vl::parseWords(std::span(words).subspan(index, length), oneByOne);
        index += length;
    }
    if (oneByOne != messages) fail("read message by message, the packet reads differently");

    const std::size_t cut = std::min(cutAt, words.size());
    const std::vector<vl::MidiMessage> prefix = vl::parseWords(std::span(words).first(cut));
    if (prefix.size() > messages.size() || !std::equal(prefix.begin(), prefix.end(), messages.begin()))
        fail("a packet cut short reads other messages than the whole one begins with");
    return 0;
}
