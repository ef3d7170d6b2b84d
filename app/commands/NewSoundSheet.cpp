/*
 * Builds the dialog and wires it to the NewSoundFromDescription it owns. Typing forwards the text,
 * Return and Make call make, and Cancel and Escape both go through reject. Every changed signal
 * calls refresh, which reads the request's state to set the field, the Make button, the spinner
 * and the message line. finished(true) accepts the dialog, and a failure leaves it open with its
 * sentence.
 */
#include "app/commands/NewSoundSheet.h"

#include "app/commands/NewSoundFromDescription.h"
#include "app/ui/Icons.h"
#include "app/ui/Spinner.h"
#include "app/ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>


namespace vl {

NewSoundSheet::NewSoundSheet(SynthModel& model, QWidget* parent)
    : QDialog(parent), request_(new NewSoundFromDescription(model, this)) {
    setObjectName("newSound");
    setWindowTitle(NewSoundText::title);
    setWindowModality(Qt::WindowModal);
    // Without auto fill, the palette's Window colour set below would not be painted.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(palette);

    // The symbol at the left; the title, the field and the line below it beside it; the buttons under.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 22, 18);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(Icon::sparkles, Theme::accent()).pixmap(28, 28));
    symbol->setFixedSize(28, 28);
    // The symbol spans rows 0 to 2 of column 0, leaving row 3 of that column for the spinner.
    grid->addWidget(symbol, 0, 0, 3, 1, Qt::AlignTop);
    auto* title = new QLabel(NewSoundText::title, this);
    title->setObjectName("newSound.title");
    title->setFont(Theme::font(TextStyle::headline, FontWeight::semibold));
    title->setMinimumHeight(28);
    grid->addWidget(title, 0, 1);

    auto* label = new QLabel(NewSoundText::field, this);
    label->setFont(Theme::font(TextStyle::subheadline));
    label->setPalette(Theme::palette());
    grid->addWidget(label, 1, 1);
    field_ = new QLineEdit(this);
    field_->setObjectName("newSound.description");
    field_->setAccessibleName(NewSoundText::field);
    field_->setPlaceholderText(NewSoundText::placeholder);
    field_->setFont(Theme::font(TextStyle::body));
    field_->setMaxLength(500);
    field_->setFixedWidth(360);
    label->setBuddy(field_);
    grid->addWidget(field_, 2, 1);

    // The line under the field: the progress, or the failure in red.
    message_ = new QLabel(this);
    message_->setObjectName("newSound.message");
    message_->setFont(Theme::font(TextStyle::callout));
    message_->setWordWrap(true);
    message_->setFixedWidth(360);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(message_, 3, 1);
    // Reserves the message line's height, so showing or clearing a short message does not change
    // the dialog's fixed size.
    grid->setRowMinimumHeight(3, 36);
    // While the sound is made, the spinner turns under the symbol, beside the progress line.
    spinner_ = new Spinner(this);
    spinner_->setObjectName("newSound.spinner");
    grid->addWidget(spinner_, 3, 0, Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(NewSoundText::cancel, this);
    cancel_->setObjectName("newSound.cancel");
    make_ = new QPushButton(NewSoundText::make, this);
    make_->setObjectName("newSound.make");
    make_->setAccessibleDescription("Makes a new sound of yours from the description and opens it");
    // Neither button becomes the default by taking focus; Make alone stays the default button.
    cancel_->setAutoDefault(false);
    make_->setAutoDefault(false);
    make_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(make_);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // The dialog takes the layout's size hint and cannot be resized by hand.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(field_, &QLineEdit::textChanged, request_, &NewSoundFromDescription::setDescription);
    connect(field_, &QLineEdit::returnPressed, request_, &NewSoundFromDescription::make);
    connect(make_, &QPushButton::clicked, request_, &NewSoundFromDescription::make);
    // Cancel goes through reject, the same path as Escape, so both stop a running request.
    connect(cancel_, &QPushButton::clicked, this, &NewSoundSheet::reject);
    connect(request_, &NewSoundFromDescription::changed, this, &NewSoundSheet::refresh);
    // finished(false) needs nothing here, because reject has already closed the dialog.
    connect(request_, &NewSoundFromDescription::finished, this, [this](bool made) {
        if (made) accept();
    });
    // Focusing the dialog puts the focus in the field.
    setFocusProxy(field_);
    field_->setFocus();
    // Sets the first state; with an empty description, Make starts disabled.
    refresh();
}

NewSoundSheet::~NewSoundSheet() = default;

void NewSoundSheet::reject() {
    // Escape and Cancel stop a request under way.
    if (request_->isWorking()) request_->cancel();
    QDialog::reject();
}

void NewSoundSheet::refresh() {
    const bool working = request_->isWorking();
    // The field is read-only rather than disabled, so the text stays visible but cannot change the
    // description while the request runs.
    field_->setReadOnly(working);
    make_->setEnabled(request_->canMake());
    spinner_->setVisible(working);
    QPalette palette = message_->palette();
    // The message is red only in the failed state; otherwise it uses the secondary text colour.
    palette.setColor(QPalette::WindowText, request_->state() == NewSoundFromDescription::State::failed
                                               ? Theme::red()
                                               : Theme::secondaryText());
    message_->setPalette(palette);
    // Outside work and failure, message() is empty, so the line clears.
    message_->setText(working ? QString::fromUtf8(NewSoundText::working) : request_->message());
}

} // namespace vl
