/*
 * Provides the shared drawing helpers and small widgets used by the community screens: icon and
 * text painting, plain-label styling, buttons, a growing text field, a composer, a post menu, a
 * segmented picker, a row stack and a modal sheet. Several helpers keep function-local static
 * caches (icon pixmaps, word widths, the link opener) that last for the life of the program; the
 * first two are emptied all at once when they grow past a size. Composer owns a GrowingTextField,
 * a send button, a join button and a LengthCounter, and its follow() rebuilds their visibility,
 * enabled state and count from canPost_, sending_ and the field text after every change.
 * PostMenuButton rebuilds its QMenu through fillPostMenu each time it opens and wires the actions
 * to the CommunityStore. Sheet is a window-modal dialog with a title bar, a scrolling column of
 * FormSections and an error section, and is shown through present().
 */
#include "app/communityviews/CommunityWidgets.h"

#include "app/community/CommunityStore.h"
#include "app/community/CommunityText.h"
#include "app/communityviews/CommunityViewText.h"
#include "app/settings/FormSection.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QDesktopServices>
#include <QUrl>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <chrono>

namespace vl {

namespace {

// Multiplies the existing alpha instead of replacing it, so a colour already at 0.5 alpha passed
// 0.24 ends at 0.12.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

} // namespace

// Renders the icon once into a pixmap at device-pixel size and reuses it afterwards. The key holds
// the icon, the rgba colour, the pixel size and the weight, so a change to any of these creates a
// separate entry.
void paintCachedIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour, IconWeight weight) {
    // Without a paint device the ratio falls back to 1; a 14×14 box at ratio 2 gives a 28×28
    // pixmap.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (box.size() * ratio).toSize();
    // A box that rounds to zero pixels draws nothing and adds nothing to the cache.
    if (pixels.isEmpty()) return;
    const QString key = QStringLiteral("community.symbol/%1/%2/%3x%4/%5")
                            .arg(int(icon))
                            .arg(colour.rgba())
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(int(weight));
    // Shared by every call for the life of the program.
    static QHash<QString, QPixmap> cache;
    auto found = cache.find(key);
    if (found == cache.end()) {
        QPixmap pixmap(pixels);
        pixmap.fill(Qt::transparent);
        QPainter into(&pixmap);
        paintIcon(into, icon, QRectF(QPointF(0, 0), QSizeF(pixels)), colour, {}, weight);
        into.end();
        // The ratio is set after painting, so drawPixmap places the pixmap at the box's logical
        // size rather than at its pixel size.
        pixmap.setDevicePixelRatio(ratio);
        // No single entry is evicted: once the cache holds more than 256 pixmaps it is emptied
        // completely and then refills.
        if (cache.size() > 256) cache.clear();
        found = cache.insert(key, pixmap);
    }
    // Only the box's top left is used here; the pixmap's own logical size sets how far it extends.
    painter.drawPixmap(box.topLeft(), *found);
}

// Greedy word wrap. A word joins the current line while line width plus one space plus the word
// still fits; otherwise a new line starts. Each '\n' begins a new paragraph, and every paragraph
// adds at least one entry, so empty text returns a single empty line.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width) {
    // Widths are cached per font key. The outer map is never trimmed; each inner map is cleared
    // once it passes 20000 words.
    static QHash<QString, QHash<QString, qreal>> measured; // by font, then by word
    QHash<QString, qreal>& widths = measured[font.key()];
    const QFontMetricsF metrics(font);
    const auto measure = [&](const QString& word) {
        auto found = widths.constFind(word);
        if (found != widths.constEnd()) return *found;
        // The clear happens before the insert, so the value returned by insert still points into
        // the live map.
        if (widths.size() > 20000) widths.clear();
        return *widths.insert(word, metrics.horizontalAdvance(word));
    };
    // The space width is measured once per call and reused for every join.
    const qreal space = measure(QStringLiteral(" "));
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        qreal used = 0;
        // SkipEmptyParts folds runs of spaces into single gaps and drops leading and trailing
        // spaces.
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qreal wordWidth = measure(word);
            // Example: width 100 and space 4, with a 60-wide word on the line. A 30-wide word
            // gives 60+4+30 = 94 and joins the line; a 40-wide word would give 104 and start a new
            // line.
            if (!line.isEmpty() && used + space + wordWidth <= width) {
                line += QLatin1Char(' ') + word;
                used += space + wordWidth;
                continue;
            }
            // The current line is flushed before the word starts the next one.
            if (!line.isEmpty()) lines << line;
            // A word that fits on its own starts the next line and carries its width in used.
            if (wordWidth <= width) {
                line = word;
                used = wordWidth;
                continue;
            }
            // A word wider than the line: as many characters a line as fit.
            QString rest = word;
            // Splits a word that is too wide for any line. Each piece takes the longest prefix
            // that fits, but always at least one character, so a single glyph wider than width
            // still lets the loop advance.
            while (!rest.isEmpty() && metrics.horizontalAdvance(rest) > width) {
                qsizetype fit = 1;
                while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
                lines << rest.left(fit);
                rest = rest.mid(fit);
            }
            // The part that fits becomes the start of the next line, and later words may join it.
            line = rest;
            used = metrics.horizontalAdvance(rest);
        }
        // The last line of each paragraph is always appended, as an empty string for a blank
        // paragraph, so blank lines between paragraphs are kept.
        lines << line;
    }
    return lines;
}

