#include "app/ownmodules/ModuleOfYourOwnRow.h"

#include "app/model/SynthModel.h"
#include "app/ownmodules/ModulePortsView.h"
#include "app/ownmodules/ModuleSymbols.h"
#include "app/rack/OpenModuleRing.h"
#include "app/rack/PanelFaceView.h"
#include "app/ui/Theme.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace vl {
namespace {

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The card as assistive technology sees it: one group holding its parts, named after the module,
// with the card's three actions.
class RowAccessible final : public QAccessibleWidget {
public:
    explicit RowAccessible(ModuleOfYourOwnRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return qText(row()->state().accessibleLabel());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names;
        for (const std::string& name : row()->state().actionNames()) names << QString::fromStdString(name);
        return names;
    }
    void doAction(const QString& action) override {
        const_cast<ModuleRowModel&>(row()->state()).perform(action.toStdString());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ModuleOfYourOwnRow* row() const { return static_cast<ModuleOfYourOwnRow*>(widget()); }
};

QAccessibleInterface* rowAccessibility(const QString&, QObject* object) {
    if (auto* row = qobject_cast<ModuleOfYourOwnRow*>(object)) return new RowAccessible(row);
    return nullptr;
}

void installRowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibility);
        return true;
    }();
    (void)installed;
}

QFont badgeFont() {
    return Theme::font(TextStyle::caption, FontWeight::bold);
}

} // namespace

QColor moduleOfYourOwnTint() {
    static const QColor tint = QColor::fromRgbF(0.98f, 0.80f, 0.25f);
    return tint;
}

QPushButton* makeSmallButton(const QString& title, std::string_view symbol, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(Theme::font(TextStyle::caption, FontWeight::medium));
    if (!symbol.empty()) {
        button->setIcon(moduleSymbolIcon(symbol, Theme::primaryText()));
        button->setIconSize(QSize(11, 11));
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,230); background: rgba(255,255,255,30);"
        " border: 1px solid rgba(255,255,255,28); border-radius: 6px; padding: 2px 8px; }"
        "QPushButton:hover { background: rgba(255,255,255,46); }"
        "QPushButton:pressed { background: rgba(255,255,255,20); }"
        "QPushButton:focus { border: 1px solid rgba(10,132,255,255); }"));
    return button;
}

ModuleOfYourOwnRow::ModuleOfYourOwnRow(SynthModel& model, std::string path,
                                       std::function<bool(const std::string&)> highlighted, QWidget* parent,
                                       FrameTicker& ticker)
    : QWidget(parent), state_(model, std::move(path)), highlighted_(std::move(highlighted)), ticker_(ticker),
      editFace_(makeSmallButton(qText(ModuleRowModel::editFaceText), "", this)),
      open_(makeSmallButton(qText(ModuleRowModel::openText), "chevron.down", this)), ports_(new ModulePortsView(this)),
      hint_(new QLabel(qText(ModuleRowModel::hintText), this)) {
    installRowAccessibility();
    const QString id = QString::fromStdString(state_.path());
    setObjectName(QStringLiteral("card.") + id);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    editFace_->setObjectName(QStringLiteral("editFace.") + id);
    open_->setObjectName(QStringLiteral("open.") + id);
    ports_->setObjectName(QStringLiteral("ports.") + id);
    hint_->setWordWrap(true);
    hint_->setFont(Theme::font(TextStyle::caption));
    QPalette palette = hint_->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText());
    hint_->setPalette(palette);
    connect(editFace_, &QPushButton::clicked, this, [this] { state_.model().startEditingFace(state_.path()); });
    connect(open_, &QPushButton::clicked, this, [this] { state_.toggleOpen(); });
    connect(&model, &SynthModel::patchChanged, this, &ModuleOfYourOwnRow::refresh);
    connect(&model, &SynthModel::openModulesChanged, this, &ModuleOfYourOwnRow::refresh);
    connect(&model, &SynthModel::openedChanged, this, &ModuleOfYourOwnRow::refresh);
    refresh();
}

void ModuleOfYourOwnRow::refresh() {
    const Patch::Node* node = state_.node();
    if (node == nullptr) return; // the module went: the rack drops the card
    const bool opened = state_.isOpen();
    if (opened != open_state_ || open_->text().isEmpty()) {
        open_state_ = opened;
        open_->setText(qText(state_.openTitle()));
        open_->setIcon(moduleSymbolIcon(state_.openSymbol(), Theme::primaryText()));
    }
    open_->setAccessibleDescription(QString::fromStdString(state_.openHint()));
    open_->setToolTip(open_->accessibleDescription());
    const auto ports = state_.ports();
    ports_->setPorts(ports ? std::optional<ModulePortsModel>(ModulePortsModel(*ports, state_.audioPorts())) : std::nullopt);
    ports_->setVisible(ports.has_value());
    const bool hasFace = state_.face() != nullptr;
    if (hasFace && face_ == nullptr) {
        face_ = new PanelFaceView(state_.model(), state_.path(), this, ticker_);
        face_->show();
    } else if (!hasFace && face_ != nullptr) {
        delete face_;
        face_ = nullptr;
    }
    hint_->setVisible(state_.showsHint());
    setAccessibleName(QString::fromStdString(state_.accessibleLabel()));
    updateGeometry();
    place();
    update();
}

void ModuleOfYourOwnRow::refreshHighlight() {
    update();
}

