/*
 * Shows one patch node as a card: a header with a tint dot, the title, an optional scope and a
 * manual button, then an optional insert widget, then a grid of knobs for the module's parameters.
 * Knob callbacks write straight to SynthModel, keyed by nodeID_ and the parameter name; refresh
 * pushes the node's state back into the title and each knob's look, skipping a node equal to the
 * one shown unless forced. Sizes are worked out by hand: heightForWidth and layoutContents walk
 * the same stack of header, insert and knob rows, so a change to one must be made to the other.
 * The card paints its knobs' spotlight rings and animates its highlighted outline, each on its own
 * FrameTicker subscription.
 */
#include "app/rack/ModuleCardView.h"


#include "app/manual/Manual.h"
#include "app/manual/ModuleManualMenu.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleTint.h"
#include "app/rack/SettingKnobMenu.h"
#include "app/rack/SpotlightRing.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"
#include "app/ui/TimingCurve.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace vl {

ModuleCardView::ModuleCardView(SynthModel& model, const Patch::Node& node, const ModuleCatalog::Module& module,
                               std::function<void(KnobEntry)> askValue, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), ticker_(ticker), nodeID_(node.id), type_(node.type),
      moduleTitle_(module.title), tint_(moduleTint(node.type)), placement_(cardInsert(node.type, node.id)) {
    setObjectName(QString::fromStdString("card." + nodeID_));
    setAccessibleName(QString::fromStdString(module.title));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height for width lets layouts ask for the card's height at the width they give it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    if (placement_) {
        // The factory may return nullptr; insertHeight then treats the card as having no insert.
        insert_ = CardInserts::shared().make(placement_->kind, this, model_, nodeID_);
        if (insert_ && !placement_->anchor.empty())
            new LessonAnchorModifier(insert_, QString::fromStdString(placement_->anchor));
    }
    if (cardHasScope(type_)) scope_ = CardInserts::shared().make(InsertKind::scope, this, model_, nodeID_);
    // The book menu: the module's chapter and the module reference, when the manual has them.
    if (!moduleManualMenu(Manual::shared(), type_).empty()) {
        book_ = new QToolButton(this);
        book_->setObjectName(QString::fromStdString("manualMenu." + nodeID_));
        book_->setAccessibleName(QString::fromStdString(module.title + " in the manual"));
        book_->setToolTip(QStringLiteral("Read about it in the manual"));
        book_->setIcon(symbolIcon(Icon::book, Theme::secondaryText()));
        book_->setIconSize(QSize(15, 15));
        book_->setAutoRaise(true);
        book_->setCursor(Qt::PointingHandCursor);
        book_->setFixedSize(22, 22);
        connect(book_, &QToolButton::clicked, this, [this] {
            QMenu menu(this);
            menu.setObjectName(QStringLiteral("card.manual.menu"));
            fillManualMenu(menu);
            menu.exec(book_->mapToGlobal(QPoint(0, book_->height())));
        });
    }

    // params_ and knobs_ are filled together, so index i names the same parameter in both.
    for (const ModuleCatalog::Param* param : knobParams(module)) {
        auto* knob = new KnobView(this, ticker_);
        // The name and action are captured by value, so each knob's callbacks keep their own copy.
        const std::string name = param->name;
        const std::string action = knobActionName(module, name);
        const QString identifier = QString::fromStdString(knobIdentifier(nodeID_, name));
        knob->setObjectName(identifier);
        new LessonAnchorModifier(knob, identifier);
        // A drag opens an edit, sets the value on every move and closes it with the action's name.
        knob->onBegin = [this, name] { model_.beginParamEdit(nodeID_, name); };
        knob->onChange = [this, name](float value) { model_.setParam(nodeID_, name, value); };
        knob->onEnd = [this, name, action] { model_.endParamEdit(nodeID_, name, action); };
        // Steps, resets and typed values each go through setParamWithUndo with the same action
        // name.
        knob->onAdjust = [this, name, action](float value) { model_.setParamWithUndo(nodeID_, name, value, action); };
        knob->askValue = askValue;
        // The card has room around its knobs for the ring's glow, so it paints the rings itself.
        knob->setDrawsSpotlight(false);
        SettingKnobMenu::attach(*knob, model_, [this, name] {
            return std::optional<std::pair<std::string, std::string>>(std::pair{nodeID_, name});
        });
        params_.push_back(name);
        knobs_.push_back(knob);
    }
    // Each row holds optional indices into knobs_; an empty cell leaves a gap.
    grid_ = knobGrid(knobs_.size());
    // Forced, so the first look is always applied.
    refresh(node, module, true);
}

ModuleCardView::~ModuleCardView() = default;