std::optional<QString> authorHandle(const std::optional<CommunityAuthor>& author) {
    // Gives the handle only when an author is present; otherwise it returns nullopt.
    return author ? std::optional(author->handle) : std::nullopt;
}

CommunityDate communityNow() {
    // The wall-clock time is truncated to microseconds before it becomes a CommunityDate.
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

QLabel* plainLabel(const QString& text, TextStyle style, const QColor& colour, FontWeight weight, QWidget* parent) {
    // The label is owned by parent and is styled before its text is set.
    auto* label = new QLabel(parent);
    stylePlain(*label, style, colour, weight);
    label->setText(text);
    return label;
}

void stylePlain(QLabel& label, TextStyle style, const QColor& colour, FontWeight weight) {
    // With plain text format, markup in user-supplied text is shown literally instead of being
    // interpreted.
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setOpenExternalLinks(false);
    // Regular weight takes the style's default font; any other weight is requested explicitly.
    label.setFont(weight == FontWeight::regular ? Theme::font(style) : Theme::font(style, weight));
    QPalette palette = label.palette();
    // Both WindowText and Text take the colour, so the label is tinted whichever role it paints
    // with.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label.setPalette(palette);
}

Icon communitySymbol(const char* name) {
    const std::optional<Icon> icon = iconNamed(name);
    // An unknown name falls back to the question-mark circle instead of failing.
    return icon.value_or(Icon::questionmarkCircle);
}

namespace {
std::function<void(const QUrl&)>& linkOpener() {
    // Empty until setCommunityLinkOpener installs a function; because it is a function-local
    // static, it is created on first use.
    static std::function<void(const QUrl&)> opener;
    return opener;
}
} // namespace

void openCommunityLink(const QUrl& link) {
    // An installed opener handles every link; with none installed, the desktop's default handler
    // opens it.
    if (linkOpener()) linkOpener()(link);
    else QDesktopServices::openUrl(link);
}

// Passing an empty function restores the desktop fallback.
void setCommunityLinkOpener(std::function<void(const QUrl&)> opener) { linkOpener() = std::move(opener); }

QString communityFieldStyle(const QString& type) {
    // type is the selector class, such as QPlainTextEdit. It appears in both the base rule and the
    // :focus rule, which switches the border to the accent colour.
    return QStringLiteral("%1 { background: %2; color: %3; border: 1px solid rgba(255, 255, 255, 38); border-radius: 7px;"
                          " padding: 3px 5px; } %1:focus { border-color: %4; }")
        .arg(type, Theme::controlBackground().lighter(112).name(), Theme::primaryText().name(), Theme::accent().name());
}

QWidget* communityHairline(QWidget* parent) {
    // A widget one pixel tall, painted in the separator colour through the palette's Window role,
    // which autoFillBackground draws.
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::separator());
    line->setPalette(palette);
    return line;
}

// Draws the author line at `origin` (its top left); returns its height.
qreal paintAuthorLine(QPainter& painter, QPointF origin, const std::optional<CommunityAuthor>& author,
                      CommunityDate date) {
    // Draws from left to right: the name, an optional pill badge, then the relative date, with
    // 5-pixel gaps between them. authorLineWidth has to add up the same widths to measure this
    // line.
    const QFont name = Theme::font(TextStyle::caption, FontWeight::semibold);
    const QFont small = Theme::font(TextStyle::caption);
    const QFontMetricsF nameMetrics(name), smallMetrics(small);
    // The line is at least 16 pixels high even with a small caption font.
    const qreal lineHeight = std::max(nameMetrics.height(), 16.0);
    qreal x = origin.x();
    painter.setFont(name);
    painter.setPen(Theme::primaryText());
    const QString nameText = authorNameText(author);
    // The name rect is one pixel wider than the measured advance, and x moves past the name plus a
    // 5-pixel gap.
    painter.drawText(QRectF(x, origin.y(), nameMetrics.horizontalAdvance(nameText) + 1, lineHeight), Qt::AlignVCenter, nameText);
    x += nameMetrics.horizontalAdvance(nameText) + 5;
    if (authorHasBadge(author)) {
        const QFont badge = Theme::font(TextStyle::caption2, FontWeight::bold);
        const QFontMetricsF badgeMetrics(badge);
        const QString text = QStringLiteral("Developer");
        // The pill is 2 pixels taller than the badge font and centred vertically in the line; its
        // width is the text plus 6 on each side.
        const QRectF pill(x, origin.y() + (lineHeight - badgeMetrics.height() - 2) / 2, badgeMetrics.horizontalAdvance(text) + 12,
                          badgeMetrics.height() + 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::yellow());
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setFont(badge);
        painter.setPen(Qt::black);
        painter.drawText(pill, Qt::AlignCenter, text);
        // pill.right() already includes the text plus 12, so the badge moves x by its text width
        // plus 17 in total, the same figure authorLineWidth adds.
        x = pill.right() + 5;
    }
    painter.setFont(small);
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRectF(x, origin.y(), smallMetrics.horizontalAdvance(relativeDateText(date, communityNow())) + 2, lineHeight),
                     Qt::AlignVCenter, relativeDateText(date, communityNow()));
    return lineHeight;
}

