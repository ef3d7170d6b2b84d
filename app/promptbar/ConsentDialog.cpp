/*
 * Builds a modal question for one endpoint: a symbol beside a title and the settings' consent
 * text, with Cancel and Send below. Cancel rejects the dialog. Send first records the agreement
 * for the endpoint in the settings and only then accepts, so a caller that sees the dialog
 * accepted finds the agreement already stored.
 */
#include "app/promptbar/ConsentDialog.h"

#include "app/assistant/AISettings.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vl {

ConsentDialog::ConsentDialog(AISettings& settings, OpenAICompatibleEndpoint endpoint, QWidget* parent)
    : QDialog(parent), settings_(settings), endpoint_(std::move(endpoint)) {
    setObjectName("ai.consent");
    setWindowTitle(AIText::consentTitle);
    setModal(true);
    // Without auto-fill, the window colour set below would not be painted behind the children.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(palette);

    // The symbol at the left; the question and what it means beside it, the buttons below.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 22, 18);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setObjectName("ai.consent.symbol");
    symbol->setPixmap(symbolIcon(Icon::sparkles, Theme::accent()).pixmap(28, 28));
    symbol->setFixedSize(28, 28);
    // The symbol spans the title and message rows and is held at their top.
    grid->addWidget(symbol, 0, 0, 2, 1, Qt::AlignTop);
    auto* title = new QLabel(AIText::consentTitle, this);
    title->setObjectName("ai.consent.title");
    title->setFont(Theme::font(TextStyle::headline, FontWeight::semibold));
    title->setWordWrap(true);
    title->setMinimumHeight(28);
    grid->addWidget(title, 0, 1);

    message_ = new QLabel(AISettings::consentText(endpoint_), this);
    message_->setObjectName("ai.consent.message");
    message_->setFont(Theme::font(TextStyle::body));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(message_, 1, 1);
    // Row 2 stays empty and serves as a gap of at least 10 pixels above the buttons.
    grid->setRowMinimumHeight(2, 10);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("ai.consent.cancel");
    send_ = new QPushButton("Send", this);
    send_->setObjectName("ai.consent.send");
    // Return sends, whichever button has the focus; Escape cancels.
    cancel_->setAutoDefault(false);
    send_->setAutoDefault(false);
    send_->setDefault(true);
    send_->setAccessibleDescription("Agrees to send requests to this server");
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // With SetFixedSize the dialog always takes its layout's size hint, so the user cannot resize
    // it and it grows with the height of the wrapped message.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(send_, &QPushButton::clicked, this, [this] {
        settings_.agreeToSend(endpoint_);
        accept();
    });
    // The fixed width makes the word-wrapped message break at 340 pixels, and through the
    // fixed-size layout this width sets the dialog's width.
    message_->setFixedWidth(340);
}

} // namespace vl
