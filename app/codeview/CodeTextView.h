// The editor of the code pane: the patch text of the open sound in a monospaced font with its pieces
// coloured (CodeHighlighting.h), the problem's line and the chosen module's line marked, no wrapping.
// It keeps no text of its own: CodeEditorState (the draft and its selection) is the source of truth.
// Every change of the draft or of the selected range, whoever made it (the pane, a lesson typing),
// brings the view up to date; every edit and selection change the user makes is written back to the
// state. Changes the view makes while it is being brought up to date are never written back.
//
// Bringing it up to date: when its text differs from the draft, the text becomes the draft (only the
// changed middle is replaced, so scrolling and highlighting stay where nothing changed) and the caret
// stays where the selection began, or at the end when the draft is shorter; then a selected range
// that lies within the text and differs from the view's is selected and scrolled into view.
//
// Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y, take typing back and forward again through the hooks below
// while they have a step to take; with none, the keys go on to the window (the sound's own Undo and
// Redo), as in any text field of the window.
//
// Accessibility identifier "code.text". Threads: main thread.
#pragma once

#include "app/codeview/CodeHighlighting.h"
#include "app/model/CodeForm.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QKeyEvent;

namespace vl {

class CodeEditorState;
class CodeSyntaxHighlighter;

class CodeTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    // Which way a step of the typing goes: taken back (undo) or forward again (redo).
    enum class TypingStep { back, forward };

    // The font's size and the text's insets, in points.
    static constexpr double fontSize = 12.5;
    static constexpr int insetAcross = 8;
    static constexpr int insetDown = 10;

    // Shows the state's draft; the state must outlive the view.
    explicit CodeTextView(CodeEditorState& state, QWidget* parent = nullptr);
    ~CodeTextView() override;

    CodeEditorState& state() const { return state_; }

    // Module id → type id of the open sound's top-level modules (codeModuleTypes): type words take
    // the tint of the type of the module their line defines.
    void setTypes(std::map<std::string, std::string> types);
    const std::map<std::string, std::string>& types() const { return types_; }
    // The 1-based line marked as the problem's (CodeProblem::line); none marks nothing.
    void setProblemLine(std::optional<std::int64_t> line);
    std::optional<std::int64_t> problemLine() const { return problemLine_; }
    // The module whose defining line is marked as chosen; the problem's mark wins on the same line.
    void setChosen(std::optional<QString> module);
    const std::optional<QString>& chosen() const { return chosen_; }

    // Whether the user is editing here: true once they type or move the selection in the focused
    // view, false when it loses the focus. The pane may set it too; editingChanged tells every change.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);

    // Brings the view up to date with the state (done by itself whenever the draft or the selected
    // range changes) and colours the text anew.
    void refresh();
    // Colours the whole text anew.
    void rehighlight();
    // The mark the 1-based line wears now (none past the last line).
    CodeLineMark lineMark(std::int64_t line) const;
    // True while refresh() runs.
    bool isUpdating() const { return updating_; }

    // Whether there is typing to take a step through, and taking it (the pane's typing history).
    // Unset: the keys always go on to the window.
    std::function<bool(TypingStep)> hasTypingStep;
    std::function<void(TypingStep)> takeTypingStep;
    // The step a key asks for: Ctrl+Z back; Ctrl+Shift+Z and Ctrl+Y forward; none for other keys.
    static std::optional<TypingStep> typingStepOf(const QKeyEvent& key);

    // The regular, semibold and italic forms of the code font.
    static QFont codeFont();

Q_SIGNALS:
    void editingChanged(bool editing);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void textDidChange();
    void selectionDidChange();
    // The view's text as the state holds it ("\n" between lines).
    QString viewText() const;
    TextRange viewSelection() const;
    // Makes the view's text (current) the draft, changing only what differs.
    void replaceText(const QString& current, const QString& draft);
    void followLineCount();

    CodeEditorState& state_;
    CodeSyntaxHighlighter* highlighter_;
    std::map<std::string, std::string> types_;
    std::optional<std::int64_t> problemLine_;
    std::optional<QString> chosen_;
    bool editing_ = false;
    bool updating_ = false;
    bool writing_ = false; // while an edit of the user is written to the state
    int lineCount_ = 0;
};

} // namespace vl
