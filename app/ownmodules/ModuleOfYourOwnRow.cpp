/*
 * Draws and runs the card of a module of your own. It is a tinted rounded card with the module
 * symbol, a badge when there is room, and the edit-face and open buttons in the header. Below the
 * header come the ports line, the module's face and a hint, stacked by hand rather than by a
 * layout. ModuleRowModel decides what shows and what the buttons and accessible actions do. The
 * row refreshes on changes of the patch, of the open modules and of what is opened, and skips all
 * work when its node, the links at its level and its open state are unchanged. heightForWidth
 * caches the height for one width, and place() puts the parts where that measure expects them.
 * SmallButton is the painted header button; it caches its size hint for the text it was measured
 * with.
 */
#include "app/ownmodules/ModuleOfYourOwnRow.h"

#include "app/model/ModulePaths.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/ModulePortsView.h"
#include "app/ownmodules/ModuleSymbols.h"
#include "app/rack/OpenModuleRing.h"
#include "app/rack/PanelFaceView.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>

#include <cmath>

namespace vl {
namespace {

QString qText(std::string_view text) {
    // Converts by the view's length, so the text need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The card as assistive technology sees it: one group holding its parts, named after the module,
// with the card's three actions.
class RowAccessible final : public QAccessibleWidget {
public:
    // Reported as a grouping, so its parts stay its children for assistive technology.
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
        // state() is const on the row; the action is performed on that same model object.
        const_cast<ModuleRowModel&>(row()->state()).perform(action.toStdString());
    }
    // No keyboard shortcuts are offered for the card's actions.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ModuleOfYourOwnRow* row() const { return static_cast<ModuleOfYourOwnRow*>(widget()); }
};

QAccessibleInterface* rowAccessibility(const QString&, QObject* object) {
    // The factory is asked for every object; only rows get an interface of their own here.
    if (auto* row = qobject_cast<ModuleOfYourOwnRow*>(object)) return new RowAccessible(row);
    // A ports line not yet painted works out its ports (and so its name) when it is first read.
    if (auto* ports = qobject_cast<ModulePortsView*>(object)) (void)ports->ports();
    // Null lets Qt make its default interface for everything else, ports lines included.
    return nullptr;
}

void installRowAccessibility() {
    // A function-local static, so the factory is installed once, whichever row is made first.
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibility);
        return true;
    }();
    (void)installed;
}

const QFont& badgeFont() {
    static const QFont font = Theme::font(TextStyle::caption, FontWeight::bold);
    return font;
}

} // namespace

QColor moduleOfYourOwnTint() {
    static const QColor tint = QColor::fromRgbF(0.98f, 0.80f, 0.25f);
    return tint;
}

