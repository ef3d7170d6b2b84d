#include "app/rack/KnobEntry.h"

#include <algorithm>

namespace vl {

namespace {

// How much of an unreadable text the reason quotes before it cuts it short.
constexpr std::size_t quotedTypedLength = 24;

// The first `count` characters of UTF-8 text (not bytes: a character is never cut in two).
std::string_view leadingCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++seen) {
        if (seen == count) break;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

bool isBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

std::string KnobEntry::message() const {
    return "From " + scale.textFor(scale.param.min) + " to " + scale.textFor(scale.param.max) + ".";
}

std::string KnobEntry::unreadable(std::string_view typed) const {
    std::string quoted(leadingCharacters(typed, quotedTypedLength));
    if (quoted.size() < typed.size()) quoted += "…";
    std::string text = "Can't read “" + quoted + "” as " + title + ". ";
    if (!scale.param.options.empty() && scale.param.step > 0) {
        text += "Type one of ";
        for (std::size_t i = 0; i < scale.param.options.size(); ++i) {
            if (i > 0) text += i + 1 == scale.param.options.size() ? " or " : ", ";
            text += scale.param.options[i];
        }
        return text + ".";
    }
    return text + "Type a number like " + placeholder() + ".";
}

void KnobEntryPrompt::ask(KnobEntry entry) {
    typed_.clear();
    problem_.reset();
    entry_ = std::move(entry);
    if (onChange) onChange();
}

void KnobEntryPrompt::setTyped(std::string text) {
    if (text == typed_) return;
    typed_ = std::move(text);
    problem_.reset();
}

std::optional<float> KnobEntryPrompt::set() {
    if (!entry_) return std::nullopt;
    const std::optional<float> value = entry_->scale.parse(typed_, entry_->current);
    if (!value && !isBlankText(typed_)) {
        // The dialog stays, saying why, so that the text can be mended where it was typed.
        problem_ = entry_->unreadable(typed_);
        if (onChange) onChange();
        return std::nullopt;
    }
    // The request leaves the prompt before it is applied: applying may ask again.
    const KnobEntry entry = std::move(*entry_);
    close();
    if (value && entry.apply) entry.apply(*value);
    return value;
}

void KnobEntryPrompt::cancel() {
    if (entry_) close();
}

void KnobEntryPrompt::close() {
    entry_.reset();
    problem_.reset();
    if (onChange) onChange();
}

} // namespace vl
