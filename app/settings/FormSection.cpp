/*
 * Lays a section out as a column of header, painted group and footer, with the rows stacked inside
 * the group's own layout. addRow() and addValueRow() append to that layout and put a separator
 * line between rows; clearRows() empties it again. The header and footer hide themselves when
 * their text is empty.
 */
#include "app/settings/FormSection.h"

#include "app/ui/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vl {
namespace {

// The rounded group behind the rows.
class Group : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget with an 8-pixel rounded rectangle in the control background, with no
    // outline.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::controlBackground());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

QLabel* caption(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(Theme::font(TextStyle::footnote));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText());
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = caption(this);
    header_->setText(header);
    header_->setFont(Theme::font(TextStyle::subheadline, FontWeight::semibold));
    header_->setVisible(!header.isEmpty());
    header_->setContentsMargins(10, 0, 10, 0);
    column->addWidget(header_);
    group_ = new Group(this);
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(12, 6, 12, 6);
    rows_->setSpacing(0);
    column->addWidget(group_);
    footer_ = caption(this);
    footer_->setContentsMargins(10, 0, 10, 0);
    footer_->hide();
    column->addWidget(footer_);
}

void FormSection::addRow(QWidget* row) {
    // The layout count includes separators, so any earlier item means a line goes first. For
    // example, the third row arrives after row, line, row (count 3) and gets a second line.
    if (rows_->count() > 0) {
        auto* line = new QFrame(group_);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, Theme::separator());
        line->setPalette(palette);
        rows_->addWidget(line);
    }
    // Reparenting to the group hands ownership of the row to the section.
    row->setParent(group_);
    row->setContentsMargins(0, 6, 0, 6);
    rows_->addWidget(row);
}

QLabel* FormSection::addValueRow(const QString& title, const QString& value) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* name = new QLabel(title, row);
    name->setFont(Theme::font(TextStyle::body));
    auto* shown = new QLabel(value, row);
    shown->setFont(Theme::font(TextStyle::body));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText());
    shown->setPalette(palette);
    line->addWidget(name);
    // The stretch pushes the value to the right edge whatever the length of the title.
    line->addStretch(1);
    line->addWidget(shown);
    addRow(row);
    return shown;
}

void FormSection::setFooter(const QString& footer) {
    footer_->setText(footer);
    footer_->setVisible(!footer.isEmpty());
}

void FormSection::clearRows() {
    // Separators are widgets too, so they go with the rows, and afterwards the count is zero, so
    // the next addRow() gets no leading line. Each widget is hidden at once and deleted later, so
    // it disappears now while any pending events still reach a live object.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace vl
