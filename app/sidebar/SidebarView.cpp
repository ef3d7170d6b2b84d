/*
 * Draws the library sidebar as a search field above a scroll area holding one custom-painted list,
 * plus the rename, delete and problem dialogs. SidebarList flattens the model's sections into a
 * vector of Items with stacked rectangles whenever the model emits changed or the widget is
 * resized. Painting, hit testing, the keyboard's current row, tooltips, lesson anchors and
 * accessible elements all read that one vector. A click, key or accessible action resolves to an
 * Item and a point, and activate maps the point onto the row's buttons before calling the model.
 * SidebarView feeds the search field into the model's query and opens a dialog whenever the
 * model's renaming, deleting or problem state becomes set, handing the user's answer back to the
 * model.
 */
#include "app/sidebar/SidebarView.h"

#include "app/clips/Song.h"
#include "app/soundviews/NewTag.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

namespace {

// Layout metrics in pixels. relayout stacks rows using these heights, and each row's button rects
// are measured from its right edge less sideMargin.
constexpr qreal sideMargin = 10;
constexpr qreal headerHeight = 28;
constexpr qreal soundHeight = 28;
constexpr qreal trackHeight = 40;
constexpr qreal songHeight = 26;
constexpr qreal noteHeight = 24;
constexpr qreal pickerHeight = 36;
constexpr qreal addHeight = 28;
constexpr qreal buttonSide = 24;
// Used only by sizeHint. The laid-out width follows the widget's real width, with a floor of 160.
constexpr qreal listWidth = 260;

// Builds the Qt colour from the kind's floating-point components, opacity included.
QColor colourOf(PatchKind kind) {
    const PatchKind::Color c = kind.color();
    return QColor::fromRgbF(c.red, c.green, c.blue, c.opacity);
}

// Scales the existing alpha instead of replacing it, so an already translucent colour gets
// proportionally fainter: alpha 0.5 at opacity 0.18 gives 0.09.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// Room is clamped at zero, so a row narrower than its buttons never passes a negative width to
// elidedText.
QString elided(const QFont& font, const QString& text, qreal room) {
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max<qreal>(room, 0));
}

// The sidebar's scroll area. Qt's brings the widget that had the keyboard into view whenever Tab
// moves the keyboard on from inside it: the list, taller than the area, would jump to its middle as
// the keyboard left it. The list keeps its own current row in view instead.
class ListScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // Calls QWidget's focus chain directly and skips QScrollArea's own override. Tab still moves
    // the keyboard in order, but the area does not scroll to the widget that is losing focus.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

} // namespace

// ---- The list ----------------------------------------------------------------------------------

SidebarList::SidebarList(SidebarModel& model, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), ticker_(ticker) {
    setObjectName(QStringLiteral("sidebar.list"));
    setAccessibleName(QStringLiteral("Library"));
    setMouseTracking(true);
    // Takes the keyboard from both Tab and a click, and focusInEvent then picks which row gets the
    // ring.
    setFocusPolicy(Qt::StrongFocus);
    // Created before the first relayout, because relayout registers the lesson anchors for tracks
    // and the add row on it.
    anchors_ = new LessonAnchorModifier(this, QString());
    // Every model change rebuilds items_ from scratch and never patches it in place. Any Item
    // pointer held across a model call therefore goes stale, which is why activate copies what it
    // needs first.
    connect(&model_, &SidebarModel::changed, this, &SidebarList::relayout);
    // Lays out at once so sizeHint, painting and hit testing have items before the first changed
    // signal arrives.
    relayout();
}

// Reports the content height rounded up, so the scroll area knows how tall the list wants to be.
QSize SidebarList::sizeHint() const { return QSize(int(listWidth), int(std::ceil(contentHeight_))); }

