/*
 * Shows the rack as a scrolling column of cards, one per RackRow that RackState gives, and keeps
 * that column in step with the model. sync rebuilds the list on every patch, open-module,
 * spotlight or opened change. It keeps widgets whose id and kind still match, makes new ones
 * through makeRow, deletes the rest later, and reorders the layout only when the order changed.
 * RackState decides where to scroll and what is lit; the view carries out scrolls, animated on the
 * frame ticker, and pushes highlights to the cards. An optional breadcrumb lies over the
 * viewport's top and pushes the column's top margin down by its height.
 */
#include "app/rack/RackView.h"

#include "app/designs/Synth.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobEntryDialog.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/ModuleTint.h"
#include "app/rack/SelectableCard.h"
#include "app/ui/Theme.h"
#include "app/ui/TimingCurve.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// The rack's last answer for a registered row: whether it is highlighted.
constexpr const char* highlightedProperty = "vl.rack.highlighted";

// A row that is not a module card: a card frame with a title around the view a subsystem registered
// (the macros card, a synth panel, a module of your own, an open level).
class RackRowCard : public QWidget {
public:
    // The body comes from CardInserts for this kind and id, with this card as its parent.
    RackRowCard(InsertKind kind, QString title, QColor tint, SynthModel& model, const std::string& id, QWidget* parent)
        : QWidget(parent), title_(std::move(title)), tint_(tint),
          body_(CardInserts::shared().make(kind, this, model, id)) {
        // The fallback card of a module of your own is named "card." plus its id; other kinds take
        // the id as it is.
        setObjectName(QString::fromStdString(kind == InsertKind::moduleOfYourOwn ? "card." + id : id));
        setAccessibleName(title_);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Uses the body's height for the width left inside the card, or its size hint when it has
        // no height-for-width, then adds padding, header and spacing.
        const int body = body_->hasHeightForWidth() ? body_->heightForWidth(width - 28) : body_->sizeHint().height();
        return int(2 * ModuleCardView::padding + ModuleCardView::headerHeight + ModuleCardView::spacing) + body;
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    // A body whose size changed (a face that gained a view) asks for a layout: the card takes its
    // new height.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override {
        const double top = ModuleCardView::padding + ModuleCardView::headerHeight + ModuleCardView::spacing;
        // The body fills the card below the header, inset by the padding on both sides and at the
        // bottom.
        body_->setGeometry(QRectF(ModuleCardView::padding, top, width() - 2 * ModuleCardView::padding,
                                  height() - top - ModuleCardView::padding)
                               .toRect());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ModuleCardView::cornerRadius,
                             ModuleCardView::cornerRadius);
        // A faint white fill, an outline in the tint at 35 % opacity, then a 10-point dot in the
        // tint with the title 18 points to its right.
        painter.fillPath(shape, QColor(255, 255, 255, 15));
        QColor outline = tint_;
        outline.setAlphaF(0.35f);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(shape);
        const QRectF header(ModuleCardView::padding, ModuleCardView::padding, width() - 2 * ModuleCardView::padding,
                            ModuleCardView::headerHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_);
        painter.drawEllipse(QRectF(header.left(), header.center().y() - 5, 10, 10));
        painter.setFont(Theme::font(TextStyle::headline));
        painter.setPen(Theme::primaryText());
        painter.drawText(header.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title_);
    }

private:
    QString title_;
    QColor tint_;
    QWidget* body_;
};

} // namespace