// Mirrors paintAuthorLine's widths: name + 5, badge text + 17 when there is a badge, and date + 2.
// The date text depends on the current time, so the result can change between calls.
qreal authorLineWidth(const std::optional<CommunityAuthor>& author, CommunityDate date) {
    const QFontMetricsF name(Theme::font(TextStyle::caption, FontWeight::semibold));
    const QFontMetricsF small(Theme::font(TextStyle::caption));
    qreal width = name.horizontalAdvance(authorNameText(author)) + 5;
    if (authorHasBadge(author))
        width += QFontMetricsF(Theme::font(TextStyle::caption2, FontWeight::bold)).horizontalAdvance(QStringLiteral("Developer")) + 17;
    return width + small.horizontalAdvance(relativeDateText(date, communityNow())) + 2;
}

// ---- SymbolLabel ---------------------------------------------------------------------------------

SymbolLabel::SymbolLabel(Icon icon, const QString& text, TextStyle style, const QColor& colour, QWidget* parent,
                         FontWeight weight)
    : QWidget(parent), icon_(icon), colour_(colour), side_(int(Theme::fontSize(style) + 2)) {
    // The icon side is the font size plus 2. The left margin reserves that side plus 5 pixels, so
    // the text starts just beside the icon drawn in paintEvent.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(side_ + 5, 0, 0, 0);
    row->setSpacing(0);
    label_ = plainLabel(text, style, colour, weight, this);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(label_, 1);
    // The accessible name is only the text; the icon adds nothing to it.
    setAccessibleName(text);
}

void SymbolLabel::setColour(const QColor& colour) {
    // Stores the icon colour, re-styles the label with that colour, and repaints.
    colour_ = colour;
    stylePlain(*label_, TextStyle::body, colour);
    update();
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetricsF metrics(label_->font());
    // The icon is centred on the first text line, not on the whole label, so with wrapped text it
    // stays beside the top line.
    const qreal lineMiddle = label_->geometry().top() + metrics.height() / 2;
    paintIcon(painter, icon_, QRectF(0, lineMiddle - side_ / 2.0, side_, side_), colour_);
}

// ---- CommunityButton -----------------------------------------------------------------------------

CommunityButton::CommunityButton(const QString& title, std::optional<Icon> icon, Style style, QWidget* parent)
    : QAbstractButton(parent), style_(style), icon_(icon), tint_(Theme::accent()), font_(Theme::font(TextStyle::body)) {
    // The title is both the painted text and the accessible name.
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The hover attribute makes the widget repaint on hover; the hovered_ flag itself is set by
    // enterEvent and leaveEvent.
    setAttribute(Qt::WA_Hover);
    // Icon-only buttons never draw their title, so it is also given as a tooltip.
    if (style == Style::iconOnly) setToolTip(title);
}

void CommunityButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}
void CommunityButton::setIcon(std::optional<Icon> icon) {
    // Setters that change the size call updateGeometry, so layouts ask for a new sizeHint.
    icon_ = icon;
    updateGeometry();
    update();
}
void CommunityButton::setSymbolSide(int side) {
    symbolSide_ = side;
    updateGeometry();
    update();
}
void CommunityButton::setTextStyle(TextStyle style, FontWeight weight) {
    font_ = Theme::font(style, weight);
    updateGeometry();
    update();
}
void CommunityButton::setFullWidth(bool full) {
    fullWidth_ = full;
    // Full width lets a layout stretch the button sideways; the height stays fixed at the hint.
    setSizePolicy(full ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}
void CommunityButton::setMinimumButtonHeight(int height) {
    minimumHeight_ = height;
    updateGeometry();
}

// Icon-only buttons are the symbol side plus 10 wide and at least 24 tall. Other buttons are the
// text width, plus the symbol and a 6-pixel gap when both are present, plus 8 padding for plain or
// 24 for other styles. Example: text 80, symbol 17, prominent gives 80+17+6+24 = 127.
QSize CommunityButton::sizeHint() const {
    const QFontMetrics metrics(font_);
    if (style_ == Style::iconOnly) return {symbolSide_ + 10, std::max(symbolSide_ + 8, 24)};
    int width = metrics.horizontalAdvance(text());
    if (icon_) width += symbolSide_ + (text().isEmpty() ? 0 : 6);
    const int pad = style_ == Style::plain ? 8 : 24;
    // Height is the font height plus 12, or minimumHeight_ if that is larger.
    return {width + pad, std::max(minimumHeight_, metrics.height() + 12)};
}

void CommunityButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}
void CommunityButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CommunityButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps antialiased edges on pixel centres inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    QColor ink = tint_;
    if (style_ == Style::bordered) {
        // The bordered background is the tint at 17% alpha, 24% when hovered and 32% while
        // pressed. A disabled button uses a faint gray instead.
        QColor ground = withAlpha(tint_, isDown() ? 0.32 : hovered_ ? 0.24 : 0.17);
        if (!enabled) ground = withAlpha(Theme::gray(), 0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(box, 7, 7);
    } else if (style_ == Style::prominent) {
        // Prominent buttons fill with the tint itself, darken while pressed, lighten on hover, and
        // draw white content on top.
        QColor ground = enabled ? tint_ : withAlpha(Theme::gray(), 0.3);
        if (enabled && isDown()) ground = ground.darker(115);
        else if (enabled && hovered_) ground = ground.lighter(108);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(box, 7, 7);
        ink = Qt::white;
    } else if ((style_ == Style::plain || style_ == Style::iconOnly) && (hovered_ || isDown()) && enabled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Theme::primaryText(), isDown() ? 0.14 : 0.07));
        painter.drawRoundedRect(box, 6, 6);
    }
    // A disabled button overrides the ink for every style, including prominent's white.
    if (!enabled) ink = Theme::tertiaryText();
    painter.setFont(font_);
    const QFontMetricsF metrics(font_);
    // Icon-only buttons never measure or draw text, even though text() holds the title.
    const qreal textWidth = text().isEmpty() || style_ == Style::iconOnly ? 0 : metrics.horizontalAdvance(text());
    const qreal symbolWidth = icon_ ? symbolSide_ : 0;
    const qreal gap = icon_ && textWidth > 0 ? 6 : 0;
    const qreal total = textWidth + symbolWidth + gap;
    // Plain buttons that are not full width start 4 pixels from the left; all others centre
    // symbol, gap and text together. Example: width 100 and total 60 give x = 20.
    qreal x = (style_ == Style::plain && !fullWidth_) ? 4 : (width() - total) / 2;
    if (icon_) {
        paintIcon(painter, *icon_, QRectF(x, (height() - symbolSide_) / 2.0, symbolSide_, symbolSide_), ink);
        x += symbolWidth + gap;
    }
    if (textWidth > 0) {
        painter.setPen(ink);
        // The text is elided to the width left after x, so a narrow button ends in an ellipsis
        // instead of being cut off.
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text(), Qt::ElideRight, width() - x));
    }
    // Icon-only buttons use half the height as the ring radius, which gives a capsule.
    if (hasFocus()) Theme::paintFocusRing(painter, box, style_ == Style::iconOnly ? height() / 2.0 : 7);
}

