// The small controls the face editor's panes share: a stepper (its title and a − and + button, as
// one adjustable element to assistive technology), a button that opens a menu of face menu items
// made when it opens, and a plain button with a symbol, in the bordered small style.
//
// Threads: main thread.
#pragma once

#include "app/faceeditor/FaceMenus.h"
#include "app/ui/Theme.h"

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace vl {

// A text for Qt.
inline QString qtext(const std::string& text) { return QString::fromStdString(text); }
// The face editor's accent at a strength.
QColor faceAccent(double alpha);

class FaceStepper : public QWidget {
    Q_OBJECT

public:
    // `step` is called with -1 or +1.
    FaceStepper(const QString& title, std::function<void(int)> step, QWidget* parent = nullptr);
    QString title() const;
    QToolButton* down() const { return down_; }
    QToolButton* up() const { return up_; }

private:
    QLabel* title_;
    QToolButton* down_;
    QToolButton* up_;
};

// A bordered small button with a symbol (by name; none for an empty name) and a title.
QToolButton* faceButton(const QString& title, std::string_view symbol, QWidget* parent);
// A button that opens the menu `items` makes each time it is pressed.
QToolButton* faceMenuButton(const QString& title, std::string_view symbol,
                            std::function<std::vector<FaceMenuItem>()> items, QWidget* parent);
// A line of text in a style and colour.
QLabel* faceLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent,
                  FontWeight weight = FontWeight::regular);

} // namespace vl
