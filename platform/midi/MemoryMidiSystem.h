// A MIDI system of sources that the program makes itself: sources are added and removed by name,
// and play() hands a message to every connection of a source on the calling thread, as a device's
// input thread would. Connecting to a source can be made to fail with a code. For tests, benchmarks
// and the probe; it behaves as the real system does (a connection ends before its destructor returns).
//
// Threads: any thread; play() may run on several threads at once.
#pragma once

#include "platform/midi/MidiSystem.h"

#include <map>
#include <mutex>
#include <optional>

namespace vl {

class MemoryMidiSystem : public MidiSystem {
public:
    MemoryMidiSystem() = default;
    ~MemoryMidiSystem() override;

    // Adds a source of that full port name at the end of the list (nothing when it is there).
    void addSource(const std::string& name);
    // Removes the source; its connections stay open but receive nothing more.
    void removeSource(const std::string& name);
    // Connecting to the source fails with the code from now on; none: it succeeds again.
    void refuseConnections(const std::string& name, std::optional<int> code);
    // Listing the sources fails with the code from now on; none: it succeeds again.
    void refuseListing(std::optional<int> code);
    // Hands the message to every connection of the source, in the order they were made; false when
    // the source is not there or no connection listens to it.
    bool play(const std::string& name, std::span<const std::uint8_t> message);
    // Open connections to the source.
    int connectionCount(const std::string& name) const;

    std::vector<std::string> sourceNames() override;
    std::unique_ptr<MidiConnection> connect(const std::string& source, Receiver receiver) override;

private:
    class Connection;
    friend class Connection;

    struct Source {
        std::string name;
        std::optional<int> refusal;
    };

    mutable std::mutex mutex_;
    std::vector<Source> sources_;                      // guarded by mutex_
    std::multimap<std::string, Connection*> listeners_; // guarded by mutex_
    std::optional<int> listingRefusal_;                 // guarded by mutex_
};

} // namespace vl