// ---- AuthorLabel ---------------------------------------------------------------------------------

AuthorLabel::AuthorLabel(const std::optional<CommunityAuthor>& author, CommunityDate date, QWidget* parent)
    : QWidget(parent) {
    // A widget version of paintAuthorLine: the same name, badge and date as labels, with a
    // trailing stretch keeping them packed to the left.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    name_ = plainLabel(authorNameText(author), TextStyle::caption, Theme::primaryText(), FontWeight::semibold, this);
    // plainLabel turns word wrap on, so each label here turns it off again to stay on one line.
    name_->setWordWrap(false);
    name_->setObjectName(QStringLiteral("community.authorName"));
    row->addWidget(name_);
    if (authorHasBadge(author)) {
        badge_ = plainLabel(QStringLiteral("Developer"), TextStyle::caption2, QColor(Qt::black), FontWeight::bold, this);
        badge_->setWordWrap(false);
        badge_->setObjectName(QStringLiteral("community.developerBadge"));
        badge_->setContentsMargins(6, 1, 6, 1);
        // The pill colour and rounding come from the style sheet, and the 6,1 content margins give
        // the badge its padding.
        badge_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; color: black; }")
                                  .arg(Theme::yellow().name()));
        row->addWidget(badge_);
    }
    date_ = plainLabel(relativeDateText(date, communityNow()), TextStyle::caption, Theme::secondaryText(),
                       FontWeight::regular, this);
    date_->setWordWrap(false);
    row->addWidget(date_);
    row->addStretch(1);
    // Reads the name, then ", Developer" when the badge is present, then the date text.
    setAccessibleName(name_->text() + (badge_ ? QStringLiteral(", Developer") : QString()) + QStringLiteral(", ") + date_->text());
}

QWidget* makeModerationNote(ModerationState state, QWidget* parent) {
    const std::optional<ModerationNoteText> note = moderationNote(state);
    // Returns nullptr when moderationNote gives nothing for this state, so callers must check the
    // result before adding it.
    if (!note) return nullptr;
    auto* label = new SymbolLabel(communitySymbol(note->symbol), note->text, TextStyle::caption,
                                  note->red ? Theme::red() : Theme::orange(), parent);
    label->setObjectName(QStringLiteral("community.moderationNote"));
    return label;
}

// ---- LengthCounter -------------------------------------------------------------------------------

