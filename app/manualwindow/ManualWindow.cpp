#include "app/manualwindow/ManualWindow.h"

#include "app/manual/InlineMarkdown.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualNavigation.h"
#include "app/manual/ManualPicture.h"
#include "app/manualwindow/ManualPictureViewer.h"
#include "app/manualwindow/ManualTextBlock.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"
#include "platform/foundation/Clock.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace vl {

namespace {

QLabel* textLabel(const QString& html, TextStyle style, const QColor& colour, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    label->setFont(Theme::font(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Only text with links takes the pointer and the keyboard; the rest is no Tab stop.
    if (html.contains(QLatin1String("<a "))) {
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    } else {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setFocusPolicy(Qt::NoFocus);
    }
    label->setOpenExternalLinks(false);
    // Links inside the text open web and mail addresses in the browser, and nothing else.
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& target) {
        const QUrl url(target);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                              scheme == QLatin1String("mailto")))
            QDesktopServices::openUrl(url);
    });
    return label;
}

// Styled manual text drawn by the block itself (see ManualTextBlock).
ManualTextBlock* textBlock(ManualTextBlock::Content content, TextStyle style, const QColor& colour,
                           FontWeight weight = FontWeight::regular) {
    const QFont font = weight == FontWeight::regular ? Theme::font(style) : Theme::font(style, weight);
    return new ManualTextBlock(std::move(content), font, colour);
}

ManualTextBlock* plainBlock(const QString& text, TextStyle style, const QColor& colour) {
    return textBlock(ManualTextBlock::Content::plain(text), style, colour);
}

QString escaped(const QString& text) {
    QString html;
    for (QChar c : text) ManualNavigation::appendEscaped(html, c);
    return html;
}

// A rounded box with a header line (symbol and title) for the Ask, Try and Listen blocks.
class Box : public QFrame {
public:
    Box(Icon icon, const QString& title, QWidget* parent = nullptr) : QFrame(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(8);
        if (!title.isEmpty()) {
            auto* header = new QHBoxLayout;
            header->setSpacing(6);
            auto* symbol = new QLabel;
            symbol->setPixmap(symbolIcon(icon, Theme::accent()).pixmap(16, 16));
            header->addWidget(symbol);
            auto* label = plainBlock(title, TextStyle::headline, Theme::primaryText());
            header->addWidget(label, 1);
            layout->addLayout(header);
        }
    }
    QVBoxLayout* body() { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::separator(), 1));
        painter.setBrush(Theme::controlBackground());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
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
    QSize minimumSizeHint() const override { return QSize(std::min(sizeHint().width(), 160), 2 * inset + 16); }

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

// A row of a list: whatever its layout holds, clickable as a whole, lit while the pointer is over it.
class RowButton : public QAbstractButton {
public:
    RowButton() {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::material(isDown() ? Theme::Material::regular : Theme::Material::thin));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), 6);
    }
    // Lit on entering and leaving.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
        return QAbstractButton::event(event);
    }
};

// A plain painted area: a colour, rounded corners, an inset on the left. Painted rather than styled
// by a style sheet, which would polish every widget placed inside it.
class Fill : public QWidget {
public:
    explicit Fill(QColor colour, qreal radius = 0, int leftInset = 0)
        : colour_(colour), radius_(radius), leftInset_(leftInset) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF area = QRectF(rect()).adjusted(leftInset_, 0, 0, 0);
        if (radius_ <= 0) {
            painter.fillRect(area, colour_);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawRoundedRect(area, radius_, radius_);
    }

private:
    QColor colour_;
    qreal radius_;
    int leftInset_;
};

QWidget* hairline(int leftInset = 0) {
    auto* line = new Fill(Theme::separator(), 0, leftInset);
    line->setFixedHeight(1);
    return line;
}

// A button of a box: its title (and symbol) on the left in the accent colour, on a soft rounded
// background that brightens under the pointer.
class BoxButton : public QPushButton {
public:
    BoxButton(const QString& title, const QString& name) : QPushButton(title) {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        setFont(Theme::font(TextStyle::body));
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int symbol = icon().isNull() ? 0 : iconSize().width() + 6;
        return QSize(20 + symbol + metrics.horizontalAdvance(text()), metrics.height() + 12);
    }
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const bool lit = isEnabled() && (underMouse() || isDown());
        painter.setBrush(Theme::material(lit ? Theme::Material::regular : Theme::Material::thin));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        const QColor colour = isEnabled() ? Theme::accent() : Theme::tertiaryText();
        QRectF text = QRectF(rect()).adjusted(10, 0, -10, 0);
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
};