// Every row and button rect depends on the width, because the buttons are measured from the right
// edge. So any resize rebuilds the layout.
void SidebarList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Lays rows out at a running y: 4 at the top, 6 more before the picker, then a 28 header, a 24
// note when there is one, 40 per track, a 28 add row for the song section, 26 per song and 28 per
// sound. Each section is followed by a 4 gap, and the bottom gets 8. Example: one section with
// three sounds gives y = 4 + 28 + 84 + 4 = 120, so the content height is 128.
void SidebarList::relayout() {
    // A widget that is not sized yet (width 0) still gets rows wide enough for their text and
    // buttons.
    const qreal w = std::max<qreal>(this->width(), 160);
    std::vector<Item> items;
    qreal y = 4;
    auto add = [&](Item item, qreal height) {
        item.rect = QRectF(0, y, w, height);
        y += height;
        items.push_back(std::move(item));
    };
    for (const SidebarSection& section : model_.sections()) {
        // The grouping picker has no header, note or rows. It takes a single 36-high row whose
        // text is the section's header, and continue skips the rest of the section.
        if (section.kind == SidebarSection::Kind::groupPicker) {
            y += 6;
            Item picker;
            picker.kind = Item::Kind::picker;
            picker.section = section.kind;
            picker.text = section.header;
            add(std::move(picker), pickerHeight);
            continue;
        }
        Item header;
        header.kind = Item::Kind::header;
        header.section = section.kind;
        header.text = section.header;
        header.value = section.help;
        add(std::move(header), headerHeight);
        if (!section.note.isEmpty()) {
            Item note;
            note.kind = Item::Kind::note;
            note.text = section.note;
            add(std::move(note), noteHeight);
        }
        for (const SidebarTrackRow& track : section.tracks) {
            Item row;
            row.kind = Item::Kind::track;
            row.track = track;
            add(std::move(row), trackHeight);
        }
        // Only the song section gets the add row, placed after its tracks. It is laid out even
        // when disabled, so it is painted greyed instead of vanishing.
        if (section.kind == SidebarSection::Kind::song) {
            Item addRow;
            addRow.kind = Item::Kind::addTrack;
            addRow.enabled = section.addTrackEnabled;
            addRow.text = QStringLiteral("Add a track");
            add(std::move(addRow), addHeight);
        }
        for (const SidebarSongRow& song : section.songs) {
            Item row;
            row.kind = Item::Kind::song;
            row.section = section.kind;
            row.song = song;
            add(std::move(row), songHeight);
        }
        for (const SidebarSoundRow& sound : section.sounds) {
            Item row;
            row.kind = Item::Kind::sound;
            row.section = section.kind;
            row.sound = sound;
            add(std::move(row), soundHeight);
        }
        y += 4;
    }
    items_ = std::move(items);
    contentHeight_ = y + 8;
    // Changes the minimum height only when it differs by more than half a pixel. A relayout with
    // unchanged content therefore does not reset it, while a changed list still becomes tall
    // enough to scroll.
    if (std::abs(minimumHeight() - contentHeight_) > 0.5) setMinimumHeight(int(std::ceil(contentHeight_)));

    // Lesson anchors: the tracks, their buttons and the add menu.
    for (int i = 0; i < int(Song::maxTracks); ++i) {
        // Removes the anchors of every possible track up to Song::maxTracks, not just those shown
        // before. A track that has gone, or a closed song, leaves no stale anchor behind. The
        // tracks present are then set again below.
        const QString id = QStringLiteral("track.") + QString::number(i);
        anchors_->removeItem(id);
        anchors_->removeItem(id + QStringLiteral(".solo"));
        anchors_->removeItem(id + QStringLiteral(".mute"));
    }
    anchors_->removeItem(QStringLiteral("sidebar.addTrack"));
    for (const Item& item : items_) {
        if (item.kind == Item::Kind::track) {
            // Anchors use the same rects as hit testing, so a lesson pointer lands exactly on the
            // row and its solo and mute buttons.
            anchors_->setItem(item.track.anchor(), item.rect);
            anchors_->setItem(item.track.anchor() + QStringLiteral(".solo"), soloRect(item));
            anchors_->setItem(item.track.anchor() + QStringLiteral(".mute"), muteRect(item));
        } else if (item.kind == Item::Kind::addTrack) {
            anchors_->setItem(QStringLiteral("sidebar.addTrack"), item.rect);
        }
    }
    // Clearing the cached looks makes ringFrame repaint every ring once after a new layout.
    // followRings then starts or stops the frame subscription for the new rows.
    ringLooks_.clear();
    followRings();
    update();
}

// Linear scan in layout order. Where two adjacent rects share an edge, the earlier row wins.
// Points in the gaps between sections hit nothing.
const SidebarList::Item* SidebarList::itemAt(QPointF point) const {
    for (const Item& item : items_)
        if (item.rect.contains(point)) return &item;
    return nullptr;
}

// Returns the first row of that sound when it stands in more than one section.
const SidebarList::Item* SidebarList::soundItem(const std::string& id) const {
    for (const Item& item : items_)
        if (item.kind == Item::Kind::sound && item.sound.id == id) return &item;
    return nullptr;
}

const SidebarList::Item* SidebarList::trackItem(int index) const {
    for (const Item& item : items_)
        if (item.kind == Item::Kind::track && item.track.index == index) return &item;
    return nullptr;
}

const SidebarList::Item* SidebarList::songItem(const QString& identifier) const {
    for (const Item& item : items_)
        if (item.kind == Item::Kind::song && item.song.identifier == identifier) return &item;
    return nullptr;
}

const SidebarList::Item* SidebarList::addTrackItem() const {
    for (const Item& item : items_)
        if (item.kind == Item::Kind::addTrack) return &item;
    return nullptr;
}

// The mute button is a 24 square, vertically centred, sideMargin in from the right edge. At width
// 260 it spans x 226 to 250, solo spans 200 to 224 and the ring spans 170 to 196.
QRectF SidebarList::muteRect(const Item& track) {
    const QRectF& r = track.rect;
    return QRectF(r.right() - sideMargin - buttonSide, r.center().y() - buttonSide / 2, buttonSide, buttonSide);
}

QRectF SidebarList::ringRect(const Item& track) {
    const QRectF solo = soloRect(track);
    return {solo.left() - 4 - 26, track.rect.center().y() - 13, 26, 26};
}

// Returns an empty look for anything but a track row that carries both a ring node and its sound.
EuclidRingLook SidebarList::ringLook(const Item& track) const {
    if (track.kind != Item::Kind::track || !track.track.ringNode || !track.track.ringPatch) return {};
    return euclidRingLook(model_.synthModel(), *track.track.ringNode, track.track.index, track.track.ringPatch.get());
}

// Ticks are followed only while the list is visible and at least one track has a ring. A hidden
// list, or one without rings, costs nothing per frame. relayout and showEvent call this, and
// hideEvent cancels.
void SidebarList::followRings() {
    const bool rings = isVisible() && std::ranges::any_of(items_, [](const Item& item) {
        return item.kind == Item::Kind::track && item.track.ringNode.has_value();
    });
    // The isActive check keeps a single subscription instead of replacing it on every relayout.
    if (rings && !ringFrames_.isActive()) ringFrames_ = ticker_.subscribe([this](Clock::Instant) { ringFrame(); });
    else if (!rings) ringFrames_.cancel();
}