LengthCounter::LengthCounter(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("community.counter"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(Theme::font(TextStyle::caption));
    // Starts hidden; set() decides whether it appears.
    hide();
}

void LengthCounter::set(qsizetype count, int limit) {
    const bool shown = lengthCounterShown(count, limit);
    // Text, colour and accessible name change only when the counter is shown; a hidden counter
    // keeps its previous text.
    if (shown) {
        setText(lengthCounterText(count, limit));
        QPalette palette = this->palette();
        // The count turns red when lengthCounterOver reports it past the limit.
        palette.setColor(QPalette::WindowText, lengthCounterOver(count, limit) ? Theme::red() : Theme::secondaryText());
        setPalette(palette);
        setAccessibleName(lengthCounterAccessibleText(count, limit));
    }
    setVisible(shown);
}

// ---- GrowingTextField ----------------------------------------------------------------------------

GrowingTextField::GrowingTextField(int minimumLines, int maximumLines, QWidget* parent)
    : QPlainTextEdit(parent), minimumLines_(minimumLines), maximumLines_(maximumLines) {
    setFont(Theme::font(TextStyle::body));
    setFrameShape(QFrame::NoFrame);
    // Tab moves focus instead of inserting a tab character.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Expanding width with a fixed height: the height comes only from sizeHint, which grows with
    // the line count.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(3);
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, Theme::tertiaryText());
    setPalette(palette);
    setStyleSheet(communityFieldStyle(QStringLiteral("QPlainTextEdit")));
    // Both edits and layout size changes, such as rewrapping after a resize, call updateGeometry
    // so the height follows the number of wrapped lines.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateGeometry();
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

QSize GrowingTextField::sizeHint() const {
    const QFontMetrics metrics(font());
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
    // Clamped between the minimum and maximum line counts; beyond the maximum, the vertical scroll
    // bar takes over.
    lines = std::clamp(lines, minimumLines_, maximumLines_);
    // Line spacing times lines, plus 16 fixed pixels (2×3 for the document margin, then 2, 6 and
    // 2). Example: 3 lines at spacing 17 give 51+16 = 67. The 200 width is only a preference,
    // since the width policy is Expanding.
    return {200, lines * metrics.lineSpacing() + 2 * 3 + 2 + 6 + 2};
}

// ---- Composer ------------------------------------------------------------------------------------

Composer::Composer(const QString& placeholder, int limit, QWidget* parent) : QWidget(parent), limit_(limit) {
    setObjectName(QStringLiteral("community.composerBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    // The field grows from one line to five.
    field_ = new GrowingTextField(1, 5, this);
    field_->setObjectName(QStringLiteral("community.composer"));
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(placeholder);
    // The filter lets Composer catch Return before the field inserts a newline.
    field_->installEventFilter(this);
    // Bottom alignment keeps the send button level with the last line as the field grows.
    row->addWidget(field_, 1, Qt::AlignBottom);
    send_ = new CommunityButton(QStringLiteral("Send"), Icon::arrowUpCircleFill, CommunityButton::Style::iconOnly, this);
    send_->setObjectName(QStringLiteral("community.send"));
    send_->setSymbolSide(26);
    row->addWidget(send_, 0, Qt::AlignBottom);
    join_ = new CommunityButton(QStringLiteral("Join to post"), Icon::personCropCircleBadgePlus,
                                CommunityButton::Style::prominent, this);
    join_->setObjectName(QStringLiteral("community.join"));
    join_->setFullWidth(true);
    join_->setMinimumButtonHeight(32);
    join_->setTextStyle(TextStyle::body, FontWeight::semibold);
    join_->setSymbolSide(17);
    // The join button shares the row with the field and send button; follow() shows one side or
    // the other, never both.
    row->addWidget(join_, 1);
    column->addLayout(row);
    counter_ = new LengthCounter(this);
    column->addWidget(counter_);
    // settingText_ suppresses textEdited during setText, so only user edits are reported; follow()
    // runs in both cases.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        follow();
        if (!settingText_) Q_EMIT textEdited(field_->toPlainText());
    });
    connect(send_, &QAbstractButton::clicked, this, [this] {
        // The same composerCanSend test that sets send_'s enabled state is repeated at click time
        // before postRequested is emitted.
        if (composerCanSend(field_->toPlainText(), limit_, sending_)) Q_EMIT postRequested();
    });
    connect(join_, &QAbstractButton::clicked, this, &Composer::joinRequested);
    // Runs once in the constructor so that visibility and the enabled state are right before the
    // first show.
    follow();
}

void Composer::setText(const QString& text) {
    // Identical text returns early, so the cursor stays put and no textChanged is emitted.
    if (field_->toPlainText() == text) return;
    settingText_ = true;
    field_->setPlainText(text);
    // The cursor moves to the end so that typing continues after the set text.
    field_->moveCursor(QTextCursor::End);
    settingText_ = false;
}

QString Composer::text() const { return field_->toPlainText(); }

void Composer::setPlaceholder(const QString& placeholder) {
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(placeholder);
}

void Composer::setCanPost(bool canPost) {
    canPost_ = canPost;
    follow();
}

void Composer::setSending(bool sending) {
    sending_ = sending;
    follow();
}

// Rebuilds all derived state from canPost_, sending_ and the current text; every setter and every
// text change calls it.
void Composer::follow() {
    field_->setVisible(canPost_);
    send_->setVisible(canPost_);
    join_->setVisible(!canPost_);
    const QString text = field_->toPlainText();
    send_->setEnabled(composerCanSend(text, limit_, sending_));
    // The counter is given trimmedScalarCount of the text, not the raw QString length. Without
    // posting rights it is hidden outright.
    if (canPost_) counter_->set(trimmedScalarCount(text), limit_);
    else counter_->hide();
}

bool Composer::eventFilter(QObject* watched, QEvent* event) {
    // Return sends, as in every chat; Shift+Return starts a new line.
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter behaves like Return, and only Shift makes either insert a newline.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            if (send_->isEnabled()) send_->click();
            // The key is consumed even when send is disabled, so an unshifted Return never inserts
            // a newline.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Composer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Darkened control background, with a one-pixel separator along the top edge.
    painter.fillRect(rect(), Theme::controlBackground().darker(112));
    painter.fillRect(QRectF(0, 0, width(), 1), Theme::separator());
}

// ---- The post menu -------------------------------------------------------------------------------

void fillPostMenu(QMenu& menu, CommunityStore& store, const PostTarget& target, std::function<void()> join,
                  std::function<void()> deleted) {
    // Clears the menu and rebuilds it from postMenuItems for the current account, the post's
    // author and handle, and its moderation state.
    menu.clear();
    for (const PostMenuItem& item : postMenuItems(store.account(), target.authorId, target.handle, target.state)) {
        if (item.action == PostMenuItem::Action::divider) {
            menu.addSeparator();
            continue;
        }
        // Destructive items get a red icon and a "destructive" property; all others use the
        // primary text colour.
        QAction* action = menu.addAction(symbolIcon(communitySymbol(item.symbol), item.destructive ? Theme::red() : Theme::primaryText()),
                                         item.label);
        if (!item.identifier.isEmpty()) action->setObjectName(item.identifier);
        if (item.destructive) action->setProperty("destructive", true);
        // The lambdas capture a store pointer and a copy of the target, not the caller's
        // reference. Every connection uses the store as its context, so it is dropped if the store
        // is destroyed.
        CommunityStore* s = &store;
        const PostTarget t = target;
        switch (item.action) {
        case PostMenuItem::Action::remove:
            QObject::connect(action, &QAction::triggered, &store, [s, t, deleted] {
                // deletePost returns a task; QCoro::connect runs the callback after it finishes,
                // with the store as context, and then calls deleted if one was given.
                QCoro::connect(s->deletePost(t.post), s, [deleted] {
                    if (deleted) deleted();
                });
            });
            break;
        case PostMenuItem::Action::report:
            QObject::connect(action, &QAction::triggered, &store, [s, t, join] {
                // Reporting is started only when the store is ready; otherwise the join callback,
                // if any, is called instead.
                if (s->stage() != CommunityStore::Stage::ready) {
                    if (join) join();
                } else {
                    s->setReporting(t.post);
                }
            });
            break;
        case PostMenuItem::Action::block:
            QObject::connect(action, &QAction::triggered, &store, [s, t] {
                // Blocking does nothing when there is no account.
                if (s->account()) s->block(t.authorId);
            });
            break;
        case PostMenuItem::Action::showAgain:
            QObject::connect(action, &QAction::triggered, &store, [s, t] { s->moderate(t.post, ModerationState::visible); });
            break;
        case PostMenuItem::Action::hide:
            QObject::connect(action, &QAction::triggered, &store, [s, t] { s->moderate(t.post, ModerationState::hidden); });
            break;
        case PostMenuItem::Action::ban:
            QObject::connect(action, &QAction::triggered, &store,
                             [s, t] { s->setBanning(banCandidate(t.authorId, t.handle)); });
            break;
        // Dividers were handled at the top of the loop, so this case is never reached with an
        // action.
        case PostMenuItem::Action::divider: break;
        }
    }
}

PostMenuButton::PostMenuButton(CommunityStore& store, PostTarget target, std::function<void()> join,
                               std::function<void()> deleted, QWidget* parent)
    : QToolButton(parent), store_(store), target_(std::move(target)), join_(std::move(join)), deleted_(std::move(deleted)) {
    setObjectName(QStringLiteral("community.postMenu"));
    setAccessibleName(QStringLiteral("Post actions"));
    setToolTip(QStringLiteral("Post actions"));
    setFixedSize(28, 22);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    // InstantPopup opens the menu on press; the style sheet hides the arrow indicator.
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_ = new QMenu(this);
    setMenu(menu_);
    // The menu is rebuilt every time it is about to show, so its items match the store's current
    // account and state.
    connect(menu_, &QMenu::aboutToShow, this, [this] { fillPostMenu(*menu_, store_, target_, join_, deleted_); });
}

// Builds the same menu for callers that show it themselves, without waiting for aboutToShow.
QMenu& PostMenuButton::preparedMenu() {
    fillPostMenu(*menu_, store_, target_, join_, deleted_);
    return *menu_;
}

void PostMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A hover or press highlight is drawn under the icon; the press highlight is darker.
    if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Theme::primaryText(), isDown() ? 0.16 : 0.08));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    // The ellipsis is drawn through paintCachedIcon in a fixed 14-pixel box.
    paintCachedIcon(painter, Icon::ellipsis, QRectF(7, 4, 14, 14), Theme::secondaryText(), IconWeight::bold);
    if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
}

