/*
 * Builds the small widgets the face editor's panes share: the accent colour, a titled stepper with
 * − and + buttons, plain and menu-opening tool buttons, and styled labels. The menu button fills
 * its menu from a callback each time it opens, through the outline view's menu filling, so its
 * items match the state at that moment.
 */
#include "app/faceeditor/FaceEditorControls.h"

#include "app/faceeditor/FaceOutlineView.h"
#include "app/ui/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace vl {

// The hue comes from the faceAccentRed, faceAccentGreen and faceAccentBlue constants, and only the
// alpha varies with the argument, so faceAccent(0.5) is the same accent at half opacity.
QColor faceAccent(double alpha) {
    QColor colour = QColor::fromRgbF(float(faceAccentRed), float(faceAccentGreen), float(faceAccentBlue));
    colour.setAlphaF(float(alpha));
    return colour;
}

FaceStepper::FaceStepper(const QString& title, std::function<void(int)> step, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    title_ = faceLabel(title, TextStyle::callout, Theme::primaryText(), this);
    // Stretch factor 1 lets the title take all spare width, which pushes the two buttons to the
    // right edge.
    row->addWidget(title_, 1);
    down_ = new QToolButton(this);
    up_ = new QToolButton(this);
    down_->setText(QStringLiteral("\u2212"));
    up_->setText(QStringLiteral("+"));
    down_->setAccessibleName(QStringLiteral("Decrement ") + title);
    up_->setAccessibleName(QStringLiteral("Increment ") + title);
    for (QToolButton* button : {down_, up_}) {
        button->setFixedSize(30, 24);
        button->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
        row->addWidget(button);
    }
    // This call replaces the 8 set above, so every gap in the row, including the one between the
    // title and the − button, ends up as 2.
    row->setSpacing(2);
    // Each lambda holds its own copy of `step`, so the buttons keep working after the
    // constructor's argument is gone; − passes -1 and + passes +1.
    connect(down_, &QToolButton::clicked, this, [step] { step(-1); });
    connect(up_, &QToolButton::clicked, this, [step] { step(+1); });
}

QString FaceStepper::title() const { return title_->text(); }

QToolButton* faceButton(const QString& title, std::string_view symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setFont(Theme::font(TextStyle::callout));
    // An empty symbol gives a text-only button; an unknown name keeps the text-beside-icon style
    // but sets no icon, because iconNamed finds nothing.
    button->setToolButtonStyle(symbol.empty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    if (const std::optional<Icon> icon = iconNamed(symbol)) button->setIcon(symbolIcon(*icon, Theme::accent()));
    button->setIconSize(QSize(14, 14));
    return button;
}

QToolButton* faceMenuButton(const QString& title, std::string_view symbol,
                            std::function<std::vector<FaceMenuItem>()> items, QWidget* parent) {
    QToolButton* button = faceButton(title, symbol, parent);
    // The menu is a child of the button, so it is deleted with it; InstantPopup opens the menu on
    // press instead of waiting for a click on an arrow.
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    // The menu is cleared and rebuilt from `items()` on every aboutToShow, so entries that depend
    // on the current face or selection are never stale.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, items] {
        menu->clear();
        FaceOutlineView::fillMenu(menu, items());
    });
    return button;
}

QLabel* faceLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent, FontWeight weight) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(style, weight));
    // The colour is set on a copy of the label's palette under the WindowText role, which QLabel
    // uses for its text.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace vl