// On each frame, compares every ring's current look with the one paintEvent last stored and
// invalidates only rings that differ. A steady ring therefore causes no repaint, while a ring
// missing from the cache, as after relayout, always repaints.
void SidebarList::ringFrame() {
    for (const Item& item : items_) {
        if (item.kind != Item::Kind::track || !item.track.ringNode) continue;
        const auto shown = ringLooks_.find(item.track.index);
        if (shown != ringLooks_.end() && shown->second == ringLook(item)) continue;
        // The glow of a playing hit reaches a little past the ring's square.
        update(ringRect(item).adjusted(-4, -4, 4, 4).toAlignedRect());
    }
}

// Showing may make rings worth following again.
void SidebarList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followRings();
}

// A hidden list stops taking frames; showEvent subscribes again.
void SidebarList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ringFrames_.cancel();
}

// Solo sits 2 pixels left of mute, at the same size.
QRectF SidebarList::soloRect(const Item& track) { return muteRect(track).translated(-buttonSide - 2, 0); }

// The preview button is a 20 square, sideMargin in from the right edge. At width 260 it spans x
// 230 to 250.
QRectF SidebarList::previewRect(const Item& sound) {
    const QRectF& r = sound.rect;
    return QRectF(r.right() - sideMargin - 20, r.center().y() - 10, 20, 20);
}

// The picker box is inset 10 at the sides and 5 at top and bottom, then split in two: the left
// half is by kind, the right half by synth. At width 260 the box spans 10 to 250, so each half is
// 120 wide.
QRectF SidebarList::pickerHalf(const Item& picker, bool bySynth) {
    const QRectF box = picker.rect.adjusted(sideMargin, 5, -sideMargin, -5);
    const qreal half = box.width() / 2;
    return QRectF(box.left() + (bySynth ? half : 0), box.top(), half, box.height());
}

