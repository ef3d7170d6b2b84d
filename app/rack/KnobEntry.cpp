#include "app/rack/KnobEntry.h"

namespace vl {

std::string KnobEntry::message() const {
    return "From " + scale.textFor(scale.param.min) + " to " + scale.textFor(scale.param.max) + ".";
}

void KnobEntryPrompt::ask(KnobEntry entry) {
    typed_.clear();
    entry_ = std::move(entry);
    if (onChange) onChange();
}

std::optional<float> KnobEntryPrompt::set() {
    if (!entry_) return std::nullopt;
    // The request leaves the prompt before it is applied: applying may ask again.
    const KnobEntry entry = std::move(*entry_);
    close();
    const std::optional<float> value = entry.scale.parse(typed_, entry.current);
    if (value && entry.apply) entry.apply(*value);
    return value;
}

void KnobEntryPrompt::cancel() {
    if (entry_) close();
}

void KnobEntryPrompt::close() {
    entry_.reset();
    if (onChange) onChange();
}

} // namespace vl
