/*
 * Shows the strip library panel: a header with the title, add and Done buttons, a refusal row, one
 * section per control set, and an explanation. StripLibraryView reads everything from
 * StripLibraryModel and rebuilds its sections when the model reports `changed`, deferring the work
 * to one rebuild per event. Each section's tiles are painted by a StripGrid, which lays them out
 * in columns and draws previews from the shared StripPreviews cache. A pressed tile that fits is
 * passed to the model's apply. A frame-ticker subscription moves every grid's previews to the
 * current wall time, and it is kept only while some preview animates, motion is not reduced and
 * the view is visible.
 */
#include "app/ownmodules/StripLibraryView.h"

#include "app/controls/ControlSetFile.h"
#include "app/rack/FilmstripCache.h"
#include "app/ownmodules/StripPreviews.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vl {

namespace {

// Tile layout, in points. Each column is at least tileMinimumWidth wide, and gap separates both
// columns and rows. Inside a tile, the preview square sits inside tilePadding, with tileSpacing
// before the name and before the caption.
constexpr qreal tileMinimumWidth = 88;
constexpr qreal gap = 10;
constexpr qreal tilePadding = 8;
constexpr qreal previewSide = 72;
constexpr qreal tileSpacing = 6;

// Returns a copy of the colour with its alpha replaced, leaving the theme colour itself unchanged.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// The share symbol: a tray with an arrow rising out of it.
void paintShareSymbol(QPainter& painter, const QRectF& box, const QColor& colour) {
    // The pen width scales with the box but is at least 1.2, and save/restore leaves the caller's
    // painter state as it was. The tray is an open path whose top edges stop short of the centre,
    // leaving room for the arrow's shaft.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, std::max(1.2, box.width() * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal w = box.width(), h = box.height();
    QPainterPath tray;
    tray.moveTo(box.left() + w * 0.32, box.top() + h * 0.42);
    tray.lineTo(box.left() + w * 0.18, box.top() + h * 0.42);
    tray.lineTo(box.left() + w * 0.18, box.bottom() - h * 0.06);
    tray.lineTo(box.right() - w * 0.18, box.bottom() - h * 0.06);
    tray.lineTo(box.right() - w * 0.18, box.top() + h * 0.42);
    tray.lineTo(box.right() - w * 0.32, box.top() + h * 0.42);
    painter.drawPath(tray);
    const QPointF top(box.center().x(), box.top() + h * 0.06);
    painter.drawLine(top, QPointF(top.x(), box.top() + h * 0.66));
    painter.drawLine(top, top + QPointF(-w * 0.16, h * 0.16));
    painter.drawLine(top, top + QPointF(w * 0.16, h * 0.16));
    painter.restore();
}

} // namespace

// The tiles of one section, painted, in adaptive columns at least 88 points wide.
class StripGrid : public QWidget, public AccessibleElements {
public:
    // Keeps its own copy of the section and calls apply with a tile's set and control when a
    // fitting tile is pressed; `still` holds every preview at its middle position. Each position
    // starts at 0.5 until showAt is called. The grid repaints whenever StripPreviews reports
    // previews ready.
    StripGrid(StripSection section, bool still, std::function<void(const ControlSet&, const ControlSet::Control&)> apply,
              QWidget* parent)
        : QWidget(parent), section_(std::move(section)), still_(still), apply_(std::move(apply)) {
        setObjectName(qtext("stripLibrary.set." + section_.set.id));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMouseTracking(true);
        // A caption row is reserved in every tile as soon as one tile has a caption, so all tiles
        // keep the same height.
        for (const StripTile& tile : section_.tiles) hasCaption_ = hasCaption_ || !tile.caption.empty();
        positions_.assign(section_.tiles.size(), 0.5);
        connect(&StripPreviews::shared(), &StripPreviews::ready, this, qOverload<>(&QWidget::update));
        anchors_ = new LessonAnchorModifier(this, QString());
    }

    const StripSection& section() const { return section_; }
    bool animates() const {
        // Only strips of more than one frame can move, and none move when the grid is still.
        if (still_) return false;
        for (const StripTile& tile : section_.tiles)
            if (tile.image.frames > 1) return true;
        return false;
    }

