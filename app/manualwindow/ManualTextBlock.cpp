/*
 * Turns a line of inline markdown, or plain text, into ManualTextContent: one QString plus spans
 * that carry style, link target and whether the span is highlighted. html() turns that content
 * back into markup. ManualText lays the content out with QTextLayout when first needed and caches
 * the unbounded layout's natural size and the last laid-out width. draw, characterAt and boxes
 * call layOut with the caller's width, and linkAt goes through characterAt, so positions match
 * what was drawn. ManualTextBlock wraps a ManualText as a height-for-width widget. It merges
 * touching spans of one link, opens links on click or from the keyboard, and walks them with Tab.
 */
#include "app/manualwindow/ManualTextBlock.h"

#include "app/manual/InlineMarkdown.h"
#include "app/manual/ManualNavigation.h"
#include "app/ui/Theme.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QUrl>

#include <cmath>

namespace vl {

namespace {

// Stands in for no width limit. place skips alignment for it.
constexpr qreal unbounded = 1e6;

QColor markColour() {
    // 0.35 × 255 = 89.25, which rounds to alpha 89.
    return QColor(255, 214, 10, int(std::lround(0.35 * 255)));
}

// Cuts each styled run of the text at the edges of the marks.
void addSpans(std::vector<ManualTextContent::Span>& spans, ManualTextContent::Span style,
              const std::vector<bool>& marked) {
    // marked holds one entry per UTF-16 unit of the whole text, and the span covers [from, to).
    // For example, a style over 0..6 with marks at 2 and 3 gives spans 0..2, 2..4 (marked) and
    // 4..6. An empty style adds nothing.
    qsizetype at = style.from;
    const qsizetype end = style.to;
    while (at < end) {
        const bool mark = marked[std::size_t(at)];
        qsizetype next = at + 1;
        while (next < end && marked[std::size_t(next)] == mark) ++next;
        ManualTextContent::Span span = style;
        span.from = at;
        span.to = next;
        span.marked = mark;
        spans.push_back(span);
        at = next;
    }
}

} // namespace

ManualTextContent ManualTextContent::inlineText(std::string_view line, const std::optional<std::string>& highlight) {
    std::vector<InlineRun> runs;
    if (std::optional<std::vector<InlineRun>> read = readInlineMarkdown(line)) runs = std::move(*read);
    else {
        InlineRun whole;
        whole.text = std::string(line);
        runs.push_back(std::move(whole));
    }
    ManualTextContent content;
    std::vector<Span> styles;
    for (const InlineRun& run : runs) {
        Span style;
        // Offsets are QString sizes, so spans count UTF-16 units.
        style.from = content.text.size();
        content.text += QString::fromStdString(run.text);
        style.to = content.text.size();
        style.strong = run.strong;
        style.emphasis = run.emphasis;
        style.strike = run.strike;
        style.code = run.code;
        style.link = QString::fromStdString(run.link);
        styles.push_back(style);
    }
    // Marks are found over the joined text, so a highlight that crosses run boundaries still
    // matches before each run is cut.
    const std::vector<bool> marked = ManualNavigation::markedUnits(content.text, highlight);
    for (const Span& style : styles) addSpans(content.spans, style, marked);
    return content;
}

ManualTextContent ManualTextContent::plain(const QString& text, const std::optional<std::string>& highlight) {
    ManualTextContent content;
    content.text = text;
    Span style;
    // Plain text is a single unstyled span from 0 to the end.
    style.to = text.size();
    addSpans(content.spans, style, ManualNavigation::markedUnits(text, highlight));
    return content;
}

QString ManualTextContent::html() const {
    QString html;
    for (const Span& span : spans) {
        QString open, close;
        // The link opens outermost, then b, i, s, code and the mark. Closing tags are prepended,
        // so they close in reverse order, for example "<b><i>x</i></b>".
        if (!span.link.isEmpty()) {
            QString href;
            for (QChar c : span.link) ManualNavigation::appendEscaped(href, c);
            open += QStringLiteral("<a href=\"%1\">").arg(href);
            close.prepend(QStringLiteral("</a>"));
        }
        if (span.strong) open += QStringLiteral("<b>"), close.prepend(QStringLiteral("</b>"));
        if (span.emphasis) open += QStringLiteral("<i>"), close.prepend(QStringLiteral("</i>"));
        if (span.strike) open += QStringLiteral("<s>"), close.prepend(QStringLiteral("</s>"));
        if (span.code) open += QStringLiteral("<code>"), close.prepend(QStringLiteral("</code>"));
        if (span.marked) open += ManualNavigation::markOpen(), close.prepend(QStringLiteral("</span>"));
        html += open;
        for (QChar c : QStringView(text).mid(span.from, span.to - span.from)) ManualNavigation::appendEscaped(html, c);
        html += close;
    }
    return html;
}

// ---- ManualText ---------------------------------------------------------------------------------

ManualText::ManualText(ManualTextContent content, const QFont& font, const QColor& colour)
    : content_(std::move(content)), font_(font), colour_(colour) {}
ManualText::~ManualText() = default;
ManualText::ManualText(ManualText&&) noexcept = default;
ManualText& ManualText::operator=(ManualText&&) noexcept = default;

void ManualText::setMaximumLines(int lines) {
    // A negative limit becomes 0, which means no limit. Clearing both cached flags forces a fresh
    // layout next time.
    maxLines_ = std::max(0, lines);
    laidOut_ = false;
    naturalWidth_ = -1;
}

void ManualText::layOut(std::optional<int> width) const {
    // Moves each laid-out line sideways for the alignment. With no width limit, lines stay at x =
    // 0.
    const auto place = [this](qreal available) {
        // Lines aligned within the width available (centred or to the right when asked).
        for (int i = 0; i < layout_->lineCount(); ++i) {
            QTextLine line = layout_->lineAt(i);
            qreal x = 0;
            if (available < unbounded) {
                if (alignment_ & Qt::AlignHCenter) x = std::max<qreal>(0, (available - line.naturalTextWidth()) / 2);
                else if (alignment_ & Qt::AlignRight) x = std::max<qreal>(0, available - line.naturalTextWidth());
            }
            line.setPosition(QPointF(x, line.position().y()));
        }
    };
    // The unbounded layout serves every width its lines fit in: the text is shaped once.
    std::optional<int> placeIn;
    // If the unbounded layout's widest line fits, breaking at this width gives the same lines, so
    // the unbounded layout is reused and only placed. For example, natural width 180 asked at 300
    // with centring places a 180 px line at x = 60.
    if (width && naturalWidth_ >= 0 && naturalWidth_ <= *width) {
        placeIn = width;
        width = std::nullopt;
    }
    // The same effective width needs no new line breaks, only a new placement for the alignment.
    if (laidOut_ && laidWidth_ == width) {
        place(placeIn ? qreal(*placeIn) : width ? qreal(*width) : unbounded);
        return;
    }
    // The QTextLayout and its formats are built once. Later passes only redo line breaking.
    if (!layout_) {
        layout_ = std::make_unique<QTextLayout>(content_.text, font_);
        QList<QTextLayout::FormatRange> formats;
        const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        for (const ManualTextContent::Span& span : content_.spans) {
            QTextCharFormat format;
            bool styled = false;
            if (span.strong) format.setFontWeight(QFont::Bold), styled = true;
            if (span.emphasis) format.setFontItalic(true), styled = true;
            if (span.strike) format.setFontStrikeOut(true), styled = true;
            if (span.code) {
                format.setFontFamilies({mono});
                format.setBackground(QColor(255, 255, 255, 18));
                styled = true;
            }
            if (!span.link.isEmpty()) {
                format.setForeground(Theme::accent());
                format.setFontUnderline(true);
                styled = true;
            }
            if (span.marked) format.setBackground(markColour()), styled = true;
            // Unstyled spans add no format range.
            if (styled) formats.append({int(span.from), int(span.to - span.from), format});
        }
        layout_->setFormats(formats);
        QTextOption option;
        // A word wider than the line is broken inside the word instead of overflowing.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_->setTextOption(option);
        layout_->setCacheEnabled(true);
    }
    // A zero or negative width is treated as 1 px.
    const qreal lineWidth = width ? std::max(1, *width) : unbounded;
    layout_->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (;;) {
        // With a limit, layout stops after maxLines_ lines, and the rest of the text is neither
        // laid out nor drawn.
        if (maxLines_ > 0 && layout_->lineCount() >= maxLines_) break;
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout_->endLayout();
    laidOut_ = true;
    laidWidth_ = width;
    laidHeight_ = y;
    // Natural size comes only from an unbounded pass.
    if (!width) {
        naturalWidth_ = widest;
        naturalHeight_ = y;
    }
    place(placeIn ? qreal(*placeIn) : lineWidth);
}

QSizeF ManualText::naturalSize() const {
    // Runs the unbounded pass first so that layOut can reuse it.
    if (naturalWidth_ < 0) layOut(std::nullopt);
    return QSizeF(naturalWidth_, naturalHeight_);
}

qreal ManualText::height(std::optional<int> width) const {
    if (naturalWidth_ < 0) layOut(std::nullopt);
    layOut(width);
    return laidHeight_;
}

void ManualText::draw(QPainter& painter, const QPointF& topLeft, std::optional<int> width) const {
    layOut(width);
    painter.setPen(colour_);
    // colour_ is the default pen. Format foregrounds, such as the accent on links, override it.
    layout_->draw(&painter, topLeft);
}

std::optional<qsizetype> ManualText::characterAt(const QPointF& point, std::optional<int> width) const {
    layOut(width);
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (point.y() < line.y() || point.y() >= line.y() + line.height()) continue;
        // A point left or right of a line's text gives no character, rather than the nearest one.
        // A point above or below all lines also gives none.
        if (point.x() < line.x() || point.x() > line.x() + line.naturalTextWidth()) return std::nullopt;
        return line.xToCursor(point.x() - line.x(), QTextLine::CursorOnCharacter);
    }
    return std::nullopt;
}

QString ManualText::linkAt(const QPointF& point, std::optional<int> width) const {
    const std::optional<qsizetype> at = characterAt(point, width);
    if (!at) return {};
    for (const ManualTextContent::Span& span : content_.spans)
        if (*at >= span.from && *at < span.to) return span.link;
    return {};
}

std::vector<QRectF> ManualText::boxes(qsizetype from, qsizetype to, std::optional<int> width) const {
    layOut(width);
    std::vector<QRectF> found;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        // The range is clipped to each line, giving one box per line it touches. min and abs keep
        // the width positive when x2 lies left of x1.
        const qsizetype start = std::max<qsizetype>(from, line.textStart());
        const qsizetype end = std::min<qsizetype>(to, line.textStart() + line.textLength());
        if (start >= end) continue;
        const qreal x1 = line.cursorToX(int(start));
        const qreal x2 = line.cursorToX(int(end));
        found.emplace_back(line.x() + std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
    }
    return found;
}

// ---- ManualTextBlock ----------------------------------------------------------------------------

ManualTextBlock::ManualTextBlock(Content content, const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), text_(std::move(content), font, colour) {
    // Setting the font makes minimumSizeHint's one-line height match the text.
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_.content().text);
    for (const Content::Span& span : text_.content().spans) {
        if (span.link.isEmpty()) continue;
        // A link cut into several spans, for example by a highlight, becomes one Link. Spans
        // 10..14, 14..16 and 16..20 with one target become 10..20.
        if (!links_.empty() && links_.back().target == span.link && links_.back().to == span.from)
            links_.back().to = span.to;
        else
            links_.push_back({span.from, span.to, span.link});
    }
    if (links_.empty()) {
        setFocusPolicy(Qt::NoFocus);
    } else {
        // Tab reaches the links; a click opens one without taking the keyboard.
        setFocusPolicy(Qt::TabFocus);
        setMouseTracking(true);
    }
    // Callers may replace onLink; by default it opens the target in the browser.
    onLink = &ManualTextBlock::openInBrowser;
}

