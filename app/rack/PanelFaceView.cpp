/*
 * Keeps one widget per knob and switch of the module's face, kept by view id, and paints
 * everything else from the flat item list the layout places. refresh re-reads the face from the
 * model on every patch or opened change. It deletes controls whose id is gone or now names the
 * other kind, refreshes the rest in place and makes the new ones. It then rebuilds the layout with
 * metrics that ask the live knobs for their sizes. place lays the items into the widget's
 * rectangle and moves each control widget onto its item, and paintEvent draws only fills,
 * dividers, pictures and texts.
 */
#include "app/rack/PanelFaceView.h"

#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/FacePictures.h"
#include "app/rack/PanelKnob.h"
#include "app/ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <cmath>
#include <set>

namespace vl {
namespace {

// The views of the face that are controls, by id, the first of each id only (as the model plays them).
void collectFaceControls(const PanelView& view, std::map<std::string, const PanelView*>& controls) {
    // emplace leaves an existing entry alone, and the walk visits a view before its children, so a
    // repeated id keeps the first view in that pre-order.
    if (PanelView::isControl(view.kind)) controls.emplace(view.id, &view);
    for (const PanelView& child : view.children) collectFaceControls(child, controls);
}

// A control's widget at the opacity around it.
void setFaceOpacity(QWidget& widget, double opacity) {
    // qobject_cast gives null both without an effect and with an effect of another kind; for
    // opacity below 1 a new opacity effect is then installed over it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    // At 1 or above the effect is removed rather than set to 1, so an opaque control carries no
    // opacity effect at all.
    if (opacity >= 1) {
        if (effect != nullptr) widget.setGraphicsEffect(nullptr);
        return;
    }
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

// refresh runs last, after the signals are connected, so the controls and the layout exist before
// the widget is first shown.
PanelFaceView::PanelFaceView(SynthModel& model, std::string module, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), module_(std::move(module)), ticker_(ticker) {
    setObjectName(QString::fromStdString("face." + module_));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width set, parent layouts ask heightForWidth, which gives the ideal height
    // whatever the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&model_, &SynthModel::patchChanged, this, &PanelFaceView::refresh);
    connect(&model_, &SynthModel::openedChanged, this, &PanelFaceView::refresh);
    refresh();
}

PanelFaceView::~PanelFaceView() = default;

// Looked up in the model at each call, so a layout built earlier reads the module's current
// images; null when the module is gone or has no group.
const PanelImage* PanelFaceView::picture(const std::string& id) const {
    const Patch::Node* node = model_.patch().node(module_);
    if (node == nullptr || !node->group()) return nullptr;
    return node->group()->image(id);
}

void PanelFaceView::refresh() {
    const Patch::Node* node = model_.patch().node(module_);
    // face points into the patch; the layout copies it, and the map below is used only within this
    // call.
    const PanelView* face =
        node != nullptr && node->group() && node->group()->panel ? &*node->group()->panel : nullptr;
    std::map<std::string, const PanelView*> controls;
    if (face != nullptr) collectFaceControls(*face, controls);

    // Controls are kept by id and brought up to date; those the face no longer has go.
    for (auto it = knobs_.begin(); it != knobs_.end();) {
        const auto found = controls.find(it->first);
        // A control whose id now names a switch is deleted here and made again as a switch in the
        // loop below, and the same happens from switch to knob.
        if (found == controls.end() || found->second->kind != PanelView::Kind::knob) {
            delete it->second;
            it = knobs_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = switches_.begin(); it != switches_.end();) {
        const auto found = controls.find(it->first);
        if (found == controls.end() || found->second->kind != PanelView::Kind::switch_) {
            delete it->second;
            it = switches_.erase(it);
        } else {
            ++it;
        }
    }
    // The map runs in id order, so widgets are made in id order; the keyboard order is set by
    // place from the face's order.
    for (const auto& [id, control] : controls) {
        if (control->kind == PanelView::Kind::knob) {
            // Refreshing the existing widget keeps the same object, so its view id, turn state and
            // geometry carry over.
            if (const auto found = knobs_.find(id); found != knobs_.end()) {
                found->second->refresh(*control);
            } else {
                auto* made = new PanelKnob(model_, module_, *control, this, ticker_);
                made->show();
                knobs_.emplace(id, made);
            }
        } else if (const auto found = switches_.find(id); found != switches_.end()) {
            found->second->refresh(*control, model_.patch());
        } else {
            auto* made = new PanelSwitchView(*this, module_, *control, model_.patch(), this);
            made->show();
            switches_.emplace(id, made);
        }
    }

    if (face == nullptr) {
        layout_.reset();
    } else {
        // A knob with a widget is measured from that widget's state; one not made yet gets a fresh
        // state from the model. Switches always get a fresh state.
        FaceMetrics metrics = FaceMetrics::withFonts([this](const PanelView& control) -> QSizeF {
            if (control.kind == PanelView::Kind::knob) {
                if (const auto found = knobs_.find(control.id); found != knobs_.end())
                    return PanelKnob::sizeFor(found->second->state());
                return PanelKnob::sizeFor(PanelKnobState::of(model_, module_, control));
            }
            return QSizeF(PanelSwitchView::sizeFor(PanelSwitchState::of(model_.patch(), module_, control)));
        });
        // emplace replaces any earlier layout; pictures are fetched through picture() when the
        // layout asks, not copied now.
        layout_.emplace(
            *face, [this](const std::string& id) { return picture(id); }, std::move(metrics));
    }
    // The ideal size may have changed with the face, so parent layouts must ask for the size hints
    // again.
    updateGeometry();
    // A turn of one control changes what that control shows, not the face around it: the face
    // repaints only when something it draws itself moved or changed.
    const std::vector<FaceItem> before = std::move(items_);
    place();
    if (items_ != before) update();
}

void PanelFaceView::place() {
    // Without a layout the list stays empty and no control widget is moved.
    items_.clear();
    if (layout_) items_ = layout_->place(QRectF(rect()));
    std::set<std::string> placed;
    QWidget* previous = nullptr;
    for (const FaceItem& item : items_) {
        QWidget* control = nullptr;
        if (item.kind == FaceItem::Kind::knob) {
            if (const auto found = knobs_.find(item.view); found != knobs_.end()) control = found->second;
        } else if (item.kind == FaceItem::Kind::switch_) {
            if (const auto found = switches_.find(item.view); found != switches_.end())
                control = found->second;
        }
        // A second control with the same id is drawn by the first one's widget only.
        if (control == nullptr || !placed.insert(item.view).second) continue;
        // toAlignedRect rounds outwards: a rectangle from x 10.4 and 64 wide, ending at 74.4,
        // becomes x 10 and 65 wide.
        control->setGeometry(item.rect.toAlignedRect());
        setFaceOpacity(*control, item.opacity);
        // The keyboard visits the controls in the face's order.
        if (previous != nullptr) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

PanelKnob* PanelFaceView::knob(const std::string& view) const {
    const auto found = knobs_.find(view);
    return found == knobs_.end() ? nullptr : found->second;
}

PanelSwitchView* PanelFaceView::switchView(const std::string& view) const {
    const auto found = switches_.find(view);
    return found == switches_.end() ? nullptr : found->second;
}

// Only texts with something to read are listed; their identifiers follow the same "panel." +
// module + "." + view id scheme as the knobs' object names.
std::vector<AccessibleElement> PanelFaceView::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    for (const FaceItem& item : items_) {
        if (item.kind != FaceItem::Kind::text || item.text.isEmpty()) continue;
        AccessibleElement element;
        element.identifier = QString::fromStdString("panel." + module_ + "." + item.view);
        element.name = item.text;
        element.rect = item.rect;
        elements.push_back(std::move(element));
    }
    return elements;
}

// The width is ignored: the face is as tall as its ideal height at any width.
int PanelFaceView::heightForWidth(int) const {
    return sizeHint().height();
}

QSize PanelFaceView::sizeHint() const {
    if (!layout_) return {240, int(std::ceil(QFontMetricsF(Theme::font(TextStyle::callout)).height())) + 16};
    const QSizeF size = layout_->idealSize();
    // Rounded up so a fractional ideal size is never cut: 120.2 gives 121.
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize PanelFaceView::minimumSizeHint() const {
    // The minimum equals the hint, so a layout never squeezes the face below its own size.
    return sizeHint();
}

void PanelFaceView::resizeEvent(QResizeEvent*) {
    // The layout itself is unchanged by a resize; only the placement in the new rectangle is
    // redone.
    place();
}

void PanelFaceView::stepFaceSwitch(const std::string& module, const std::string& view, int step) {
    // Switches step through the private FaceSwitchStepper base, and the step goes straight to the
    // model for the given module and view.
    model_.stepFaceSwitch(module, view, step);
}

void PanelFaceView::paintEvent(QPaintEvent*) {
    // Counted before the no-face branch, so every paint is counted.
    ++paintCount_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!layout_) {
        painter.setFont(Theme::font(TextStyle::callout));
        painter.setPen(Theme::secondaryText());
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(noFaceText));
        return;
    }
    for (const FaceItem& item : items_) {
        // Opacity is set for each item, since each carries the product of the opacities around it.
        painter.setOpacity(item.opacity);
        switch (item.kind) {
        case FaceItem::Kind::fill:
        case FaceItem::Kind::divider:
            painter.fillRect(item.rect, item.colour);
            break;
        case FaceItem::Kind::backgroundPicture:
            paintSlicedPicture(painter, item.rect, picture(item.picture));
            break;
        case FaceItem::Kind::text:
            painter.setFont(item.font);
            painter.setPen(item.colour);
            painter.drawText(item.rect, Qt::AlignCenter, item.text);
            break;
        case FaceItem::Kind::picture:
            PanelPictureView::paint(painter, item.rect,
                                    item.picture.empty() ? nullptr : picture(item.picture));
            break;
        case FaceItem::Kind::spacer:
        // Spacers only take room, and knobs and switches are drawn by their own widgets.
        case FaceItem::Kind::knob:
        case FaceItem::Kind::switch_:
            break;
        }
    }
}

void registerPanelFaceCards() {
    // Every card for a module of your own is made as a face view with the shared ticker.
    CardInserts::shared().add(InsertKind::moduleOfYourOwn,
                              [](QWidget* parent, SynthModel& model, const std::string& id) {
                                  return new PanelFaceView(model, id, parent);
                              });
}

} // namespace vl
