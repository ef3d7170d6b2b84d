// The state of the code pane, where the open sound is shown and edited as patch text. Three writers
// share it: the user typing in the text view, the pane around it (which applies the text to the sound
// and shows problems) and the scripted code lessons, which type, select, copy, paste and share as a
// person would. SynthModel makes one and holds it for its life (SynthModel::code).
//
// `draft` is the editor's text; `selectedRange` its selection in UTF-16 units of the draft, as the
// text view reports it; `selection` the same in characters (what a reader sees as one character,
// however many units it takes). Every value is observable: assigning a different value tells its
// signal, an equal one is stored without telling. Only `isOpen` outlives the run, in the settings.
//
// Threads: main thread only.
#pragma once

#include "app/model/CodeForm.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QObject>
#include <QString>
#include <optional>

namespace vl {

class Settings;

// A message shown in the pane, optionally with a link (a lesson shows a sound's share link there).
struct CodeMessage {
    QString text;
    std::optional<QString> link;
    bool operator==(const CodeMessage&) const = default;
};

class CodeEditorState : public QObject {
    Q_OBJECT

public:
    // How long a toast shows in live lessons.
    static constexpr Clock::Duration toastDuration = std::chrono::milliseconds(1200);

    // Reads whether the pane shows from the settings (hidden when they hold nothing, or without
    // settings); toasts clear on the clock.
    explicit CodeEditorState(Settings* defaults = nullptr, Clock& clock = Clock::current(),
                             QObject* parent = nullptr);
    ~CodeEditorState() override;

    // Whether the pane is shown. Every assignment, also of the value held, writes it to the settings.
    bool isOpen() const { return isOpen_; }
    void setIsOpen(bool open);
    // The editor's text, as the user or a lesson left it; it may differ from the sound until applied.
    const QString& draft() const { return draft_; }
    void setDraft(QString draft);
    // The selection or caret in UTF-16 units of the draft; none when no selection is known.
    const std::optional<TextRange>& selectedRange() const { return selectedRange_; }
    void setSelectedRange(std::optional<TextRange> range);
    // The canonical text of the open sound after the last successful apply.
    const std::optional<QString>& applied() const { return applied_; }
    void setApplied(std::optional<QString> text);
    const std::optional<CodeMessage>& message() const { return message_; }
    void setMessage(std::optional<CodeMessage> message);
    // A short notice ("Copied", "Pasted").
    const std::optional<QString>& toast() const { return toast_; }
    void setToast(std::optional<QString> toast);
    // The lessons' own clipboard; the system's is never touched by it.
    const QString& clip() const { return clip_; }
    void setClip(QString clip);
    // Raised by one with every scripted change of the text or the selection.
    int driven() const { return driven_; }
    void setDriven(int driven);
    void raiseDriven() { setDriven(driven_ + 1); }

    // The selection in characters of the current draft: none without a selected range, or when that
    // range runs past the draft's end or one of its ends falls inside a character.
    std::optional<TextRange> selection() const;
    // Stores a range of characters of the current draft as its UTF-16 range (none clears); a range
    // past the draft's end clears. A caller changing both sets the draft first.
    void setSelection(std::optional<TextRange> characters);

    // Shows the toast, and clears it after `lasting` unless another toast has taken its place by then;
    // none clears it at once.
    void showToast(const QString& text, std::optional<Clock::Duration> lasting);

Q_SIGNALS:
    void isOpenChanged();
    void draftChanged();
    void selectedRangeChanged();
    void appliedChanged();
    void messageChanged();
    void toastChanged();
    void clipChanged();
    void drivenChanged();

private:
    Settings* defaults_;
    Clock& clock_;
    bool isOpen_ = false;
    QString draft_;
    std::optional<TextRange> selectedRange_;
    std::optional<QString> applied_;
    std::optional<CodeMessage> message_;
    std::optional<QString> toast_;
    QString clip_;
    int driven_ = 0;
    Task toastTimer_;
};

// Conversions between UTF-16 units and characters (grapheme clusters) of a text. None when the range
// runs past the end, or (from units) when one of its ends falls inside a character.
std::optional<TextRange> characterRange(const QString& text, TextRange units);
std::optional<TextRange> unitRange(const QString& text, TextRange characters);

} // namespace vl