ManualTextBlock::~ManualTextBlock() = default;

void ManualTextBlock::openInBrowser(const QString& target) {
    const QUrl url(target);
    const QString scheme = url.scheme().toLower();
    // Only http, https and mailto, in any letter case, are opened. Any other target is dropped
    // without notice.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                          scheme == QLatin1String("mailto")))
        QDesktopServices::openUrl(url);
}

void ManualTextBlock::setMaximumLines(int lines) {
    text_.setMaximumLines(lines);
    // Cached heights depend on the line limit, so they are cleared.
    heights_.clear();
    updateGeometry();
}

void ManualTextBlock::setWrapping(bool wrap) {
    wrap_ = wrap;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    // When not wrapping, the width is fixed at the natural width, and lineWidth gives no limit.
    if (!wrap) policy.setHorizontalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
    updateGeometry();
}

void ManualTextBlock::setAlignment(Qt::Alignment alignment) {
    text_.setAlignment(alignment);
    update();
}

std::optional<int> ManualTextBlock::lineWidth() const {
    if (!wrap_) return std::nullopt;
    return contentsRect().width();
}

int ManualTextBlock::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Heights are cached per inner width, so layouts that ask repeatedly for the same width do not
    // lay the text out again.
    if (const auto found = heights_.find(inner); found != heights_.end()) return found->second;
    const int height = int(std::ceil(text_.height(inner))) + margins.top() + margins.bottom();
    heights_[inner] = height;
    return height;
}

