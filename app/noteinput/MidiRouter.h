// Turns MIDI from any number of sources into notes, bend and modulation on the engine of the
// selected part. Byte packets go through a parser of their source (running status survives from
// packet to packet), word packets are read on their own; every message updates the one shared
// performance (MidiPerformance) and its actions go to the engine at the packet's sample time: its
// host time placed on the engine's clock through the last render's stamp, never in the past and at
// most one second ahead. When the selected engine changes between two packets, the notes still
// sounding end on the old engine and the new one takes over the bend and modulation. After every
// packet one activity report says which notes sound, when that changed.
//
// Threads. The router lives on one serial queue, the engine-control queue, which also carries the
// keyboard's notes, patch loads and the clip scheduler, so MIDI interleaves in order with them.
// handle and sourceRemoved run only on that queue: anywhere else they stop the program. The engine
// callback and the activity callback are called there too.
#pragma once

#include "SynthEngine/bridge/MidiEngine.h"
#include "SynthEngine/control/SerialQueue.h"
#include "app/noteinput/MidiPacket.h"
#include "app/noteinput/MidiParser.h"
#include "app/noteinput/MidiPerformance.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace vl {

class MidiRouter {
public:
    // The engine of the selected part, as it is when called (on the queue).
    using EngineSource = std::function<std::shared_ptr<MidiEngine>()>;
    using ActivityHandler = std::function<void(const MidiActivity&)>;

    // Host-clock ticks a second: the host clock counts nanoseconds.
    static constexpr double hostTicksPerSecond = 1e9;

    // Any thread: a router on the queue, with an empty performance and no engine chosen yet.
    MidiRouter(SerialQueue& queue, EngineSource engine, ActivityHandler onActivity);

    // On the queue: one packet, completely, with one activity report at its end.
    void handle(const MidiPacket& packet);
    // On the queue: the source is gone. Its parser is forgotten, every sounding note ends (the
    // performance is shared, so the notes of all sources), and its report has an empty set.
    void sourceRemoved(std::int64_t source);

    // The sample time of a packet on an engine's clock: -1 without a time stamp, before the
    // engine's first render or with a rate that is not a positive number; else the host time
    // placed through the last render's stamp, rounded, within now .. now + one second.
    static std::int64_t sampleTime(std::uint64_t hostTime, const MidiEngine& engine);
    // Sends the actions to the engine in order, all at the one sample time; refusals are not looked at.
    static void send(std::span<const MidiAction> actions, MidiEngine& engine, std::int64_t sampleTime);

    // On the queue: the shared performance, and the parser state of a source (a new one when the
    // source sent no bytes yet).
    const MidiPerformance& performance() const { return performance_; }
    MidiParser parser(std::int64_t source) const;

private:
    // Asks for the selected engine; on a change, ends the sounding notes on the previous engine
    // (when it still exists) and gives the new one the bend and modulation.
    std::shared_ptr<MidiEngine> currentEngine();
    void requireQueue(const char* what) const;

    SerialQueue& queue_;
    EngineSource engine_;
    ActivityHandler onActivity_;
    std::map<std::int64_t, MidiParser> parsers_;
    MidiPerformance performance_;
    // The engine the last packet went to, while it exists. An engine that is gone and one at its
    // address now are two engines.
    std::weak_ptr<MidiEngine> previousEngine_;
    std::vector<MidiMessage> messages_; // reused from packet to packet
    std::vector<MidiAction> actions_;
};

} // namespace vl