QPushButton* linkButton(const QString& title, const QString& name) {
    return new BoxButton(title, name);
}

} // namespace

// Builds the widgets of blocks. Its actions are copied into every button, since the builder is gone
// by the time they are clicked.
struct BlockBuilder {
    ManualWindow::Actions actions;
    const std::optional<std::string>& highlight;
    const std::optional<QString>& askUnavailable;
    std::function<void(const ManualImage&, bool)> openPicture;
    const std::string& folder;

    QWidget* build(const Manual::Block& block) {
        using Kind = Manual::Block::Kind;
        switch (block.kind) {
        case Kind::heading:
            return textBlock(ManualTextBlock::Content::inlineText(block.text, highlight), block.level == 3 ? TextStyle::title3 : TextStyle::headline,
                             Theme::primaryText());
        case Kind::paragraph:
            return textBlock(ManualTextBlock::Content::inlineText(block.text, highlight), TextStyle::body, Theme::primaryText());
        case Kind::list: {
            auto* holder = new QWidget;
            auto* grid = new QGridLayout(holder);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(8);
            for (std::size_t i = 0; i < block.items.size(); ++i) {
                auto* marker = plainBlock(block.ordered ? QString::number(i + 1) + QLatin1Char('.') : QStringLiteral("•"),
                                         TextStyle::body, Theme::secondaryText());
                marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
                grid->addWidget(marker, int(i), 0, Qt::AlignTop);
                grid->addWidget(column(block.items[i], 6), int(i), 1);
            }
            grid->setColumnStretch(1, 1);
            return holder;
        }
        case Kind::table:
            return new TableView(block, highlight);
        case Kind::quote: {
            auto* holder = new QWidget;
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            auto* bar = new Fill(Theme::separator(), 1);
            bar->setFixedWidth(3);
            row->addWidget(bar);
            row->addWidget(column(block.blocks, 8), 1);
            return holder;
        }
        case Kind::ask: {
            auto* box = new Box(Icon::sparkles, QStringLiteral("Ask the AI"));
            for (const std::string& question : block.questions) {
                auto* button = linkButton(QStringLiteral("\u201C%1\u201D").arg(QString::fromStdString(question)),
                                          QStringLiteral("manual.ask"));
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
            auto* box = new Box(Icon::sliderHorizontal3, QStringLiteral("Try it"));
            for (const ManualLinkItem& item : block.links) {
                auto* button = linkButton(QString::fromStdString(item.title), QStringLiteral("manual.try"));
                QObject::connect(button, &QPushButton::clicked, button, [actions = actions, link = item.link] {
                    if (actions.perform) actions.perform(link);
                    if (actions.didAct) actions.didAct();
                });
                box->body()->addWidget(button);
            }
            return box;
        }
        case Kind::listen: {
            auto* box = new Box(Icon::playCircle, QString());
            for (const ManualLinkItem& item : block.links) {
                auto* button = linkButton(QString::fromStdString(item.title), QStringLiteral("manual.listen"));
                button->setIcon(symbolIcon(Icon::playCircle, Theme::accent()));
                button->setAccessibleDescription(QStringLiteral("Plays the sound."));
                QObject::connect(button, &QPushButton::clicked, button, [actions = actions, link = item.link] {
                    if (actions.perform) actions.perform(link);
                });
                box->body()->addWidget(button);
            }
            return box;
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
                    caption->setFixedWidth(thumbnail->width());
                    stack->addWidget(caption);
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

    QWidget* column(const std::vector<Manual::Block>& blocks, int spacing) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing);
        for (const Manual::Block& block : blocks) layout->addWidget(build(block));
        return holder;
    }
};

ManualWindow::ManualWindow(const Manual& manual, Actions actions, std::string pictureFolder, QWidget* parent)
    : ManualWindow(manual, std::move(actions), std::move(pictureFolder), Clock::current(), parent) {}

ManualWindow::ManualWindow(const Manual& manual, Actions actions, std::string pictureFolder, Clock& clock,
                           QWidget* parent)
    : QWidget(parent), manual_(manual), actions_(std::move(actions)), folder_(std::move(pictureFolder)),
      clock_(clock), navigation_(std::make_unique<ManualNavigation>(manual, clock)) {
    setObjectName(QStringLiteral("manual"));
    setWindowTitle(ManualNavigation::rootTitle());
    setAutoFillBackground(true);
    QPalette palette = Theme::palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar: back, title, Done.
    auto* bar = new QWidget;
    bar->setFixedHeight(44);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 0, 10, 0);
    back_ = new QToolButton;
    back_->setObjectName(QStringLiteral("manual.back"));
    back_->setText(QStringLiteral("\u2039 Back"));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setAutoRaise(true);
    back_->setFont(Theme::font(TextStyle::body));
    connect(back_, &QToolButton::clicked, this, [this] { navigation_->back(); });
    barRow->addWidget(back_);
    title_ = new QLabel;
    title_->setFont(Theme::font(TextStyle::headline));
    title_->setAlignment(Qt::AlignCenter);
    barRow->addWidget(title_, 1);
    if (actions_.close) {
        auto* done = new QPushButton(QStringLiteral("Done"));
        done->setObjectName(QStringLiteral("manual.done"));
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, [this] { actions_.close(); });
        barRow->addWidget(done);
    } else {
        barRow->addSpacing(back_->sizeHint().width());
    }
    layout->addWidget(bar);
    layout->addWidget(vl::hairline());

