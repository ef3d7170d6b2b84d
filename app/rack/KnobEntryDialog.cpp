/*
 * Mirrors a KnobEntryPrompt in a modal dialog; the prompt holds the request, the typed text and
 * the reason a Set failed, and the dialog writes the user's actions into it and redraws from it.
 * Edits go to setTyped, Set copies the field into the prompt before calling set, and Cancel,
 * Escape or closing the window call cancel. follow() reads the prompt back into the widgets,
 * opening the dialog when a request is held and hiding it when none is. The dialog shows a prompt
 * change only when follow() is called after it; the constructor calls it once.
 */
#include "app/rack/KnobEntryDialog.h"

#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

KnobEntryDialog::KnobEntryDialog(KnobEntryPrompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt), title_(new QLabel(this)), field_(new QLineEdit(this)),
      message_(new QLabel(this)), problem_(new QLabel(this)), set_(new QPushButton(QStringLiteral("Set"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("knobEntry"));
    setModal(true);
    // A window of its own: it takes the theme's colours itself rather than whatever the window
    // under it was given.
    setPalette(Theme::palette());
    setAutoFillBackground(true);
    title_->setFont(Theme::font(TextStyle::headline));
    title_->setAlignment(Qt::AlignHCenter);
    message_->setFont(Theme::font(TextStyle::footnote));
    message_->setAlignment(Qt::AlignHCenter);
    QPalette secondary = message_->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondaryText());
    message_->setPalette(secondary);
    problem_->setObjectName(QStringLiteral("knobEntry.problem"));
    problem_->setFont(Theme::font(TextStyle::footnote));
    problem_->setWordWrap(true);
    problem_->setAlignment(Qt::AlignHCenter);
    problem_->setMaximumWidth(260);
    QPalette error = problem_->palette();
    error.setColor(QPalette::WindowText, Theme::red());
    problem_->setPalette(error);
    problem_->hide();
    field_->setObjectName(QStringLiteral("knobEntry.field"));
    field_->setMinimumWidth(220);
    set_->setObjectName(QStringLiteral("knobEntry.set"));
    cancel_->setObjectName(QStringLiteral("knobEntry.cancel"));
    // Set is the default button, so Return in the field presses it; Cancel never becomes the
    // default when it takes the focus, so Return still means Set there.
    set_->setDefault(true);
    set_->setAutoDefault(true);
    cancel_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel_);
    buttons->addWidget(set_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 14);
    column->setSpacing(10);
    column->addWidget(title_);
    column->addWidget(message_);
    column->addWidget(field_);
    column->addWidget(problem_);
    column->addLayout(buttons);

    // textEdited fires only for the user's own edits, not for the setText in follow(), so showing
    // the prompt's text never writes back into the prompt.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        prompt_.setTyped(text.toStdString());
        // The reason goes with the text it was about.
        if (!prompt_.problem() && problem_->isVisible()) {
            // setTyped dropped the reason only if the text really changed; the dialog then shrinks
            // to fit without the label.
            problem_->hide();
            adjustSize();
        }
    });
    connect(set_, &QPushButton::clicked, this, [this] {
        // The field is copied in first so that set() reads exactly the text shown.
        prompt_.setTyped(field_->text().toStdString());
        prompt_.set();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { prompt_.cancel(); });
    follow();
}

void KnobEntryDialog::reject() {
    // Escape and closing the window come here; cancel does nothing when no request is shown, so a
    // second call is harmless.
    prompt_.cancel();
    QDialog::reject();
}

void KnobEntryDialog::follow() {
    const auto& entry = prompt_.entry();
    if (!entry) {
        // hide() does not go through reject(), so closing because the prompt let go of its request
        // does not cancel it again.
        if (isVisible()) hide();
        return;
    }
    setWindowTitle(QString::fromStdString(entry->title));
    title_->setText(QString::fromStdString(entry->title));
    message_->setText(QString::fromStdString(entry->message()));
    field_->setPlaceholderText(QString::fromStdString(entry->placeholder()));
    field_->setText(QString::fromStdString(prompt_.typed()));
    const auto& problem = prompt_.problem();
    problem_->setText(problem ? QString::fromStdString(*problem) : QString());
    problem_->setVisible(problem.has_value());
    problem_->setAccessibleName(problem_->text());
    adjustSize();
    // open() returns at once and makes the dialog modal to its window; a dialog already showing is
    // only refreshed.
    if (!isVisible()) open();
    field_->setFocus();
    // Text that did not read is selected, so that typing replaces it.
    if (problem) field_->selectAll();
}

} // namespace vl
