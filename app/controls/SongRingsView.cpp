/*
 * Draws every track of the live song as its Euclid ring or as the chord now playing, laid out by
 * ringGrid, with the track's name and caption beneath. Cells are rebuilt whenever the song, the
 * selection, the patch or a clip changes. While the view is shown, the frame ticker calls refresh,
 * which repaints when the chord or a ring's playing step moved, and on every tick while a chord
 * change is still sliding. The slide is timed by a spring from the moment the change was seen.
 */
#include "app/controls/SongRingsView.h"

#include "app/model/SynthModel.h"
#include "app/songmodel/SongModel.h"
#include "app/ui/Spring.h"
#include "app/ui/Theme.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace vl {

SongRingsView::SongRingsView(SynthModel& model, SongModel& song, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), song_(song), ticker_(ticker) {
    setObjectName(QStringLiteral("songRings"));
    setAccessibleName(QStringLiteral("Song rings"));
    // paintEvent fills the whole rectangle with the background, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    installAccessibility();
    for (auto signal : {&SongModel::songChanged, &SongModel::selectedChanged})
        connect(&song_, signal, this, &SongRingsView::rebuild);
    for (auto signal : {&SynthModel::patchChanged, &SynthModel::clipChanged})
        connect(&model_, signal, this, &SongRingsView::rebuild);
    rebuild();
}

void SongRingsView::rebuild() {
    const Song live = song_.liveSong();
    cells_ = songRingCells(live);
    chords_ = live.chords;
    // Resetting the key and the shown chord means the next refresh compares against the rebuilt
    // cells, and a rebuild never starts a chord slide.
    shown_ = shownKey();
    chordShown_ = chordNow();
    chordMoving_ = false;
    update();
}

RingGrid SongRingsView::grid() const {
    return ringGrid(int(cells_.size()), width(), height());
}

std::string SongRingsView::chordNow() const {
    // Without a playhead the beat is 0, which shows the first chord.
    const double beat = model_.playhead ? model_.playhead().beat : 0;
    return chordNowText(chords_, beat);
}

EuclidRingLook SongRingsView::ringLook(const SongRingCell& cell) const {
    if (!cell.ringNode) return {};
    return euclidRingLook(model_, *cell.ringNode, cell.index, cell.patch.get());
}

std::string SongRingsView::shownKey() const {
    std::string key = chordNow();
    for (const SongRingCell& cell : cells_)
        if (cell.ringNode) {
            const EuclidRingLook look = ringLook(cell);
            // Each Euclid cell adds its playing step, or −1 when stopped, so the key moves with
            // the chord and with any ring's highlighted step; pattern edits arrive through rebuild
            // instead.
            key += '|' + std::to_string(look.current.value_or(-1));
        }
    return key;
}

double SongRingsView::chordProgress() const {
    // Returns 1 when no slide is under way; otherwise it returns the spring's value at the time
    // since the change was seen.
    if (!chordMoving_) return 1;
    const double seconds = std::chrono::duration<double>(ticker_.clock().now() - chordSince_).count();
    return Spring{0.5, 0.85}.motion(seconds, 0, 0, 1).value;
}

void SongRingsView::refresh() {
    if (std::string chord = chordNow(); chord != chordShown_) {
        // The leaving chord is kept as chordBefore_ so paintChordNow can slide it out while the
        // new one slides in.
        chordBefore_ = std::exchange(chordShown_, std::move(chord));
        chordSince_ = ticker_.clock().now();
        chordMoving_ = true;
    }
    if (chordMoving_) {
        // Settled once the spring has come to rest (within a hundredth, a second on).
        const double seconds = std::chrono::duration<double>(ticker_.clock().now() - chordSince_).count();
        if (seconds > 1.0 && std::abs(chordProgress() - 1) < 0.01) chordMoving_ = false;
        update();
    }
    std::string key = shownKey();
    if (key == shown_) return;
    shown_ = std::move(key);
    update();
}

void SongRingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rebuilding on show picks up where the playhead stands now; the subscription is made at most
    // once, and hideEvent cancels it.
    rebuild();
    if (!frames_.isActive()) frames_ = ticker_.subscribe([this](Clock::Instant) { refresh(); });
}

void SongRingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.cancel();
}

QRectF SongRingsView::ringSquare(std::size_t index) const {
    const RingGrid g = grid();
    const double w = width(), h = height();
    const double cellWidth = std::max(0.0, (w - 40) / g.columns);
    const double cellHeight = g.diameter + captionSpacing + captionHeight;
    const double total = g.rows * cellHeight + (g.rows - 1) * rowSpacing;
    const int row = int(index) / g.columns, column = int(index) % g.columns;
    // A last row with fewer cells is centred on its own. For example, 3 cells in 2 columns of
    // width 380 in a width of 800: row 1 holds 1 cell and starts at (800 − 380)/2 = 210.
    const int inRow = std::min<int>(g.columns, int(cells_.size()) - row * g.columns);
    const double left = (w - inRow * cellWidth) / 2 + column * cellWidth;
    const double top = (h - total) / 2 + row * (cellHeight + rowSpacing);
    return {left + (cellWidth - g.diameter) / 2, top, g.diameter, g.diameter};
}

