/*
 * Draws the face editor's outline as rows of fixed height and turns mouse and accessibility input
 * into calls on the FaceEditorModel. refresh copies the rows from the editor. Every geometry
 * helper measures from the same 4-pixel top margin in steps of rowHeight, so painting, hit tests,
 * anchors and drop offsets agree. A press hits a row's inspect or more button, or selects the row
 * and may start a drag. Moving a draggable row 6 pixels shows a drop line, and the release hands
 * its offset to dropRows. elementPlaces fixes one order of accessible parts, which
 * accessibleElements and triggerAccessibleAction both index by.
 */
#include "app/faceeditor/FaceOutlineView.h"

#include "app/faceeditor/FaceEditorControls.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <QPaintEvent>
#include <QPixmap>
#include <map>
#include <tuple>

namespace vl {

namespace {


constexpr int inset = 8;      // row insets left and right
// Side of the square inspect and more buttons.
constexpr int buttonSide = 22;

} // namespace

FaceOutlineView::FaceOutlineView(FaceEditorModel& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    setObjectName(QStringLiteral("faceOutline"));
    setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
    // Must exist before refresh, which calls reportAnchors as soon as the first rows arrive.
    anchors_ = new LessonAnchorModifier(this, QString());
    refresh();
}

// Publishes each row's rect under its anchor. emplace keeps the first rect if two rows share an
// anchor.
void FaceOutlineView::reportAnchors() {
    std::map<QString, QRectF> items;
    for (int i = 0; i < int(rows_.size()); ++i) items.emplace(QString::fromStdString(rows_[std::size_t(i)].anchor), rowRect(i));
    anchors_->setItems(std::move(items));
}

// Row rects span the widget's width, so they are sent again on every resize.
void FaceOutlineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportAnchors();
}

// Rows are compared by id only. A change of count updates the size hint, and a change of the id
// sequence resends anchors. Label or selection changes only repaint, because rects depend only on
// index and width.
void FaceOutlineView::refresh() {
    std::vector<FaceOutlineRow> rows = editor_.rows();
    const bool sized = rows.size() != rows_.size();
    const bool moved = sized || !std::equal(rows.begin(), rows.end(), rows_.begin(),
                                            [](const FaceOutlineRow& a, const FaceOutlineRow& b) { return a.id == b.id; });
    rows_ = std::move(rows);
    if (sized) updateGeometry();
    if (moved) reportAnchors();
    update();
}

// The extra 8 is the 4-pixel margin above and below the rows.
QSize FaceOutlineView::sizeHint() const { return {320, int(rows_.size()) * rowHeight + 8}; }

QSize FaceOutlineView::minimumSizeHint() const { return {200, int(rows_.size()) * rowHeight + 8}; }

QRect FaceOutlineView::rowRect(int row) const { return {0, 4 + row * rowHeight, width(), rowHeight}; }

// The more button sits `inset` from the row's right edge, centred vertically.
QRect FaceOutlineView::moreRect(int row) const {
    const QRect box = rowRect(row);
    return {box.right() - inset - buttonSide, box.center().y() - buttonSide / 2, buttonSide, buttonSide};
}

// The outer stack (depth 0) has no more button, so its inspect button takes that slot. Other rows
// shift it left by 22 + 6 = 28 pixels.
QRect FaceOutlineView::inspectRect(int row) const {
    QRect box = moreRect(row);
    if (rows_[std::size_t(row)].depth > 0) box.translate(-buttonSide - 6, 0);
    return box;
}

int FaceOutlineView::rowAt(QPoint point) const {
    // The `y >= 4` check is needed because integer division truncates toward zero, so points in
    // the top margin would otherwise compute row 0.
    const int row = (point.y() - 4) / rowHeight;
    return point.y() >= 4 && row >= 0 && row < int(rows_.size()) ? row : -1;
}

int FaceOutlineView::dropOffsetAt(QPoint point) const {
    // Rounds to the nearest row boundary. With a rowHeight of 30, y = 50 gives (46 + 15) / 30 = 2,
    // the boundary below row 1. The result is clamped to 0 … row count.
    const int offset = (point.y() - 4 + rowHeight / 2) / rowHeight;
    return std::clamp(offset, 0, int(rows_.size()));
}

namespace {

// The kinds' symbols and the buttons' symbols drawn once at the device pixel ratio.
const QPixmap& cachedSymbol(Icon icon, const QColor& colour, qreal ratio) {
    // Keyed by icon, colour and ratio times 100, so a new screen ratio draws fresh pixmaps. The
    // cache lasts for the life of the program.
    static std::map<std::tuple<int, QRgb, int>, QPixmap> cache;
    const auto key = std::tuple{int(icon), colour.rgba(), int(ratio * 100)};
    auto found = cache.find(key);
    if (found == cache.end()) {
        // Sized in device pixels but painted in 16-unit logical coordinates, so the icon stays
        // sharp.
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintIcon(painter, icon, QRectF(0, 0, 16, 16), colour);
        painter.end();
        found = cache.emplace(key, std::move(pixmap)).first;
    }
    return found->second;
}

} // namespace