// state_ runs on the ticker's clock, so its delayed tasks and the scroll animation share one time
// source.
RackView::RackView(SynthModel& model, QWidget* parent, FrameTicker& ticker)
    : QScrollArea(parent), model_(model), ticker_(ticker), state_(model, ticker.clock()), column_(new QWidget),
      layout_(new QVBoxLayout(column_)) {
    setObjectName(QStringLiteral("rack"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column_->setObjectName(QStringLiteral("rack.column"));
    layout_->setContentsMargins(12, 8, 12, 8);
    layout_->setSpacing(12);
    // The trailing stretch keeps the cards packed at the top; sync inserts rows at indices ahead
    // of it.
    layout_->addStretch(1);
    setWidget(column_);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    viewport()->setPalette(palette);
    column_->setAutoFillBackground(false);
    // A thin, quiet scroll bar over the dark column, as overlay scrollers look.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60); border-radius: 3px; min-height: 32px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 110); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));

    // The entry dialog is made on the first request and reused after that, with the rack as its
    // parent.
    prompt_.onChange = [this] {
        if (dialog_ == nullptr) dialog_ = new KnobEntryDialog(prompt_, this);
        dialog_->follow();
    };
    // Where the user is among the open levels, above the cards (registered by modules of your own).
    // It lies over the top of the viewport, so the cards scroll under it and assistive technology
    // finds it among the rack's contents.
    breadcrumb_ = CardInserts::shared().make(InsertKind::breadcrumb, viewport(), model_, std::string());
    // CardInserts may register no breadcrumb, and then none is placed. The event filter follows
    // its show, hide and layout requests so the inset stays in step.
    if (breadcrumb_ != nullptr) {
        breadcrumb_->installEventFilter(this);
        placeBreadcrumb();
    }

    state_.onScroll = [this](const RackScroll& request) { scrollToRow(request); };
    state_.onHighlightChange = [this] { refreshHighlights(); };
    // Patch and open-module changes refresh the cards plainly; spotlight and opened changes pass
    // force to each card's refresh.
    connect(&model_, &SynthModel::patchChanged, this, [this] { sync(); });
    connect(&model_, &SynthModel::openModulesChanged, this, [this] { sync(); });
    connect(&model_, &SynthModel::spotlightChanged, this, [this] { sync(true); });
    connect(&model_, &SynthModel::openedChanged, this, [this] { sync(true); });
    // Builds the first rows at once, forced.
    sync(true);
}

RackView::~RackView() {
    // Cleared so that state_, destroyed after this body, no longer calls into the view.
    state_.onScroll = nullptr;
    state_.onHighlightChange = nullptr;
}

void RackView::setSong(std::optional<std::string> song, std::function<void()> onSong) {
    song_ = std::move(song);
    onSong_ = std::move(onSong);
    Q_EMIT songChanged();
}

QWidget* RackView::row(const std::string& id) const {
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

ModuleCardView* RackView::card(const std::string& id) const {
    // Null both for an unknown id and for a row that is not a module card.
    return dynamic_cast<ModuleCardView*>(row(id));
}

KnobView* RackView::knob(const std::string& node, const std::string& param) const {
    ModuleCardView* found = card(node);
    return found ? found->knob(param) : nullptr;
}

std::vector<std::string> RackView::rowOrder() const {
    return order_;
}

QWidget* RackView::makeRow(const RackRow& row) {
    // rowsMade_ counts every row built, whether new or a replacement.
    ++rowsMade_;
    const std::string id = row.id.str();
    const Patch& patch = model_.patch();
    switch (row.kind) {
    case RackRow::Kind::module: {
        // A module row exists only for a node whose type the catalogue knows (see rackRows), so
        // node and module are used without a check.
        const Patch::Node* node = model_.node(row.id);
        const ModuleCatalog::Module* module = ModuleCatalog::shared().module(node->type);
        auto* card = new ModuleCardView(model_, *node, *module,
                                        [this](KnobEntry entry) { prompt_.ask(std::move(entry)); }, column_, ticker_);
        SelectableCard::attach(model_, id, card);
        return card;
    }
    case RackRow::Kind::macros:
        // A registered macros card is a card of its own.
        if (CardInserts::shared().isCard(InsertKind::macrosCard))
            return CardInserts::shared().make(InsertKind::macrosCard, column_, model_, id);
        return new RackRowCard(InsertKind::macrosCard, QStringLiteral("Macros"), Theme::yellow(), model_, id, column_);
    case RackRow::Kind::synthPanel: {
        // A registered panel is a card of its own.
        if (CardInserts::shared().has(InsertKind::synthPanel))
            return CardInserts::shared().make(InsertKind::synthPanel, column_, model_, id);
        const auto synth = Synth::fromPatch(patch);
        const QString title = synth ? QString::fromUtf8(synth->title().data(), qsizetype(synth->title().size()))
                                    : QStringLiteral("Synth");
        return new RackRowCard(InsertKind::synthPanel, title, Theme::accent(), model_, id, column_);
    }
    case RackRow::Kind::moduleOfYourOwn: {
        // A registered card of a module of your own is a card of its own, selectable like the others.
        if (CardInserts::shared().isCard(InsertKind::moduleOfYourOwn)) {
            QWidget* card = CardInserts::shared().make(InsertKind::moduleOfYourOwn, column_, model_, id);
            SelectableCard::attach(model_, id, card);
            return card;
        }
        const Patch::Node* node = model_.node(row.id);
        // Titled with the node's name, else with its id.
        const QString title = QString::fromStdString(node && node->name() ? *node->name() : id);
        return new RackRowCard(InsertKind::moduleOfYourOwn, title, moduleTint(Patch::groupType), model_, id,
                               column_);
    }
    case RackRow::Kind::level:
        if (CardInserts::shared().isCard(InsertKind::moduleLevel))
            return CardInserts::shared().make(InsertKind::moduleLevel, column_, model_, id);
        return new RackRowCard(InsertKind::moduleLevel, QString::fromStdString(model_.moduleTitle(id)),
                               moduleTint(Patch::groupType), model_, id, column_);
    }
    return nullptr;
}

void RackView::sync(bool force) {
    const std::vector<RackRow> rows = state_.rows();
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    std::vector<std::string> order;
    order.reserve(rows.size());
    std::map<std::string, QWidget*> kept;
    std::map<std::string, RackRow::Kind> kinds;
    // Each row reuses the widget under its id. rows_ loses every entry that is taken, so whatever
    // remains after the loop names rows that went.
    for (const RackRow& row : rows) {
        const std::string id = row.id.str();
        auto found = rows_.find(id);
        QWidget* widget = found == rows_.end() ? nullptr : found->second;
        const Patch::Node* node = row.kind == RackRow::Kind::module ? model_.node(row.id) : nullptr;
        if (widget != nullptr) {
            const bool sameKind = kinds_[id] == row.kind;
            auto* card = dynamic_cast<ModuleCardView*>(widget);
            // A changed kind, or a module card whose node now has another type, is not reused: the
            // old widget stays in rows_ and is deleted below with the rows that went.
            if (!sameKind || (card != nullptr && node != nullptr && card->type() != node->type)) widget = nullptr;
        }
        if (widget == nullptr) {
            widget = makeRow(row);
        } else {
            rows_.erase(found);
            // A reused module card is refreshed from its node as it is now.
            if (auto* card = dynamic_cast<ModuleCardView*>(widget); card != nullptr && node != nullptr)
                card->refresh(*node, *catalog.module(node->type), force);
        }
        kept[id] = widget;
        kinds[id] = row.kind;
        order.push_back(id);
    }
    // What is left names rows that went. They go once the event that changed the sound has
    // returned: it may be one of theirs (a module of your own's "Close" button).
    for (auto& [id, widget] : rows_) {
        // Taking the widget out of the layout, hiding it and unparenting it removes it from the
        // column at once; only the deletion waits.
        layout_->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    rows_ = std::move(kept);
    kinds_ = std::move(kinds);
    // Widgets move only when the order changed: each is put at its index ahead of the stretch and
    // shown. show is needed because Qt keeps a child hidden when it is added to an already shown
    // parent.
    if (order != order_) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            QWidget* widget = rows_[order[i]];
            if (layout_->indexOf(widget) != int(i)) {
                layout_->removeWidget(widget);
                layout_->insertWidget(int(i), widget);
            }
            widget->show();
        }
        order_ = std::move(order);
    }
    // Runs after every sync so that new rows take their highlight too.
    refreshHighlights();
}

void RackView::refreshHighlights() {
    // Module cards take the answer directly. Other rows store it in a property and repaint only
    // when it flips.
    for (const auto& [id, widget] : rows_) {
        if (auto* card = dynamic_cast<ModuleCardView*>(widget)) {
            card->setHighlighted(state_.highlighted(id));
            continue;
        }
        // A registered row (a module of your own, an open level) asks the rack's test as it paints:
        // it repaints when the answer for it changed; the module cards inside a level go by their
        // paths.
        const bool lit = state_.highlighted(id);
        if (widget->property(highlightedProperty).toBool() != lit) {
            widget->setProperty(highlightedProperty, lit);
            widget->update();
        }
        // Module cards inside an open level are lit by their own node ids, which the level's row
        // cannot cover.
        if (kinds_[id] == RackRow::Kind::level)
            for (ModuleCardView* inner : widget->findChildren<ModuleCardView*>())
                inner->setHighlighted(state_.highlighted(inner->nodeID()));
    }
}

void RackView::placeBreadcrumb() {
    if (breadcrumb_ == nullptr) return;
    // A hidden breadcrumb takes no height, so the column's top margin falls back to 8.
    const int height = breadcrumb_->isVisibleTo(this) ? breadcrumb_->sizeHint().height() : 0;
    if (height != topInset_) {
        topInset_ = height;
        // The margin grows by the breadcrumb's height so the first card starts below it. It is set
        // only on a change, which avoids a needless relayout.
        layout_->setContentsMargins(12, 8 + topInset_, 12, 8);
    }
    breadcrumb_->setGeometry(0, 0, viewport()->width(), height);
    // Raised so it stays above the column widget inside the viewport.
    breadcrumb_->raise();
}

bool RackView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == breadcrumb_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                   event->type() == QEvent::LayoutRequest))
        placeBreadcrumb();
    return QScrollArea::eventFilter(watched, event);
}

