/*
 * Turns each credit from Acknowledgements::all() into one row of the section, in list order: a
 * title, a note, a source link, and a licence button that unfolds the full licence text beneath
 * it. Every widget of a row is named from the credit's id ("acknowledgement.<id>", plus ".source",
 * ".licence" and ".text"), so each can be found by name.
 */
#include "app/settings/AcknowledgementsSection.h"

#include "app/settings/Acknowledgements.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {
namespace {

// Builds a wrapping label whose font and text colour are set through the palette rather than a
// style sheet.
QLabel* text(const QString& content, TextStyle style, FontWeight weight, QColor colour, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(Theme::font(style, weight));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget* creditRow(const Acknowledgements::Credit& credit) {
    const QString id = QString::fromStdString(credit.id);
    auto* row = new QWidget;
    row->setObjectName("acknowledgement." + id);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(6);
    stack->addWidget(text(QString::fromStdString(credit.name), TextStyle::subheadline, FontWeight::semibold,
                          Theme::primaryText(), row));
    stack->addWidget(text(QString::fromStdString(credit.note), TextStyle::footnote, FontWeight::regular,
                          Theme::secondaryText(), row));
    // Both the address and its label are HTML-escaped before they go into the rich text, so an
    // ampersand or quote in either can't break the anchor markup.
    auto* link = text(QString("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>")
                          .arg(credit.source.toString(QUrl::FullyEncoded).toHtmlEscaped(), Theme::accent().name(),
                               Acknowledgements::sourceLabel(credit.source).toHtmlEscaped()),
                      TextStyle::footnote, FontWeight::regular, Theme::accent(), row);
    link->setObjectName("acknowledgement." + id + ".source");
    link->setTextFormat(Qt::RichText);
    // Clicking the link opens the address in the system browser itself, so no handler is needed
    // here.
    link->setOpenExternalLinks(true);
    stack->addWidget(link);

    auto* disclosure = new QToolButton(row);
    disclosure->setObjectName("acknowledgement." + id + ".licence");
    disclosure->setText(QString::fromStdString(credit.licenceName));
    // The button starts unchecked and the licence below starts hidden, so the two stay in step
    // from the first toggle.
    disclosure->setCheckable(true);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setAutoRaise(true);
    disclosure->setFont(Theme::font(TextStyle::footnote));
    stack->addWidget(disclosure);
    // It is fixed at 180 pixels high, so longer licences scroll inside the box. It is read-only
    // yet selectable, so the text can be copied.
    auto* licence = new QPlainTextEdit(credit.licence, row);
    licence->setObjectName("acknowledgement." + id + ".text");
    licence->setReadOnly(true);
    licence->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    licence->setFont(Theme::font(TextStyle::caption2));
    licence->setFixedHeight(180);
    licence->setFrameShape(QFrame::NoFrame);
    QPalette palette = licence->palette();
    palette.setColor(QPalette::Text, Theme::secondaryText());
    palette.setColor(QPalette::Base, Theme::windowBackground());
    licence->setPalette(palette);
    licence->hide();
    stack->addWidget(licence);
    // The licence is the context object, so the connection goes away with it. The arrow points
    // down while the text is open.
    QObject::connect(disclosure, &QToolButton::toggled, licence, [disclosure, licence](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        licence->setVisible(open);
    });
    return row;
}

} // namespace

AcknowledgementsSection::AcknowledgementsSection(QWidget* parent) : FormSection("Acknowledgements", parent) {
    setObjectName("acknowledgements");
    for (const Acknowledgements::Credit& credit : Acknowledgements::all()) addRow(creditRow(credit));
}

} // namespace vl
