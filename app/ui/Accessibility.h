// Accessibility of painted views. A widget's accessibility identifier is its objectName. A widget
// that paints elements of its own (the cells of a gallery, the nodes of a canvas) lists them through
// AccessibleElements, and each appears to assistive technology as a child of the widget with its
// own identifier, role, name, value, rectangle and actions. Decoration can be hidden from
// accessibility. installAccessibility() puts this in place once; accessibilityTree() writes what
// assistive technology sees, for tests and the probe.
//
// Threads: main thread.
#pragma once

#include <QAccessible>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <vector>

class QAction;

namespace vl {

// One element a widget paints.
struct AccessibleElement {
    QString identifier;                            // "knob.osc.fine"; doubles as a lesson anchor
    QAccessible::Role role = QAccessible::StaticText;
    QString name;                                  // what it is called: "Fine"
    QString value;                                 // what it shows: "+7 ct"
    QRectF rect;                                   // in the widget's coordinates
    QStringList actions;                           // named actions: "Reset to 0 ct"
    bool checkable = false;                        // a choice that is on or off: a segment, a switch
    bool checked = false;                          // the choice is on (the chosen segment)
};

// What a widget with painted elements implements, besides being a QWidget.
class AccessibleElements {
public:
    virtual ~AccessibleElements();
    // The elements, in reading order.
    virtual std::vector<AccessibleElement> accessibleElements() const = 0;
    // How many elements there are, and the element at an index (an empty one past the end). From
    // accessibleElements() unless a widget of many elements answers them without making the list:
    // assistive technology asks for every element one by one.
    virtual std::size_t accessibleElementCount() const;
    virtual AccessibleElement accessibleElement(std::size_t index) const;
    // Performs a named action of the element at the index (from accessibleElements()).
    virtual void triggerAccessibleAction(int index, const QString& action);
    // The widget's own role (a picker of segments is a page tab list).
    virtual QAccessible::Role accessibleRole() const;
};

// Registers the accessibility of painted elements and hidden decoration with Qt. Idempotent.
void installAccessibility();
// Hides a decorative widget (and what is inside it) from assistive technology.
void hideFromAccessibility(QWidget* widget);
bool isHiddenFromAccessibility(const QObject* object);
// Hides a widget (and what is inside it) from assistive technology, or shows it again, at any time:
// what assistive technology was told of it before is dropped.
void setHiddenFromAccessibility(QWidget* widget, bool hidden);

// What assistive technology sees inside the widget, one element a line, children indented by two
// blanks: the role, the identifier in brackets when there is one, the name in quotes, " = " and the
// value when there is one, " (disabled)" when it cannot be used now, " (checked)" when it is a
// switch that is on, " — " and its description in quotes when Qt has one (a tooltip, or a field's
// placeholder) other than its name, and the actions in braces.
// Hidden elements are left out.
QString accessibilityTree(QWidget* widget);

// The entries of a menu (the menu bar's actions: its menus), one line an entry, submenus indented by
// two blanks more, beginning at `depth` steps of two: the entry's text without its mnemonic marks,
// " (disabled)" when it cannot be chosen now, " (checked)" when it is the chosen option, then a tab
// and its shortcut when it has one. Separators are left out.
QString menuListing(const QList<QAction*>& actions, int depth = 0);

} // namespace vl