// ---- SegmentedPicker -----------------------------------------------------------------------------

SegmentedPicker::SegmentedPicker(const QStringList& segments, QWidget* parent) : QWidget(parent), segments_(segments) {
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setCurrent(int index) {
    // An unchanged or out-of-range index is ignored, so no accessibility events are sent for it.
    if (index == current_ || index < 0 || index >= segments_.size()) return;
    const int before = current_;
    current_ = index;
    update();
    // Assistive technology hears that the chosen tab changed.
    for (const int changed : {before, index}) {
        QAccessible::State state;
        state.checked = true;
        state.selected = true;
        QAccessibleStateChangeEvent event(this, state);
        event.setChild(changed);
        QAccessible::updateAccessibility(&event);
    }
}

void SegmentedPicker::choose(int index) {
    // choose is the user-facing path: the same checks, then chosen is emitted. setCurrent alone
    // emits nothing.
    if (index == current_ || index < 0 || index >= segments_.size()) return;
    setCurrent(index);
    Q_EMIT chosen(index);
}

std::vector<AccessibleElement> SegmentedPicker::accessibleElements() const {
    std::vector<AccessibleElement> tabs;
    for (int i = 0; i < segments_.size(); ++i) {
        AccessibleElement tab;
        // The identifier is the object name plus "." plus the index; an object named tabs gives
        // "tabs.2" for the third segment.
        tab.identifier = objectName() + QStringLiteral(".") + QString::number(i);
        tab.role = QAccessible::PageTab;
        tab.name = segments_[i];
        tab.rect = segmentRect(i);
        tab.actions = {QStringLiteral("Press")};
        tab.checkable = true;
        tab.checked = i == current_;
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

void SegmentedPicker::triggerAccessibleAction(int index, const QString& action) {
    // Only the "Press" action is handled; any other action name is ignored.
    if (action == QLatin1String("Press")) choose(index);
}

QSize SegmentedPicker::sizeHint() const { return {320, 28}; }

QRectF SegmentedPicker::segmentRect(int index) const {
    // Segments divide the width minus a 2-pixel inset on each side; the max with 1 avoids dividing
    // by zero when there are no segments. Example: width 324 with 4 segments gives 80 each, and
    // segment 1 starts at 82.
    const qreal w = (width() - 4.0) / std::max<qsizetype>(1, segments_.size());
    return QRectF(2 + index * w, 2, w, height() - 4);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::controlBackground());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    for (int i = 0; i < segments_.size(); ++i) {
        const QRectF box = segmentRect(i);
        if (i == current_) {
            painter.setBrush(Theme::controlBackground().lighter(150));
            painter.drawRoundedRect(box, 6.5, 6.5);
        } else if (i > 0 && i - 1 != current_) {
            painter.fillRect(QRectF(box.left() - 0.5, box.top() + 6, 1, box.height() - 12), Theme::separator());
        }
        // The selected segment uses primary text in semibold; the others use secondary text in
        // medium weight.
        painter.setPen(i == current_ ? Theme::primaryText() : Theme::secondaryText());
        painter.setFont(Theme::font(TextStyle::callout, i == current_ ? FontWeight::semibold : FontWeight::medium));
        painter.drawText(box, Qt::AlignCenter, segments_[i]);
        painter.setPen(Qt::NoPen);
    }
    if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()), 8);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    // The press chooses the segment whose rect contains the pointer.
    for (int i = 0; i < segments_.size(); ++i)
        if (segmentRect(i).contains(event->position())) choose(i);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    // Left and Right move by one and clamp at the ends, where choose sees an unchanged index and
    // does nothing. Other keys go to QWidget.
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0) return QWidget::keyPressEvent(event);
    choose(std::clamp(current_ + step, 0, int(segments_.size()) - 1));
}

