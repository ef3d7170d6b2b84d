/*
 * Lays a checkable button over a rack card while module selection mode is on, and keeps the card's
 * own controls out of reach while it does. `attach` marks the card with a property and makes the
 * overlay lazily, the first time the model reports selection mode on. The overlay is a child of
 * the card and listens to three model signals, all routed to `follow`. `follow` copies the checked
 * state, the label, the geometry and the visibility from the model, and switches inertness only
 * when the mode flips. `makeCardInert` stores each control's focus policy and each direct child's
 * accessibility flag in dynamic properties, so leaving the mode restores them exactly. The card's
 * own events reach `eventFilter`, which keeps the overlay sized to the card and on top of it.
 */
#include "app/rack/SelectableCard.h"

#include "app/model/SynthModel.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace vl {

// As a child of the card, the overlay is destroyed with it, and its rect is in the card's
// coordinates.
SelectableCard::SelectableCard(SynthModel& model, std::string path, QWidget* card)
    : QAbstractButton(card), state_(model, std::move(path)) {
    setObjectName(QStringLiteral("select.") + QString::fromStdString(state_.path()));
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(card->rect());
    card->installEventFilter(this);
    // A click only asks the model to toggle; the checked state comes back through `follow`,
    // because `nextCheckState` is empty and the button never flips itself.
    connect(this, &QAbstractButton::clicked, this, [this] { state_.toggle(); });
    // These are the three signals that can change whether the overlay shows or whether its path is
    // in the selection.
    connect(&model, &SynthModel::isSelectingModulesChanged, this, &SelectableCard::follow);
    connect(&model, &SynthModel::flowSelectionChanged, this, &SelectableCard::follow);
    connect(&model, &SynthModel::patchChanged, this, &SelectableCard::follow);
    follow();
    show();
}

namespace {
// Dynamic property that marks a card as selectable; `isSelectable` reads it.
constexpr const char* selectableProperty = "vl.selectable";
// What a control of the card had before selection made it inert.
constexpr const char* focusBeforeProperty = "vl.focusBeforeSelecting";
// Stored per direct child: whether it was already hidden from accessibility, so restoring does not
// reveal what was hidden before.
constexpr const char* hiddenBeforeProperty = "vl.hiddenBeforeSelecting";
} // namespace

void SelectableCard::attach(SynthModel& model, const std::string& path, QWidget* card) {
    card->setProperty(selectableProperty, true);
    // The lambda copies the path because it outlives this call; the connection's context is the
    // card, so the connection goes when the card does.
    const auto make = [&model, path, card] {
        // The `of` check stops a second overlay when the mode is switched on again; the first
        // overlay follows later mode changes on its own.
        if (model.isSelectingModules() && of(card) == nullptr) new SelectableCard(model, path, card);
    };
    // Covers a card that is attached while selection mode is already on.
    make();
    QObject::connect(&model, &SynthModel::isSelectingModulesChanged, card, make);
}

bool SelectableCard::isSelectable(const QWidget* card) {
    return card != nullptr && card->property(selectableProperty).toBool();
}

SelectableCard* SelectableCard::of(const QWidget* card) {
    // Searches direct children only, so an overlay belonging to a nested card is not returned as
    // this card's overlay.
    return card == nullptr ? nullptr : card->findChild<SelectableCard*>(QString(), Qt::FindDirectChildrenOnly);
}

void SelectableCard::follow() {
    const bool selecting = state_.isSelecting();
    setChecked(state_.isSelected());
    setAccessibleName(QString::fromStdString(state_.accessibleLabel()));
    // Re-covers the card and raises the overlay on each update, so controls made since then stay
    // below it.
    if (selecting) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    setVisible(selecting);
    // Inertness is redone only on an actual change, so repeated `patchChanged` calls do not walk
    // the card's children again.
    if (selecting != inert_) makeCardInert(selecting);
    update();
}