SmallButton::SmallButton(const QString& title, std::string_view symbol, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setSymbol(symbol);
    setFont(Theme::font(TextStyle::caption, FontWeight::medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SmallButton::setSymbol(std::string_view symbol) {
    // The same symbol changes nothing. A new one drops the cached size hint, since the symbol
    // takes room.
    if (symbol == symbol_) return;
    symbol_ = std::string(symbol);
    hint_ = QSize();
    updateGeometry();
    update();
}

bool SmallButton::event(QEvent* event) {
    // A new font changes the text's width, so the cached hint is dropped.
    if (event->type() == QEvent::FontChange) hint_ = QSize();
    return QAbstractButton::event(event);
}

QSize SmallButton::sizeHint() const {
    // The hint is reused while the text it was measured with is unchanged, so setText alone needs
    // no hook.
    if (hint_.isValid() && hintText_ == text()) return hint_;
    const QFontMetricsF metrics(font());
    // An 11-pixel symbol and 4 of gap, plus 8 of padding on each side. For text 40 wide with a
    // symbol, the width is 40 + 15 + 16 = 71.
    const double symbol = symbol_.empty() ? 0 : 11 + 4;
    hint_ = QSize(int(std::ceil(metrics.horizontalAdvance(text()) + symbol + 16)), int(std::ceil(metrics.height() + 8)));
    hintText_ = text();
    return hint_;
}

void SmallButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SmallButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SmallButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Fill alpha is 20 when pressed, 46 when hovered and 30 otherwise; pressed wins over hovered.
    const int fill = isDown() ? 20 : hovered_ ? 46 : 30;
    painter.setBrush(QColor(255, 255, 255, fill));
    painter.setPen(QPen(QColor(255, 255, 255, 28), 1));
    painter.drawRoundedRect(box, 6, 6);
    if (hasFocus()) Theme::paintFocusRing(painter, box, 6);
    const QColor ink = isEnabled() ? Theme::primaryText() : Theme::tertiaryText();
    double x = 8;
    if (!symbol_.empty()) {
        paintModuleSymbol(painter, symbol_, QRectF(x, (height() - 11) / 2.0, 11, 11), ink, IconWeight::semibold);
        // The text starts after the 11-pixel symbol and a 4-pixel gap.
        x += 15;
    }
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, width() - x - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

ModuleOfYourOwnRow::ModuleOfYourOwnRow(SynthModel& model, std::string path,
                                       std::function<bool(const std::string&)> highlighted, QWidget* parent,
                                       FrameTicker& ticker)
    : QWidget(parent), state_(model, std::move(path)), highlighted_(std::move(highlighted)), ticker_(ticker),
      editFace_(new SmallButton(qText(ModuleRowModel::editFaceText), "", this)),
      open_(new SmallButton(qText(ModuleRowModel::openText), "chevron.down", this)), ports_(new ModulePortsView(this)) {
    installRowAccessibility();
    const QString id = QString::fromStdString(state_.path());
    setObjectName(QStringLiteral("card.") + id);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    editFace_->setObjectName(QStringLiteral("editFace.") + id);
    open_->setObjectName(QStringLiteral("open.") + id);
    ports_->setObjectName(QStringLiteral("ports.") + id);
    // The card and both buttons are reported to lessons under their object names.
    for (QWidget* reported : std::initializer_list<QWidget*>{this, editFace_, open_})
        new LessonAnchorModifier(reported, reported->objectName());
    connect(editFace_, &SmallButton::clicked, this, [this] { state_.model().startEditingFace(state_.path()); });
    connect(open_, &SmallButton::clicked, this, [this] { state_.toggleOpen(); });
    connect(&model, &SynthModel::patchChanged, this, &ModuleOfYourOwnRow::refresh);
    connect(&model, &SynthModel::openModulesChanged, this, &ModuleOfYourOwnRow::refresh);
    connect(&model, &SynthModel::openedChanged, this, &ModuleOfYourOwnRow::refresh);
    refresh();
}

void ModuleOfYourOwnRow::refresh() {
    const Patch::Node* node = state_.node();
    if (node == nullptr) return; // the module went: the rack drops the card
    // Nothing the card shows changed when its node, the links around it and the open levels are as
    // they were (a knob turned on another module's face).
    const auto [levelPath, id] = splitModulePath(state_.path());
    // The links of the level that holds the module, found from the level part of the card's path.
    const auto around = state_.model().levelContents(levelPath);
    const std::vector<Patch::Link>* links = around ? around->links : nullptr;
    // The held node and links are compared by value. The first refresh, when shownPatch_ is null,
    // and a level without contents always go on.
    if (shownPatch_ != nullptr && *shownNode_ == *node && links != nullptr && shownLinks_ != nullptr &&
        *links == *shownLinks_ && state_.isOpen() == open_state_)
        return;
    // Held, so that the node and links it showed can be compared without copying them.
    shownPatch_ = state_.model().sharedPatch();
    shownNode_ = node;
    shownLinks_ = links;
    // What the card shows, besides its face (which follows the sound by itself): a knob turned on
    // the face changes none of it, and then the card neither lays out nor repaints.
    const bool opened = state_.isOpen();
    const bool hasPorts = state_.hasPorts();
    const bool hasFace = state_.face() != nullptr;
    const bool hint = state_.showsHint();
    // An empty title means it was never set, so it is set on the first refresh even when the open
    // state matches.
    if (opened != open_state_ || open_->text().isEmpty()) {
        open_state_ = opened;
        open_->setText(qText(state_.openTitle()));
        open_->setSymbol(state_.openSymbol());
    }
    open_->setAccessibleDescription(QString::fromStdString(state_.openHint()));
    // The tool tip repeats the accessible description.
    open_->setToolTip(open_->accessibleDescription());
    // The chips (the catalogue entry and the ports that carry audio) are worked out when the line is
    // first painted or read.
    ports_->setPortsSource([this]() -> std::optional<ModulePortsModel> {
        const auto ports = state_.ports();
        if (!ports) return std::nullopt;
        return ModulePortsModel(*ports, state_.audioPorts());
    });
    ports_->setVisible(hasPorts);
    // The face view is made when the module gains a face and deleted when it loses one; its
    // content follows the sound by itself.
    if (hasFace && face_ == nullptr) {
        face_ = new PanelFaceView(state_.model(), state_.path(), this, ticker_);
        face_->show();
    } else if (!hasFace && face_ != nullptr) {
        delete face_;
        face_ = nullptr;
    }
    // The hint label is made on first need and afterwards only shown or hidden.
    if (hint && hint_ == nullptr) {
        hint_ = new QLabel(qText(ModuleRowModel::hintText), this);
        hint_->setWordWrap(true);
        hint_->setFont(Theme::font(TextStyle::caption));
        QPalette palette = hint_->palette();
        palette.setColor(QPalette::WindowText, Theme::secondaryText());
        hint_->setPalette(palette);
    }
    if (hint_ != nullptr) hint_->setVisible(hint);
    setAccessibleName(QString::fromStdString(state_.accessibleLabel()));
    // Dropping the cached width makes heightForWidth measure again, since parts may have appeared
    // or gone.
    cachedWidth_ = -1;
    updateGeometry();
    place();
    update();
}

void ModuleOfYourOwnRow::refreshHighlight() {
    update();
}

double ModuleOfYourOwnRow::headerHeight() const {
    // The header is at least 22 high, else as tall as the taller button.
    return std::max({22.0, double(editFace_->sizeHint().height()), double(open_->sizeHint().height())});
}

double ModuleOfYourOwnRow::badgeWidth() const {
    // The badge text does not change, so its width is measured once for all cards.
    static const double width = QFontMetricsF(badgeFont()).horizontalAdvance(qText(ModuleRowModel::badgeText)) + 12;
    return width;
}

QRectF ModuleOfYourOwnRow::badgeRect() const {
    static const double height = QFontMetricsF(badgeFont()).height() + 4;
    const double top = padding + (headerHeight() - height) / 2;
    // The badge sits after the symbol and one header spacing, centred in the header.
    return {padding + symbolSide + ModuleRowModel::headerSpacing, top, badgeWidth(), height};
}

int ModuleOfYourOwnRow::heightForWidth(int width) const {
    // Only one width is cached; a layout asking again at that width gets the height without
    // measuring.
    if (width == cachedWidth_) return cachedHeight_;
    const double inner = std::max(0.0, width - 2 * padding);
    double height = headerHeight();
    if (ports_->isVisibleTo(this)) height += spacing + ports_->sizeHint().height();
    if (face_ != nullptr) height += spacing + face_->heightForWidth(int(inner));
    if (showsHint()) height += spacing + hint_->heightForWidth(int(inner));
    cachedWidth_ = width;
    cachedHeight_ = int(std::ceil(height + 2 * padding));
    return cachedHeight_;
}

QSize ModuleOfYourOwnRow::sizeHint() const {
    // Prefers 360 wide, and whatever height the parts need at that width.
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
    // The badge shows only when the model finds room for it beside the symbol and both buttons at
    // this width; paintEvent reads the result.
    showsBadge_ = ModuleRowModel::headerShowsBadge(inner, symbolSide, badgeWidth(), edit.width(), open.width());
    const double right = padding + inner;
    // The buttons are right-aligned: open at the inner right edge, edit face one spacing to its
    // left, both centred in the header.
    open_->setGeometry(QRectF(right - open.width(), padding + (header - open.height()) / 2, open.width(), open.height())
                           .toRect());
    editFace_->setGeometry(QRectF(right - open.width() - ModuleRowModel::headerSpacing - edit.width(),
                                  padding + (header - edit.height()) / 2, edit.width(), edit.height())
                               .toRect());
    // The parts stack below the header in the same order and with the same spacing that
    // heightForWidth adds them, so the two must change together.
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
    if (showsHint()) {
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
        // The cache is cleared so that the face's new height is measured.
        cachedWidth_ = -1;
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
    // The fill is the tint at the model's background opacity.
    fill.setAlphaF(float(state_.backgroundOpacity()));
    painter.fillPath(card, fill);
    // The outline depends on whether the highlight test marks this path; with no test the card
    // counts as not highlighted.
    const ModuleRowModel::Outline outline = state_.outline(highlighted_ && highlighted_(state_.path()));
    // Where the model asks for the ring, the ring replaces the stroke.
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
    // showsBadge_ comes from the last place(), so the badge follows the latest width.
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
    // The menu runs modally at the pointer; each action calls the model with the card's path.
    QMenu menu(this);
    menu.addAction(moduleSymbolIcon("checkmark.circle", Theme::primaryText()), qText(ModuleRowModel::selectMenuItem), this,
                   [this] { state_.model().startSelectingModules(state_.path()); });
    menu.addAction(moduleSymbolIcon("square.stack.3d.up", Theme::primaryText()), qText(ModuleRowModel::makeMenuItem), this,
                   [this] { state_.model().requestMakeModule(state_.path()); });
    menu.exec(event->globalPos());
}

} // namespace vl
