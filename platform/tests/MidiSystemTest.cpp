/*
 * Checks how MIDI port names are shown and hashed into identifiers, and how the in-memory MIDI
 * system routes played messages to its connections. Sources are added and removed by name, and
 * each connection is a handle whose reset ends its callback. Connecting throws MidiSystemError for
 * a missing source or for one made to refuse with a chosen code. The last test plays from a device
 * thread while the connection is destroyed, to show that delivery has ended once the destructor
 * returns.
 */
#include "platform/midi/MemoryMidiSystem.h"
#include "platform/midi/MidiSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vl {
namespace {

// The trailing client:port pair is dropped only when a blank comes before it and both numbers are
// there; when nothing is left the name shown is "MIDI", as for " 14:0" and "".
TEST(MidiSourceNames, TheSequencersNumbersAreDroppedFromTheNameShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"Keystation 49:Keystation 49 MIDI 1 24:0", "Keystation 49:Keystation 49 MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"Synth 128:12", "Synth"},
        {"Pads 2", "Pads 2"},          // no client and port
        {"Pads 24:", "Pads 24:"},      // no port number
        {"Pads :0", "Pads :0"},        // no client number
        {"Pads24:0", "Pads24:0"},      // no blank before them
        {" 14:0", "MIDI"},
        {"", "MIDI"},
    };
    for (const auto& [port, shown] : cases) EXPECT_EQ(shownSourceName(port), shown) << port;
}

// The whole port name, numbers included, is hashed; the two fixed values pin the hash for the
// empty name and for "a".
TEST(MidiSourceNames, AnIdentifierIsTheFnvHashOfTheWholePortName) {
    EXPECT_EQ(sourceId(""), std::int64_t(0xcbf29ce484222325ull));
    EXPECT_EQ(sourceId("a"), std::int64_t(0xaf63dc4c8601ec8cull));
    EXPECT_NE(sourceId("Keys 24:0"), sourceId("Keys 25:0")) << "the numbers keep two like devices apart";
    EXPECT_EQ(sourceId("Keys 24:0"), sourceId(std::string("Keys 24:0")));
}

TEST(MemoryMidiSystem, PlaysToEveryConnectionOfASourceUntilItCloses) {
    MemoryMidiSystem system;
    system.addSource("Keys");
    system.addSource("Pads");
    // Adding "Keys" again keeps one entry, so the names are listed once each, in the order first
    // added.
    system.addSource("Keys");
    EXPECT_EQ(system.sourceNames(), (std::vector<std::string>{"Keys", "Pads"}));
    std::vector<std::string> heard;
    auto first = system.connect("Keys", [&](std::span<const std::uint8_t> m) { heard.push_back("1:" + std::to_string(m[0])); });
    auto second = system.connect("Keys", [&](std::span<const std::uint8_t> m) { heard.push_back("2:" + std::to_string(m[0])); });
    const std::uint8_t note[] = {0x90, 60, 100};
    EXPECT_TRUE(system.play("Keys", note));
    EXPECT_FALSE(system.play("Pads", note)) << "nobody listens";
    first.reset();
    EXPECT_TRUE(system.play("Keys", note));
    // 0x90 is 144; the first connection heard one note before its reset and the second both.
    EXPECT_EQ(heard, (std::vector<std::string>{"1:144", "2:144", "2:144"}));
    EXPECT_EQ(system.connectionCount("Keys"), 1);
    system.removeSource("Keys");
    EXPECT_FALSE(system.play("Keys", note)) << "a source that is gone sends nothing";
}

TEST(MemoryMidiSystem, ConnectingFailsForSourcesThatAreGoneOrRefuse) {
    MemoryMidiSystem system;
    const auto ignore = [](std::span<const std::uint8_t>) {};
    try {
        system.connect("Keys", ignore);
        FAIL() << "no such source";
    } catch (const MidiSystemError& error) {
        // A missing source throws with code 4; a refusing source throws with the code it was
        // given.
        EXPECT_EQ(error.code(), 4);
        EXPECT_STREQ(error.what(), "no MIDI source Keys");
    }
    system.addSource("Keys");
    system.refuseConnections("Keys", 10);
    try {
        system.connect("Keys", ignore);
        FAIL() << "refused";
    } catch (const MidiSystemError& error) {
        EXPECT_EQ(error.code(), 10);
    }
    // nullopt lifts the refusal, and connect returns a handle again.
    system.refuseConnections("Keys", std::nullopt);
    EXPECT_NE(system.connect("Keys", ignore), nullptr);
}

TEST(MemoryMidiSystem, NoMessageArrivesOnceTheConnectionsDestructorReturned) {
    MemoryMidiSystem system;
    system.addSource("Keys");
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};
    auto connection = system.connect("Keys", [&](std::span<const std::uint8_t>) {
        // closed is set only after reset returned, so any call seeing it counts as late.
        if (closed) ++late;
    });
    std::atomic<bool> stop{false};
    std::thread device([&] {
        const std::uint8_t clock[] = {0xF8};
        while (!stop) system.play("Keys", clock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    connection.reset();
    closed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    device.join();
    EXPECT_EQ(late, 0);
}

} // namespace
} // namespace vl
