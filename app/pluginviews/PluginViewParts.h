// The pieces the plug-in views share: texts, labels and buttons in the theme's fonts, the card's
// warning line, the empty state of a list, and the sheets' bar, list and rows. Used by the views of
// this folder only.
//
// Threads: main thread.
#pragma once

#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vl::pluginparts {

QString qs(const std::string& text);

// A plain-text label in a text style and colour, wrapping or not.
QLabel* makeLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent, bool wrap = false,
                  FontWeight weight = FontWeight::regular);

// A push button of fixed size with its object name (the identifier tests and lessons find it by).
QPushButton* makeButton(const QString& text, const QIcon& icon, const QString& identifier, QWidget* parent);

// A symbol before a text that wraps, in one colour (the card's warnings).
class SymbolLine : public QWidget {
public:
    SymbolLine(const QString& text, const QColor& colour, QWidget* parent);
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QLabel* label_ = nullptr;
};

// The empty state of a list: a large symbol, a title and a description, centred.
class EmptyState : public QWidget {
public:
    EmptyState(Icon symbol, const QString& title, const QString& description, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon symbol_;
};

// ---- The sheets' pieces ----

// The sheet's top: Cancel in the cancellation place, the title in the middle.
QWidget* sheetBar(const QString& title, QLabel** titleLabel, QWidget* parent, const std::function<void()>& cancel);

// The sheet's scrolling list: the area that holds the rows and their column.
QScrollArea* sheetList(QWidget* parent, QWidget** area, QVBoxLayout** list);

// Rows added to a list on screen show at once, not at the next turn of the event loop.
void showRows(QWidget* area);

// Removes and deletes every row of a list.
void clearList(QVBoxLayout* list);

// A row that is one button over its whole width, painted: hover and press shade it.
class RowButton : public QPushButton {
public:
    explicit RowButton(QWidget* parent);
    std::function<void(QPainter&, const QRectF&)> content;
    int rowHeight = 48;
    QSize sizeHint() const override { return {300, rowHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vl::pluginparts
