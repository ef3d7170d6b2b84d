#include "app/manualwindow/ManualBlocks.h"

#include "app/manual/InlineMarkdown.h"
#include "app/manual/ManualPicture.h"
#include "app/manualwindow/ManualPictureViewer.h"
#include "app/manualwindow/ManualTextBlock.h"
#include "app/manualwindow/ManualWidgets.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace vl {

using namespace manualview;

namespace {

// A rounded box of the "Ask the AI" and "Try it" blocks: a header line (symbol and title) in its
// tint, caption-sized and semibold, over the tint faintly filling its rounded rectangle.
class Box : public QFrame {
public:
    Box(Icon icon, const QString& title, QColor tint) : tint_(tint) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        auto* header = new QHBoxLayout;
        header->setSpacing(5);
        auto* symbol = new QLabel;
        symbol->setPixmap(symbolIcon(icon, tint).pixmap(14, 14));
        header->addWidget(symbol);
        header->addWidget(textBlock(ManualTextBlock::Content::plain(title), TextStyle::caption, tint, FontWeight::semibold), 1);
        layout->addLayout(header);
    }
    QVBoxLayout* body() { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = tint_;
        fill.setAlphaF(0.1f);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    QColor tint_;
};

// The whole-screen inset's button over a close-up: the thumbnail paints the inset, the button only
// its focus.
class InsetButton : public QPushButton {
public:
    explicit InsetButton(QWidget* parent) : QPushButton(parent) { setCursor(Qt::PointingHandCursor); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Theme::paintFocusRing(painter, QRectF(rect()), 5);
    }
};

// A table drawn as one widget: the header cells in the caption style, semibold, a divider, then the
// rows (the first of two columns in medium weight). Columns take their natural widths when they fit;
// otherwise the room is shared out so that narrow columns keep their width and the wide ones wrap.
// On a faint rounded background.
class TableView : public QWidget {
public:
    TableView(const Manual::Block& block, const std::optional<std::string>& highlight) {
        columns_ = block.header.size();
        for (const std::vector<std::string>& row : block.rows) columns_ = std::max(columns_, row.size());
        const auto cellsOf = [&](const std::vector<std::string>& texts, bool header) {
            std::vector<ManualText> cells;
            for (std::size_t c = 0; c < texts.size(); ++c) {
                const FontWeight weight = header                          ? FontWeight::semibold
                                          : (c == 0 && columns_ <= 2)     ? FontWeight::medium
                                                                          : FontWeight::regular;
                cells.emplace_back(ManualTextContent::inlineText(texts[c], highlight),
                                   Theme::font(TextStyle::caption, weight), Theme::primaryText());
            }
            return cells;
        };
        if (!block.header.empty()) rows_.push_back(cellsOf(block.header, true));
        hasHeader_ = !block.header.empty();
        for (const std::vector<std::string>& row : block.rows) rows_.push_back(cellsOf(row, false));
        rowSpacing_ = columns_ >= 3 ? 6 : 8;
        QStringList names;
        for (const std::string& cell : block.header) names << QString::fromStdString(cell);
        setAccessibleName(names.join(QStringLiteral(", ")));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMouseTracking(true);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (const auto found = heights_.find(width); found != heights_.end()) return found->second;
        const std::vector<int> widths = columnWidths(width);
        int height = 2 * inset;
        for (std::size_t r = 0; r < rows_.size(); ++r) height += rowHeight(r, widths) + (r > 0 ? rowSpacing_ : 0);
        if (hasHeader_) height += 1 + rowSpacing_;
        heights_[width] = height;
        return height;
    }
    QSize sizeHint() const override {
        int width = 2 * inset + spacing * int(std::max<std::size_t>(1, columns_) - 1);
        for (int natural : naturalWidths()) width += natural;
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override {
        if (scrollsSideways()) return sizeHint();
        return QSize(std::min(sizeHint().width(), 160), 2 * inset + 16);
    }
    // Three or more columns: shown at their natural widths in an area that scrolls sideways.
    bool scrollsSideways() const { return columns_ >= 3; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 13));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        const std::vector<int> widths = columnWidths(width());
        int y = inset;
        const auto divider = [&](int at) { painter.fillRect(QRectF(inset, at, width() - 2 * inset, 1), Theme::separator()); };
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (r > 0) y += rowSpacing_;
            if (r == 1 && hasHeader_) {
                divider(y);
                y += 1 + rowSpacing_;
            }
            int x = inset;
            for (std::size_t c = 0; c < rows_[r].size() && c < widths.size(); ++c) {
                rows_[r][c].draw(painter, QPointF(x, y), widths[c]);
                x += widths[c] + spacing;
            }
            y += rowHeight(r, widths);
        }
        if (hasHeader_ && rows_.size() == 1) divider(y + rowSpacing_);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!linkAt(event->position()).isEmpty()) setCursor(Qt::PointingHandCursor);
        else unsetCursor();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QString link = linkAt(event->position());
        if (link.isEmpty()) return event->ignore();
        ManualTextBlock::openInBrowser(link);
    }