void paintChordNow(QPainter& painter, const QRectF& square, const QString& chord, const QString& before,
                   double progress) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle is inset 8 from the square; it gets an outline only above 2 wide and text only
    // above 4.
    const QRectF circle = square.adjusted(8, 8, -8, -8);
    if (circle.width() > 2) {
        // Stroked inside its edge.
        painter.setPen(QPen(QColor::fromRgbF(0.55f, 0.5f, 1.0f, 0.5f), 2));
        painter.setBrush(Qt::NoBrush);
        // A 2-wide pen centred on a path inset by 1 keeps the whole stroke within the circle.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    const auto text = [&](const QString& shown, double rise, double opacity) {
        if (shown.isEmpty() || circle.width() <= 4 || opacity <= 0) return;
        QFont font = Theme::font(TextStyle::largeTitle, FontWeight::bold);
        font.setWeight(QFont::Black);
        double size = 44;
        font.setPixelSize(int(size));
        // One line, shrinking to half size at most to fit.
        while (size > 22 && QFontMetricsF(font).horizontalAdvance(shown) > circle.width() * 0.8) {
            size -= 1;
            font.setPixelSize(int(size));
        }
        painter.save();
        painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(circle.translated(0, -rise * size), Qt::AlignCenter | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(shown, Qt::ElideRight, circle.width()));
        painter.restore();
    };
    if (progress < 1) {
        // Clipping to the circle keeps the sliding symbols from showing outside it.
        painter.setClipRect(circle);
        text(before, progress, 1 - progress);
        // rise is counted in font sizes, upward. At progress 0.25 the old chord sits a quarter
        // size up at 75 % opacity, and the new one sits three quarters of a size below at 25 %.
        text(chord, progress - 1, progress);
    } else {
        text(chord, 0, 1);
    }
    painter.restore();
}

void SongRingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::launchBackground());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const RingGrid g = grid();
    const QString chord = QString::fromStdString(chordNow());
    const double cellWidth = std::max(0.0, (width() - 40.0) / g.columns);
    QFont name = Theme::font(TextStyle::headline, FontWeight::bold);
    name.setPixelSize(17);
    QFont second = Theme::font(TextStyle::footnote, FontWeight::medium);
    second.setPixelSize(13);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const SongRingCell& cell = cells_[i];
        const QRectF square = ringSquare(i);
        // Saving and restoring per cell keeps one cell's opacity from carrying into the next.
        painter.save();
        painter.setOpacity(cell.opacity);
        if (cell.ringNode) {
            // A Euclid ring fills ringShare of the square, centred in it, while a chord's circle
            // uses the square as given.
            const double side = ringShare * square.width();
            const QRectF ring(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
            paintEuclidRing(painter, ring, ringLook(cell), false);
        } else {
            paintChordNow(painter, square, chord, QString::fromStdString(chordBefore_), chordProgress());
        }
        // The name line spans the column's width rather than the square's, so long names elide
        // only at the cell's edge.
        const QRectF caption(square.center().x() - cellWidth / 2, square.bottom() + captionSpacing, cellWidth, 22);
        painter.setFont(name);
        painter.setPen(Qt::white);
        painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                         QFontMetricsF(name).elidedText(QString::fromStdString(cell.name), Qt::ElideRight, cellWidth));
        painter.setFont(second);
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.55f));
        // The caption line sits 23 below the name and is 17 high once 5 is trimmed from its
        // bottom.
        painter.drawText(caption.translated(0, 23).adjusted(0, 0, 0, -5), Qt::AlignHCenter | Qt::AlignVCenter,
                         QString::fromStdString(cell.caption));
        painter.restore();
    }
}

std::vector<AccessibleElement> SongRingsView::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    const QString chord = QString::fromStdString(chordNow());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const SongRingCell& cell = cells_[i];
        const QRectF square = ringSquare(i);
        AccessibleElement ring;
        ring.role = QAccessible::Graphic;
        ring.rect = square;
        if (cell.ringNode) {
            const EuclidRingLook look = ringLook(cell);
            // Only ring cells get an identifier, built in the full form, which ignores the part;
            // chord cells get none.
            ring.identifier = QString::fromStdString(euclidRingIdentifier(*cell.ringNode, cell.index, false));
            ring.name = QStringLiteral("Euclid ring");
            ring.value = QString::fromStdString(euclidRingSummary(look.pattern, look.current));
        } else {
            ring.name = QStringLiteral("Chord");
            ring.value = chord;
        }
        elements.push_back(ring);
        AccessibleElement caption;
        caption.name = QString::fromStdString(cell.name);
        caption.value = QString::fromStdString(cell.caption);
        // Each cell yields two elements, the ring or chord and then its caption, and the caption
        // spans the square's width rather than the column's.
        caption.rect = QRectF(square.left(), square.bottom() + captionSpacing, square.width(), captionHeight);
        elements.push_back(caption);
    }
    return elements;
}

} // namespace vl