void RackView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeBreadcrumb();
}

void RackView::keyPressEvent(QKeyEvent* event) {
    // Escape goes up one level while a module of your own is open.
    if (event->key() == Qt::Key_Escape && upOneLevel()) return;
    QScrollArea::keyPressEvent(event);
}

// Closes the innermost open module of your own. At the top level it returns false, so Escape
// reaches the scroll area.
bool RackView::upOneLevel() {
    const std::vector<std::string> level = state_.currentLevel();
    if (level.empty()) return false;
    model_.closeModule(level.back());
    return true;
}

void RackView::scrollToRow(const RackScroll& request) {
    QWidget* target = row(request.id);
    if (target == nullptr) return;
    // Flushes pending layout first, so the geometry of a row that was just made or moved is
    // current.
    QCoreApplication::sendPostedEvents(column_, QEvent::LayoutRequest);
    layout_->activate();
    const QRect frame = target->geometry();
    // Example for centring: viewport 600, inset 40 and a row centre at 1000 give 1000 − 320 = 680.
    // To the top: the row's top less the 8-point margin and the inset, so it sits just under the
    // breadcrumb.
    const int target_y = request.centre ? frame.center().y() - (viewport()->height() + topInset_) / 2
                                        : frame.top() - 8 - topInset_;
    QScrollBar* bar = verticalScrollBar();
    // Clamped to the bar's range, so rows near either end scroll only as far as they can.
    const int goal = std::clamp(target_y, bar->minimum(), bar->maximum());
    if (!request.animated) {
        // An immediate scroll cancels any running animation, which would otherwise pull the bar
        // back.
        scrollFrames_.cancel();
        bar->setValue(goal);
        return;
    }
    // An animated scroll starts from where the bar is now, and its subscription replaces any
    // earlier one.
    scrollFrom_ = bar->value();
    scrollTo_ = goal;
    scrollStart_ = ticker_.clock().now();
    scrollFrames_ = ticker_.subscribe([this](Clock::Instant now) {
        // Each frame maps the elapsed share of scrollSeconds through ease-in-out. Once t reaches 1
        // the frame sets the goal exactly and the subscription cancels itself.
        const double t = std::chrono::duration<double>(now - scrollStart_).count() / scrollSeconds;
        const double eased = TimingCurve::easeInOut().value(std::clamp(t, 0.0, 1.0));
        verticalScrollBar()->setValue(int(std::lround(scrollFrom_ + (scrollTo_ - scrollFrom_) * eased)));
        if (t >= 1) scrollFrames_.cancel();
    });
}

void RackView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Only the first show reports appear to state_; later shows only show.
    if (appeared_) return;
    appeared_ = true;
    state_.appear();
}

} // namespace vl