double ModuleOfYourOwnRow::headerHeight() const {
    return std::max({22.0, double(editFace_->sizeHint().height()), double(open_->sizeHint().height())});
}

double ModuleOfYourOwnRow::badgeWidth() const {
    return QFontMetricsF(badgeFont()).horizontalAdvance(qText(ModuleRowModel::badgeText)) + 12;
}

QRectF ModuleOfYourOwnRow::badgeRect() const {
    const double height = QFontMetricsF(badgeFont()).height() + 4;
    const double top = padding + (headerHeight() - height) / 2;
    return {padding + symbolSide + ModuleRowModel::headerSpacing, top, badgeWidth(), height};
}

int ModuleOfYourOwnRow::heightForWidth(int width) const {
    const double inner = std::max(0.0, width - 2 * padding);
    double height = headerHeight();
    if (ports_->isVisibleTo(this)) height += spacing + ports_->sizeHint().height();
    if (face_ != nullptr) height += spacing + face_->heightForWidth(int(inner));
    if (hint_->isVisibleTo(this)) height += spacing + hint_->heightForWidth(int(inner));
    return int(std::ceil(height + 2 * padding));
}

QSize ModuleOfYourOwnRow::sizeHint() const {
    return {360, heightForWidth(360)};
}

QSize ModuleOfYourOwnRow::minimumSizeHint() const {
    // Narrower than this the buttons would not keep their size.
    const int buttons = int(padding * 2 + symbolSide + editFace_->sizeHint().width() + open_->sizeHint().width() +
                            3 * ModuleRowModel::headerSpacing);
    return {buttons, heightForWidth(buttons)};
}

void ModuleOfYourOwnRow::place() {
    const double inner = std::max(0.0, width() - 2 * padding);
    const double header = headerHeight();
    const QSize edit = editFace_->sizeHint(), open = open_->sizeHint();
    showsBadge_ = ModuleRowModel::headerShowsBadge(inner, symbolSide, badgeWidth(), edit.width(), open.width());
    const double right = padding + inner;
    open_->setGeometry(QRectF(right - open.width(), padding + (header - open.height()) / 2, open.width(), open.height())
                           .toRect());
    editFace_->setGeometry(QRectF(right - open.width() - ModuleRowModel::headerSpacing - edit.width(),
                                  padding + (header - edit.height()) / 2, edit.width(), edit.height())
                               .toRect());
    double y = padding + header;
    if (ports_->isVisibleTo(this)) {
        const QSize size = ports_->sizeHint();
        y += spacing;
        ports_->setGeometry(QRectF(padding, y, inner, size.height()).toRect());
        y += size.height();
    }
    if (face_ != nullptr) {
        const int height = face_->heightForWidth(int(inner));
        y += spacing;
        face_->setGeometry(QRectF(padding, y, inner, height).toRect());
        y += height;
    }
    if (hint_->isVisibleTo(this)) {
        y += spacing;
        hint_->setGeometry(QRectF(padding, y, inner, hint_->heightForWidth(int(inner))).toRect());
    }
}

void ModuleOfYourOwnRow::resizeEvent(QResizeEvent*) {
    place();
}

bool ModuleOfYourOwnRow::event(QEvent* event) {
    // A face whose size changed (a view added) asks for a layout: the card takes its new height.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void ModuleOfYourOwnRow::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = moduleOfYourOwnTint();
    // Room for the ring's glow inside the card's rectangle.
    const QRectF shape = QRectF(rect()).adjusted(OpenModuleRing::glowRadius / 2, OpenModuleRing::glowRadius / 2,
                                                 -OpenModuleRing::glowRadius / 2, -OpenModuleRing::glowRadius / 2);
    QPainterPath card;
    card.addRoundedRect(shape, cornerRadius, cornerRadius);
    QColor fill = tint;
    fill.setAlphaF(float(state_.backgroundOpacity()));
    painter.fillPath(card, fill);
    const ModuleRowModel::Outline outline = state_.outline(highlighted_ && highlighted_(state_.path()));
    if (outline.ring) {
        OpenModuleRing::paint(painter, shape, cornerRadius);
    } else {
        QColor stroke = tint;
        stroke.setAlphaF(float(outline.opacity));
        painter.setPen(QPen(stroke, outline.width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(card);
    }
    const double header = headerHeight();
    paintModuleSymbol(painter, "square.stack.3d.up.fill",
                      QRectF(padding, padding + (header - symbolSide) / 2, symbolSide, symbolSide), tint);
    if (showsBadge_) {
        const QRectF badge = badgeRect();
        QPainterPath capsule;
        capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        QColor ground = tint;
        ground.setAlphaF(0.15f);
        painter.fillPath(capsule, ground);
        painter.setFont(badgeFont());
        painter.setPen(tint);
        painter.drawText(badge, Qt::AlignCenter, qText(ModuleRowModel::badgeText));
    }
}

void ModuleOfYourOwnRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(moduleSymbolIcon("checkmark.circle", Theme::primaryText()), qText(ModuleRowModel::selectMenuItem), this,
                   [this] { state_.model().startSelectingModules(state_.path()); });
    menu.addAction(moduleSymbolIcon("square.stack.3d.up", Theme::primaryText()), qText(ModuleRowModel::makeMenuItem), this,
                   [this] { state_.model().requestMakeModule(state_.path()); });
    menu.exec(event->globalPos());
}

} // namespace vl
