// The one serial queue in front of the part engines. Everything that feeds an engine from outside
// the audio thread runs on it: patch loads, notes from the keyboard and the on-screen piano, live
// setting changes, the clip scheduler with its timelines and harmonies, the MIDI router, silencing,
// the release of retired plug-in instruments. So each engine's single-producer rings see one
// caller at a time, in one order. The queue also carries the selected part, so that "the current
// engine" means the same to every block in the order the blocks were queued.
//
// Threads: any thread queues work; the synchronous operations wait, so they must not be called from
// the queue itself (that stops the program). The audio thread never uses this object.
#pragma once

#include "SynthEngine/bridge/AudioLog.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/control/SerialQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace vl {

class EngineControl {
public:
    using Parts = std::vector<std::shared_ptr<SynthEngine>>;
    // The name of the queue's worker thread.
    static constexpr const char* label = "engine-control";

    // Any thread: a control over the part engines (at least one, else the program stops), part 0
    // selected.
    explicit EngineControl(Parts parts);
    // Runs the blocks still queued, then stops the queue. Not from the queue itself.
    ~EngineControl() = default;
    EngineControl(const EngineControl&) = delete;
    EngineControl& operator=(const EngineControl&) = delete;

    // The queue itself, for work that reaches the engines through currentEngine (the MIDI router).
    SerialQueue& queue() { return queue_; }

    // Any thread, asynchronously: the block gets the selected engine, as selected when it runs.
    void perform(std::function<void(SynthEngine&)> block);
    // Any thread, asynchronously: the block gets the engine of that part, or the selected engine
    // when the index is negative or past the last part.
    void performOnPart(std::int64_t part, std::function<void(SynthEngine&)> block);
    // Any thread, asynchronously: the block gets every part engine.
    void performOnAllParts(std::function<void(const Parts&)> block);

    // Any thread but the queue: runs the block on the selected engine and returns its value (an
    // exception it throws is thrown here).
    template <class Block>
    std::invoke_result_t<Block&, SynthEngine&> syncSelected(Block&& block);
    // Any thread but the queue: the same on the engine of a part, which must exist when the block
    // runs (else the program stops).
    template <class Block>
    std::invoke_result_t<Block&, SynthEngine&> syncPart(std::int64_t part, Block&& block);

    // Any thread but the queue: new part engines (at least one, else the program stops); the
    // selection stays, moved to the last part when it would lie past it.
    void setParts(Parts parts);
    // Any thread but the queue: selects a part, the index limited to the parts there are.
    void select(std::int64_t part);

    // Only on the queue (elsewhere the program stops): the selected engine.
    SynthEngine& currentEngine() const;
    // Only on the queue (elsewhere the program stops): the selected engine as shared, for those
    // that keep a weak hold on it across blocks and must notice it going (the MIDI router).
    const std::shared_ptr<SynthEngine>& currentPart() const;
    // Only on the queue (elsewhere the program stops): every part engine, by part index.
    const Parts& currentParts() const;

private:
    // Declared before the queue: the queue's blocks use them until the queue has stopped.
    Parts parts_;              // touched only on the queue after construction
    std::size_t selected_ = 0; // touched only on the queue
    SerialQueue queue_;
};

template <class Block>
std::invoke_result_t<Block&, SynthEngine&> EngineControl::syncSelected(Block&& block) {
    return queue_.sync(
        [this, &block]() -> std::invoke_result_t<Block&, SynthEngine&> { return block(*parts_[selected_]); });
}

template <class Block>
std::invoke_result_t<Block&, SynthEngine&> EngineControl::syncPart(std::int64_t part, Block&& block) {
    return queue_.sync([this, part, &block]() -> std::invoke_result_t<Block&, SynthEngine&> {
        require(part >= 0 && std::uint64_t(part) < parts_.size(),
                "syncPart needs the index of an existing part");
        return block(*parts_[std::size_t(part)]);
    });
}

} // namespace vl
