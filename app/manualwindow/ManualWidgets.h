// The small pieces the manual window and its blocks are built of: labels of manual text, a plain
// painted area, a hairline, and a row that is clickable as a whole.
//
// Threads: main thread.
#pragma once

#include "app/manualwindow/ManualTextBlock.h"
#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace vl::manualview {

// A label of rich text; its web and mail links open in the browser, and nothing else.
QLabel* textLabel(const QString& html, TextStyle style, const QColor& colour, QWidget* parent = nullptr);
// Styled manual text drawn by the block itself (see ManualTextBlock).
ManualTextBlock* textBlock(ManualTextBlock::Content content, TextStyle style, const QColor& colour,
                           FontWeight weight = FontWeight::regular);
ManualTextBlock* plainBlock(const QString& text, TextStyle style, const QColor& colour);
// The text with its HTML characters escaped.
QString escaped(const QString& text);

// A row of a list: whatever its layout holds, clickable as a whole, lit while the pointer is over it.
class RowButton : public QAbstractButton {
public:
    RowButton();

protected:
    void paintEvent(QPaintEvent*) override;
    // Lit on entering and leaving.
    bool event(QEvent* event) override;
};

// A plain painted area: a colour, rounded corners, an inset on the left. Painted rather than styled
// by a style sheet, which would polish every widget placed inside it.
class Fill : public QWidget {
public:
    explicit Fill(QColor colour, qreal radius = 0, int leftInset = 0)
        : colour_(colour), radius_(radius), leftInset_(leftInset) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor colour_;
    qreal radius_;
    int leftInset_;
};

QWidget* hairline(int leftInset = 0);

} // namespace vl::manualview