    stack_ = new QStackedWidget;
    layout->addWidget(stack_, 1);

    // The root: the search field over the list.
    auto* root = new QWidget;
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(16, 12, 16, 0);
    rootLayout->setSpacing(10);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("manual.search"));
    search_->setPlaceholderText(ManualNavigation::searchPrompt());
    search_->setClearButtonEnabled(true);
    search_->setFont(Theme::font(TextStyle::body));
    search_->setMinimumHeight(30);
    search_->setTextMargins(6, 0, 6, 0);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        navigation_->setQuery(text);
        rebuildRoot();
    });
    rootLayout->addWidget(search_);
    rootScroll_ = new QScrollArea;
    rootScroll_->setFrameShape(QFrame::NoFrame);
    rootScroll_->setWidgetResizable(true);
    rootLayout->addWidget(rootScroll_, 1);
    stack_->addWidget(root);

    pageHolder_ = new QWidget;
    auto* pageLayout = new QVBoxLayout(pageHolder_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(pageHolder_);

    navigation_->onPathChanged = [this] { showPath(); };
    navigation_->onScrollToBlock = [this](std::size_t index) { scrollToBlock(index); };
    rebuildRoot();
    showPath();
    resize(760, 820);
}

ManualWindow::~ManualWindow() {
    navigation_->onPathChanged = nullptr;
    navigation_->onScrollToBlock = nullptr;
}

void ManualWindow::open(const ManualRequest& request) {
    navigation_->open(request);
}

void ManualWindow::setAskUnavailable(std::optional<QString> reason) {
    if (askUnavailable_ == reason) return;
    askUnavailable_ = std::move(reason);
    dropPages();
    if (!navigation_->path().empty()) {
        const int scroll = pageScroll_ ? pageScroll_->verticalScrollBar()->value() : 0;
        pageScroll_ = nullptr;
        showPath();
        if (pageScroll_) pageScroll_->verticalScrollBar()->setValue(scroll);
    }
}

QWidget* ManualWindow::blockWidget(std::size_t index) const {
    return index < blocks_.size() ? blocks_[index] : nullptr;
}

