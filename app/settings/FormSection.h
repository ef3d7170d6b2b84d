// A section of a settings form: a header above a rounded group of rows, and a footer below, in the
// grouped style of the platform's forms. Rows are added in order; a thin line parts them. Main thread.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vl {

class FormSection : public QWidget {
    Q_OBJECT

public:
    // A section with the header (none when empty).
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    // Adds a row (the section takes it); a line parts it from the row above.
    void addRow(QWidget* row);
    // A row with a title at the left and a value at the right.
    QLabel* addValueRow(const QString& title, const QString& value);
    // The footer text under the group (hidden when empty).
    void setFooter(const QString& footer);
    QLabel& footer() const { return *footer_; }
    QLabel& header() const { return *header_; }
    // Removes every row.
    void clearRows();

private:
    QLabel* header_;
    QWidget* group_;
    QVBoxLayout* rows_;
    QLabel* footer_;
};

} // namespace vl