// Paints rows that meet the dirty rect, widened by 2 pixels so rows touching it are included too.
// It stores each ring look it paints for ringFrame, then draws the focus ring on the keyboard's
// row.
void SidebarList::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont body = Theme::font(TextStyle::body);
    const QFont caption = Theme::font(TextStyle::caption);
    // Only the rows the paint reaches: the list is as tall as every sound, and a small repaint (the
    // lesson pointer passing over it) would otherwise draw them all.
    const QRectF dirty = QRectF(event->rect()).adjusted(0, -2, 0, 2);
    for (const Item& item : items_) {
        const QRectF r = item.rect;
        if (!r.intersects(dirty)) continue;
        // Text starts at 22: past the sideMargin and the 4-wide kind bar drawn at x 12, plus a
        // gap.
        const qreal textLeft = sideMargin + 4 + 8;
        switch (item.kind) {
        case Item::Kind::header: {
            painter.setFont(Theme::font(TextStyle::caption, FontWeight::semibold));
            painter.setPen(Theme::secondaryText());
            // Drops the header text 8 pixels, leaving a gap above it within the header row.
            painter.drawText(r.adjusted(sideMargin, 8, -sideMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             elided(painter.font(), item.text, r.width() - 2 * sideMargin));
            break;
        }
        case Item::Kind::note: {
            painter.setFont(caption);
            painter.setPen(Theme::secondaryText());
            painter.drawText(r.adjusted(sideMargin, 0, -sideMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             elided(caption, item.text, r.width() - 2 * sideMargin));
            break;
        }
        case Item::Kind::sound: {
            const QColor kind = colourOf(item.sound.kind);
            if (item.sound.isOpen)
                fillRounded(painter, r.adjusted(4, 1, -4, -1), 6, withOpacity(kind, 0.18));
            fillRounded(painter, QRectF(sideMargin + 2, r.center().y() - 9, 4, 18), 2, kind);
            const QRectF preview = previewRect(item);
            // The name stops 6 pixels short of the preview button, or short of the New badge when
            // the row has one.
            qreal room = preview.left() - 6 - textLeft;
            if (item.sound.isNew) {
                // The badge stands just before the preview button; the name gives way to it.
                const QSizeF badge = NewTag::badgeSize();
                const QRectF box(preview.left() - 6 - badge.width(), r.center().y() - badge.height() / 2,
                                 badge.width(), badge.height());
                NewTag::paint(painter, box);
                room = box.left() - 6 - textLeft;
            }
            painter.setFont(body);
            painter.setPen(Theme::primaryText());
            QString name = item.sound.name;
            // With a subtitle, the name is first elided to leave room for the subtitle and an 8
            // gap. The subtitle is then drawn right after the name's actual width, so it follows a
            // short name closely. The extra pixel of width keeps rounding from clipping the last
            // glyph.
            if (!item.sound.subtitle.isEmpty()) {
                const qreal subtitleWidth = QFontMetricsF(caption).horizontalAdvance(item.sound.subtitle);
                name = elided(body, name, room - subtitleWidth - 8);
                const qreal nameWidth = QFontMetricsF(body).horizontalAdvance(name);
                painter.drawText(QRectF(textLeft, r.top(), nameWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                 name);
                painter.setFont(caption);
                painter.setPen(Theme::secondaryText());
                painter.drawText(QRectF(textLeft + nameWidth + 8, r.top(), subtitleWidth + 1, r.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, item.sound.subtitle);
            } else {
                painter.drawText(QRectF(textLeft, r.top(), room, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                 elided(body, name, room));
            }
            paintIcon(painter, Icon::playCircle, preview, kind);
            break;
        }
        case Item::Kind::track: {
            const SidebarTrackRow& t = item.track;
            const QColor kind = colourOf(t.kind);
            if (t.selected) fillRounded(painter, r.adjusted(4, 1, -4, -1), 6, withOpacity(Theme::accent(), 0.18));
            fillRounded(painter, QRectF(sideMargin + 2, r.center().y() - 11, 4, 22), 2, kind);
            // The two text lines end before the ring when the track has one, otherwise before the
            // solo button.
            const qreal room = (t.ringNode ? ringRect(item).left() : soloRect(item).left()) - 6 - textLeft;
            const QFont nameFont = Theme::font(TextStyle::body, t.selected ? FontWeight::semibold : FontWeight::regular);
            painter.setFont(nameFont);
            painter.setPen(Theme::primaryText());
            // Name and sound name share the 40-high row: the name at top+3 (18 high) and the sound
            // at top+21 (15 high).
            painter.drawText(QRectF(textLeft, r.top() + 3, room, 18), Qt::AlignLeft | Qt::AlignVCenter,
                             elided(nameFont, t.name, room));
            painter.setFont(caption);
            painter.setPen(Theme::secondaryText());
            painter.drawText(QRectF(textLeft, r.top() + 21, room, 15), Qt::AlignLeft | Qt::AlignVCenter,
                             elided(caption, t.patchName, room));
            if (t.ringNode) {
                EuclidRingLook look = ringLook(item);
                painter.save();
                // The ring of a track that cannot be heard is painted at 35% opacity.
                painter.setOpacity(t.audible ? 1 : 0.35);
                paintEuclidRing(painter, ringRect(item), look, true);
                painter.restore();
                // Remembers the look just drawn, so ringFrame skips this ring until its look
                // changes.
                ringLooks_[t.index] = std::move(look);
            }
            painter.setFont(Theme::font(TextStyle::caption, FontWeight::bold));
            // Solo is the letter S, yellow while soloed.
            painter.setPen(t.solo ? Theme::yellow() : Theme::secondaryText());
            painter.drawText(soloRect(item), Qt::AlignCenter, QStringLiteral("S"));
            const QRectF mute = muteRect(item).adjusted(4, 4, -4, -4);
            // Muted shows the slashed speaker in secondary text; otherwise the speaker takes the
            // kind's colour.
            if (t.muted)
                paintIcon(painter, Icon::speakerSlashFill, mute, Theme::secondaryText());
            else
                paintIcon(painter, Icon::speakerWave2Fill, mute, kind);
            break;
        }
        case Item::Kind::addTrack: {
            // A disabled add row is still painted, in tertiary text, with no highlight.
            const QColor ink = item.enabled ? Theme::accent() : Theme::tertiaryText();
            paintIcon(painter, Icon::plus, QRectF(sideMargin + 2, r.center().y() - 7, 14, 14), ink);
            painter.setFont(body);
            painter.setPen(ink);
            painter.drawText(QRectF(textLeft + 8, r.top(), r.width() - textLeft - 8 - sideMargin, r.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, item.text);
            break;
        }
        case Item::Kind::song: {
            painter.setFont(body);
            // The value is right-aligned at the margin, and the name gets whatever width is left.
            const qreal valueWidth = QFontMetricsF(caption).horizontalAdvance(item.song.value);
            const qreal room = r.width() - 2 * sideMargin - 4 - valueWidth - 8;
            painter.setPen(Theme::primaryText());
            painter.drawText(QRectF(sideMargin + 4, r.top(), room, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             elided(body, item.song.name, room));
            painter.setFont(caption);
            painter.setPen(Theme::secondaryText());
            painter.drawText(QRectF(r.right() - sideMargin - valueWidth - 1, r.top(), valueWidth + 1, r.height()),
                             Qt::AlignRight | Qt::AlignVCenter, item.song.value);
            break;
        }
        case Item::Kind::picker: {
            const QRectF box = item.rect.adjusted(sideMargin, 5, -sideMargin, -5);
            fillRounded(painter, box, 7, Theme::controlBackground());
            // The highlight follows the model's grouping, so it also reflects a change made by key
            // or accessible action.
            const QRectF chosen = pickerHalf(item, model_.bySynth()).adjusted(2, 2, -2, -2);
            fillRounded(painter, chosen, 5, withOpacity(Theme::gray(), 0.55));
            painter.setFont(Theme::font(TextStyle::subheadline, FontWeight::medium));
            painter.setPen(Theme::primaryText());
            painter.drawText(pickerHalf(item, false), Qt::AlignCenter, QStringLiteral("By kind"));
            painter.drawText(pickerHalf(item, true), Qt::AlignCenter, QStringLiteral("By synth"));
            break;
        }
        }
    }
    // The keyboard's row, while the list has the keyboard.
    if (hasFocus()) {
        // The ring is drawn only while the list has focus. current_ persists after focus leaves,
        // so the same row is found again on return.
        const int current = currentIndex();
        if (current >= 0) Theme::paintFocusRing(painter, items_[std::size_t(current)].rect.adjusted(7, 4, -7, -4), 5);
    }
}

// Only the left button acts here; a right click reaches contextMenuEvent on its own. A click on a
// reachable row becomes the keyboard's row, then activate uses the click point to choose among the
// row's buttons.
void SidebarList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const Item* item = itemAt(event->position());
    if (item == nullptr) return;
    // The keyboard goes on from the row clicked, which is in sight already.
    if (reachable(*item)) {
        // Sets the key directly instead of calling setCurrent, so nothing scrolls and no
        // accessibility focus event is sent.
        current_ = keyOf(*item);
        update();
    }
    activate(*item, event->position());
}

// Keys survive relayouts where indexes do not, so the current row follows its content. Example:
// sound id "abc" in the My sounds section, whose enum value is 3, gets the key
// "sidebar.sound.abc@3".
QString SidebarList::keyOf(const Item& item) {
    switch (item.kind) {
    case Item::Kind::sound:
        // A sound may stand in more than one section.
        return QStringLiteral("sidebar.sound.") + QString::fromStdString(item.sound.id) + QLatin1Char('@') +
               QString::number(int(item.section));
    case Item::Kind::track: return item.track.anchor();
    case Item::Kind::song: return item.song.identifier;
    case Item::Kind::addTrack: return QStringLiteral("sidebar.addTrack");
    case Item::Kind::picker: return QStringLiteral("sidebar.groupSounds");
    // Headers and notes have no key and are never the current row.
    case Item::Kind::header:
    case Item::Kind::note: break;
    }
    return {};
}

// The rows the keyboard may stop on. A disabled add row is skipped.
bool SidebarList::reachable(const Item& item) {
    switch (item.kind) {
    case Item::Kind::sound:
    case Item::Kind::track:
    case Item::Kind::song:
    case Item::Kind::picker: return true;
    case Item::Kind::addTrack: return item.enabled;
    case Item::Kind::header:
    case Item::Kind::note: break;
    }
    return false;
}

// Looks the key up on every call. After a relayout the row may have moved, or be gone (a deleted
// sound, a search that hides it); the result is then -1.
int SidebarList::currentIndex() const {
    if (current_.isEmpty()) return -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (reachable(items_[i]) && keyOf(items_[i]) == current_) return int(i);
    return -1;
}

const SidebarList::Item* SidebarList::currentItem() const {
    const int index = currentIndex();
    return index < 0 ? nullptr : &items_[std::size_t(index)];
}

// An out-of-range index is ignored.
void SidebarList::setCurrent(int index, bool keepInView) {
    if (index < 0 || index >= int(items_.size())) return;
    const Item& item = items_[std::size_t(index)];
    current_ = keyOf(item);
    // Kept in view: the list stands in the sidebar's scroll area.
    auto* area = qobject_cast<QScrollArea*>(parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr);
    if (keepInView && area != nullptr)
        area->ensureVisible(int(item.rect.center().x()), int(item.rect.center().y()), 0, int(item.rect.height() / 2) + 8);
    update();
    // Assistive technology follows the keyboard to the row's element (elements are made in item
    // order: a track is its row, its ring when it has one, its solo and its mute).
    if (hasFocus() && QAccessible::isActive()) {
        // Counts the accessible elements before this row using accessibleElements' order: 3 per
        // track, 4 with a ring, 1 per other row. Example: two ringless tracks before a sound put
        // the sound at element 6.
        int element = 0;
        for (int i = 0; i < index; ++i) {
            const Item& before = items_[std::size_t(i)];
            element += before.kind == Item::Kind::track ? (before.track.ringNode ? 4 : 3) : 1;
        }
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(element);
        QAccessible::updateAccessibility(&focus);
    }
}

// Returns false when there is no reachable row, so the search field keeps the keyboard on Down.
bool SidebarList::enterFromTop() {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (reachable(items_[i])) {
            setCurrent(int(i));
            return true;
        }
    return false;
}

// Example: reachable rows at 1, 2 and 4, current 1, step 2. The walk lands on 2, skips 3, and ends
// on 4. With no current row, a backward step finds nothing and nothing changes.
void SidebarList::moveCurrent(int step) {
    // By `step` reachable rows, stopping at the first or the last.
    int at = currentIndex();
    int landed = at;
    const int direction = step < 0 ? -1 : 1;
    for (int left = std::abs(step); left > 0;) {
        at += direction;
        if (at < 0 || at >= int(items_.size())) break;
        if (!reachable(items_[std::size_t(at)])) continue;
        landed = at;
        --left;
    }
    if (landed >= 0) setCurrent(landed);
}

void SidebarList::keyPressEvent(QKeyEvent* event) {
    const int current = currentIndex();
    const Item* item = current >= 0 ? &items_[std::size_t(current)] : nullptr;
    // Where a click on the row's body lands: past its kind bar, short of its buttons.
    const QPointF body = item != nullptr ? QPointF(item->rect.left() + 30, item->rect.center().y()) : QPointF();
    // A page is the number of sound-height rows that fit in the visible height, less one, and at
    // least 1. Example: 300 visible pixels give 300/28 = 10, so a page is 9.
    const int page = std::max(1, int(visibleRegion().boundingRect().height() / soundHeight) - 1);
    switch (event->key()) {
    case Qt::Key_Up: {
        // Up from the first reachable row, or with no current row, emits leftAtTop instead of
        // moving. The view uses that to hand the keyboard back to the search field.
        int before = -1;
        for (int i = current - 1; i >= 0 && before < 0; --i)
            if (reachable(items_[std::size_t(i)])) before = i;
        if (before < 0) {
            Q_EMIT leftAtTop();
            return;
        }
        setCurrent(before);
        return;
    }
    case Qt::Key_Down: current < 0 ? void(enterFromTop()) : moveCurrent(1); return;
    case Qt::Key_PageUp: moveCurrent(-page); return;
    case Qt::Key_PageDown: moveCurrent(page); return;
    case Qt::Key_Home: enterFromTop(); return;
    // A step as large as the item count is at least the number of reachable rows, so End lands on
    // the last reachable row.
    case Qt::Key_End: moveCurrent(int(items_.size())); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (item == nullptr) break;
        // Enter on the picker toggles the grouping instead of testing a point, because the body
        // point would always fall in the left half.
        if (item->kind == Item::Kind::picker)
            model_.setBySynth(!model_.bySynth());
        else
            activate(*item, body);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Left and Right only choose a grouping on the picker. On other rows they fall through to
        // QWidget.
        if (item == nullptr || item->kind != Item::Kind::picker) break;
        model_.setBySynth(event->key() == Qt::Key_Right);
        return;
    // The Menu key, and Shift+F10 with Shift as the only modifier, open the context menu at the
    // row's body point. showMenuAt maps that point back to the row.
    case Qt::Key_Menu:
        if (item != nullptr) showMenuAt(body);
        return;
    case Qt::Key_F10:
        if (item != nullptr && event->modifiers() == Qt::ShiftModifier) {
            showMenuAt(body);
            return;
        }
        break;
    default: break;
    }
    // Unhandled keys, Tab among them, go on to QWidget.
    QWidget::keyPressEvent(event);
}

void SidebarList::focusInEvent(QFocusEvent* event) {
    // The list stays where it is: the current row keeps the ring while it is in sight, else the first
    // row in sight takes it. Only a list with nothing in sight yet starts from the top.
    QWidget::focusInEvent(event);
    const QRectF sight = visibleRegion().boundingRect();
    // In sight: its ring too, which stands just inside the row.
    const auto seen = [&](std::size_t i) { return sight.contains(items_[i].rect.adjusted(0, 2, 0, -2)); };
    const int current = currentIndex();
    if (current >= 0 && seen(std::size_t(current))) {
        setCurrent(current, false);
    } else {
        int first = -1;
        for (std::size_t i = 0; i < items_.size() && first < 0; ++i)
            if (reachable(items_[i]) && seen(i)) first = int(i);
        // Takes the first reachable row in sight without scrolling. Only when none is in sight is
        // the old current row scrolled into view, and with neither the list starts from the top.
        if (first >= 0) setCurrent(first, false);
        else if (current >= 0) setCurrent(current);
        else enterFromTop();
    }
    update();
}

void SidebarList::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// Preview, solo and mute are told apart by the point. Any other point on the row does the row's
// main action.
void SidebarList::activate(const Item& item, QPointF point) {
    // Copies: what the model does may lay the list out anew.
    switch (item.kind) {
    case Item::Kind::sound: {
        const std::string id = item.sound.id;
        // The preview button wins over opening, so a preview click leaves the open sound
        // unchanged.
        if (previewRect(item).contains(point)) {
            model_.previewSound(id);
            break;
        }
        model_.openSound(id);
        break;
    }
    case Item::Kind::track: {
        const int index = item.track.index;
        // Solo is tested before mute; their rects do not overlap.
        if (soloRect(item).contains(point))
            model_.toggleSolo(index);
        else if (muteRect(item).contains(point))
            model_.toggleMute(index);
        else
            model_.selectTrack(index);
        break;
    }
    case Item::Kind::song:
        // The song's index points into a different list depending on its section. Songs in any
        // other section do nothing.
        if (item.section == SidebarSection::Kind::earlierSongs) model_.openEarlierSong(item.song.index);
        else if (item.section == SidebarSection::Kind::songsToStartFrom) model_.openBuiltInSong(item.song.index);
        break;
    case Item::Kind::picker:
        // The right half chooses by synth. Any other point, the left half or the box's margin,
        // chooses by kind.
        model_.setBySynth(pickerHalf(item, true).contains(point));
        break;
    case Item::Kind::addTrack:
        // The add menu drops down from the row's bottom-left corner.
        if (item.enabled) popupMenu(model_.addTrackMenu(), item.rect.bottomLeft());
        break;
    case Item::Kind::header:
    case Item::Kind::note:
        break;
    }
}

// Keeps at most one sidebar menu: the previous one, if still present, is scheduled for deletion.
// Each new menu deletes itself when closed.
QMenu* SidebarList::popupMenu(const std::vector<SidebarMenuEntry>& entries, QPointF at) {
    if (lastMenu_) lastMenu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Fills menus recursively through a std::function that captures itself. An entry with a
    // submenu becomes a submenu, even an empty one, and its own action is not used.
    std::function<void(QMenu*, const std::vector<SidebarMenuEntry>&)> fill = [&](QMenu* into,
                                                                                  const std::vector<SidebarMenuEntry>& list) {
        for (const SidebarMenuEntry& entry : list) {
            if (entry.submenu) {
                QMenu* sub = into->addMenu(entry.title);
                sub->setEnabled(entry.enabled);
                fill(sub, *entry.submenu);
                continue;
            }
            QAction* action = into->addAction(entry.title);
            // An entry whose symbol names no known icon gets none. Destructive entries are tinted
            // red.
            if (const auto icon = iconNamed(entry.symbol.toStdString()))
                action->setIcon(symbolIcon(*icon, entry.destructive ? Theme::red() : Theme::primaryText()));
            action->setEnabled(entry.enabled);
            // The action is copied into the slot, so the entries vector may be destroyed once the
            // menu is up. An entry without an action does nothing when chosen.
            connect(action, &QAction::triggered, this, [run = entry.action] {
                if (run) run();
            });
        }
    };
    fill(menu, entries);
    // popup does not block; the menu's actions run later, from the event loop.
    menu->popup(mapToGlobal(at.toPoint()));
    lastMenu_ = menu;
    return menu;
}

// Takes a point in list coordinates. Only sound rows, track rows and an enabled add row have a
// menu; anything else returns nullptr.
QMenu* SidebarList::showMenuAt(QPointF point) {
    const Item* item = itemAt(point);
    if (!item) return nullptr;
    if (item->kind == Item::Kind::sound) return popupMenu(model_.soundMenu(item->sound.id), point);
    if (item->kind == Item::Kind::track) return popupMenu(model_.trackMenu(item->track.index), point);
    if (item->kind == Item::Kind::addTrack && item->enabled) return popupMenu(model_.addTrackMenu(), point);
    return nullptr;
}

void SidebarList::contextMenuEvent(QContextMenuEvent* event) { showMenuAt(event->pos()); }

// Headers show their section help, and a sound's preview button shows its help. Solo and mute name
// the action a press would take, based on the current state.
QString SidebarList::helpAt(QPointF point) const {
    const Item* item = itemAt(point);
    if (!item) return {};
    switch (item->kind) {
    case Item::Kind::header: return item->value;
    case Item::Kind::sound:
        return previewRect(*item).contains(point) ? SidebarModel::previewHelp(item->sound.name) : QString();
    case Item::Kind::track:
        if (soloRect(*item).contains(point))
            return item->track.solo ? QStringLiteral("Stop soloing") : QStringLiteral("Solo");
        if (muteRect(*item).contains(point)) return item->track.muted ? QStringLiteral("Unmute") : QStringLiteral("Mute");
        return {};
    default: return {};
    }
}

// Handles every tooltip event. A point without help hides any tooltip still shown instead of
// leaving a stale one.
bool SidebarList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

// One element per item, except tracks: the row, the ring when there is one, solo, then mute.
// setCurrent and triggerAccessibleAction both count elements in this same order.
std::vector<AccessibleElement> SidebarList::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    for (const Item& item : items_) {
        switch (item.kind) {
        case Item::Kind::header:
            elements.push_back({{}, QAccessible::Heading, item.text, {}, item.rect, {}});
            break;
        case Item::Kind::note:
            elements.push_back({{}, QAccessible::StaticText, item.text, {}, item.rect, {}});
            break;
        case Item::Kind::sound:
            elements.push_back({QStringLiteral("sidebar.sound.") + QString::fromStdString(item.sound.id),
                                QAccessible::Button, item.sound.name, item.sound.subtitle, item.rect,
                                {QStringLiteral("Press")}});
            break;
        case Item::Kind::track:
            elements.push_back({item.track.anchor(), QAccessible::Button, item.track.name, item.track.patchName,
                                item.rect, {QStringLiteral("Press")}});
            if (item.track.ringNode) {
                const EuclidRingLook look = ringLook(item);
                elements.push_back({QString::fromStdString(euclidRingIdentifier(*item.track.ringNode, item.track.index, true)),
                                    QAccessible::Graphic, QStringLiteral("Euclid ring"),
                                    QString::fromStdString(euclidRingSummary(look.pattern, look.current)),
                                    ringRect(item), {}});
            }
            elements.push_back({item.track.anchor() + QStringLiteral(".solo"), QAccessible::CheckBox,
                                item.track.solo ? QStringLiteral("Stop soloing") : QStringLiteral("Solo"), {},
                                soloRect(item), {QStringLiteral("Press")}});
            elements.push_back({item.track.anchor() + QStringLiteral(".mute"), QAccessible::CheckBox,
                                item.track.muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"), {},
                                muteRect(item), {QStringLiteral("Press")}});
            break;
        case Item::Kind::addTrack:
            // A disabled add row says "unavailable" and offers no action.
            elements.push_back({QStringLiteral("sidebar.addTrack"), QAccessible::ButtonMenu, item.text,
                                item.enabled ? QString() : QStringLiteral("unavailable"), item.rect,
                                item.enabled ? QStringList{QStringLiteral("Press")} : QStringList{}});
            break;
        case Item::Kind::song:
            elements.push_back({item.song.identifier, QAccessible::Button, item.song.name, item.song.value, item.rect,
                                {QStringLiteral("Press")}});
            break;
        case Item::Kind::picker:
            // The picker offers both groupings as its actions, and its value names the one chosen.
            elements.push_back({QStringLiteral("sidebar.groupSounds"), QAccessible::PageTabList, item.text,
                                model_.bySynth() ? QStringLiteral("By synth") : QStringLiteral("By kind"), item.rect,
                                {QStringLiteral("By kind"), QStringLiteral("By synth")}});
            break;
        }
    }
    return elements;
}

// Walks the items with the same per-item counts as accessibleElements to find the item an element
// came from. An index past the last element does nothing.
void SidebarList::triggerAccessibleAction(int index, const QString& action) {
    // Elements are made in item order; find the item the element came from.
    int at = 0;
    for (const Item& item : items_) {
        // A track is its row, its ring when it has one, its solo and its mute.
        const int count = item.kind == Item::Kind::track ? (item.track.ringNode ? 4 : 3) : 1;
        if (index < at + count) {
            if (item.kind == Item::Kind::picker) {
                // Any action other than "By synth" chooses by kind.
                model_.setBySynth(action == QStringLiteral("By synth"));
            } else if (item.kind == Item::Kind::track) {
                // The track's first element presses the row body: the centre of the rect shrunk by
                // 80 at the right. At width 260 that is x 90, left of the ring and the buttons.
                // Counting solo and mute from the end works with or without a ring, and the ring
                // element itself does nothing.
                if (index == at) activate(item, item.rect.adjusted(0, 0, -80, 0).center());
                else if (index == at + count - 2) activate(item, soloRect(item).center());
                else if (index == at + count - 1) activate(item, muteRect(item).center());
            } else {
                // Other rows press at their body point, past the kind bar and short of any button,
                // as Enter does.
                activate(item, QPointF(item.rect.left() + 30, item.rect.center().y()));
            }
            return;
        }
        at += count;
    }
}

// ---- The column --------------------------------------------------------------------------------

SidebarView::SidebarView(SidebarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(6);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("sidebar.search"));
    search_->setPlaceholderText(SidebarModel::searchPrompt);
    search_->setClearButtonEnabled(true);
    search_->setFont(Theme::font(TextStyle::body));
    // Starts from the model's query, so a rebuilt view shows the search already in force.
    search_->setText(model_.query());
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 0, 10, 0);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);
    // Each edit sets the query; the model's changed signal then relays out the list.
    connect(search_, &QLineEdit::textChanged, &model_, [this](const QString& text) { model_.setQuery(text); });

    scroll_ = new ListScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus); // the list inside takes the keyboard
    // The list takes the viewport's width. Its minimum height, set by relayout, keeps it tall
    // enough to scroll.
    scroll_->setWidgetResizable(true);
    // Rows elide their text to the width, so there is never anything to scroll sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new SidebarList(model_, scroll_);
    scroll_->setWidget(list_);
    // Neither fills a background, so SidebarView's painted colour shows behind the rows.
    scroll_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);
    // Down in the field goes into the results; Up from the first result comes back.
    search_->installEventFilter(this);
    // BacktabFocusReason tells the field the keyboard arrived going backwards.
    connect(list_, &SidebarList::leftAtTop, search_, [this] { search_->setFocus(Qt::BacktabFocusReason); });

    connect(&model_, &SidebarModel::renamingChanged, this, &SidebarView::showRename);
    connect(&model_, &SidebarModel::deletingChanged, this, &SidebarView::showDelete);
    connect(&model_, &SidebarModel::problemChanged, this, &SidebarView::showProblem);
}