QSize ManualTextBlock::sizeHint() const {
    const QSizeF natural = text_.naturalSize();
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(natural.width())) + margins.left() + margins.right(),
                 int(std::ceil(natural.height())) + margins.top() + margins.bottom());
}

QSize ManualTextBlock::minimumSizeHint() const {
    const QSize natural = sizeHint();
    if (!wrap_) return natural;
    const QMargins margins = contentsMargins();
    // When wrapping, the block can shrink to 40 px plus margins, or less if its natural width is
    // smaller, and to one font line high.
    return QSize(std::min(natural.width(), 40 + margins.left() + margins.right()),
                 QFontMetrics(font()).height() + margins.top() + margins.bottom());
}

void ManualTextBlock::paintEvent(QPaintEvent*) {
    const QRect inner = contentsRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    text_.draw(painter, inner.topLeft(), lineWidth());
    // The focus ring is drawn around each line box of the focused link, and only while the block
    // has focus.
    if (focusedLink_ && hasFocus()) {
        const Link& link = links_[*focusedLink_];
        for (const QRectF& box : text_.boxes(link.from, link.to, lineWidth()))
            Theme::paintFocusRing(painter, box.translated(inner.topLeft()), 3);
    }
}

std::optional<std::size_t> ManualTextBlock::linkAt(const QPointF& point) const {
    if (links_.empty()) return std::nullopt;
    // The point is moved into text coordinates by removing the contents offset.
    const std::optional<qsizetype> at = text_.characterAt(point - contentsRect().topLeft(), lineWidth());
    if (!at) return std::nullopt;
    for (std::size_t l = 0; l < links_.size(); ++l)
        if (*at >= links_[l].from && *at < links_[l].to) return l;
    return std::nullopt;
}