// ---- RowStack ------------------------------------------------------------------------------------

RowStack::RowStack(int spacing, bool separators, QWidget* parent) : QWidget(parent), spacing_(spacing), separators_(separators) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height-for-width lets parent layouts ask heightForWidth as rows wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RowStack::setRows(std::vector<QWidget*> rows, bool appended) {
    // With appended, the rows already present keep their geometry and only the new tail is placed;
    // kept is the smaller of the old and new counts. If the width changed since the last
    // placement, everything is placed from the top.
    const std::size_t kept = appended ? std::min(rows_.size(), rows.size()) : 0;
    rows_ = std::move(rows);
    place(placedWidth_ != width() ? 0 : kept);
    // Only rows from kept onward are shown explicitly; earlier rows keep whatever visibility they
    // had.
    for (std::size_t i = kept; i < rows_.size(); ++i) rows_[i]->show();
    updateGeometry();
    if (separators_) update();
}

void RowStack::place(std::size_t from) {
    const int w = width();
    int y = 0;
    // Placement resumes one pixel below row from-1 plus the spacing; from 0 starts at the top.
    if (from > 0 && from <= rows_.size()) y = rows_[from - 1]->geometry().bottom() + 1 + spacing_;
    for (std::size_t i = from; i < rows_.size(); ++i) {
        const int h = rows_[i]->heightForWidth(w);
        rows_[i]->setGeometry(0, y, w, h);
        y += h + spacing_;
    }
    // The trailing spacing is removed: rows of 20 and 30 with spacing 8 give 20+8+30 = 58.
    height_ = rows_.empty() ? 0 : y - spacing_;
    placedWidth_ = w;
}