private:
    static constexpr int inset = 10;
    static constexpr int spacing = 14;

    std::vector<int> naturalWidths() const {
        std::vector<int> natural(columns_, 0);
        for (const std::vector<ManualText>& row : rows_)
            for (std::size_t c = 0; c < row.size(); ++c)
                natural[c] = std::max(natural[c], int(std::ceil(row[c].naturalSize().width())));
        return natural;
    }
    // Natural widths when they fit; else narrow columns keep theirs and the rest share what is left.
    std::vector<int> columnWidths(int width) const {
        std::vector<int> widths = naturalWidths();
        if (widths.empty()) return widths;
        const int room = std::max(int(widths.size()) * 24, width - 2 * inset - spacing * (int(widths.size()) - 1));
        int total = 0;
        for (int w : widths) total += w;
        if (total <= room) return widths;
        std::vector<bool> settled(widths.size(), false);
        int left = room;
        std::size_t open = widths.size();
        for (bool changed = true; changed && open > 0;) {
            changed = false;
            const int share = left / int(open);
            for (std::size_t c = 0; c < widths.size(); ++c)
                if (!settled[c] && widths[c] <= share) {
                    settled[c] = true;
                    left -= widths[c];
                    --open;
                    changed = true;
                }
        }
        for (std::size_t c = 0; c < widths.size(); ++c)
            if (!settled[c]) widths[c] = std::max(24, left / int(open));
        return widths;
    }
    int rowHeight(std::size_t r, const std::vector<int>& widths) const {
        qreal height = 0;
        for (std::size_t c = 0; c < rows_[r].size() && c < widths.size(); ++c)
            height = std::max(height, rows_[r][c].height(widths[c]));
        return int(std::ceil(height));
    }
    QString linkAt(const QPointF& point) const {
        const std::vector<int> widths = columnWidths(width());
        int y = inset;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (r > 0) y += rowSpacing_;
            if (r == 1 && hasHeader_) y += 1 + rowSpacing_;
            const int height = rowHeight(r, widths);
            if (point.y() >= y && point.y() < y + height) {
                int x = inset;
                for (std::size_t c = 0; c < rows_[r].size() && c < widths.size(); ++c) {
                    if (point.x() >= x && point.x() < x + widths[c])
                        return rows_[r][c].linkAt(point - QPointF(x, y), widths[c]);
                    x += widths[c] + spacing;
                }
                return {};
            }
            y += height;
        }
        return {};
    }

    std::size_t columns_ = 0;
    bool hasHeader_ = false;
    int rowSpacing_ = 8;
    std::vector<std::vector<ManualText>> rows_;
    mutable std::map<int, int> heights_;
};