// Down in the search field moves the keyboard to the list's first reachable row and consumes the
// key. If the list has no reachable row, the field keeps the key.
bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // enterFromTop sets the current row before focus arrives, so focusInEvent keeps it if it
        // is in sight.
        if (key == Qt::Key_Down && list_->enterFromTop()) {
            list_->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the column 15% lighter than the window, with a one-pixel separator along its right
    // edge.
    painter.fillRect(rect(), Theme::windowBackground().lighter(115));
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), Theme::separator());
}

// When renaming ends, closes any dialog still open. When it starts, opens one only if none is open
// yet.
void SidebarView::showRename() {
    if (!model_.renaming()) {
        if (renameDialog_) renameDialog_->close();
        return;
    }
    if (renameDialog_) return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("sidebar.rename"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(SidebarModel::renameTitle);
    dialog->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(SidebarModel::renameTitle, dialog);
    title->setFont(Theme::font(TextStyle::headline));
    layout->addWidget(title);
    auto* field = new QLineEdit(model_.draftName(), dialog);
    field->setObjectName(QStringLiteral("sidebar.rename.name"));
    field->setPlaceholderText(QStringLiteral("Name"));
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("sidebar.rename.save"));
    save->setDefault(true);
    layout->addWidget(buttons);
    // Every edit updates the model's draft; saveRename reads the draft, not the field.
    connect(field, &QLineEdit::textChanged, &model_, [this](const QString& text) { model_.setDraftName(text); });
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, &model_, [this] { model_.saveRename(); });
    // Closing the dialog in any other way leaves the name as it was.
    connect(dialog, &QDialog::finished, &model_, [this] { model_.cancelRename(); });
    renameDialog_ = dialog;
    dialog->open();
}