void ManualWindow::rebuildRoot() {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(2);
    auto rowButton = [this](const QString& name, QWidget* content, std::function<void()> open) {
        auto* button = new RowButton;
        button->setObjectName(name);
        auto* inner = new QVBoxLayout(button);
        inner->setContentsMargins(10, 8, 10, 8);
        inner->addWidget(content);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(button, &QAbstractButton::clicked, this, std::move(open));
        return button;
    };
    // A group of rows on a rounded card, hairlines between the rows.
    auto card = [](const std::vector<QWidget*>& rows) {
        auto* frame = new Fill(Theme::controlBackground(), 10);
        frame->setObjectName(QStringLiteral("manual.group"));
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(4, 4, 4, 4);
        inner->setSpacing(0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) {
                inner->addWidget(hairline(10));
            }
            inner->addWidget(rows[i]);
        }
        return frame;
    };
    auto titleWithChevron = [](const QString& text, TextStyle style) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(plainBlock(text, style, Theme::primaryText()), 1);
        auto* chevron = plainBlock(QStringLiteral("\u203A"), TextStyle::title3, Theme::tertiaryText());
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        return content;
    };
    if (!navigation_->searching()) {
        for (const ManualNavigation::PartGroup& group : ManualNavigation::groupsByPart(manual_)) {
            auto* header = plainBlock(QString::fromStdString(group.part), TextStyle::subheadline,
                                     Theme::secondaryText());
            header->setContentsMargins(10, 14, 0, 4);
            if (group.part.empty()) header->setFixedHeight(8);
            column->addWidget(header);
            std::vector<QWidget*> rows;
            for (const Manual::Section* section : group.sections) {
                const std::string id = section->id;
                auto* row = rowButton(QString::fromStdString("manual.section." + id),
                                      titleWithChevron(QString::fromStdString(section->title), TextStyle::body),
                                      [this, id] { navigation_->openSection(id); });
                row->setAccessibleName(QString::fromStdString(section->title));
                rows.push_back(row);
            }
            column->addWidget(card(rows));
        }
    } else {
        const std::vector<ManualNavigation::Result> results = navigation_->results();
        const std::optional<std::string> highlight = navigation_->query().toStdString();
        if (results.empty()) {
            auto* empty = new QWidget;
            auto* emptyColumn = new QVBoxLayout(empty);
            emptyColumn->setContentsMargins(0, 80, 0, 0);
            auto* symbol = new QLabel;
            symbol->setAlignment(Qt::AlignCenter);
            symbol->setPixmap(paintedIcon([](QPainter& p, const QRectF& box, const QColor& colour) {
                                  paintIcon(p, Icon::book, box, colour);
                              }, Theme::secondaryText()).pixmap(40, 40));
            emptyColumn->addWidget(symbol);
            auto* text = textLabel(escaped(navigation_->noResultsText()), TextStyle::title3, Theme::primaryText());
            text->setObjectName(QStringLiteral("manual.noResults"));
            text->setAlignment(Qt::AlignCenter);
            emptyColumn->addWidget(text);
            auto* hint = textLabel(QStringLiteral("Check the spelling or try a new search."), TextStyle::callout,
                                   Theme::secondaryText());
            hint->setAlignment(Qt::AlignCenter);
            emptyColumn->addWidget(hint);
            column->addWidget(empty);
        }
        std::vector<QWidget*> rows;
        for (const ManualNavigation::Result& result : results) {
            auto* content = new QWidget;
            auto* lines = new QVBoxLayout(content);
            lines->setContentsMargins(0, 2, 0, 2);
            lines->setSpacing(4);
            lines->addWidget(textBlock(ManualTextBlock::Content::plain(QString::fromStdString(result.section->title), highlight), TextStyle::headline, Theme::primaryText()));
            if (result.part)
                lines->addWidget(plainBlock(QString::fromStdString(*result.part), TextStyle::caption,
                                           Theme::secondaryText()));
            auto* snippet = textBlock(ManualTextBlock::Content::plain(QString::fromStdString(result.snippetText), highlight), TextStyle::callout, Theme::secondaryText());
            snippet->setMaximumLines(3);
            lines->addWidget(snippet);
            const std::string id = result.section->id;
            auto* row = rowButton(QString::fromStdString("manual.result." + id), content,
                                  [this, id] { navigation_->openResult(id); });
            row->setAccessibleName(QString::fromStdString(result.section->title));
            rows.push_back(row);
        }
        if (!rows.empty()) {
            column->addSpacing(8);
            column->addWidget(card(rows));
        }
    }
    column->addStretch();
    rootScroll_->setWidget(list);
}

void ManualWindow::dropPages() {
    for (const BuiltPage& built : pages_) {
        built.scroll->hide();
        built.scroll->deleteLater();
    }
    pages_.clear();
    blocks_.clear();
}

