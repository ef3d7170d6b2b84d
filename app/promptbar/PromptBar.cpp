/*
 * Lays out the bar as a row: sparkles, the field, the set-up note, a spinner, the Stop capsule and
 * the status label. The bar draws everything from the assistant. Typing goes to the assistant as
 * it happens, and Return and Stop call send and stop. The assistant's promptChanged signal drives
 * followPrompt, while its statusChanged and readinessChanged signals drive followState, which sets
 * each control's visibility, enablement, colour and focus. The note's click runs explain, whose
 * alert can emit openSettingsRequested.
 */
#include "app/promptbar/PromptBar.h"

#include "app/assistant/AISettings.h"
#include "app/ui/Icons.h"
#include "app/ui/Spinner.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>


namespace vl {
PromptBar::PromptBar(PromptAssistant& assistant, QWidget* parent) : QWidget(parent), assistant_(assistant) {
    setObjectName("promptBar");
    // A zero minimum width lets the bar shrink to any width, and the Fixed vertical policy means
    // its height always comes from sizeHint.
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);

    sparkles_ = new QLabel(this);
    sparkles_->setObjectName("promptBar.sparkles");
    sparkles_->setFixedSize(18, 18);
    row->addWidget(sparkles_);

    field_ = new QLineEdit(this);
    field_->setObjectName("promptBar.field");
    field_->setFrame(false);
    field_->setPlaceholderText(promptPlaceholder);
    field_->setFont(Theme::font(TextStyle::body));
    field_->setAccessibleName("Describe a change");
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(palette);
    // Stretch 3 here against the status label's 2 shares spare width roughly three to two between
    // the field and the status.
    row->addWidget(field_, 3);
    // textEdited fires only for the user's own edits, not for setText, so followPrompt writing
    // into the field does not send the text back to the assistant.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { assistant_.setPrompt(text); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (!field_->isEnabled()) return;
        // Marks this send as coming from the field, so followState can still move focus to Stop
        // when the request starts later.
        sentFromField_ = true;
        assistant_.send();
    });

    note_ = new QToolButton(this);
    note_->setObjectName("ai.unavailable");
    note_->setText(AIText::setUpTitle);
    note_->setAutoRaise(true);
    note_->setFont(Theme::font(TextStyle::callout));
    note_->setIcon(symbolIcon(Icon::exclamationmarkTriangle, Theme::secondaryText()));
    note_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    note_->setAccessibleDescription("Explains why the AI is off");
    note_->setAccessibleName(AIText::setUpTitle);
    connect(note_, &QToolButton::clicked, this, &PromptBar::explain);
    row->addWidget(note_);

    spinner_ = new Spinner(this);
    spinner_->setObjectName("promptBar.spinner");
    row->addWidget(spinner_);

    stop_ = new QToolButton(this);
    stop_->setObjectName("promptBar.stop");
    stop_->setText("Stop");
    stop_->setFont(Theme::font(TextStyle::callout, FontWeight::medium));
    stop_->setIcon(symbolIcon(Icon::stopFill, Theme::primaryText()));
    stop_->setIconSize(QSize(14, 14));
    stop_->setCursor(Qt::PointingHandCursor);
    // A capsule in the fields' colour, so that it reads as a button and not as a box to tick.
    const QColor ground = Theme::controlBackground(), hover = ground.lighter(135), text = Theme::primaryText();
    // The hover colour is the ground lightened to 135 percent. The colours go in as #AARRGGBB so
    // their alpha survives in the style sheet.
    stop_->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 11px;"
                                        " padding: 2px 10px 2px 7px; }"
                                        " QToolButton:hover { background: %3; }")
                             .arg(ground.name(QColor::HexArgb), text.name(QColor::HexArgb), hover.name(QColor::HexArgb)));
    stop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stop_->setAccessibleName("Stop");
    stop_->setAccessibleDescription("Stops the request under way");
    stop_->setToolTip("Stop the request (Esc)");
    connect(stop_, &QToolButton::clicked, this, [this] { assistant_.stop(); });
    row->addWidget(stop_);

    status_ = new QLabel(this);
    status_->setObjectName("promptBar.status");
    status_->setFont(Theme::font(TextStyle::callout));
    // The Ignored horizontal policy keeps a long reply from widening the bar; the label takes
    // whatever width the layout gives it, and elideStatus cuts the text to fit.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(status_, 2);

    connect(&assistant_, &PromptAssistant::promptChanged, this, &PromptBar::followPrompt);
    connect(&assistant_, &PromptAssistant::statusChanged, this, &PromptBar::followState);
    connect(&assistant_, &PromptAssistant::readinessChanged, this, &PromptBar::followState);
    // Both run once so the bar starts in step with the assistant's current prompt and state.
    followPrompt();
    followState();
}

QString PromptBar::setupAlertText(const QString& reason) {
    // The reason, one space, then the fixed explanation of what the assistant needs.
    return reason + QLatin1Char(' ') + QLatin1String(AIText::explanation);
}

