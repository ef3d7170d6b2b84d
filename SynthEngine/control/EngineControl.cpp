/*
 * Routes all access to the part engines and the selected index through one serial queue.
 * Asynchronous calls queue the moved block. setParts and select change that state inside a
 * synchronous block, so blocks queued earlier still see the old parts and selection. The current
 * accessors are read only on the queue.
 */
#include "SynthEngine/control/EngineControl.h"

#include <algorithm>

namespace vl {

EngineControl::EngineControl(Parts parts) : parts_(std::move(parts)), queue_(label) {
    require(!parts_.empty(), "the engine control needs at least one part engine");
}

void EngineControl::perform(std::function<void(SynthEngine&)> block) {
    queue_.async([this, block = std::move(block)] { block(*parts_[selected_]); });
}

void EngineControl::performOnPart(std::int64_t part, std::function<void(SynthEngine&)> block) {
    queue_.async([this, part, block = std::move(block)] {
        // Compared as an unsigned number: negative indices fall back to the selected part as well.
        const auto index = std::uint64_t(part);
        // Part -1 becomes 2^64-1, which is past any size, so it gets the selected engine.
        block(*parts_[index < parts_.size() ? std::size_t(index) : selected_]);
    });
}

void EngineControl::performOnAllParts(std::function<void(const Parts&)> block) {
    queue_.async([this, block = std::move(block)] { block(parts_); });
}

void EngineControl::setParts(Parts parts) {
    // Checked before queueing, so parts_.size() - 1 below cannot wrap.
    require(!parts.empty(), "the engine control needs at least one part engine");
    syncSelected([this, &parts](SynthEngine&) {
        parts_ = std::move(parts);
        selected_ = std::min(selected_, parts_.size() - 1);
    });
}

void EngineControl::select(std::int64_t part) {
    syncSelected([this, part](SynthEngine&) {
        // parts_ is never empty, so the upper bound is at least 0; part 7 with three parts selects
        // part 2.
        selected_ = std::size_t(std::clamp<std::int64_t>(part, 0, std::int64_t(parts_.size()) - 1));
    });
}

SynthEngine& EngineControl::currentEngine() const {
    require(queue_.isCurrent(), "currentEngine is read only on the engine-control queue");
    return *parts_[selected_];
}

const std::shared_ptr<SynthEngine>& EngineControl::currentPart() const {
    require(queue_.isCurrent(), "currentPart is read only on the engine-control queue");
    return parts_[selected_];
}

const EngineControl::Parts& EngineControl::currentParts() const {
    require(queue_.isCurrent(), "currentParts is read only on the engine-control queue");
    return parts_;
}

} // namespace vl
