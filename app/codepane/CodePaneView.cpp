/*
 * Builds the code pane's widgets in one column and keeps them in step with its CodePaneModel and
 * the sound's code state. From top to bottom the column holds the header with the title and the
 * Copy and Share buttons, a divider, the refusal note, the CodeTextView, the lesson's message box
 * and the problem banner. The notice sits outside the layout and is moved by hand. Each update
 * method reads the pane or the code state, runs from the matching signal, and runs once more at
 * the end of the constructor, after appear() has brought the draft up to date.
 */
#include "app/codepane/CodePaneView.h"

#include "app/codeview/CodeHighlighting.h"
#include "app/codeview/CodeTextView.h"
#include "app/model/CodeEditorState.h"
#include "app/model/SynthModel.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"
#include "app/ui/Transition.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// The background of the text: the pane's well, a shade off the window's.
QColor paneBackground() { return Theme::controlBackground(); }

// Replaces the colour's alpha rather than scaling it: white with 0.8 becomes white at 80%.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// A rounded, filled rectangle behind what it holds (the message box).
class FilledBox : public QWidget {
public:
    FilledBox(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    // No pen, so the box has no outline, only its antialiased rounded fill.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor fill_;
    qreal radius_;
};

// A hairline between the header and the text.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::separator()); }
};

// Tab focus only: clicking the button does not move the keyboard focus away from the text.
QToolButton* headerButton(const QString& identifier, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(identifier);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(Theme::font(TextStyle::callout));
    button->setIconSize(QSize(13, 13));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The opacity becomes the alpha of the text colour; the label wraps and cannot be selected.
QLabel* whiteLabel(const QFont& font, QWidget* parent, qreal opacity = 1) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, withAlpha(Qt::white, opacity));
    label->setPalette(palette);
    return label;
}

// Rounds to the nearest whole pixel: 11.5 becomes int(12.0) = 12, and 12 stays 12.
QFont codeFontOf(qreal pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = CodeTextView::codeFont();
    font.setPixelSize(int(pixels + 0.5));
    font.setWeight(weight);
    return font;
}

} // namespace

CodeProblemBanner::CodeProblemBanner(QWidget* parent) : QWidget(parent) {
    setObjectName("code.problem");
    // No accessible name until setProblemText gives one.
    setAccessibleName(QString());
    // As tall as its wrapped lines need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    problem_ = whiteLabel(codeFontOf(12, QFont::DemiBold), this);
    keeps_ = whiteLabel(Theme::font(TextStyle::caption), this, 0.8);
    // Read as one element: the reason, then what became of the sound. Hidden before they hold text,
    // so that no reading of them is made first.
    hideFromAccessibility(problem_);
    hideFromAccessibility(keeps_);
    // The second line never changes; only the reason above it is set per problem.
    keeps_->setText(CodePaneModel::keepsLastVersion);
    column->addWidget(problem_);
    column->addWidget(keeps_);
}

void CodeProblemBanner::setProblemText(const QString& text) {
    problem_->setText(text);
    setAccessibleName(text + QStringLiteral(". ") + CodePaneModel::keepsLastVersion);
}

QString CodeProblemBanner::problemText() const { return problem_->text(); }

void CodeProblemBanner::paintEvent(QPaintEvent*) {
    // The red band fills the whole widget; the two white labels draw on top of it.
    QPainter(this).fillRect(rect(), withAlpha(Theme::red(), 0.85));
}