void SidebarView::showDelete() {
    if (!model_.deleting()) {
        if (deleteDialog_) deleteDialog_->close();
        return;
    }
    if (deleteDialog_) return;
    // Both title and main text are the delete question; the informative text carries the warning.
    auto* box = new QMessageBox(QMessageBox::Warning, model_.deleteTitle(), model_.deleteTitle(), QMessageBox::Cancel,
                                this);
    box->setObjectName(QStringLiteral("sidebar.delete"));
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 260px; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(SidebarModel::deleteMessage);
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("sidebar.delete.confirm"));
    // Any close other than a click on Delete, Escape and Cancel included, cancels the deletion.
    connect(box, &QMessageBox::finished, &model_, [this, box, remove] {
        if (box->clickedButton() == remove)
            model_.confirmDelete();
        else
            model_.cancelDelete();
    });
    deleteDialog_ = box;
    box->open();
}

void SidebarView::showProblem() {
    if (!model_.problem()) {
        if (problemDialog_) problemDialog_->close();
        return;
    }
    // A new problem while the alert is open replaces its text instead of opening a second alert.
    if (problemDialog_) {
        problemDialog_->setInformativeText(*model_.problem());
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, SidebarModel::problemTitle, SidebarModel::problemTitle,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("sidebar.problem"));
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 260px; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(*model_.problem());
    // OK or any other close clears the model's problem.
    connect(box, &QMessageBox::finished, &model_, [this] { model_.dismissProblem(); });
    problemDialog_ = box;
    box->open();
}

} // namespace vl
