// The code pane without a window: the open sound shown as patch text that the user edits, applied to
// the sound once typing pauses for 0.6 s (one undo step "Edit code"), with the reason shown when the
// text cannot be applied; the caret selecting the module its line declares; and the two copy buttons
// with their short confirmations.
//
// The text shown and edited lives in the sound model's code state (SynthModel::code: draft, selection,
// applied text, message, toast); the pane decides when that text is replaced by the sound's own and
// when an edit is applied. Edits from anywhere else (a knob, the flow editor, undo, another sound)
// replace the text; the pane's own apply leaves the text as the user typed it.
//
// Threads: main thread only. The apply and the confirmations' ends are tasks on the clock.
#pragma once

#include "app/model/CodeForm.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vl {

class Patch;
class SynthModel;

class CodePaneModel : public QObject {
    Q_OBJECT

public:
    // The pause in typing after which an edit is applied.
    static constexpr Clock::Duration applyDelay = std::chrono::milliseconds(600);
    // How long "Copied" and "Link copied" show.
    static constexpr Clock::Duration confirmationDuration = std::chrono::milliseconds(1500);
    // The undo step of an applied edit.
    static constexpr const char* actionName = "Edit code";
    // The line under a problem.
    static const QString keepsLastVersion;

    explicit CodePaneModel(SynthModel& model, Clock& clock = Clock::current(), QObject* parent = nullptr);
    ~CodePaneModel() override;

    SynthModel& model() const { return model_; }

    // Where the pane puts text on the clipboard (the view gives the system's; none: nowhere).
    std::function<void(const QString& text)> writeClipboard;
    // The host of share links, as the Share button's help names it.
    QString shareHost = QStringLiteral("vellora.app");

    // The pane appears: an empty draft, or one never applied, becomes the sound's text; then, unless
    // the user is editing, the line that declares the selected module is selected.
    void appear();

    // The module in focus in the window (the flow canvas marks it too). Set from outside while the
    // user is not editing, the line that declares it becomes the text's selection.
    const std::optional<QString>& selected() const { return selected_; }
    void setSelected(std::optional<QString> id);

    // Whether the text has the keyboard focus. Losing it drops an edit not yet applied.
    bool editing() const { return editing_; }
    void setEditing(bool editing);

    // Why the last apply failed, and its one line ("Line 3 · text: reason").
    const std::optional<CodeProblem>& problem() const { return problem_; }
    QString problemText() const;
    std::optional<std::int64_t> problemLine() const { return problem_ ? problem_->line : std::nullopt; }
    // Whether an apply waits for the pause to end.
    bool isApplyPending() const { return pending_.isRunning(); }

    // The sound's text, written afresh for every new version of the sound.
    const QString& soundText() const;
    // The module type of every top-level module by id (the first of a repeated id).
    std::map<QString, QString> types() const;

    bool copied() const { return copied_; }
    bool shared() const { return shared_; }
    // "Copy" or "Copied", "Share" or "Link copied".
    QString copyTitle() const;
    QString shareTitle() const;
    QString shareHelp() const;
    // Copies the sound's text; "Copied" for 1.5 s.
    void copy();
    // Copies the sound's share link; "Link copied" for 1.5 s. Nothing when no link can be made.
    void share();

Q_SIGNALS:
    void selectedChanged();
    void editingChanged();
    void problemChanged();
    void copiedChanged();
    void sharedChanged();

private:
    void soundChanged();
    void draftChanged();
    void selectionChanged();
    void selectDeclaringLine();
    void apply(const QString& text);
    void setProblem(std::optional<CodeProblem> problem);
    void setCopied(bool copied);
    void setShared(bool shared);
    void resetToSound();

    SynthModel& model_;
    Clock& clock_;
    std::optional<QString> selected_;
    bool editing_ = false;
    std::optional<CodeProblem> problem_;
    bool copied_ = false;
    bool shared_ = false;
    bool applying_ = false;
    Task pending_;
    std::vector<Clock::Timer> confirmations_;
    mutable std::shared_ptr<const Patch> textOf_;
    mutable QString soundText_;
};

} // namespace vl