void FaceOutlineView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont label = Theme::font(TextStyle::callout);
    label.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    label.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(label);
    const QRect dirty = event->rect();
    // Paints only rows that meet the dirty rect. With no rows, `last` is -1 and nothing is drawn.
    const int first = std::max(0, (dirty.top() - 4) / rowHeight);
    const int last = std::min(int(rows_.size()) - 1, (dirty.bottom() - 4) / rowHeight);
    for (int i = first; i <= last; ++i) {
        const FaceOutlineRow& row = rows_[std::size_t(i)];
        const QRect box = rowRect(i);
        if (row.selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(faceAccent(0.14));
            painter.drawRoundedRect(QRectF(box).adjusted(inset / 2.0, 2, -inset / 2.0, -2), 6, 6);
        }
        double x = box.left() + inset;
        // One vertical bar per nesting level, each `levelIndent` apart.
        for (int level = 0; level < row.depth; ++level) {
            painter.fillRect(QRectF(x + 7, box.top() + 3, 2, box.height() - 6), faceAccent(0.7));
            x += levelIndent;
        }
        if (const std::optional<Icon> icon = iconNamed(faceKindSymbol(row.kind)))
            painter.drawPixmap(QPointF(x, box.center().y() - 8), cachedSymbol(*icon, faceAccent(1), ratio));
        x += 18 + 6;
        // The label ends 4 pixels before the leftmost button of the row and is elided to fit.
        const int right = (row.depth > 0 ? inspectRect(i) : moreRect(i)).left() - 4;
        painter.setFont(label);
        painter.setPen(Theme::primaryText());
        const QString text = metrics.elidedText(QString::fromStdString(row.label), Qt::ElideRight, int(right - x));
        painter.drawText(QRectF(x, box.top(), right - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        // Every row shows the inspect button, but only nested rows show the more button, matching
        // the hit tests in mousePressEvent.
        painter.drawPixmap(QRectF(inspectRect(i)).adjusted(3, 3, -3, -3).topLeft(),
                           cachedSymbol(Icon::infoCircle, Theme::accent(), ratio));
        if (row.depth > 0)
            painter.drawPixmap(QRectF(moreRect(i)).adjusted(3, 3, -3, -3).topLeft(),
                               cachedSymbol(Icon::ellipsisCircle, Theme::secondaryText(), ratio));
    }
    if (dropOffset_) {
        // Drawn at the same boundary that dropOffsetAt computes.
        const int y = 4 + *dropOffset_ * rowHeight;
        painter.setPen(QPen(faceAccent(1), 2));
        painter.drawLine(QPointF(inset, y), QPointF(width() - inset, y));
        painter.setBrush(faceAccent(1));
        painter.drawEllipse(QPointF(inset + 3, y), 3, 3);
    }
}

// Sections are flattened into the same QMenu under a section header. A submenu with no items, such
// as Knob for a module without settings, is shown disabled.
void FaceOutlineView::fillMenu(QMenu* menu, const std::vector<FaceMenuItem>& items) {
    for (const FaceMenuItem& item : items) {
        switch (item.role) {
        case FaceMenuItem::Role::divider: menu->addSeparator(); break;
        case FaceMenuItem::Role::section:
            menu->addSection(QString::fromStdString(item.title));
            fillMenu(menu, item.items);
            break;
        case FaceMenuItem::Role::submenu: {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.title));
            fillMenu(sub, item.items);
            if (item.items.empty()) sub->setEnabled(false);
            break;
        }
        case FaceMenuItem::Role::action: {
            QAction* action = menu->addAction(QString::fromStdString(item.title));
            if (!item.symbol.empty())
                if (const std::optional<Icon> icon = iconNamed(item.symbol))
                    action->setIcon(symbolIcon(*icon, item.destructive ? Theme::red() : Theme::primaryText()));
            // `run` is copied because the items vector is a temporary in makeRowMenu. Making the
            // menu the receiver drops the connection when the menu goes.
            const std::function<void()> run = item.run;
            QObject::connect(action, &QAction::triggered, menu, [run] {
                if (run) run();
            });
            break;
        }
        }
    }
}

QMenu* FaceOutlineView::makeRowMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The menu is owned by `parent`.
    fillMenu(menu, editor_.rowMenu(rows_[std::size_t(row)].id));
    return menu;
}

void FaceOutlineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int row = rowAt(event->position().toPoint());
    if (row < 0) return;
    const std::string id = rows_[std::size_t(row)].id;
    const QPoint point = event->position().toPoint();
    // The inspect button is tested first because at depth 0 it occupies the more button's slot.
    if (inspectRect(row).contains(point)) {
        editor_.inspect(id);
        return;
    }
    if (rows_[std::size_t(row)].depth > 0 && moreRect(row).contains(point)) {
        openRowMenu(row);
        return;
    }
    // A press elsewhere on the row records where it started, for a possible drag, and selects the
    // row.
    pressed_ = row;
    pressPoint_ = point;
    editor_.select(id);
}

void FaceOutlineView::mouseMoveEvent(QMouseEvent* event) {
    // Only a press on a draggable row can drag. The 6-pixel threshold applies until the first move
    // past it, after which every move updates the drop line.
    if (pressed_ < 0 || !rows_[std::size_t(pressed_)].draggable) return;
    const QPoint point = event->position().toPoint();
    if (!dropOffset_ && (point - pressPoint_).manhattanLength() < 6) return;
    dropOffset_ = dropOffsetAt(point);
    update();
}

void FaceOutlineView::mouseReleaseEvent(QMouseEvent*) {
    const int source = pressed_;
    const std::optional<int> offset = dropOffset_;
    // Drag state is cleared before dropRows, so the drop line is gone whatever the editor does
    // next.
    pressed_ = -1;
    dropOffset_.reset();
    update();
    // Dropped where it stands (just above or below itself) it stays.
    if (source >= 0 && offset && *offset != source && *offset != source + 1) editor_.dropRows({source}, *offset);
}

std::vector<FaceOutlineView::ElementPlace> FaceOutlineView::elementPlaces() const {
    std::vector<ElementPlace> places;
    // At most three places per row.
    places.reserve(rows_.size() * 3);
    for (int i = 0; i < int(rows_.size()); ++i) {
        // The order is row, inspect, then more for nested rows only. Accessibility indices count
        // in this order, so it must not change between listing and triggering.
        places.push_back({i, ElementPart::row});
        places.push_back({i, ElementPart::inspect});
        if (rows_[std::size_t(i)].depth > 0) places.push_back({i, ElementPart::more});
    }
    return places;
}

std::vector<AccessibleElement> FaceOutlineView::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    for (const ElementPlace& place : elementPlaces()) {
        const FaceOutlineRow& row = rows_[std::size_t(place.row)];
        AccessibleElement element;
        const QString anchor = QString::fromStdString(row.anchor);
        switch (place.part) {
        case ElementPart::row:
            element.identifier = anchor;
            element.role = QAccessible::Button;
            element.name = QString::fromStdString(row.description);
            element.value = row.selected ? QStringLiteral("selected") : QString();
            element.rect = rowRect(place.row);
            // A row offers the five named actions, which performRowAction runs by name.
            for (const char* action : FaceEditorModel::rowActions) element.actions << QString::fromUtf8(action);
            break;
        case ElementPart::inspect:
            element.identifier = anchor + QStringLiteral(".inspect");
            element.role = QAccessible::Button;
            element.name = QStringLiteral("Inspect");
            element.rect = inspectRect(place.row);
            element.actions << QAccessibleActionInterface::pressAction();
            break;
        case ElementPart::more:
            element.identifier = anchor + QStringLiteral(".more");
            element.role = QAccessible::ButtonMenu;
            element.name = QStringLiteral("More");
            element.rect = moreRect(place.row);
            element.actions << QAccessibleActionInterface::showMenuAction();
            break;
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

void FaceOutlineView::triggerAccessibleAction(int index, const QString& action) {
    // Rebuilds the places so the index means what it meant in accessibleElements. An index out of
    // range is ignored.
    const std::vector<ElementPlace> places = elementPlaces();
    if (index < 0 || index >= int(places.size())) return;
    const ElementPlace place = places[std::size_t(index)];
    const std::string id = rows_[std::size_t(place.row)].id;
    switch (place.part) {
    case ElementPart::row: editor_.performRowAction(id, action.toStdString()); break;
    case ElementPart::inspect:
        if (action == QAccessibleActionInterface::pressAction()) editor_.inspect(id);
        break;
    case ElementPart::more:
        // The more button opens its menu on either the show-menu or the press action.
        if (action == QAccessibleActionInterface::showMenuAction() || action == QAccessibleActionInterface::pressAction())
            openRowMenu(place.row);
        break;
    }
}

QMenu* FaceOutlineView::openRowMenu(int row) {
    // Returns null for a row out of range or for the outer stack, which has no row menu.
    if (row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].depth == 0) return nullptr;
    QMenu* menu = makeRowMenu(row, this);
    // The menu deletes itself once closed and pops up under the more button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(moreRect(row).bottomLeft()));
    return menu;
}

} // namespace vl
