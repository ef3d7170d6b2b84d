/*
 * Holds the code pane's shared values, each set through one helper that stores the new value and
 * emits its signal only when it differs from the old one. Selections are kept in UTF-16 units and
 * converted to and from grapheme characters by collecting every character start with
 * QTextBoundaryFinder and binary-searching those offsets. A toast clears itself through a
 * cancellable task that sleeps on the injected clock.
 */
#include "app/model/CodeEditorState.h"

#include "platform/foundation/Settings.h"
#include "platform/foundation/SettingsKeys.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace vl {

namespace {

// The comparison runs before the move, while the old value is still there; the signal is emitted
// after storing, so a slot reading the getter sees the new value.
template <class Value, class Signal>
void assign(CodeEditorState& state, Value& field, Value value, Signal signal) {
    const bool changed = !(field == value);
    field = std::move(value);
    if (changed) Q_EMIT(state.*signal)();
}

// The UTF-16 offsets at which the text's characters begin, and its length last.
std::vector<qsizetype> characterStarts(const QString& text) {
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Each boundary offset from 0 up to the text's end is recorded; toNextBoundary returns -1 when
    // none is left, which also ends the loop. For "a", "e" and a combining mark after the e, the
    // offsets are 0, 1 and 3, giving two characters.
    for (qsizetype at = 0; at >= 0 && at <= text.size(); at = finder.toNextBoundary()) {
        starts.push_back(at);
        if (at == text.size()) break;
    }
    // Keeps the text's length as the last entry, so the number of characters is always one less
    // than the number of entries ([0] for an empty text).
    if (starts.empty() || starts.back() != text.size()) starts.push_back(text.size());
    return starts;
}

} // namespace

CodeEditorState::CodeEditorState(Settings* defaults, Clock& clock, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock),
      isOpen_(defaults != nullptr && defaults->boolean(SettingsKey::showsCode)) {}

CodeEditorState::~CodeEditorState() = default;

void CodeEditorState::setIsOpen(bool open) {
    if (defaults_ != nullptr) defaults_->set(SettingsKey::showsCode, open);
    assign(*this, isOpen_, open, &CodeEditorState::isOpenChanged);
}

void CodeEditorState::setDraft(QString draft) { assign(*this, draft_, std::move(draft), &CodeEditorState::draftChanged); }

void CodeEditorState::setSelectedRange(std::optional<TextRange> range) {
    assign(*this, selectedRange_, range, &CodeEditorState::selectedRangeChanged);
}

void CodeEditorState::setApplied(std::optional<QString> text) {
    assign(*this, applied_, std::move(text), &CodeEditorState::appliedChanged);
}

void CodeEditorState::setMessage(std::optional<CodeMessage> message) {
    assign(*this, message_, std::move(message), &CodeEditorState::messageChanged);
}

void CodeEditorState::setToast(std::optional<QString> toast) {
    assign(*this, toast_, std::move(toast), &CodeEditorState::toastChanged);
}

void CodeEditorState::setClip(QString clip) { assign(*this, clip_, std::move(clip), &CodeEditorState::clipChanged); }

void CodeEditorState::setDriven(int driven) { assign(*this, driven_, driven, &CodeEditorState::drivenChanged); }

std::optional<TextRange> CodeEditorState::selection() const {
    if (!selectedRange_) return std::nullopt;
    return characterRange(draft_, *selectedRange_);
}

void CodeEditorState::setSelection(std::optional<TextRange> characters) {
    setSelectedRange(characters ? unitRange(draft_, *characters) : std::nullopt);
}

void CodeEditorState::showToast(const QString& text, std::optional<Clock::Duration> lasting) {
    // Cancelling first stops an earlier timer, possibly for the same text, from clearing this
    // toast before its own time.
    toastTimer_.cancel();
    setToast(text);
    if (!lasting) {
        setToast(std::nullopt);
        return;
    }
    toastTimer_ = Task::start(
        this,
        [text, lasting = *lasting](TaskContext<CodeEditorState> task) -> QCoro::Task<> {
            co_await task.sleep(lasting);
            // The toast is cleared only if it still holds this text, so a different toast set
            // meanwhile stays.
            if (task.owner().toast() == text) task.owner().setToast(std::nullopt);
        },
        clock_);
}

std::optional<TextRange> characterRange(const QString& text, TextRange units) {
    if (units.start < 0 || units.length < 0 || units.start + units.length > text.size()) return std::nullopt;
    const std::vector<qsizetype> starts = characterStarts(text);
    const auto indexOf = [&](qsizetype unit) -> std::optional<std::int64_t> {
        const auto found = std::lower_bound(starts.begin(), starts.end(), unit);
        // An offset missing from starts lies inside a character: in the example above, unit 2
        // falls between the e and its mark.
        if (found == starts.end() || *found != unit) return std::nullopt;
        return std::int64_t(found - starts.begin());
    };
    const std::optional<std::int64_t> first = indexOf(qsizetype(units.start));
    const std::optional<std::int64_t> last = indexOf(qsizetype(units.start + units.length));
    if (!first || !last) return std::nullopt;
    return TextRange{*first, *last - *first};
}

std::optional<TextRange> unitRange(const QString& text, TextRange characters) {
    const std::vector<qsizetype> starts = characterStarts(text);
    // With starts [0, 1, 3] there are two characters, and the character range {1, 1} becomes the
    // unit range {1, 2}.
    const auto count = std::int64_t(starts.size()) - 1; // characters in the text
    if (characters.start < 0 || characters.length < 0 || characters.start + characters.length > count)
        return std::nullopt;
    const qsizetype first = starts[std::size_t(characters.start)];
    return TextRange{first, starts[std::size_t(characters.start + characters.length)] - first};
}

} // namespace vl
