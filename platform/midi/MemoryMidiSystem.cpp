/*
 * Keeps sources, listening connections and refusal codes under one mutex. connect checks the
 * source and its refusal and records the new Connection in listeners_; play calls each listener of
 * a source while holding the lock; and a Connection's destructor takes itself out under the same
 * lock. Sources and connections are tied only by name, so removing a source leaves its connections
 * listed while play, which checks the source list first, stops reaching them. A receiver must not
 * call back into this system, because the lock is not recursive.
 */
#include "platform/midi/MemoryMidiSystem.h"

#include <algorithm>

namespace vl {

class MemoryMidiSystem::Connection final : public MidiConnection {
public:
    Connection(MemoryMidiSystem& system, std::string source, Receiver receiver)
        : system_(system), source_(std::move(source)), receiver_(std::move(receiver)) {}

    ~Connection() override {
        // Under the system's lock, which play() holds while it calls receivers: once this returns
        // no call is running and none will come.
        const std::lock_guard lock(system_.mutex_);
        // Several connections can share a source name; only the entry pointing at this one is
        // erased.
        auto [first, last] = system_.listeners_.equal_range(source_);
        for (auto it = first; it != last; ++it) {
            if (it->second == this) {
                system_.listeners_.erase(it);
                break;
            }
        }
    }

    void receive(std::span<const std::uint8_t> message) { receiver_(message); }

private:
    // The destructor locks this system's mutex, so the system must outlive each of its
    // connections.
    MemoryMidiSystem& system_;
    std::string source_;
    Receiver receiver_;
};

MemoryMidiSystem::~MemoryMidiSystem() = default;

void MemoryMidiSystem::addSource(const std::string& name) {
    const std::lock_guard lock(mutex_);
    // A duplicate name is ignored, so each name appears once and keeps its place and refusal.
    if (std::none_of(sources_.begin(), sources_.end(), [&](const Source& s) { return s.name == name; }))
        sources_.push_back({name, std::nullopt});
}

void MemoryMidiSystem::removeSource(const std::string& name) {
    const std::lock_guard lock(mutex_);
    // The source's connections stay in listeners_ under its name, so adding the source again makes
    // play reach them again.
    std::erase_if(sources_, [&](const Source& s) { return s.name == name; });
}

void MemoryMidiSystem::refuseConnections(const std::string& name, std::optional<int> code) {
    const std::lock_guard lock(mutex_);
    // A code for a source that is not there is dropped: addSource later starts that source with no
    // refusal.
    for (Source& source : sources_)
        if (source.name == name) source.refusal = code;
}

void MemoryMidiSystem::refuseListing(std::optional<int> code) {
    const std::lock_guard lock(mutex_);
    listingRefusal_ = code;
}

bool MemoryMidiSystem::play(const std::string& name, std::span<const std::uint8_t> message) {
    const std::lock_guard lock(mutex_);
    // Returns false both when the source is gone and when nothing listens to it.
    if (std::none_of(sources_.begin(), sources_.end(), [&](const Source& s) { return s.name == name; })) return false;
    auto [first, last] = listeners_.equal_range(name);
    if (first == last) return false;
    for (auto it = first; it != last; ++it) it->second->receive(message);
    return true;
}

int MemoryMidiSystem::connectionCount(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    return int(listeners_.count(name));
}

std::vector<std::string> MemoryMidiSystem::sourceNames() {
    const std::lock_guard lock(mutex_);
    // A refusal throws before anything is listed.
    if (listingRefusal_) throw MidiSystemError(*listingRefusal_, "the MIDI sources cannot be listed");
    std::vector<std::string> names;
    for (const Source& source : sources_) names.push_back(source.name);
    return names;
}

std::unique_ptr<MidiConnection> MemoryMidiSystem::connect(const std::string& source, Receiver receiver) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.name == source; });
    if (found == sources_.end()) throw MidiSystemError(4, "no MIDI source " + source);
    if (found->refusal) throw MidiSystemError(*found->refusal, "connection to " + source + " refused");
    // The connection is recorded under the lock, so a concurrent play either misses it or reaches
    // it fully built.
    auto connection = std::make_unique<Connection>(*this, source, std::move(receiver));
    // A multimap inserts after equal keys, so play reaches a source's connections in the order
    // they were made.
    listeners_.emplace(source, connection.get());
    return connection;
}

} // namespace vl