void ManualWindow::showPath() {
    blocks_.clear();
    if (pageScroll_) {
        pageScroll_->hide();
        pageScroll_ = nullptr;
    }
    const ManualPage* page = navigation_->currentPage();
    back_->setVisible(page != nullptr);
    if (!page) {
        title_->setText(ManualNavigation::rootTitle());
        stack_->setCurrentIndex(0);
        return;
    }
    const Manual::Section* section = navigation_->sectionOf(*page);
    title_->setText(section ? QString::fromStdString(section->title) : QString());
    // A page built before for the same words is shown again, from its top.
    const auto built = std::find_if(pages_.begin(), pages_.end(), [page](const BuiltPage& b) {
        return b.section == page->section && b.highlight == page->highlight;
    });
    if (built != pages_.end()) {
        BuiltPage again = std::move(*built);
        pages_.erase(built);
        pageScroll_ = again.scroll;
        blocks_ = again.blocks;
        pages_.push_back(std::move(again));
        pageScroll_->verticalScrollBar()->setValue(0);
        pageScroll_->horizontalScrollBar()->setValue(0);
        pageScroll_->show();
    } else {
        pageScroll_ = new QScrollArea;
        pageScroll_->setObjectName(QStringLiteral("manual.page"));
        pageScroll_->setFrameShape(QFrame::NoFrame);
        pageScroll_->setWidgetResizable(true);
        pageScroll_->setWidget(buildPage());
        pageHolder_->layout()->addWidget(pageScroll_);
        pages_.push_back(BuiltPage{page->section, page->highlight, pageScroll_, blocks_});
        if (pages_.size() > keptPages) {
            pages_.front().scroll->deleteLater();
            pages_.erase(pages_.begin());
        }
    }
    stack_->setCurrentIndex(1);
}

QWidget* ManualWindow::buildPage() {
    auto* outer = new QWidget;
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(16, 16, 16, 16);
    auto* content = new QWidget;
    content->setMaximumWidth(720);
    centre->addStretch();
    centre->addWidget(content, 100);
    centre->addStretch();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const ManualPage& page = *navigation_->currentPage();
    const Manual::Section* section = navigation_->sectionOf(page);
    if (!section) {
        column->addStretch();
        return outer;
    }
    column->addWidget(plainBlock(QString::fromStdString(section->title), TextStyle::title2,
                                Theme::primaryText()));
    const std::vector<ManualImage> gallery = Manual::allImages(section->blocks);
    BlockBuilder builder{actions_, page.highlight, askUnavailable_,
                         [this, gallery](const ManualImage& image, bool full) { openViewer(gallery, image, full); },
                         folder_};
    auto* blocks = new QVBoxLayout;
    blocks->setSpacing(12);
    for (const Manual::Block& block : section->blocks) {
        QWidget* widget = builder.build(block);
        blocks_.push_back(widget);
        blocks->addWidget(widget);
    }
    column->addLayout(blocks);
    if (const Manual::Section* next = navigation_->nextSection(page)) {
        column->addSpacing(8);
        auto* button = new QPushButton(ManualNavigation::nextTitle(*next) + QStringLiteral("  \u2192"));
        button->setObjectName(QStringLiteral("manual.next"));
        button->setAccessibleName(ManualNavigation::nextTitle(*next));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 6px 0; }")
                                  .arg(Theme::accent().name()));
        button->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
        connect(button, &QPushButton::clicked, this, [this] { navigation_->openNext(); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    column->addStretch();
    return outer;
}

void ManualWindow::scrollToBlock(std::size_t index) {
    QWidget* block = blockWidget(index);
    if (!pageScroll_ || !block) return;
    pageScroll_->widget()->layout()->activate();
    const QPoint top = block->mapTo(pageScroll_->widget(), QPoint(0, 0));
    pageScroll_->verticalScrollBar()->setValue(top.y());
}

void ManualWindow::openViewer(const std::vector<ManualImage>& images, const ManualImage& start, bool full) {
    if (viewer_) viewer_->deleteLater();
    auto* viewer = new ManualPictureViewer(images, start, full, folder_, [this] {
        if (viewer_) {
            viewer_->hide();
            viewer_->deleteLater();
            viewer_ = nullptr;
        }
    }, clock_, this);
    viewer_ = viewer;
    viewer->setGeometry(rect());
    viewer->show();
    viewer->raise();
    viewer->setFocus();
}

void ManualWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !navigation_->path().empty()) {
        navigation_->back();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vl
