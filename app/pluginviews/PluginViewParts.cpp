/*
 * Builds the widgets the plug-in views share: labels and buttons in the theme's fonts, a warning
 * line with a painted symbol, a centred empty state, and the parts of a sheet (a bar with Cancel,
 * a scrolling list and painted row buttons). The list helpers work together. A view empties the
 * list's column with clearList, refills it, and then calls showRows so that rows added while the
 * list is on screen appear at once. RowButton paints only its shading and focus ring and hands the
 * rest of its area to its content callback.
 */
#include "app/pluginviews/PluginViewParts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl::pluginparts {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* makeLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent, bool wrap,
                  FontWeight weight) {
    auto* label = new QLabel(text, parent);
    // The one-argument Theme::font is used for the regular weight; any other weight goes through
    // the two-argument overload.
    label->setFont(weight == FontWeight::regular ? Theme::font(style) : Theme::font(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    // Plain text, so names coming from plug-ins are never read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* makeButton(const QString& text, const QIcon& icon, const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(icon, text, parent);
    button->setObjectName(identifier);
    button->setFont(Theme::font(TextStyle::body));
    button->setIconSize(QSize(15, 15));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

SymbolLine::SymbolLine(const QString& text, const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    auto* row = new QHBoxLayout(this);
    // The 22 pixel left margin keeps the text clear of the 16 pixel symbol that paintEvent draws
    // at x = 0.
    row->setContentsMargins(22, 0, 0, 0);
    label_ = makeLabel(text, TextStyle::body, colour, this, true);
    row->addWidget(label_);
    setAccessibleName(text);
}

void SymbolLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal line = QFontMetricsF(label_->font()).height();
    paintIcon(painter, Icon::exclamationmarkTriangleFill, QRectF(0, (line - 16) / 2 + 1, 16, 16), colour_);
}

EmptyState::EmptyState(Icon symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 64, 24, 24);
    column->setSpacing(6);
    // The 64 pixel top margin plus this 44 pixel gap leaves room for the 38 pixel symbol that
    // paintEvent draws from y = 56 to y = 94.
    column->addSpacing(44);
    auto* heading = makeLabel(title, TextStyle::title3, Theme::secondaryText(), this, true, FontWeight::semibold);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    if (!description.isEmpty()) {
        auto* text = makeLabel(description, TextStyle::callout, Theme::tertiaryText(), this, true);
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
    }
    column->addStretch();
    setAccessibleName(title);
}

void EmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // x is half the width less half the symbol's 38 pixels, so the symbol stays centred at any
    // width.
    paintIcon(painter, symbol_, QRectF(width() / 2.0 - 19, 56, 38, 38), Theme::secondaryText());
}

QWidget* sheetBar(const QString& title, QLabel** titleLabel, QWidget* parent, const std::function<void()>& cancel) {
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    auto* button = new QPushButton(QStringLiteral("Cancel"), bar);
    button->setObjectName(QStringLiteral("cancel"));
    button->setFont(Theme::font(TextStyle::body));
    QObject::connect(button, &QPushButton::clicked, bar, cancel);
    row->addWidget(button);
    auto* label = makeLabel(title, TextStyle::headline, Theme::primaryText(), bar, false, FontWeight::semibold);
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(label, 1);
    // A spacer as wide as Cancel on the right balances the button on the left, so the title stays
    // centred in the bar.
    row->addSpacing(button->sizeHint().width());
    if (titleLabel != nullptr) *titleLabel = label;
    return bar;
}

QScrollArea* sheetList(QWidget* parent, QWidget** area, QVBoxLayout** list) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The area follows the viewport's width, so rows stretch across it and only the height
    // scrolls.
    scroll->setWidgetResizable(true);
    *area = new QWidget(scroll);
    *list = new QVBoxLayout(*area);
    (*list)->setContentsMargins(12, 6, 12, 12);
    (*list)->setSpacing(2);
    scroll->setWidget(*area);
    return scroll;
}

void showRows(QWidget* area) {
    // Direct children only, so each row is shown but its own child widgets are left to it.
    for (QWidget* row : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) row->show();
}

void clearList(QVBoxLayout* list) {
    // takeAt(0) returns null once the column is empty. Spacers and stretches have no widget, and
    // deleting that null widget does nothing.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

RowButton::RowButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void RowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled rows get no hover or press shading.
    if (isEnabled() && (underMouse() || isDown())) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 6, 6);
        painter.fillPath(shape, Theme::material(Theme::Material::thin));
    }
    if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
    // The content callback gets the row less 8 pixels on each side, drawn over the shading and the
    // focus ring.
    if (content) content(painter, QRectF(rect()).adjusted(8, 0, -8, 0));
}

} // namespace vl::pluginparts
