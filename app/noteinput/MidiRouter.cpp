/*
 * Carries each MIDI packet from raw bytes or words to engine calls. handle parses the packet into
 * messages, picks the engine through currentEngine, places the packet's host time on that engine's
 * clock with sampleTime, then lets the shared performance turn each message into actions, which
 * send passes on in order. The per-source parsers and the performance persist between packets,
 * while messages_ and actions_ are scratch buffers cleared before each use. Both entry points
 * check the queue before touching any state.
 */
#include "app/noteinput/MidiRouter.h"

#include "SynthEngine/bridge/AudioLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vl {

MidiRouter::MidiRouter(SerialQueue& queue, EngineSource engine, ActivityHandler onActivity)
    : queue_(queue), engine_(std::move(engine)), onActivity_(std::move(onActivity)) {}

// handle and sourceRemoved call this first, so a call from the wrong thread stops the program
// before any parser or performance state changes.
void MidiRouter::requireQueue(const char* what) const {
    require(queue_.isCurrent(), what);
}

// Returns by value and uses find rather than operator[], so asking about an unknown source never
// adds an entry; such a source reads as a fresh parser.
MidiParser MidiRouter::parser(std::int64_t source) const {
    const auto found = parsers_.find(source);
    return found == parsers_.end() ? MidiParser{} : found->second;
}

std::shared_ptr<MidiEngine> MidiRouter::currentEngine() {
    std::shared_ptr<MidiEngine> engine = engine_();
    require(engine != nullptr, "the MIDI router needs an engine to play on");
    // An engine that is gone locks to null, so it never compares equal to the new one and no
    // note-offs are sent to it.
    const std::shared_ptr<MidiEngine> previous = previousEngine_.lock();
    // Same engine as the last packet: there is nothing to hand over.
    if (previous == engine) return engine;
    if (previous) {
        // The old part stops sounding; the notes stay held and sustained for the new one's offs.
        performance_.sounding().forEach(
            [&](std::uint8_t note) { previous->noteOffAt(note, MidiEngine::immediately); });
    }
    // Held weakly, so the router never keeps a replaced engine alive.
    previousEngine_ = engine;
    if (performance_.bend != 0 || std::isnan(performance_.bend))
        engine->pitchBendAt(performance_.bend, MidiEngine::immediately);
    if (performance_.mod != 0) engine->modWheelAt(performance_.mod, MidiEngine::immediately);
    return engine;
}

std::int64_t MidiRouter::sampleTime(std::uint64_t hostTime, const MidiEngine& engine) {
    // A host time of 0 carries no stamp, so the actions play at once.
    if (hostTime == 0) return MidiEngine::immediately;
    const double rate = engine.sampleRate();
    // A rate past a billion frames a second is no device's either.
    if (!std::isfinite(rate) || !(rate > 0) || rate > 1e9) return MidiEngine::immediately;
    const std::optional<MidiEngine::TimeStamp> stamp = engine.lastTimeStamp();
    if (!stamp) return MidiEngine::immediately;
    // The difference is signed: a packet may be older than the render's stamp.
    const double seconds = double(std::int64_t(hostTime - stamp->hostTime)) / hostTicksPerSecond;
    const double offset = std::round(seconds * rate); // halves away from zero
    const std::int64_t now = engine.sampleTime();
    // The window is one second of frames past now. For example, now 10000 at 48000 Hz gives latest
    // 58000.
    const std::int64_t latest = now + std::int64_t(rate);
    // Beyond the window either way the result is one of its ends; decided before any overflow.
    if (offset >= double(latest) - double(stamp->sampleTime)) return latest;
    if (offset <= double(now) - double(stamp->sampleTime)) return now;
    return std::clamp(stamp->sampleTime + std::int64_t(offset), now, latest);
}

void MidiRouter::send(std::span<const MidiAction> actions, MidiEngine& engine, std::int64_t sampleTime) {
    for (const MidiAction& action : actions) {
        switch (action.kind) {
        case MidiAction::Kind::noteOn: engine.noteOnAt(action.note, sampleTime, action.value); break;
        case MidiAction::Kind::noteOff: engine.noteOffAt(action.note, sampleTime); break;
        case MidiAction::Kind::pitchBend: engine.pitchBendAt(action.value, sampleTime); break;
        case MidiAction::Kind::modWheel: engine.modWheelAt(action.value, sampleTime); break;
        }
    }
}

void MidiRouter::handle(const MidiPacket& packet) {
    requireQueue("the MIDI router handles packets only on its queue");
    // Clearing the reused buffer keeps the previous packet's messages from being played again.
    messages_.clear();
    if (const auto* bytes = std::get_if<MidiPacket::Bytes>(&packet.payload)) {
        // operator[] creates this source's parser on its first byte packet; the same parser then
        // carries over state to the source's later packets.
        parsers_[packet.source].feed(*bytes, messages_);
    } else {
        parseWords(std::get<MidiPacket::Words>(packet.payload), messages_);
    }
    // The engine is chosen after parsing and before any action, so a change of engine silences the
    // old part before the first new action goes out.
    const std::shared_ptr<MidiEngine> engine = currentEngine();
    // One time serves the whole packet, so every message in it plays at the same sample.
    const std::int64_t time = sampleTime(packet.hostTime, *engine);
    const NoteSet before = performance_.sounding();
    for (const MidiMessage& message : messages_) {
        // Cleared for each message, so each send carries only that message's actions.
        actions_.clear();
        performance_.apply(message, actions_);
        send(actions_, *engine, time);
    }
    MidiActivity activity{packet.source, std::nullopt};
    // The report's set stays nullopt when the sounding notes did not change, for example on a
    // packet holding only a bend.
    if (const NoteSet after = performance_.sounding(); after != before) activity.sounding = after;
    // The activity callback may be empty; it is then skipped.
    if (onActivity_) onActivity_(activity);
}

void MidiRouter::sourceRemoved(std::int64_t source) {
    requireQueue("the MIDI router forgets sources only on its queue");
    // Only this source's parser is dropped. The performance is shared, so releaseAll below ends
    // the notes of every source.
    parsers_.erase(source);
    const std::shared_ptr<MidiEngine> engine = currentEngine();
    actions_.clear();
    performance_.releaseAll(actions_);
    // There is no packet time here, so the offs are sent immediately.
    send(actions_, *engine, MidiEngine::immediately);
    // The report always carries an empty set rather than nullopt, even when nothing was sounding.
    if (onActivity_) onActivity_(MidiActivity{source, NoteSet{}});
}

} // namespace vl