void PromptBar::explain() {
    // Asked again first: a model that can run by now needs no alert.
    assistant_.refreshReadiness();
    const std::optional<QString> reason = assistant_.unavailableReason();
    if (!reason) return;
    // The alert is built only when none is open; while one is open, another click just refreshes
    // its text and opens it again.
    if (alert_ == nullptr) {
        alert_ = new QMessageBox(this);
        alert_->setObjectName("ai.setupAlert");
        alert_->setIcon(QMessageBox::NoIcon);
        alert_->setWindowTitle(AIText::setUpTitle);
        alert_->setText(AIText::setUpTitle);
        // These are QMessageBox's internal label names; if a name is not found, that label keeps
        // its default font.
        if (auto* title = alert_->findChild<QLabel*>("qt_msgbox_label"))
            title->setFont(Theme::font(TextStyle::headline, FontWeight::semibold));
        if (auto* text = alert_->findChild<QLabel*>("qt_msgbox_informativelabel")) text->setFont(Theme::font(TextStyle::body));
        auto* open = alert_->addButton("Open Settings", QMessageBox::AcceptRole);
        open->setObjectName("ai.setupAlert.openSettings");
        auto* ok = alert_->addButton("OK", QMessageBox::RejectRole);
        ok->setObjectName("ai.setupAlert.ok");
        // OK is both the default and the escape button, so Return and Escape both close the alert
        // without opening Settings.
        alert_->setDefaultButton(ok);
        alert_->setEscapeButton(ok);
        connect(alert_, &QMessageBox::finished, this, [this] {
            // clickedButton is null when the alert closes some other way, and that counts as not
            // choosing Settings.
            const bool settings = alert_->clickedButton() != nullptr &&
                                  alert_->clickedButton()->objectName() == QLatin1String("ai.setupAlert.openSettings");
            // deleteLater is used because the signal comes from the alert itself. Clearing the
            // pointer makes the next click build a new alert.
            alert_->deleteLater();
            alert_ = nullptr;
            // This is emitted only after the pointer is cleared, so a handler that reaches explain
            // again gets a fresh alert.
            if (settings) Q_EMIT openSettingsRequested();
        });
    }
    alert_->setInformativeText(setupAlertText(*reason));
    // open() shows the alert window-modal and returns at once; the choice arrives later through
    // finished.
    alert_->open();
}

// The height is 18 pixels of vertical margins plus the field's hint, with the hint taken as at
// least 22. For example, a field hint of 20 gives 40.
QSize PromptBar::sizeHint() const { return {600, 18 + std::max(field_->sizeHint().height(), 22)}; }

void PromptBar::followPrompt() {
    // Compared first because setText moves the cursor to the end, so it runs only when the
    // assistant's prompt really differs from what is typed.
    if (field_->text() != assistant_.prompt()) field_->setText(assistant_.prompt());
}

void PromptBar::followState() {
    const std::optional<QString> reason = assistant_.unavailableReason();
    // The bar counts as ready when no reason is reported; the same reason becomes the note's
    // tooltip.
    ready_ = !reason.has_value();
    sparkles_->setPixmap(symbolIcon(Icon::sparkles, ready_ ? Theme::accent() : Theme::secondaryText()).pixmap(18, 18));
    const PromptAssistant::Status status = assistant_.status();
    note_->setVisible(!ready_);
    note_->setToolTip(reason.value_or(QString()));
    const bool working = status == PromptAssistant::Status::working;
    // Read before Stop is hidden below, because hiding a focused widget moves its focus elsewhere.
    const bool stopHadFocus = stop_->hasFocus();
    spinner_->setVisible(working);
    stop_->setVisible(working);
    // The field goes off while a request works: its focus goes to Stop, so that Escape still reaches
    // the bar, and comes back when the request ends.
    // (Sent from the field, the request may start only after the consent question closed.)
    if (working && (field_->hasFocus() || sentFromField_)) stop_->setFocus(Qt::OtherFocusReason);
    // Cleared once the request works, so later state changes do not pull focus to Stop again.
    if (working) sentFromField_ = false;
    field_->setEnabled(ready_ && !working);
    // Focus goes back to the field only if Stop held it when the request ended and the field can
    // be typed in again.
    if (!working && stopHadFocus && field_->isEnabled()) field_->setFocus(Qt::OtherFocusReason);
    // Only replied and failed show a status; idle and working hide the label and clear its text.
    const bool shows = status == PromptAssistant::Status::replied || status == PromptAssistant::Status::failed;
    statusText_ = shows ? assistant_.statusText() : QString();
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText,
                     status == PromptAssistant::Status::failed ? Theme::red() : Theme::secondaryText());
    status_->setPalette(palette);
    status_->setToolTip(statusText_);
    status_->setVisible(shows);
    elideStatus();
}

// Elides from statusText_, the full text, so a wider bar shows more of it again; the tooltip
// always keeps the whole line.
void PromptBar::elideStatus() {
    // One line, cut at its end when too long.
    status_->setText(status_->fontMetrics().elidedText(statusText_, Qt::ElideRight, std::max(0, status_->width())));
}

void PromptBar::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape while a request works stops it. Other keys, and Escape at any other time,
    // go on to QWidget's default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        assistant_.status() == PromptAssistant::Status::working) {
        assistant_.stop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PromptBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Elided again because the cut depends on the label's new width after the resize.
    elideStatus();
}

void PromptBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::material(Theme::Material::regular));
    // A one-pixel separator line drawn across the top, over the material ground.
    painter.fillRect(QRectF(0, 0, width(), 1), Theme::separator());
}

} // namespace vl