    // Moves the previews to the moment; the number of tiles whose frame changed.
    int showAt(double seconds) {
        if (still_) return 0;
        int moved = 0;
        for (std::size_t i = 0; i < section_.tiles.size(); ++i) {
            const StripTile& tile = section_.tiles[i];
            // Single-frame strips always show their one frame and are skipped.
            if (tile.image.frames <= 1) continue;
            const double position = StripLibraryModel::previewPosition(seconds, tile.steps, tile.image.frames);
            const auto count = std::size_t(tile.image.frames);
            // Only tiles whose shown frame changes are repainted, and only within their own
            // rectangle, so a tick that moves nothing causes no painting.
            if (frameIndex(count, position) != frameIndex(count, positions_[i])) {
                ++moved;
                update(tileRect(i).toAlignedRect());
            }
            positions_[i] = position;
        }
        return moved;
    }

    bool click(const QString& identifier) {
        for (std::size_t i = 0; i < section_.tiles.size(); ++i)
            if (qtext(section_.tiles[i].identifier) == identifier) return press(i);
        return false;
    }

    std::vector<AccessibleElement> accessibleElements() const override {
        std::vector<AccessibleElement> elements;
        for (std::size_t i = 0; i < section_.tiles.size(); ++i) {
            const StripTile& tile = section_.tiles[i];
            AccessibleElement element;
            element.identifier = qtext(tile.identifier);
            element.role = QAccessible::Button;
            element.name = qtext(tile.accessibleLabel);
            element.value = qtext(tile.accessibleValue);
            element.rect = tileRect(i);
            // Tiles that don't fit are listed with no action, which matches press refusing them.
            if (tile.fits) element.actions = {qtext(tile.accessibleHint)};
            elements.push_back(std::move(element));
        }
        return elements;
    }
    void triggerAccessibleAction(int index, const QString&) override {
        // Elements are listed in tile order, so the index is the tile's index; press checks the
        // upper bound.
        if (index >= 0) press(std::size_t(index));
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Rows are the tile count divided by the columns, rounded up. For 5 tiles at width 300,
        // columns gives int(310 / 98) = 3 and there are 2 rows, so the height is two tile heights
        // plus one gap.
        const int rows = int((section_.tiles.size() + std::size_t(columns(width)) - 1) / std::size_t(columns(width)));
        return int(std::ceil(rows * tileHeight() + std::max(0, rows - 1) * gap));
    }
    // The preferred width holds four minimum-width tiles and three gaps, which is 382 points.
    QSize sizeHint() const override { return {int(4 * tileMinimumWidth + 3 * gap), heightForWidth(int(4 * tileMinimumWidth + 3 * gap))}; }
    QSize minimumSizeHint() const override { return {int(tileMinimumWidth), int(tileHeight())}; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < section_.tiles.size(); ++i) {
            const QRectF box = tileRect(i);
            // Tiles outside the damaged area, such as those showAt did not mark, are skipped.
            if (!event->rect().intersects(box.toAlignedRect())) continue;
            paintTile(painter, section_.tiles[i], box, positions_[i], int(i) == hovered_);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const int at = tileAt(event->position());
        if (at != hovered_) {
            hovered_ = at;
            // The hand cursor appears only over a tile that can be pressed.
            setCursor(at >= 0 && section_.tiles[std::size_t(at)].fits ? Qt::PointingHandCursor : Qt::ArrowCursor);
            update();
        }
    }
    void leaveEvent(QEvent*) override {
        hovered_ = -1;
        update();
    }
    void mousePressEvent(QMouseEvent* event) override { pressed_ = tileAt(event->position()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const int at = tileAt(event->position());
        // A click counts only when pressed and released on the same tile, so dragging off a tile
        // cancels it.
        if (at >= 0 && at == pressed_) press(std::size_t(at));
        pressed_ = -1;
    }
    void resizeEvent(QResizeEvent*) override {
        // The width decides columns and rows, so the layout is told the height may change. The
        // lesson anchors are then moved to the new tile rectangles.
        updateGeometry();
        // Each tile is a lesson anchor under its identifier.
        std::map<QString, QRectF> items;
        for (std::size_t i = 0; i < section_.tiles.size(); ++i) items[qtext(section_.tiles[i].identifier)] = tileRect(i);
        anchors_->setItems(std::move(items));
    }

private:
    StripSection section_;
    bool still_;
    std::function<void(const ControlSet&, const ControlSet::Control&)> apply_;
    std::vector<double> positions_;
    bool hasCaption_ = false;
    LessonAnchorModifier* anchors_ = nullptr;
    int hovered_ = -1;
    int pressed_ = -1;

    // The gap is added to the width because the last column has none after it, and each column
    // then needs its minimum width plus one gap. Width 382 gives int(392 / 98) = 4 columns, and
    // any width narrower than one tile still gives 1.
    static int columns(int width) { return std::max(1, int((width + gap) / (tileMinimumWidth + gap))); }
    qreal nameHeight() const { return 2 * QFontMetricsF(Theme::font(TextStyle::caption)).lineSpacing(); }
    qreal captionHeight() const { return QFontMetricsF(Theme::font(TextStyle::caption2)).lineSpacing(); }
    qreal tileHeight() const {
        // The height is padding on both sides, the preview square, a two-line name, and a caption
        // row only when hasCaption_ is set.
        return 2 * tilePadding + previewSide + tileSpacing + nameHeight() + (hasCaption_ ? tileSpacing + captionHeight() : 0);
    }
    QRectF tileRect(std::size_t index) const {
        const int cols = columns(width());
        // Tiles stretch to share the width left after the gaps, so they are at least the minimum
        // width whenever the grid is at least that wide.
        const qreal tileWidth = (width() - (cols - 1) * gap) / cols;
        const auto row = int(index) / cols, column = int(index) % cols;
        return {column * (tileWidth + gap), row * (tileHeight() + gap), tileWidth, tileHeight()};
    }
    int tileAt(QPointF point) const {
        for (std::size_t i = 0; i < section_.tiles.size(); ++i)
            if (tileRect(i).contains(point)) return int(i);
        return -1;
    }
    bool press(std::size_t index) {
        // A tile out of range, one that doesn't fit, or one whose control is no longer in the set
        // does nothing and returns false.
        if (index >= section_.tiles.size() || !section_.tiles[index].fits) return false;
        const ControlSet::Control* control = section_.set.control(section_.tiles[index].controlId);
        if (!control) return false;
        // The panel may be rebuilt by the look applied: the set and control are copied first.
        const ControlSet set = section_.set;
        const ControlSet::Control chosen = *control;
        apply_(set, chosen);
        return true;
    }

    // The frame for the position, from the previews made at the tile's size; a quiet well while
    // they are being made, and a warning symbol for a strip that can't be decoded.
    void paintPreview(QPainter& painter, const QRectF& box, const PanelImage& image, double position) const {
        // The side is counted in device pixels so previews stay sharp on high-density screens; a
        // 72-point box at ratio 2 asks for 144-pixel frames.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
        const int side = int(std::ceil(box.width() * ratio));
        const StripPreviews::Frames frames = StripPreviews::shared().frames(image, side);
        if (!frames) {
            QPainterPath well;
            well.addRoundedRect(box.adjusted(6, 6, -6, -6), 8, 8);
            painter.fillPath(well, withAlpha(Theme::primaryText(), 0.04));
            return;
        }
        if (frames->empty()) {
            paintIcon(painter, Icon::exclamationmarkTriangle, QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)),
                      Theme::secondaryText());
            return;
        }
        const QImage& frame = (*frames)[frameIndex(frames->size(), position)];
        // Dividing by the ratio turns the frame back into points, so it is drawn centred at its
        // natural size.
        const QSizeF size = QSizeF(frame.size()) / ratio;
        painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), frame);
    }

    void paintTile(QPainter& painter, const StripTile& tile, const QRectF& box, double position, bool hovered) const {
        painter.save();
        // A tile that doesn't fit is drawn faded. Hovering changes the fill only for a tile that
        // fits and isn't already worn.
        painter.setOpacity(tile.fits ? 1.0 : 0.45);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        QColor fill = tile.wearing ? withAlpha(Theme::accent(), 0.18) : withAlpha(Theme::primaryText(), 0.05);
        if (hovered && tile.fits && !tile.wearing) fill = withAlpha(Theme::primaryText(), 0.09);
        painter.fillPath(shape, fill);
        if (tile.wearing) {
            painter.setPen(QPen(Theme::accent(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
        }
        const QRectF inner = box.adjusted(tilePadding, tilePadding, -tilePadding, -tilePadding);
        const QRectF preview(inner.center().x() - previewSide / 2, inner.top(), previewSide, previewSide);
        // A still grid or a single-frame strip shows the middle position.
        paintPreview(painter, preview, tile.image, still_ || tile.image.frames <= 1 ? 0.5 : position);

        const QRectF nameBox(inner.left(), preview.bottom() + tileSpacing, inner.width(), nameHeight());
        painter.setFont(Theme::font(TextStyle::caption));
        painter.setPen(Theme::primaryText());
        const QFontMetricsF metrics(painter.font());
        // At most two lines: the second is elided when the name is longer.
        QString name = qtext(tile.image.name);
        const QRectF needed = metrics.boundingRect(nameBox, Qt::AlignHCenter | Qt::TextWordWrap, name);
        // The half-point of slack keeps rounding from splitting a name that just fits.
        if (needed.height() > nameBox.height() + 0.5) {
            QString first;
            const QStringList words = name.split(' ');
            int used = 0;
            // Words are added to the first line one by one until the next word would overflow. The
            // first word always goes in, even when it is too wide, and is then elided. Whatever
            // remains becomes the second line, elided at its end.
            for (; used < words.size(); ++used) {
                const QString tried = first.isEmpty() ? words[used] : first + ' ' + words[used];
                if (metrics.horizontalAdvance(tried) > nameBox.width() && !first.isEmpty()) break;
                first = tried;
            }
            const QString rest = words.mid(used).join(' ');
            name = metrics.elidedText(first, Qt::ElideRight, nameBox.width()) +
                   (rest.isEmpty() ? QString() : "\n" + metrics.elidedText(rest, Qt::ElideRight, nameBox.width()));
        }
        painter.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, name);
        if (!tile.caption.empty()) {
            painter.setFont(Theme::font(TextStyle::caption2));
            painter.setPen(Theme::secondaryText());
            painter.drawText(QRectF(inner.left(), nameBox.bottom() + tileSpacing, inner.width(), captionHeight()),
                             Qt::AlignHCenter | Qt::AlignTop, qtext(tile.caption));
        }
        painter.restore();
    }
};

StripLibraryView::StripLibraryView(StripLibraryModel& model, bool reduceMotion, FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(model), reduceMotion_(reduceMotion), ticker_(ticker) {
    installAccessibility();
    setObjectName("stripLibrary");
    setAccessibleName("Strip library");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = new QLabel(this);
    title_->setFont(Theme::font(TextStyle::subheadline, FontWeight::semibold));
    header->addWidget(title_);
    header->addStretch(1);
    auto* add = new QPushButton(symbolIcon(Icon::plus, Theme::primaryText()), QString::fromUtf8("Add to library\u2026"), this);
    add->setObjectName("stripLibrary.add");
    add->setFont(Theme::font(TextStyle::footnote));
    add->setToolTip("Adds a picture strip or a .vlcontrols file to your library.");
    connect(add, &QPushButton::clicked, this, &StripLibraryView::addToLibrary);
    new LessonAnchorModifier(add, add->objectName());
    header->addWidget(add);
    auto* done = new QPushButton("Done", this);
    done->setFont(Theme::font(TextStyle::footnote));
    connect(done, &QPushButton::clicked, this, [this] { model_.done(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the library only while focus is in this view or one of its children.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { model_.done(); });
    new LessonAnchorModifier(done, "stripLibrary.done");
    header->addWidget(done);
    layout->addLayout(header);

    refusalRow_ = new QWidget(this);
    auto* refusalLayout = new QHBoxLayout(refusalRow_);
    refusalLayout->setContentsMargins(0, 0, 0, 0);
    refusalLayout->setSpacing(6);
    auto* warning = new QLabel(refusalRow_);
    const qreal captionSize = Theme::fontSize(TextStyle::caption);
    warning->setPixmap(symbolIcon(Icon::exclamationmarkTriangle, Theme::orange()).pixmap(int(captionSize + 2)));
    // The icon only marks the row; the refusal text beside it carries the message.
    hideFromAccessibility(warning);
    refusalLayout->addWidget(warning, 0, Qt::AlignTop);
    refusalText_ = new QLabel(refusalRow_);
    refusalText_->setObjectName("stripLibrary.refusal");
    refusalText_->setFont(Theme::font(TextStyle::caption));
    refusalText_->setWordWrap(true);
    // Plain text, so a refusal message is never interpreted as rich text.
    refusalText_->setTextFormat(Qt::PlainText);
    QPalette orange = refusalText_->palette();
    orange.setColor(QPalette::WindowText, Theme::orange());
    refusalText_->setPalette(orange);
    refusalLayout->addWidget(refusalText_, 1);
    layout->addWidget(refusalRow_);

    sectionsBox_ = new QWidget(this);
    sectionsLayout_ = new QVBoxLayout(sectionsBox_);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(16);
    layout->addWidget(sectionsBox_);

    auto* explanation = new QLabel(QString::fromUtf8(StripLibraryModel::explanation), this);
    explanation->setFont(Theme::font(TextStyle::caption));
    explanation->setWordWrap(true);
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondaryText());
    explanation->setPalette(secondary);
    layout->addWidget(explanation);

    // The file dialogs are stored as callables, which addToLibrary and share call. Each returns
    // nothing when its dialog is cancelled. The open filter lists the controls extension in two
    // cases, while the model matches the extension in any case.
    chooseFile_ = [this]() -> std::optional<std::filesystem::path> {
        const QString picked = QFileDialog::getOpenFileName(
            this, "Add to Library", QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            "Pictures and controls files (*.png *.jpg *.jpeg *.heic *.heif *.vlcontrols *.VLCONTROLS)");
        if (picked.isEmpty()) return std::nullopt;
        return std::filesystem::path(picked.toStdString());
    };
    chooseSave_ = [this](const QString& suggested) -> std::optional<std::filesystem::path> {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString chosen = QFileDialog::getSaveFileName(this, "Share Set", folder + "/" + suggested,
                                                            "Vellora controls (*.vlcontrols)");
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };

    // Changes come in bursts (an import changes the sets and clears the refusal): one rebuild after
    // them, once the event that caused them is over.
    connect(&model_, &StripLibraryModel::changed, this, [this] {
        if (rebuildPending_) return;
        rebuildPending_ = true;
        // The zero-delay timer has this view as its context, so it is dropped if the view is
        // destroyed first. rebuildPending_ is cleared before rebuild, so changes made during the
        // rebuild schedule another one.
        QTimer::singleShot(0, this, [this] {
            rebuildPending_ = false;
            rebuild();
        });
    });
    // Set before the first rebuild so the first grids open on the current moment rather than the
    // middle position.
    previewSeconds_ = StripLibraryModel::secondsSinceReferenceDate(ticker_.clock().wallNow());
    rebuild();
}

StripLibraryView::~StripLibraryView() = default;

void StripLibraryView::rebuild() {
    title_->setText(qtext(model_.title()));
    refusalRow_->setVisible(model_.refusal().has_value());
    refusalText_->setText(model_.refusal() ? qtext(*model_.refusal()) : QString());

    // grids_ is emptied first, so no grid being removed is ticked or clicked.
    grids_.clear();
    while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Gone from sight at once; deleted later, as a click inside it may be what rebuilds.
            widget->hide();
            // Taking the widget out of sectionsBox_ at once stops it from being laid out or
            // painted again before its deletion.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const std::string module = model_.request().module;
    for (StripSection& section : model_.sections()) {
        auto* box = new QWidget(sectionsBox_);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(8);
        auto* name = new QLabel(qtext(section.set.name), box);
        name->setFont(Theme::font(TextStyle::headline));
        name->setTextFormat(Qt::PlainText);
        heading->addWidget(name, 0, Qt::AlignBaseline);
        auto* caption = new QLabel(qtext(section.caption), box);
        caption->setFont(Theme::font(TextStyle::caption));
        QPalette secondary = caption->palette();
        secondary.setColor(QPalette::WindowText, Theme::secondaryText());
        caption->setPalette(secondary);
        heading->addWidget(caption, 0, Qt::AlignBaseline);
        heading->addStretch(1);
        if (!section.builtIn) {
            auto* share = new QToolButton(box);
            share->setText("Share set");
            share->setIcon(paintedIcon(paintShareSymbol, Theme::accent()));
            share->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            share->setAutoRaise(true);
            share->setFont(Theme::font(TextStyle::caption));
            share->setObjectName(qtext("faceShare." + module));
            share->setToolTip(qtext(ControlSetFile::shareHint(section.set)));
            share->setAccessibleDescription(qtext(ControlSetFile::shareHint(section.set)));
            // The set is copied into the click handler, so the button shares the set it was built
            // for.
            const ControlSet set = section.set;
            connect(share, &QToolButton::clicked, this, [this, set] { this->share(set); });
            new LessonAnchorModifier(share, share->objectName());
            heading->addWidget(share);
        }
        column->addLayout(heading);
        // The grid takes the section by move. Presses reach the model's apply, which records or
        // clears the refusal shown above the sections.
        auto* grid = new StripGrid(
            std::move(section), reduceMotion_,
            [this](const ControlSet& set, const ControlSet::Control& control) { model_.apply(set, control); }, box);
        // The new grid starts at the time last shown, so a rebuild does not make moving previews
        // jump back to the middle.
        grid->showAt(previewSeconds_);
        column->addWidget(grid);
        grids_.push_back(grid);
        sectionsLayout_->addWidget(box);
    }
    // The new sections may or may not animate, so the ticker subscription is checked again.
    updateTicking();
    updateGeometry();
    update();
}

void StripLibraryView::showPreviewsAt(double seconds) {
    previewSeconds_ = seconds;
    // frameChanges_ keeps adding up, across every call, the number of tiles whose frame actually
    // changed.
    for (StripGrid* grid : grids_) frameChanges_ += grid->showAt(seconds);
}

bool StripLibraryView::previewsPending() {
    return StripPreviews::shared().isBusy();
}

bool StripLibraryView::clickTile(const QString& identifier) {
    // Iterates a copy of grids_, so the loop is unaffected if the list changes while a tile is
    // pressed.
    for (StripGrid* grid : std::vector<StripGrid*>(grids_))
        if (grid->click(identifier)) return true;
    return false;
}

void StripLibraryView::importFile(const std::filesystem::path& path) {
    model_.importPicked(path);
}

void StripLibraryView::addToLibrary() {
    if (!chooseFile_) return;
    if (const auto path = chooseFile_()) model_.importPicked(*path);
}

void StripLibraryView::share(const ControlSet& set) {
    if (!chooseSave_) return;
    const auto path = chooseSave_(qtext(ControlSetFile::fileName(set)));
    if (!path) return;
    // The write finishes later. The QPointer turns the completion into nothing if the view has
    // been destroyed meanwhile. Otherwise the completion reports the chosen path and the failure
    // text, if any.
    QPointer<StripLibraryView> self(this);
    const QString shown = qtext(path->string());
    ControlSetFile::writeInBackground(set, *path, [self, shown](std::optional<std::string> failure) {
        if (!self) return;
        Q_EMIT self->shareFinished(shown, failure ? std::optional<QString>(qtext(*failure)) : std::nullopt);
    });
}

void StripLibraryView::updateTicking() {
    bool animated = false;
    for (StripGrid* grid : grids_) animated = animated || grid->animates();
    // Ticking is wanted only when some grid animates, motion is not reduced and the view is
    // visible. If the answer hasn't changed, the current subscription is left as it is.
    const bool wanted = animated && !reduceMotion_ && isVisible();
    if (wanted == subscription_.isActive()) return;
    if (!wanted) {
        subscription_.cancel();
        return;
    }
    // Each tick reads the wall clock rather than the tick's instant, so previews follow the same
    // reference-day timeline as previewPosition.
    subscription_ = ticker_.subscribe([this](Clock::Instant) {
        showPreviewsAt(StripLibraryModel::secondsSinceReferenceDate(ticker_.clock().wallNow()));
    });
}

void StripLibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing or hiding changes isVisible, which decides whether the ticker subscription is kept.
    updateTicking();
}

void StripLibraryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTicking();
}

QSize StripLibraryView::sizeHint() const {
    const int width = 420;
    return {width, heightForWidth(width)};
}

int StripLibraryView::heightForWidth(int width) const {
    // The layout's height for the width includes the grids' heightForWidth, so the panel grows
    // with the number of rows needed.
    return layout() ? layout()->totalHeightForWidth(width) : QWidget::heightForWidth(width);
}

void StripLibraryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // The panel's background is a faint rounded fill painted beneath its children.
    painter.fillPath(shape, withAlpha(Theme::primaryText(), 0.04));
}

} // namespace vl