// The area a table of three or more columns scrolls sideways in, as wide as the page gives. Its bar
// shows under the table while the page is narrower than the table, and the area is as tall as the
// table and that bar. The wheel scrolls it sideways when tilted or with Shift held; a plain turn of
// the wheel goes on to the page.
class TableScroll : public QScrollArea {
public:
    explicit TableScroll(QWidget* table) {
        setObjectName(QStringLiteral("manual.table.scroll"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        horizontalScrollBar()->setObjectName(QStringLiteral("manual.table.bar"));
        horizontalScrollBar()->setStyleSheet(Theme::scrollBarStyleSheet());
        setWidget(table);
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(1);
        viewport()->setAutoFillBackground(false);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitHeight();
    }
    void wheelEvent(QWheelEvent* event) override {
        const QPoint angle = event->angleDelta();
        if (!(event->modifiers() & Qt::ShiftModifier) || std::abs(angle.y()) <= std::abs(angle.x()))
            return QScrollArea::wheelEvent(event);
        // Shift turns the wheel sideways: down (towards the reader) goes right, as a page does.
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        if (!event->pixelDelta().isNull()) {
            bar->setValue(before - event->pixelDelta().y());
        } else {
            notches_ += angle.y() / 120.0 * QApplication::wheelScrollLines() * bar->singleStep();
            const int whole = int(notches_);
            notches_ -= whole;
            bar->setValue(before - whole);
        }
        // A table that fits leaves the wheel to the page.
        if (bar->value() != before || bar->maximum() > 0) event->accept();
        else event->ignore();
    }

private:
    // As tall as the table at its own width, and the bar under it while the bar shows.
    void fitHeight() {
        const int table = widget()->sizeHint().height();
        const bool bar = widget()->sizeHint().width() > width();
        const int height = table + (bar ? horizontalScrollBar()->sizeHint().height() : 0);
        if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
    }

    double notches_ = 0; // the part of a step a fine wheel has turned and not yet scrolled
};

// A picture of the strip: its close-up (or itself) in a rounded frame, with an inset of the whole
// screen or an expand badge in the corner.
class Thumbnail : public QPushButton {
public:
    Thumbnail(const ManualImage& image, const std::string& folder, std::function<void(bool full)> open)
        : image_(image), folder_(folder), open_(std::move(open)) {
        detail_ = image.detail(folder);
        // The frame from the file's header; the pixels are decoded off the main thread (a faint
        // fill stands in until they arrive).
        const std::optional<double> aspect = ManualPicture::measure(detail_ ? *detail_ : image, folder);
        frame_ = detail_ ? ManualPictureSize::detailThumbnail(aspect) : ManualPictureSize::plainThumbnail(aspect);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QString::fromStdString("manual.image." + image.path));
        setAccessibleName(image.caption.empty() ? QStringLiteral("Screenshot") : QString::fromStdString(image.caption));
        setAccessibleDescription(QStringLiteral("Shows it full screen."));
        setFixedSize(frame_.toSize());
        connect(this, &QPushButton::clicked, this, [this] { open_(!detail_.has_value()); });
        if (detail_) {
            const std::optional<double> fullAspect = ManualPicture::measure(image_, folder_);
            inset_ = ManualPictureSize::inset(fullAspect, ManualPictureSize::thumbnailInset);
            auto* full = new InsetButton(this);
            full->setObjectName(QString::fromStdString("manual.image.full." + image.path));
            full->setAccessibleName(QStringLiteral("The whole screen"));
            full->setAccessibleDescription(QStringLiteral("Shows the whole screen, full size."));
            full->setGeometry(QRectF(QPointF(frame_.width() - 6 - inset_.width(), frame_.height() - 6 - inset_.height()),
                                     inset_).toRect());
            connect(full, &QPushButton::clicked, this, [this] { open_(true); });
        }
    }

    bool hasDetail() const { return detail_.has_value(); }
    // Takes the caption in under the picture, as part of the button (clicks on it open the picture).
    void holdCaption(QWidget* caption) {
        caption->setParent(this);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        const int width = int(frame_.width());
        caption->setFixedWidth(width);
        const int height = caption->hasHeightForWidth() ? caption->heightForWidth(width) : caption->sizeHint().height();
        caption->setGeometry(0, int(frame_.height()) + 6, width, height);
        setFixedSize(width, int(frame_.height()) + 6 + height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The look is drawn once into a picture of its own when every picture it shows is decoded
        // (clipping to rounded corners costs too much to repeat on every paint); until then each
        // paint draws it afresh, with faint fills where pictures are still coming.
        const qreal ratio = devicePixelRatioF();
        if (look_.isNull() || look_.devicePixelRatio() != ratio) {
            QImage drawn((QSizeF(frame_) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            if (drawLook(painter)) {
                painter.end();
                look_ = std::move(drawn);
            }
        }
        QPainter painter(this);
        const QRectF frame(QPointF(0, 0), frame_);
        if (!look_.isNull()) painter.drawImage(QPointF(0, 0), look_);
        else drawLook(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) Theme::paintFocusRing(painter, frame, 10);
    }

private:
    // Draws the thumbnail; whether every picture it shows was there.
    bool drawLook(QPainter& painter) {
        bool complete = true;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame(QPointF(0, 0), frame_);
        QPainterPath clip;
        clip.addRoundedRect(frame, 10, 10);
        painter.save();
        painter.setClipPath(clip);
        const ManualImage& shown = detail_ ? *detail_ : image_;
        const std::optional<double> aspect = ManualPicture::measure(shown, folder_);
        if (detail_) painter.fillRect(frame, Qt::black);
        const QImage* small = aspect ? scaled(shown, *aspect, scaled_) : nullptr;
        if (aspect && !small) complete = false;
        if (small) {
            const QSizeF size = ManualPictureSize::fitted(*aspect, frame_);
            painter.drawImage(QRectF(QPointF((frame_.width() - size.width()) / 2, (frame_.height() - size.height()) / 2), size),
                              *small);
        } else if (aspect) {
            painter.fillRect(frame, QColor(255, 255, 255, 15));
        } else {
            painter.fillRect(frame, QColor(255, 255, 255, 15));
            if (!detail_) paintIcon(painter, Icon::photo, QRectF(frame.center() - QPointF(14, 14), QSizeF(28, 28)),
                                    Theme::secondaryText());
        }
        painter.restore();
        painter.setPen(QPen(QColor(255, 255, 255, 36), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        if (detail_) {
            std::optional<ManualPicture> whole;
            if (const std::optional<double> fullAspect = ManualPicture::measure(image_, folder_)) {
                if (const QImage* small = scaled(image_, *fullAspect, insetImage_)) whole = ManualPicture{*small, *fullAspect};
                else complete = false;
            }
            paintManualInset(painter, QRectF(QPointF(frame_.width() - 6 - inset_.width(), frame_.height() - 6 - inset_.height()), inset_),
                             whole);
        } else {
            const QRectF badge(frame_.width() - 6 - 24, frame_.height() - 6 - 24, 24, 24);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::material(Theme::Material::ultraThin));
            painter.drawEllipse(badge);
            paintIcon(painter, Icon::arrowUpLeftAndArrowDownRight, badge.adjusted(6, 6, -6, -6), Theme::primaryText());
        }
        return complete;
    }

    // The picture at the size this thumbnail shows it (made once from the decoded picture, at the
    // screen's pixel ratio); none while it is being decoded, which is asked for here.
    const QImage* scaled(const ManualImage& picture, double aspect, QImage& kept) {
        if (!kept.isNull()) return &kept;
        const std::optional<ManualPicture> decoded = ManualPicture::cached(picture, folder_);
        if (!decoded) {
            ManualPicture::request(picture, folder_, this, [this] { update(); });
            return nullptr;
        }
        const qreal ratio = devicePixelRatioF();
        const QSizeF size = ManualPictureSize::fitted(aspect, picture == image_ && detail_ ? inset_ : frame_) * ratio;
        kept = decoded->image.scaled(size.toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        kept.setDevicePixelRatio(ratio);
        return &kept;
    }

    ManualImage image_;
    std::string folder_;
    std::function<void(bool)> open_;
    std::optional<ManualImage> detail_;
    QSizeF frame_;
    QSizeF inset_;
    QImage scaled_;
    QImage insetImage_;
    QImage look_;
};

// A button of a box: its title (and symbol) on the left in the box's tint, on a soft rounded
// background that brightens under the pointer. A plain one (a listen row) has no background until
// the pointer is over it.
class BoxButton : public QPushButton {
public:
    BoxButton(const QString& title, const QString& name, QColor tint, bool plain, const QFont& font)
        : QPushButton(title), tint_(tint), plain_(plain) {
        setObjectName(name);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFont(font);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int symbol = icon().isNull() ? 0 : iconSize().width() + 6;
        return QSize(20 + symbol + metrics.horizontalAdvance(text()), metrics.height() + (plain_ ? 6 : 12));
    }
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const bool lit = isEnabled() && (underMouse() || isDown());
        if (!plain_ || lit) {
            painter.setBrush(Theme::material(lit ? Theme::Material::regular : Theme::Material::thin));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QColor colour = isEnabled() ? tint_ : Theme::tertiaryText();
        QRectF text = QRectF(rect()).adjusted(plain_ ? 4 : 10, 0, -10, 0);
        if (!icon().isNull()) {
            const QSize size = iconSize();
            icon().paint(&painter, QRect(QPoint(int(text.left()), (height() - size.height()) / 2), size), Qt::AlignCenter,
                         isEnabled() ? QIcon::Normal : QIcon::Disabled);
            text.setLeft(text.left() + size.width() + 6);
        }
        painter.setPen(colour);
        painter.setFont(font());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font()).elidedText(this->text(), Qt::ElideRight, int(text.width())));
        if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()), 6);
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
        return QPushButton::event(event);
    }

private:
    QColor tint_;
    bool plain_;
};

// A button of an "Ask the AI" or "Try it" box, named by its kind and what it says.
QPushButton* boxButton(const QString& title, const std::string& name, QColor tint) {
    return new BoxButton(title, QString::fromStdString(name), tint, false, Theme::font(TextStyle::body));
}

} // namespace

QWidget* ManualBlocks::build(const Manual::Block& block) {
    using Kind = Manual::Block::Kind;
    switch (block.kind) {
    case Kind::heading:
        return textBlock(ManualTextBlock::Content::inlineText(block.text, highlight), block.level == 3 ? TextStyle::title3 : TextStyle::headline,
                         Theme::primaryText());
    case Kind::paragraph:
        return textBlock(ManualTextBlock::Content::inlineText(block.text, highlight), textStyle, Theme::primaryText());
    case Kind::list: {
        auto* holder = new QWidget;
        auto* grid = new QGridLayout(holder);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        for (std::size_t i = 0; i < block.items.size(); ++i) {
            auto* marker = plainBlock(block.ordered ? QString::number(i + 1) + QLatin1Char('.') : QStringLiteral("•"),
                                     textStyle, Theme::secondaryText());
            marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
            grid->addWidget(marker, int(i), 0, Qt::AlignTop);
            grid->addWidget(column(block.items[i], 6), int(i), 1);
        }
        grid->setColumnStretch(1, 1);
        return holder;
    }
    case Kind::table: {
        auto* table = new TableView(block, highlight);
        if (!table->scrollsSideways()) return table;
        // Three or more columns keep their natural widths and scroll sideways, with a bar, when the
        // page is narrower; the table's fill spans the page either way.
        return new TableScroll(table);
    }
    case Kind::quote: {
        // The quoted blocks in the callout style, inset on a faint rounded fill.
        auto* holder = new Fill(QColor(255, 255, 255, 15), 10);
        holder->setObjectName(QStringLiteral("manual.quote"));
        auto* inside = new QVBoxLayout(holder);
        inside->setContentsMargins(12, 12, 12, 12);
        ManualBlocks quoted{actions, highlight, askUnavailable, openPicture, folder, TextStyle::callout};
        inside->addWidget(quoted.column(block.blocks, 12));
        return holder;
    }
    case Kind::ask: {
        auto* box = new Box(Icon::sparkles, QStringLiteral("Ask the AI"), Theme::accent());
        for (const std::string& question : block.questions) {
            auto* button = boxButton(QStringLiteral("\u201C%1\u201D").arg(QString::fromStdString(question)),
                                     "manual.ask." + question, Theme::accent());
            button->setEnabled(!askUnavailable);
            QObject::connect(button, &QPushButton::clicked, button, [actions = actions, question] {
                if (actions.ask) actions.ask(question);
                if (actions.didAct) actions.didAct();
            });
            box->body()->addWidget(button);
        }
        if (askUnavailable) {
            auto* note = textLabel(escaped(*askUnavailable), TextStyle::footnote, Theme::secondaryText());
            note->setObjectName(QStringLiteral("manual.ask.note"));
            box->body()->addWidget(note);
        }
        return box;
    }
    case Kind::tryIt: {
        auto* box = new Box(Icon::handTap, QStringLiteral("Try it"), Theme::orange());
        for (const ManualLinkItem& item : block.links) {
            auto* button = boxButton(QString::fromStdString(item.title), "manual.try." + item.title, Theme::orange());
            QObject::connect(button, &QPushButton::clicked, button, [actions = actions, link = item.link] {
                if (actions.perform) actions.perform(link);
                if (actions.didAct) actions.didAct();
            });
            box->body()->addWidget(button);
        }
        return box;
    }
    case Kind::listen: {
        // Plain rows in the accent colour, each with its play symbol.
        auto* rows = new QWidget;
        auto* stack = new QVBoxLayout(rows);
        stack->setContentsMargins(0, 2, 0, 2);
        stack->setSpacing(6);
        for (const ManualLinkItem& item : block.links) {
            auto* button = new BoxButton(QString::fromStdString(item.title), QString::fromStdString("manual.listen." + item.title),
                                         Theme::accent(), true, Theme::font(TextStyle::callout, FontWeight::medium));
            button->setIcon(symbolIcon(Icon::playCircle, Theme::accent()));
            button->setAccessibleDescription(QStringLiteral("Plays the sound."));
            QObject::connect(button, &QPushButton::clicked, button, [actions = actions, link = item.link] {
                if (actions.perform) actions.perform(link);
            });
            stack->addWidget(button, 0, Qt::AlignLeft);
        }
        return rows;
    }
    case Kind::images: {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(12);
        int height = 0;
        for (const ManualImage& image : block.images) {
            auto* item = new QWidget;
            auto* stack = new QVBoxLayout(item);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(6);
            auto* thumbnail = new Thumbnail(image, folder, [open = openPicture, image](bool full) { open(image, full); });
            stack->addWidget(thumbnail);
            if (!image.caption.empty()) {
                auto* caption = plainBlock(QString::fromStdString(image.caption), TextStyle::caption,
                                          Theme::secondaryText());
                caption->setMaximumLines(3);
                // A close-up's caption stands apart from its two buttons; a plain picture and its
                // caption are one button.
                if (thumbnail->hasDetail()) {
                    caption->setFixedWidth(thumbnail->width());
                    stack->addWidget(caption);
                } else {
                    thumbnail->holdCaption(caption);
                }
            }
            stack->addStretch();
            row->addWidget(item, 0, Qt::AlignTop);
            height = std::max(height, item->sizeHint().height());
        }
        row->addStretch();
        scroll->setWidget(strip);
        scroll->setWidgetResizable(true);
        scroll->setFixedHeight(height + 4);
        scroll->viewport()->setAutoFillBackground(false);
        strip->setAutoFillBackground(false);
        return scroll;
    }
    case Kind::rule: {
        return hairline();
    }
    }
    return new QWidget;
}

QWidget* ManualBlocks::column(const std::vector<Manual::Block>& blocks, int spacing) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (const Manual::Block& block : blocks) layout->addWidget(build(block));
    return holder;
}

} // namespace vl
