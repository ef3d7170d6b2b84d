// A button of the cards laid over the window (the tutorial card, the lesson card), painted in one of
// the cards' styles: a yellow button for the step forward, a tinted one beside it, plain text, a round
// yellow-tinted button with a symbol, and the close cross at the trailing side of its tap area. The
// focus ring shows for keyboard focus only.
//
// Threads: main thread.
#pragma once

#include "app/ui/Icons.h"

#include <QAbstractButton>

namespace vl {

// The sizes a card lays its buttons out with.
struct CardButtonMetrics {
    qreal rowHeight = 28;     // the height of a button with a title
    qreal titlePadding = 26;  // added to the title's width (half of it for plain)
    qreal roundSize = 34;     // the round button's circle
    qreal roundHit = 34;      // the square a round button takes (at least the circle)
    qreal roundSymbol = 14;   // the symbol in the circle
    qreal closerHit = 44;     // the square the close cross takes
};

class CardButton : public QAbstractButton {
public:
    enum class Style { prominent, bordered, plain, round, closer };

    CardButton(Style style, const QString& title, QWidget* parent, Icon symbol = Icon::xmark, CardButtonMetrics metrics = {});

    // The round button's symbol (Listen and Stop share one button).
    void setSymbol(Icon symbol);
    Style style() const { return style_; }

    QSize sizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    Icon symbol_;
    CardButtonMetrics metrics_;
    bool keyboardFocus_ = false;
};

} // namespace vl