// A linear search; nullptr when the card has no knob for that parameter.
KnobView* ModuleCardView::knob(std::string_view param) const {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i] == param) return knobs_[i];
    return nullptr;
}

void ModuleCardView::refresh(const Patch::Node& node, const ModuleCatalog::Module& module, bool force) {
    // An unforced refresh with a node equal to the last one shown does nothing.
    if (!force && shown_ && *shown_ == node) return;
    shown_ = node;
    if (std::string title = cardTitle(node, module); title != title_) {
        title_ = std::move(title);
        // Only the header is repainted for a new title.
        update(headerRect().toAlignedRect());
    }
    for (std::size_t i = 0; i < knobs_.size(); ++i)
        if (const ModuleCatalog::Param* param = module.param(params_[i]))
            knobs_[i]->setLook(cardKnobLook(model_, node, *param));
    // Follows the spotlight after the new looks are set, since it reads them.
    followSpotlight();
}

QRectF ModuleCardView::ringRect(const KnobView& knob) const {
    // The same 8 px inflation the knob uses for its own ring, moved into the card's coordinates.
    return knob.dialRect().adjusted(-8, -8, 8, 8).translated(knob.pos());
}

void ModuleCardView::followSpotlight() {
    const bool any = std::ranges::any_of(knobs_, [](const KnobView* k) { return k->look().spotlit; });
    if (!any) {
        // One last repaint wipes the rings before the frames stop.
        if (ringFrames_.isActive()) update();
        ringFrames_.cancel();
        return;
    }
    // Already running: the pulse keeps its phase instead of restarting.
    if (ringFrames_.isActive()) return;
    ringSince_ = ticker_.clock().now();
    ringPulse_ = 0;
    ringFrames_ = ticker_.subscribe([this](Clock::Instant now) {
        ringPulse_ = SpotlightRing::pulseAt(std::chrono::duration<double>(now - ringSince_).count());
        // Only a margin of 24 px around each spotlit ring is repainted per frame, enough for its
        // glow.
        for (const KnobView* k : knobs_)
            if (k->look().spotlit) update(ringRect(*k).adjusted(-24, -24, 24, 24).toAlignedRect());
    });
    update();
}

void ModuleCardView::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    // The animation starts from the current progress, so turning back halfway, say from 0.4, runs
    // 0.4 to 0 without a jump.
    progressFrom_ = progress_;
    animationStart_ = ticker_.clock().now();
    frames_ = ticker_.subscribe([this](Clock::Instant now) {
        const double t = std::chrono::duration<double>(now - animationStart_).count() / highlightSeconds;
        // t is clamped to 0..1, so the last frame lands exactly on the target.
        const double eased = TimingCurve(0, 0, 0.58, 1).value(std::clamp(t, 0.0, 1.0));
        const double target = highlighted_ ? 1 : 0;
        progress_ = progressFrom_ + (target - progressFrom_) * eased;
        update();
        // The subscription ends once the full duration has passed.
        if (t >= 1) frames_.cancel();
    });
}

QRectF ModuleCardView::headerRect() const {
    return {padding, padding, width() - 2 * padding, headerHeight};
}

// No insert widget means no height, even when the placement sets one.
double ModuleCardView::insertHeight(double innerWidth) const {
    if (!placement_ || insert_ == nullptr) return 0;
    // A fixed height wins; then a square limited by the width, e.g. a limit of 200 with 300 inside
    // gives 200; then the widget's own height for width, or its hint.
    if (placement_->height) return *placement_->height;
    if (placement_->squareLimit) return std::min(*placement_->squareLimit, innerWidth);
    return insert_->hasHeightForWidth() ? insert_->heightForWidth(int(innerWidth)) : insert_->sizeHint().height();
}

int ModuleCardView::heightForWidth(int width) const {
    const double inner = width - 2 * padding;
    double height = padding + headerHeight;
    // The spacing is added only when the insert takes some height, exactly as layoutContents does.
    if (const double insert = insertHeight(inner); insert > 0) height += spacing + insert;
    if (!grid_.empty()) {
        const double knob = KnobView::heightFor(58);
        // Rows are as tall as a knob with a 58 dial, with spacing between rows only: two rows take
        // two knob heights plus one knobRowSpacing.
        height += spacing + grid_.size() * knob + (grid_.size() - 1) * knobRowSpacing;
    }
    return int(std::ceil(height + padding));
}

QSize ModuleCardView::sizeHint() const {
    // Its height at the width it has: a layout holds a card of fixed height to its hint, so a hint
    // made for another width would cut a body that wraps (the plug-in card's buttons on two rows).
    return {360, heightForWidth(width() > 0 ? width() : 360)};
}

void ModuleCardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height follows the width, so only a width change needs the layout to ask again.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
    layoutContents();
}