void ManualTextBlock::mouseMoveEvent(QMouseEvent* event) {
    if (links_.empty()) return QWidget::mouseMoveEvent(event);
    if (linkAt(event->position())) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

void ManualTextBlock::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void ManualTextBlock::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(event->position()) : std::nullopt;
    // A press off a link is ignored, so it reaches the parent.
    if (!pressedLink_) event->ignore();
}

void ManualTextBlock::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<std::size_t> pressed = std::exchange(pressedLink_, std::nullopt);
    if (!pressed) return event->ignore();
    // A link opens only if the release lands on the same link that was pressed, so sliding off
    // cancels it.
    if (linkAt(event->position()) == pressed && onLink) onLink(links_[*pressed].target);
}

void ManualTextBlock::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space open the focused link.
    if (focusedLink_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                         event->key() == Qt::Key_Space)) {
        if (onLink) onLink(links_[*focusedLink_].target);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ManualTextBlock::focusInEvent(QFocusEvent* event) {
    if (!links_.empty()) {
        // Backtab enters at the last link and Tab at the first. Other reasons keep the last
        // focused link, or the first if there was none.
        if (event->reason() == Qt::BacktabFocusReason) focusedLink_ = links_.size() - 1;
        else if (event->reason() == Qt::TabFocusReason || !focusedLink_) focusedLink_ = 0;
    }
    update();
    QWidget::focusInEvent(event);
}

void ManualTextBlock::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

bool ManualTextBlock::focusNextPrevChild(bool next) {
    // Tab walks the block's links before it leaves the block.
    if (focusedLink_ && hasFocus()) {
        // Tab and Backtab move between links and leave the block only past either end.
        if (next && *focusedLink_ + 1 < links_.size()) {
            ++*focusedLink_;
            update();
            return true;
        }
        if (!next && *focusedLink_ > 0) {
            --*focusedLink_;
            update();
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

} // namespace vl