CodePaneView::CodePaneView(SynthModel& model, Clock& clock, QWidget* parent)
    : QWidget(parent), pane_(model, clock) {
    installAccessibility();
    setObjectName("code");
    setMinimumWidth(220);
    // Clears the clipboard before setting plain text, so nothing from an earlier copy stays
    // alongside it.
    pane_.writeClipboard = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    // The trailing margin is 4 px narrower than the leading one.
    row->setContentsMargins(headerPadding, 0, headerPadding - 4, 0);
    row->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Code"), header);
    title->setObjectName("code.title");
    title->setFont(Theme::font(TextStyle::headline));
    row->addWidget(title);
    row->addStretch(1);
    copy_ = headerButton(QStringLiteral("code.copy"), header);
    copy_->setToolTip(QStringLiteral("Copy the sound as text"));
    share_ = headerButton(QStringLiteral("code.share"), header);
    // The share help is read once here, when the view is built.
    share_->setToolTip(pane_.shareHelp());
    row->addWidget(copy_);
    row->addWidget(share_);
    column->addWidget(header);
    column->addWidget(new Divider(this));

    // Why Copy or Share put nothing on the clipboard, under the buttons pressed.
    refusal_ = new QWidget(this);
    refusal_->setObjectName("code.cannotTravel");
    auto* refusalOuter = new QVBoxLayout(refusal_);
    refusalOuter->setContentsMargins(10, 8, 10, 8);
    auto* refusalBox = new FilledBox(withAlpha(Theme::orange(), 0.16), 10, refusal_);
    refusalOuter->addWidget(refusalBox);
    auto* refusalRow = new QHBoxLayout(refusalBox);
    refusalRow->setContentsMargins(10, 8, 10, 8);
    refusalRow->setSpacing(8);
    auto* refusalSign = new QLabel(refusalBox);
    // The sign is hidden from accessibility, so the note is read as its text alone.
    refusalSign->setPixmap(symbolIcon(Icon::exclamationmarkTriangleFill, Theme::orange()).pixmap(16, 16));
    refusalSign->setAlignment(Qt::AlignTop);
    hideFromAccessibility(refusalSign);
    refusalRow->addWidget(refusalSign, 0, Qt::AlignTop);
    refusalText_ = new QLabel(refusalBox);
    refusalText_->setObjectName("code.cannotTravel.text");
    refusalText_->setWordWrap(true);
    refusalText_->setFont(Theme::font(TextStyle::callout));
    refusalRow->addWidget(refusalText_, 1);
    column->addWidget(refusal_);

    // Works on the same code state (draft, selection) that the pane reads and writes.
    text_ = new CodeTextView(model.code(), this);
    // Ctrl+Z and Ctrl+Shift+Z step through the typing the sound has not taken yet.
    text_->hasTypingStep = [this](CodeTextView::TypingStep step) {
        return step == CodeTextView::TypingStep::back ? pane_.canUndoTyping() : pane_.canRedoTyping();
    };
    // The false result of undoTyping or redoTyping is not needed, because hasTypingStep was asked
    // first.
    text_->takeTypingStep = [this](CodeTextView::TypingStep step) {
        if (step == CodeTextView::TypingStep::back) pane_.undoTyping();
        else pane_.redoTyping();
    };
    column->addWidget(text_, 1);

    // A lesson's message: the text, and its link shown as text.
    message_ = new QWidget(this);
    message_->setObjectName("code.message");
    auto* outer = new QVBoxLayout(message_);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* box = new FilledBox(withAlpha(Theme::accent(), 0.12), 10, message_);
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(6);
    messageText_ = new QLabel(box);
    messageText_->setWordWrap(true);
    messageLink_ = new QLabel(box);
    // The link stays on one line; updateMessage elides it in the middle to fit instead.
    messageLink_->setWordWrap(false);
    QFont link = Theme::font(TextStyle::callout);
    link.setPixelSize(12);
    link.setUnderline(true);
    messageLink_->setFont(link);
    QPalette linkColours = messageLink_->palette();
    linkColours.setColor(QPalette::WindowText, Theme::accent());
    messageLink_->setPalette(linkColours);
    inner->addWidget(messageText_);
    inner->addWidget(messageLink_);
    column->addWidget(message_);

    banner_ = new CodeProblemBanner(this);
    column->addWidget(banner_);

    toast_ = new QLabel(this);
    toast_->setObjectName("code.toast");
    toast_->setFont(Theme::font(TextStyle::callout, FontWeight::semibold));
    toast_->setContentsMargins(10, 5, 10, 5);
    const QColor thin = Theme::material(Theme::Material::thin);
    // Builds the background from the thin material's channels and the text from the primary text
    // colour, once, at construction.
    toast_->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, %4); border-radius: 11px; color: %5; }")
                              .arg(thin.red())
                              .arg(thin.green())
                              .arg(thin.blue())
                              .arg(thin.alpha())
                              .arg(Theme::primaryText().name(QColor::HexArgb)));
    toast_->hide();
    // Drawn through the effect only while it fades.
    toastOpacity_ = new QGraphicsOpacityEffect(toast_);
    toastOpacity_->setOpacity(0);
    toast_->setGraphicsEffect(toastOpacity_);
    // The transition drives the opacity effect. While the notice fades it is drawn through the
    // effect.
    toastFading_ = new Transition(toastFade, this);
    connect(toastFading_, &Transition::presenceChanged, this, [this](double presence) {
        toastOpacity_->setOpacity(presence);
        // At full presence the effect is switched off, so the shown notice is drawn directly.
        toastOpacity_->setEnabled(presence < 1);
    });
    connect(toastFading_, &Transition::settled, this, [this](bool shown) {
        // Hidden only once a fade-out settles, so a notice that goes keeps its text while it
        // fades.
        if (!shown) toast_->hide();
    });

    connect(copy_, &QToolButton::clicked, &pane_, &CodePaneModel::copy);
    connect(share_, &QToolButton::clicked, &pane_, &CodePaneModel::share);
    connect(&pane_, &CodePaneModel::copiedChanged, this, &CodePaneView::updateButtons);
    connect(&pane_, &CodePaneModel::sharedChanged, this, &CodePaneView::updateButtons);
    connect(&pane_, &CodePaneModel::problemChanged, this, &CodePaneView::updateProblem);
    connect(&pane_, &CodePaneModel::refusalChanged, this, &CodePaneView::updateRefusal);
    connect(&pane_, &CodePaneModel::selectedChanged, this, [this] { text_->setChosen(pane_.selected()); });
    // The text view tells when the user edits there; the pane may end it too.
    connect(text_, &CodeTextView::editingChanged, &pane_, &CodePaneModel::setEditing);
    connect(&pane_, &CodePaneModel::editingChanged, this, [this] { text_->setEditing(pane_.editing()); });
    // Each new version of the sound rebuilds the type map used to tint type words.
    connect(&model, &SynthModel::patchChanged, this, &CodePaneView::updateTypes);
    connect(&model.code(), &CodeEditorState::messageChanged, this, &CodePaneView::updateMessage);
    connect(&model.code(), &CodeEditorState::toastChanged, this, &CodePaneView::updateToast);

    // The draft must be current before the updates below read the pane and the code state.
    pane_.appear();
    updateButtons();
    updateProblem();
    updateTypes();
    updateMessage();
    updateToast();
    updateRefusal();
    text_->setChosen(pane_.selected());
}