int RowStack::heightForWidth(int width) const {
    // The placed height is reused for the current width; other widths are measured without moving
    // any row.
    if (width == placedWidth_) return height_;
    int y = 0;
    for (QWidget* row : rows_) y += row->heightForWidth(width) + spacing_;
    return rows_.empty() ? 0 : y - spacing_;
}

void RowStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a width change places the rows again, since row heights depend on width.
    if (width() != placedWidth_) {
        place(0);
        updateGeometry();
    }
}

void RowStack::paintEvent(QPaintEvent* event) {
    if (!separators_) return;
    QPainter painter(this);
    for (std::size_t i = 1; i < rows_.size(); ++i) {
        const int y = rows_[i]->geometry().top();
        // Separators are inset 12 pixels and drawn at the top edge of every row except the first,
        // and only where the exposed rect reaches.
        if (y >= event->rect().top() - 1 && y <= event->rect().bottom() + 1)
            painter.fillRect(QRectF(12, y, width() - 12, 1), Theme::separator());
    }
}

// ---- Sheet ---------------------------------------------------------------------------------------

Sheet::Sheet(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    // Starts from the theme palette with the window background as the dialog fill.
    QPalette palette = Theme::palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(46);
    // The title stays centred whichever buttons the bar carries: the two sides share the rest.
    auto* row = new QGridLayout(bar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setColumnStretch(0, 1);
    row->setColumnStretch(2, 1);
    leading_ = new CommunityButton(QString(), std::nullopt, CommunityButton::Style::plain, bar);
    trailing_ = new CommunityButton(QString(), std::nullopt, CommunityButton::Style::plain, bar);
    // The trailing button defaults to semibold; setTrailing can switch it back to regular.
    trailing_->setTextStyle(TextStyle::body, FontWeight::semibold);
    leading_->hide();
    trailing_->hide();
    title_ = plainLabel(title, TextStyle::headline, Theme::primaryText(), FontWeight::bold, bar);
    title_->setWordWrap(false);
    title_->setAlignment(Qt::AlignCenter);
    row->addWidget(leading_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(title_, 0, 1);
    row->addWidget(trailing_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(bar);
    column->addWidget(communityHairline(this));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setWidget reparents body into the scroll area, which then owns it.
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(18, 16, 18, 18);
    outer->setSpacing(18);
    // form_ holds sections added through addSection, above the error section and the final
    // stretch.
    form_ = new QVBoxLayout;
    form_->setContentsMargins(0, 0, 0, 0);
    form_->setSpacing(18);
    outer->addLayout(form_);
    errorSection_ = new FormSection(QString(), body);
    error_ = plainLabel(QString(), TextStyle::body, Theme::red());
    error_->setObjectName(QStringLiteral("community.sheetError"));
    // The error text can be selected with the mouse so it can be copied.
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorSection_->addRow(error_);
    errorSection_->hide();
    outer->addWidget(errorSection_);
    outer->addStretch(1);
    scroll_->setWidget(body);
    // A transparent viewport lets the dialog's window background show through the form.
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    // Escape cancels as the leading button would.
    connect(leading_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void Sheet::setLeading(const QString& title, const QString& identifier) {
    leading_->setText(title);
    leading_->setAccessibleName(title);
    leading_->setObjectName(identifier);
    // An empty title hides the button.
    leading_->setVisible(!title.isEmpty());
    leading_->updateGeometry();
}

void Sheet::setTrailing(const QString& title, const QString& identifier, bool bold) {
    trailing_->setText(title);
    trailing_->setAccessibleName(title);
    trailing_->setObjectName(identifier);
    trailing_->setTextStyle(TextStyle::body, bold ? FontWeight::semibold : FontWeight::regular);
    // An empty title hides the button, whatever weight was chosen.
    trailing_->setVisible(!title.isEmpty());
    trailing_->updateGeometry();
}

FormSection* Sheet::addSection(const QString& header, int index) {
    auto* section = new FormSection(header);
    // A negative index appends. Otherwise the section is inserted at that position among existing
    // sections, so every section stays above the error section.
    form_->insertWidget(index < 0 ? form_->count() : index, section);
    return section;
}

void Sheet::setErrorText(const std::optional<QString>& text) {
    error_->setText(text.value_or(QString()));
    // Absent or empty text hides the whole error section.
    errorSection_->setVisible(text.has_value() && !text->isEmpty());
}

void Sheet::present() {
    // The sheet deletes itself when closed, so callers must not use the pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // Nearly the window's size, as a sheet is.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        const QSize room = window->size();
        // Width 480 capped at the parent width minus 24, height 660 capped at the parent height
        // minus 56, neither below 300. Example: a 900×600 window gives 480×544, centred on the
        // window.
        resize(std::max(300, std::min(room.width() - 24, 480)), std::max(300, std::min(room.height() - 56, 660)));
        move(window->geometry().center() - QPoint(width() / 2, height() / 2));
    } else {
        // Without a parent window a fixed 480×640 is used and the position is left alone.
        resize(480, 640);
    }
    show();
    raise();
    activateWindow();
    // The sheet takes the focus itself, so that no control wears a focus ring when it opens.
    setFocus(Qt::OtherFocusReason);
}

void Sheet::paintEvent(QPaintEvent* event) { QDialog::paintEvent(event); }

} // namespace vl
