/*
 * Lets widgets that paint their own parts expose those parts to Qt accessibility, and prints
 * accessibility trees and menus as text. installAccessibility registers a factory once. The
 * factory gives widgets with the hidden property an invisible interface, gives widgets
 * implementing AccessibleElements a painted-widget interface, and leaves all others to Qt. A
 * painted widget lists its real children first, then one ElementAccessible per painted element,
 * each registered when first asked for. Every element reads its data back from the widget by index
 * on each call, so it follows the widget's current list.
 */
#include "app/ui/Accessibility.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QMetaEnum>
#include <QPointer>

#include <map>
#include <memory>

namespace vl {

namespace {

// The widget property that isHiddenFromAccessibility reads and the factory checks.
const char* const hiddenProperty = "vellora.accessibilityHidden";

AccessibleElements* elementsOf(QObject* object) {
    return dynamic_cast<AccessibleElements*>(object);
}

// A painted element: a child of its widget's interface that has no object of its own.
class ElementAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Only the widget and an index are held; element data is fetched from the widget on every
    // call.
    ElementAccessible(QWidget* widget, int index) : widget_(widget), index_(index) {}

    // Valid while the widget exists and the index is within its current element count; if the list
    // shrinks, higher indices become invalid.
    bool isValid() const override { return widget_ && index_ < int(count()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(widget_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto element = this->element();
        if (t == QAccessible::Name) return element.name;
        if (t == QAccessible::Value) return element.value;
        // The description carries the identifier, and describe relies on this to avoid printing
        // the identifier twice.
        if (t == QAccessible::Description) return element.identifier;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!widget_) return {};
        const QRectF r = element().rect;
        // The element's rectangle is in widget coordinates; its top-left is mapped to global
        // screen coordinates, and the size is converted with rounding.
        return QRect(widget_->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
    }
    QAccessible::Role role() const override { return element().role; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // Reported invisible when the widget is gone or hidden, which makes describe skip the
        // element.
        if (!widget_ || !widget_->isVisible()) state.invisible = true;
        const AccessibleElement shown = element();
        state.checkable = shown.checkable;
        state.checked = shown.checkable && shown.checked;
        // A tab of a tab list is chosen as a selection.
        if (shown.role == QAccessible::PageTab) {
            state.selectable = true;
            // For a tab, selected mirrors checked.
            state.selected = state.checked;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The action interface is the only extra interface offered.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return element().actions; }
    void doAction(const QString& action) override {
        // Actions go back to the widget with this element's index; the default
        // triggerAccessibleAction ignores them.
        if (auto* elements = widget_ ? elementsOf(widget_) : nullptr) elements->triggerAccessibleAction(index_, action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QString identifier() const { return element().identifier; }
    const QWidget* owner() const { return widget_.data(); }
    int index() const { return index_; }

private:
    std::size_t count() const {
        auto* elements = widget_ ? elementsOf(widget_) : nullptr;
        return elements ? elements->accessibleElementCount() : 0;
    }
    AccessibleElement element() const {
        auto* elements = widget_ ? elementsOf(widget_) : nullptr;
        // Each call asks the widget for its element, which by default rebuilds the whole list; a
        // gone widget or a negative index gives an empty element.
        return elements && index_ >= 0 ? elements->accessibleElement(std::size_t(index_)) : AccessibleElement{};
    }

    QPointer<QWidget> widget_;
    int index_;
};

// A widget with painted elements: its widget children first, then its elements.
class PaintedWidgetAccessible final : public QAccessibleWidget {
public:
    explicit PaintedWidgetAccessible(QWidget* widget)
        : QAccessibleWidget(widget, elementsOf(widget) ? elementsOf(widget)->accessibleRole() : QAccessible::Client) {}
    ~PaintedWidgetAccessible() override {
        // Unregisters the element interfaces created for this widget along with the widget's own
        // interface.
        for (const QAccessible::Id id : elementIds_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + int(elementCount()); }
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        const int element = index - widgets;
        if (element < 0 || element >= int(elementCount())) return nullptr;
        // Ids are created in order up to the requested index, so position i always holds element
        // i: asking first for element 2 also registers elements 0 and 1.
        while (int(elementIds_.size()) <= element)
            elementIds_.push_back(QAccessible::registerAccessibleInterface(
                new ElementAccessible(widget(), int(elementIds_.size()))));
        return QAccessible::accessibleInterface(elementIds_[std::size_t(element)]);
    }
    // An element knows its own place, so assistive technology asking for the place of every child
    // costs one step each rather than a pass over the elements.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (const auto* element = dynamic_cast<const ElementAccessible*>(child)) {
            const int at = element->index();
            // The child counts as ours only if it belongs to this widget, its index is in range
            // and its registered interface is this very object.
            const bool ours = element->owner() == widget() && at >= 0 && at < int(elementIds_.size()) &&
                              QAccessible::accessibleInterface(elementIds_[std::size_t(at)]) == child;
            return ours ? QAccessibleWidget::childCount() + at : -1;
        }
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    std::size_t elementCount() const {
        auto* elements = elementsOf(widget());
        return elements ? elements->accessibleElementCount() : 0;
    }

    mutable std::vector<QAccessible::Id> elementIds_;
};

// Decoration: present, but invisible to assistive technology, and so are its children.
class HiddenAccessible final : public QAccessibleWidget {
public:
    // NoRole, an invisible state and no children hide the widget and its whole subtree.
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Non-widgets and ordinary widgets get nullptr, so Qt builds its own interface for them.
    if (widget == nullptr) return nullptr;
    if (isHiddenFromAccessibility(widget)) return new HiddenAccessible(widget);
    if (elementsOf(widget) != nullptr) return new PaintedWidgetAccessible(widget);
    return nullptr;
}

QString roleName(QAccessible::Role role) {
    // Prints the enum key name, such as "Button", or the number for a role without one.
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* name = roles.valueToKey(role);
    return name ? QString::fromLatin1(name) : QString::number(int(role));
}

QString identifierOf(QAccessibleInterface* interface) {
    if (auto* element = dynamic_cast<ElementAccessible*>(interface)) return element->identifier();
    // Widgets and other objects are identified by their object name.
    return interface->object() ? interface->object()->objectName() : QString();
}

void describe(QAccessibleInterface* interface, int depth, QString& out) {
    // Invisible or invalid interfaces are skipped along with their subtrees. Each line holds: two
    // spaces per depth, the role, [identifier], "name", = value, flags, — "description", then
    // {actions}.
    if (interface == nullptr || !interface->isValid() || interface->state().invisible) return;
    QString line = QString(depth * 2, u' ') + roleName(interface->role());
    const QString id = identifierOf(interface);
    if (!id.isEmpty()) line += QStringLiteral(" [%1]").arg(id);
    if (const QString name = interface->text(QAccessible::Name); !name.isEmpty())
        line += QStringLiteral(" \"%1\"").arg(name);
    if (const QString value = interface->text(QAccessible::Value); !value.isEmpty()) line += QStringLiteral(" = ") + value;
    if (interface->state().disabled) line += QStringLiteral(" (disabled)");
    if (interface->state().checkable && interface->state().checked) line += QStringLiteral(" (checked)");
    // What Qt describes it with: its description, a tooltip, or a field's placeholder (a painted
    // element's description is its identifier, printed already).
    if (const QString description = interface->text(QAccessible::Description);
        !description.isEmpty() && description != id && description != interface->text(QAccessible::Name))
        line += QStringLiteral(" \u2014 \"%1\"").arg(description);
    if (auto* actions = interface->actionInterface())
        if (const QStringList names = actions->actionNames(); !names.isEmpty())
            line += QStringLiteral(" {%1}").arg(names.join(QStringLiteral(", ")));
    out += line + u'\n';
    for (int i = 0; i < interface->childCount(); ++i) describe(interface->child(i), depth + 1, out);
}

} // namespace

AccessibleElements::~AccessibleElements() = default;

std::size_t AccessibleElements::accessibleElementCount() const {
    // This builds the whole list just to count it.
    return accessibleElements().size();
}

AccessibleElement AccessibleElements::accessibleElement(std::size_t index) const {
    std::vector<AccessibleElement> all = accessibleElements();
    // An out-of-range index gives a default element.
    return index < all.size() ? std::move(all[index]) : AccessibleElement{};
}

void AccessibleElements::triggerAccessibleAction(int, const QString&) {}

QAccessible::Role AccessibleElements::accessibleRole() const { return QAccessible::Client; }

void installAccessibility() {
    // The static local is initialised only once, so the factory is installed once however often
    // this is called.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void hideFromAccessibility(QWidget* widget) {
    widget->setProperty(hiddenProperty, true);
}

bool isHiddenFromAccessibility(const QObject* object) {
    return object->property(hiddenProperty).toBool();
}

void setHiddenFromAccessibility(QWidget* widget, bool hidden) {
    // An unchanged flag returns early, so Qt's cached interface is not thrown away for nothing.
    if (isHiddenFromAccessibility(widget) == hidden) return;
    widget->setProperty(hiddenProperty, hidden);
    // Qt keeps the interface it made for the widget; the next question makes it afresh.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QString accessibilityTree(QWidget* widget) {
    QString out;
    describe(QAccessible::queryAccessibleInterface(widget), 0, out);
    return out;
}

// Separators are skipped and '&' mnemonic markers are removed. Disabled and checked states are
// flagged, the shortcut follows a tab in portable text, and submenus are listed recursively two
// spaces deeper.
QString menuListing(const QList<QAction*>& actions, int depth) {
    QString out;
    for (const QAction* action : actions) {
        if (action->isSeparator()) continue;
        QString line = QString(depth * 2, u' ') + QString(action->text()).remove(u'&');
        if (!action->isEnabled()) line += QStringLiteral(" (disabled)");
        if (action->isCheckable() && action->isChecked()) line += QStringLiteral(" (checked)");
        if (const QString shortcut = action->shortcut().toString(QKeySequence::PortableText); !shortcut.isEmpty())
            line += u'\t' + shortcut;
        out += line + u'\n';
        if (action->menu() != nullptr) out += menuListing(action->menu()->actions(), depth + 1);
    }
    return out;
}

} // namespace vl
