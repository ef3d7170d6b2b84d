// A piece of the manual's styled text drawn by itself: a line of inline mark-up (emphasis, strong,
// strike, code, links) or plain text, with the searched words on a yellow background, wrapped to the
// width it is given. It shapes its text once per width and remembers the heights it has measured, so
// that laying out a page of many blocks costs one pass per block instead of the several a rich-text
// label takes.
//
// ManualText is the same text without a widget, for views that draw many pieces of text themselves
// (a table's cells).
//
// Links open web and mail addresses (http, https, mailto) in the browser and nothing else; Tab moves
// between a block's links and Return opens the one with the focus.
//
// Threads: main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QTextLayout;

namespace vl {

// The characters of a piece of manual text and how they are styled.
struct ManualTextContent {
    QString text;
    struct Span {
        qsizetype from = 0;
        qsizetype to = 0;
        bool strong = false;
        bool emphasis = false;
        bool strike = false;
        bool code = false;
        bool marked = false;
        QString link;
    };
    std::vector<Span> spans; // in order, not overlapping, covering the text

    // A line of inline mark-up (shown as written when it does not read), the highlight's words marked.
    static ManualTextContent inlineText(std::string_view line, const std::optional<std::string>& highlight);
    // Plain text, the highlight's words marked.
    static ManualTextContent plain(const QString& text, const std::optional<std::string>& highlight = std::nullopt);
    // As HTML, every character escaped, with its styles and marks.
    QString html() const;
};

// Styled text laid out in lines: shaped once per width, the unbounded layout reused for every width
// its lines fit in.
class ManualText {
public:
    ManualText(ManualTextContent content, const QFont& font, const QColor& colour);
    ~ManualText();
    ManualText(ManualText&&) noexcept;
    ManualText& operator=(ManualText&&) noexcept;

    const ManualTextContent& content() const { return content_; }
    void setMaximumLines(int lines);
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; laidOut_ = false; }
    // Without a width limit: the widest line and the height.
    QSizeF naturalSize() const;
    // The height of the lines at this width (none: unbounded).
    qreal height(std::optional<int> width) const;
    void draw(QPainter& painter, const QPointF& topLeft, std::optional<int> width) const;
    // The character under a point relative to the top left, laid out at this width; none off the text.
    std::optional<qsizetype> characterAt(const QPointF& point, std::optional<int> width) const;
    // The link under a point, as its target.
    QString linkAt(const QPointF& point, std::optional<int> width) const;
    // The boxes of a stretch of characters (for a focus ring).
    std::vector<QRectF> boxes(qsizetype from, qsizetype to, std::optional<int> width) const;

private:
    void layOut(std::optional<int> width) const;

    ManualTextContent content_;
    QFont font_;
    QColor colour_;
    int maxLines_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable std::optional<int> laidWidth_;
    mutable bool laidOut_ = false;
    mutable qreal naturalWidth_ = -1;
    mutable qreal naturalHeight_ = 0;
    mutable qreal laidHeight_ = 0;
};

class ManualTextBlock : public QWidget {
    Q_OBJECT
public:
    using Content = ManualTextContent;

    ManualTextBlock(Content content, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    ~ManualTextBlock() override;

    const QString& text() const { return text_.content().text; }
    // The text as HTML, every character escaped, with its styles and marks (for tests and probes).
    QString html() const { return text_.content().html(); }
    // At most this many lines (0: all); the rest is cut.
    void setMaximumLines(int lines);
    // false: one line at its natural width that neither wraps nor shrinks.
    void setWrapping(bool wrap);
    void setAlignment(Qt::Alignment alignment);
    // What a click on a link does (by default: web and mail addresses open in the browser).
    std::function<void(const QString&)> onLink;

    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static void openInBrowser(const QString& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<int> lineWidth() const;
    std::optional<std::size_t> linkAt(const QPointF& point) const;

    ManualText text_;
    bool wrap_ = true;
    struct Link {
        qsizetype from, to;
        QString target;
    };
    std::vector<Link> links_;
    std::optional<std::size_t> focusedLink_;
    std::optional<std::size_t> pressedLink_;
    mutable std::map<int, int> heights_; // heightForWidth's answers
};

} // namespace vl
