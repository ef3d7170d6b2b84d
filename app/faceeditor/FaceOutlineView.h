// The outline of a face's views: one painted row per view, in outline order, each with depth guides,
// its kind's symbol in the editor's accent, its label in a monospaced callout, the "Inspect" button
// and, below the outer stack, the "More" button that opens the row menu. A click on a row selects it;
// a row other than the outer stack's is dragged to a new place, a line showing where it lands. To
// assistive technology every row is a button named by its description, with the five named actions,
// followed by its own "Inspect" button and, below the outer stack, its "More" menu button.
//
// Threads: main thread.
#pragma once

#include "app/faceeditor/FaceEditorModel.h"
#include "app/ui/Accessibility.h"

#include <QWidget>
#include <optional>
#include <vector>

class QMenu;

namespace vl {

class LessonAnchorModifier;

class FaceOutlineView : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    static constexpr int rowHeight = 34;
    static constexpr int levelIndent = 16;

    explicit FaceOutlineView(FaceEditorModel& editor, QWidget* parent = nullptr);

    // Reads the rows again (after a change of the face or the selection).
    void refresh();
    int rowCount() const { return int(rows_.size()); }
    QRect rowRect(int row) const;
    QRect inspectRect(int row) const;
    QRect moreRect(int row) const;
    // The drop offset for a point while a row is dragged: the gap nearest to it.
    int dropOffsetAt(QPoint point) const;
    // The menu of a row as it opens (tests and the probe read and trigger it).
    QMenu* makeRowMenu(int row, QWidget* parent);
    // Opens the row's menu under its "More" button, as a click there does; null for the outer stack.
    QMenu* openRowMenu(int row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::vector<AccessibleElement> accessibleElements() const override;
    void triggerAccessibleAction(int index, const QString& action) override;

    // A QMenu of face menu items, keeping their order.
    static void fillMenu(QMenu* menu, const std::vector<FaceMenuItem>& items);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FaceEditorModel& editor_;
    std::vector<FaceOutlineRow> rows_;
    int pressed_ = -1;
    QPoint pressPoint_;
    std::optional<int> dropOffset_;

    LessonAnchorModifier* anchors_ = nullptr; // each row's frame as "face.<module>.<view id>"

    // What each accessible element stands for: a row, or one of its two buttons.
    enum class ElementPart { row, inspect, more };
    struct ElementPlace {
        int row;
        ElementPart part;
    };
    std::vector<ElementPlace> elementPlaces() const;

    int rowAt(QPoint point) const;
    void reportAnchors();
};

} // namespace vl