void SelectableCard::makeCardInert(bool inert) {
    inert_ = inert;
    QWidget* card = parentWidget();
    if (inert) {
        // Clears the focus of the card's focused control first; the policy change below only stops
        // new focus.
        if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && card->isAncestorOf(focused))
            focused->clearFocus();
    }
    // Walks all descendants recursively, skipping the overlay itself and anything inside it.
    for (QWidget* control : card->findChildren<QWidget*>()) {
        if (control == this || isAncestorOf(control)) continue;
        const QVariant focusBefore = control->property(focusBeforeProperty);
        // Saves a policy only once: a later inert pass from `ChildAdded` finds the property set
        // and does not overwrite it with `NoFocus`. Controls that were already `NoFocus` get no
        // property and are left alone on restore.
        if (inert && !focusBefore.isValid() && control->focusPolicy() != Qt::NoFocus) {
            control->setProperty(focusBeforeProperty, int(control->focusPolicy()));
            control->setFocusPolicy(Qt::NoFocus);
        } else if (!inert && focusBefore.isValid()) {
            control->setFocusPolicy(Qt::FocusPolicy(focusBefore.toInt()));
            // Removes the property after restoring, so the next selection round saves afresh.
            control->setProperty(focusBeforeProperty, QVariant());
        }
    }
    // Hiding the card's direct children hides everything inside them.
    for (QWidget* child : card->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == this) continue;
        const QVariant hiddenBefore = child->property(hiddenBeforeProperty);
        if (inert && !hiddenBefore.isValid()) {
            child->setProperty(hiddenBeforeProperty, isHiddenFromAccessibility(child));
            setHiddenFromAccessibility(child, true);
        } else if (!inert && hiddenBefore.isValid()) {
            setHiddenFromAccessibility(child, hiddenBefore.toBool());
            child->setProperty(hiddenBeforeProperty, QVariant());
        }
    }
}

bool SelectableCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A control the card made after the overlay must not come out on top of it, nor be reached
        // (once it is made).
        if (event->type() == QEvent::ChildAdded && isVisible()) {
            raise();
            // Queued, so it runs after the current event is handled. If selection has ended by
            // then, `inert_` is false and nothing is done.
            QMetaObject::invokeMethod(this, [this] { if (inert_) makeCardInert(true); }, Qt::QueuedConnection);
        }
    }
    // Only observes: the card's events always go on.
    return QAbstractButton::eventFilter(watched, event);
}

void SelectableCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = state_.isSelected();
    QPainterPath shape;
    // The 1 px inset keeps the 2 px outline inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    if (!selected) {
        // The card at 0.6 opacity: the window's background laid over it at 0.4.
        QColor veil = Theme::windowBackground();
        veil.setAlphaF(float(1 - SelectableCardModel::unselectedOpacity));
        painter.fillPath(shape, veil);
    } else {
        painter.setPen(QPen(Theme::yellow(), 2));
        painter.drawPath(shape);
    }
    // The mark is a square whose side is the title2 font size, 8 px from the corner. With side 20,
    // the tick runs from (14, 18.4) to (17, 21.2) to (22.2, 15.2), with a 2 px pen.
    const double side = Theme::fontSize(TextStyle::title2);
    const QRectF mark(8, 8, side, side);
    if (selected) {
        // The checkmark on a filled circle: the circle in yellow, the mark cut out in the card's dark.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::yellow());
        painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(Theme::windowBackground(), side / 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(mark.left() + side * 0.3, mark.top() + side * 0.52);
        tick.lineTo(mark.left() + side * 0.45, mark.top() + side * 0.66);
        tick.lineTo(mark.left() + side * 0.71, mark.top() + side * 0.36);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        // An unselected card gets an empty ring, inset 1.5 px, with a pen of side/12.
        painter.setPen(QPen(Theme::secondaryText(), side / 12));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(mark.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

} // namespace vl