void CodePaneView::updateRefusal() {
    const std::optional<QString>& refusal = pane_.refusal();
    refusal_->setVisible(refusal.has_value());
    if (!refusal) return;
    refusalText_->setText(*refusal);
    refusalText_->setAccessibleName(*refusal);
    // Every line of it, at the width the note has beside its sign (the box's margins, the sign).
    const int room = std::max(80, width() - 2 * 10 - 2 * 10 - 16 - 8);
    // A fixed height of every wrapped line, so the note is never cut short.
    refusalText_->setFixedHeight(refusalText_->heightForWidth(room));
    // The box and the note around it grow with it (a layout tells only the widget it lays out).
    refusalText_->parentWidget()->updateGeometry();
    refusal_->updateGeometry();
}

// The members, pane_ among them, are destroyed before QWidget's destructor deletes the child text
// view. Disconnecting first keeps the dying text view from calling into a pane already gone.
CodePaneView::~CodePaneView() {
    // The text view writes to the pane while it goes; take it first.
    disconnect(text_, nullptr, &pane_, nullptr);
}

// Follows the code state, not visibility, so a notice that is fading out already reads as null.
QLabel* CodePaneView::toast() const { return pane_.model().code().toast() ? toast_ : nullptr; }

double CodePaneView::toastPresence() const { return toastFading_->presence(); }

