#include "app/codeview/CodeTextView.h"

#include "app/codeview/CodeHighlighting.h"
#include "app/model/CodeEditorState.h"
#include "app/ui/LessonAnchorModifier.h"

#include <QFile>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vl {

namespace {

// The code font: DejaVu Sans Mono (scripts/setup installs fonts-dejavu-core), loaded from its files so
// that pictures of the code are the same on every machine; the system's fixed font when it is missing.
const char* const codeFontFolder = "/usr/share/fonts/truetype/dejavu/";
const char* const codeFontFiles[] = {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf"};

QString loadedCodeFamily() {
    static const QString family = [] {
        QString found;
        for (const char* file : codeFontFiles) {
            const QString path = QString::fromLatin1(codeFontFolder) + QString::fromLatin1(file);
            if (!QFile::exists(path)) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            if (id >= 0 && found.isEmpty() && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                found = QFontDatabase::applicationFontFamilies(id).front();
        }
        return found;
    }();
    return family;
}

} // namespace

// Colours the text block by block (a block is a line): every character in the plain style, the
// line's mark behind it, then the pieces the pattern finds.
class CodeSyntaxHighlighter : public QSyntaxHighlighter {
public:
    explicit CodeSyntaxHighlighter(CodeTextView& view) : QSyntaxHighlighter(view.document()), view_(view) {}

protected:
    void highlightBlock(const QString& text) override {
        const std::int64_t number = currentBlock().blockNumber() + 1;
        // The line's mark is painted by the view, in one piece behind the line's text.
        setCurrentBlockState(int(codeLineMark(number, text, view_.problemLine(), view_.chosen())));
        if (text.isEmpty()) return;
        QTextCharFormat base;
        base.setForeground(CodeColours::plain());
        base.setFontWeight(QFont::Normal);
        base.setFontItalic(false);
        setFormat(0, int(text.size()), base);
        for (const CodeSpan& span : codeSpans(text)) {
            QTextCharFormat format = base;
            switch (span.role) {
            case CodeRole::comment:
                format.setForeground(CodeColours::comment());
                format.setFontItalic(true);
                break;
            case CodeRole::moduleType:
                format.setForeground(codeModuleTypeColour(text, view_.types()));
                format.setFontWeight(QFont::DemiBold);
                break;
            case CodeRole::section:
                format.setForeground(CodeColours::section());
                format.setFontWeight(QFont::DemiBold);
                break;
            default: format.setForeground(CodeColours::of(span.role)); break;
            }
            setFormat(int(span.start), int(span.length), format);
        }
    }

private:
    CodeTextView& view_;
};

CodeTextView::CodeTextView(CodeEditorState& state, QWidget* parent)
    : QPlainTextEdit(parent), state_(state), highlighter_(nullptr) {
    setObjectName(QStringLiteral("code.text"));
    new LessonAnchorModifier(this, objectName());
    setAccessibleName(QStringLiteral("Code"));
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFont(codeFont());
    document()->setDefaultFont(codeFont());
    document()->setDocumentMargin(0);
    setViewportMargins(insetAcross, insetDown, insetAcross, insetDown);
    setTabStopDistance(QFontMetricsF(codeFont()).horizontalAdvance(QLatin1Char(' ')) * 4);
    // No background of its own: the pane shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, Qt::transparent);
        colours.setColor(group, QPalette::Window, Qt::transparent);
        colours.setColor(group, QPalette::Text, CodeColours::plain());
        colours.setColor(group, QPalette::Highlight, CodeColours::selection());
        // Selected text keeps its own colours.
        colours.setBrush(group, QPalette::HighlightedText, Qt::NoBrush);
    }
    setPalette(colours);
    viewport()->setPalette(colours);

    // Thin, quiet scroll bars over the dark pane, as overlay scrollers look.
    const QString bars = QStringLiteral(
        "QScrollBar { background: transparent; }"
        "QScrollBar:vertical { width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar:horizontal { height: 10px; margin: 0 2px 2px 2px; }"
        "QScrollBar::handle { background: rgba(255, 255, 255, 60); border-radius: 3px; }"
        "QScrollBar::handle:vertical { min-height: 32px; }"
        "QScrollBar::handle:horizontal { min-width: 32px; }"
        "QScrollBar::handle:hover { background: rgba(255, 255, 255, 110); }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
    verticalScrollBar()->setStyleSheet(bars);
    horizontalScrollBar()->setStyleSheet(bars);

    highlighter_ = new CodeSyntaxHighlighter(*this);
    connect(this, &QPlainTextEdit::textChanged, this, &CodeTextView::textDidChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeTextView::selectionDidChange);
    connect(this, &QPlainTextEdit::selectionChanged, this, &CodeTextView::selectionDidChange);
    connect(&state_, &CodeEditorState::draftChanged, this, &CodeTextView::refresh);
    connect(&state_, &CodeEditorState::selectedRangeChanged, this, &CodeTextView::refresh);
    refresh();
}

CodeTextView::~CodeTextView() {
    // The highlighter goes first: it must not colour a document that is going.
    updating_ = true;
    delete highlighter_;
}

QFont CodeTextView::codeFont() {
    const QString family = loadedCodeFamily();
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Points of the interface are logical pixels: 12.5 of them at the standard 96 dots an inch.
    font.setPointSizeF(fontSize * 72.0 / 96.0);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void CodeTextView::setTypes(std::map<std::string, std::string> types) {
    if (types == types_) return;
    types_ = std::move(types);
    rehighlight();
}

void CodeTextView::setProblemLine(std::optional<std::int64_t> line) {
    if (line == problemLine_) return;
    problemLine_ = line;
    rehighlight();
}

void CodeTextView::setChosen(std::optional<QString> module) {
    if (module == chosen_) return;
    chosen_ = std::move(module);
    rehighlight();
}

void CodeTextView::setEditing(bool editing) {
    if (editing == editing_) return;
    editing_ = editing;
    Q_EMIT editingChanged(editing_);
}

void CodeTextView::rehighlight() {
    const bool was = updating_;
    updating_ = true;
    highlighter_->rehighlight();
    updating_ = was;
}

QString CodeTextView::viewText() const {
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

TextRange CodeTextView::viewSelection() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void CodeTextView::replaceText(const QString& current, const QString& draft) {
    const qsizetype shorter = std::min(current.size(), draft.size());
    qsizetype prefix = 0;
    while (prefix < shorter && current[prefix] == draft[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && current[current.size() - 1 - suffix] == draft[draft.size() - 1 - suffix])
        ++suffix;
    // Never cut a character written with two units.
    if (prefix > 0 && current[prefix - 1].isHighSurrogate()) --prefix;
    if (suffix > 0 && current[current.size() - suffix].isLowSurrogate()) --suffix;
    QTextCursor cursor(document());
    cursor.setPosition(int(prefix));
    cursor.setPosition(int(current.size() - suffix), QTextCursor::KeepAnchor);
    cursor.insertText(draft.mid(prefix, draft.size() - prefix - suffix));
}

void CodeTextView::refresh() {
    if (writing_) return;
    updating_ = true;
    const QString& draft = state_.draft();
    const QString shown = viewText();
    if (shown != draft) {
        const qsizetype location = textCursor().selectionStart();
        replaceText(shown, draft);
        followLineCount();
        QTextCursor caret = textCursor();
        caret.setPosition(int(std::min(location, qsizetype(document()->characterCount() - 1))));
        setTextCursor(caret);
    }
    if (const auto& range = state_.selectedRange()) {
        const qsizetype length = document()->characterCount() - 1;
        const bool within = range->start >= 0 && range->length >= 0 && range->start + range->length <= length;
        if (within && *range != viewSelection()) {
            QTextCursor selection = textCursor();
            selection.setPosition(int(range->start));
            selection.setPosition(int(range->start + range->length), QTextCursor::KeepAnchor);
            setTextCursor(selection);
            ensureCursorVisible();
        }
    }
    updating_ = false;
}

void CodeTextView::textDidChange() {
    if (updating_ || writing_) return;
    setEditing(true);
    writing_ = true;
    state_.setDraft(viewText());
    state_.setSelectedRange(viewSelection());
    writing_ = false;
    followLineCount();
    // Whatever another listener made of the state meanwhile.
    refresh();
}

void CodeTextView::selectionDidChange() {
    if (updating_ || writing_) return;
    // A caret moved by typing may be told before the text: the text goes first.
    if (viewText() != state_.draft()) return textDidChange();
    if (!editing_ && hasFocus()) setEditing(true);
    writing_ = true;
    state_.setSelectedRange(viewSelection());
    writing_ = false;
}

void CodeTextView::followLineCount() {
    // Lines that came or went move the problem's line number onto another line: mark it anew.
    const int count = document()->blockCount();
    if (count == lineCount_) return;
    lineCount_ = count;
    if (problemLine_) rehighlight();
}

CodeLineMark CodeTextView::lineMark(std::int64_t line) const {
    const QTextBlock block = document()->findBlockByNumber(int(line - 1));
    if (!block.isValid() || block.userState() < 0) return CodeLineMark::none;
    return CodeLineMark(block.userState());
}

void CodeTextView::paintEvent(QPaintEvent* event) {
    // The marks of the problem's and the chosen module's lines, behind the text of each line.
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    const double bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > bottom) break;
        if (block.userState() <= int(CodeLineMark::none) || block.layout() == nullptr || block.layout()->lineCount() == 0)
            continue;
        const QTextLine line = block.layout()->lineAt(0);
        const QColor colour = CodeLineMark(block.userState()) == CodeLineMark::problem ? CodeColours::problemLine()
                                                                                        : CodeColours::chosenLine();
        painter.fillRect(QRectF(box.left() + line.x(), box.top() + line.y(), line.naturalTextWidth(), line.height()), colour);
    }
    painter.end();
    QPlainTextEdit::paintEvent(event);
}

std::optional<CodeTextView::TypingStep> CodeTextView::typingStepOf(const QKeyEvent& key) {
    // Keypad and group switches do not change which key it is.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (key.key() == Qt::Key_Z && modifiers == Qt::ControlModifier) return TypingStep::back;
    if (key.key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) return TypingStep::forward;
    if (key.key() == Qt::Key_Y && modifiers == Qt::ControlModifier) return TypingStep::forward;
    if (key.matches(QKeySequence::Undo)) return TypingStep::back;
    if (key.matches(QKeySequence::Redo)) return TypingStep::forward;
    return std::nullopt;
}

bool CodeTextView::event(QEvent* event) {
    // The text field would claim the undo keys before the window's shortcuts see them, and its own
    // history is off (the draft lives in the state). It claims them only while there is typing to
    // step through; otherwise the window's Undo and Redo take them.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (const std::optional<TypingStep> step = typingStepOf(*key)) {
            if (hasTypingStep && hasTypingStep(*step) && !isReadOnly()) event->accept();
            else event->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CodeTextView::keyPressEvent(QKeyEvent* event) {
    if (const std::optional<TypingStep> step = typingStepOf(*event)) {
        if (hasTypingStep && takeTypingStep && hasTypingStep(*step) && !isReadOnly()) takeTypingStep(*step);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CodeTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) setEditing(false);
}

} // namespace vl