void ModuleCardView::layoutContents() {
    const double inner = width() - 2 * padding;
    double y = padding + headerHeight;
    double right = width() - padding;
    // The scope sits at the header's right, centred in its height; right then moves left so the
    // book button sits beside it with 8 px between.
    if (scope_ != nullptr) {
        const QSize size = scope_->sizeHint();
        scope_->setGeometry(int(right - size.width()), int(padding + (headerHeight - size.height()) / 2),
                            size.width(), size.height());
        right -= size.width() + 8;
    }
    if (book_ != nullptr)
        book_->move(int(right - book_->width()), int(padding + (headerHeight - book_->height()) / 2));
    if (const double insert = insertHeight(inner); insert > 0) {
        y += spacing;
        double w = inner, x = padding;
        // A square insert is centred: 200 wide inside 300 starts 50 px in from the padding.
        if (placement_->squareLimit) {
            w = insert;
            x = padding + (inner - w) / 2;
        }
        insert_->setGeometry(QRectF(x, y, w, insert).toRect());
        y += insert;
    }
    if (grid_.empty()) return;
    y += spacing;
    const double knobHeight = KnobView::heightFor(58);
    for (const auto& row : grid_) {
        const double columns = double(row.size());
        // Columns share the row equally after the gaps: three columns in 300 take (300 − 2 ×
        // knobColumnSpacing) / 3 each.
        const double cell = (inner - (columns - 1) * knobColumnSpacing) / columns;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!row[c]) continue;
            const double x = padding + c * (cell + knobColumnSpacing);
            knobs_[*row[c]]->setGeometry(QRectF(x, y, cell, knobHeight).toRect());
        }
        y += knobHeight + knobRowSpacing;
    }
}

void ModuleCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline grows from 1 to 2 px with the highlight, and is inset by half its width so it
    // stays inside the widget.
    const double line = 1 + progress_;
    const QRectF frame = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(shape, QColor(255, 255, 255, int(std::lround(0.06 * 255))));
    QColor outline = tint_;
    // The outline's opacity runs from 0.35 unhighlighted to 1 fully highlighted.
    outline.setAlphaF(float(0.35 + 0.65 * progress_));
    QPen pen(outline, line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(shape);

    for (const KnobView* k : knobs_)
        if (k->look().spotlit) SpotlightRing::paint(painter, ringRect(*k), std::nullopt, ringPulse_);

    const QRectF header = headerRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint_);
    painter.drawEllipse(QRectF(header.left(), header.center().y() - 5, 10, 10));
    painter.setFont(Theme::font(TextStyle::headline));
    painter.setPen(Theme::primaryText());
    // The title gives up the width of the scope and the book button, each with the 8 px gap
    // layoutContents leaves.
    const double scopeWidth = (scope_ ? scope_->width() + 8 : 0) + (book_ ? book_->width() + 8 : 0);
    // The 18 px left of the title make room for the 10 px dot.
    const QRectF titleBox = header.adjusted(18, 0, -scopeWidth, 0);
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(painter.font()).elidedText(QString::fromStdString(title_), Qt::ElideRight,
                                                               titleBox.width()));
}

void ModuleCardView::fillManualMenu(QMenu& menu) {
    for (const ModuleManualItem& item : moduleManualMenu(Manual::shared(), type_)) {
        const Icon icon = item.kind == ModuleManualItem::Kind::chapter ? Icon::book : Icon::tablecells;
        QAction* action = menu.addAction(symbolIcon(icon, Theme::primaryText()), QString::fromStdString(item.title));
        action->setObjectName(QString::fromStdString(item.kind == ModuleManualItem::Kind::chapter ? "card.manual.chapter"
                                                                                                  : "card.manual.reference"));
        connect(action, &QAction::triggered, this, [this, item] {
            // Nothing happens when the model has no openManual handler.
            if (model_.openManual) model_.openManual(item.request());
        });
    }
}

void ModuleCardView::contextMenuEvent(QContextMenuEvent* event) {
    // Only the header of a card type that has a context menu offers one; anywhere else the event
    // goes to QWidget.
    if (!headerRect().contains(event->pos()) || !cardHasContextMenu(type_)) return QWidget::contextMenuEvent(event);
    QMenu menu(this);
    menu.addAction(symbolIcon(Icon::checkmarkCircle, Theme::primaryText()), QStringLiteral("Select for a Module"), this,
                   [this] { model_.startSelectingModules(nodeID_); });
    menu.addAction(symbolIcon(Icon::squareStack3dUp, Theme::primaryText()), QStringLiteral("Make Module…"), this,
                   [this] { model_.requestMakeModule(nodeID_); });
    menu.exec(event->globalPos());
}

} // namespace vl