void CodePaneView::updateButtons() {
    copy_->setText(pane_.copyTitle());
    // The checkmark shows while the model's confirmation lasts; otherwise the button's own icon
    // shows.
    copy_->setIcon(symbolIcon(pane_.copied() ? Icon::checkmark : Icon::docOnDoc, Theme::primaryText()));
    share_->setText(pane_.shareTitle());
    share_->setIcon(symbolIcon(pane_.shared() ? Icon::checkmark : Icon::link, Theme::primaryText()));
}

void CodePaneView::updateProblem() {
    // Passed even when there is no problem, so the text view's problem line is cleared too.
    text_->setProblemLine(pane_.problemLine());
    // The text changes only while there is a problem; once hidden, the banner keeps its last text.
    if (pane_.problem()) banner_->setProblemText(pane_.problemText());
    banner_->setVisible(pane_.problem().has_value());
}

void CodePaneView::updateTypes() { text_->setTypes(codeModuleTypes(pane_.model().patch())); }

void CodePaneView::updateMessage() {
    const std::optional<CodeMessage>& message = pane_.model().code().message();
    message_->setVisible(message.has_value());
    if (!message) return;
    const bool linked = message->link.has_value();
    // Plain messages are code-like (a line to type); a message with a link reads as prose.
    QFont font = linked ? Theme::font(TextStyle::callout) : codeFontOf(11.5);
    font.setPixelSize(12);
    messageText_->setFont(font);
    messageText_->setText(message->text);
    // Grows with the text up to eight lines of this font, then stops.
    messageText_->setMaximumHeight(QFontMetrics(font).lineSpacing() * 8);
    messageLink_->setVisible(linked);
    if (linked) {
        // Takes away the outer and inner margins (10 px on each side of each). A 300 px box leaves
        // 260 px for the link, elided in the middle beyond that.
        const int width = std::max(80, message_->width() - 40);
        messageLink_->setText(QFontMetrics(messageLink_->font()).elidedText(*message->link, Qt::ElideMiddle, width));
        messageLink_->setToolTip(*message->link);
    }
    messageText_->setAccessibleName(message->text);
}

void CodePaneView::updateToast() {
    // A notice that goes keeps its text while it fades out; a new one turns the fade back.
    const std::optional<QString>& toast = pane_.model().code().toast();
    if (toast) {
        toast_->setText(*toast);
        // Sized to its new text first, because placeToast uses its width.
        toast_->adjustSize();
        placeToast();
        // Raised above the widgets in the layout, which it overlaps.
        toast_->raise();
        toast_->show();
    }
    // Fades in when there is a notice, and out when there is none; a new notice reverses a
    // fade-out.
    toastFading_->setShown(toast.has_value());
}

void CodePaneView::placeToast() {
    // Below the header, wherever the window has the pane's content begin.
    toast_->move(width() - 12 - toast_->width(), 40 + layout()->contentsMargins().top());
}

void CodePaneView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), paneBackground()); }

bool CodePaneView::event(QEvent* event) {
    // A layout change can move the content's top margin or the width, so the notice is placed
    // again.
    if (event->type() == QEvent::LayoutRequest) placeToast();
    return QWidget::event(event);
}

void CodePaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToast();
    // The link's elision and the note's height both depend on the width, so they are redone on
    // resize.
    if (pane_.model().code().message()) updateMessage();
    if (pane_.refusal()) updateRefusal();
}

} // namespace vl
