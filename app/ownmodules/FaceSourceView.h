// The face of a module of your own as text on screen: a heading with the title and a Copy button, the
// code in a monospaced warm yellow that scrolls sideways rather than wrapping and can be selected,
// and, for a long listing on a collapsible card, "Show all N lines" / "Show less", which grow and
// shrink the card over 0.25 s. Copy puts the whole code on the clipboard as plain text, also while
// the card shows it cut. The expanded state belongs to the card on screen and survives changes of the
// face.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/FaceSourceModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVariantAnimation;

namespace vl {

class FaceSourceView : public QWidget {
    Q_OBJECT

public:
    static constexpr double padding = 12;
    static constexpr double rowSpacing = 6;
    static constexpr int animationMilliseconds = 250;

    explicit FaceSourceView(FaceSourceModel source, QWidget* parent = nullptr);

    // A new code or title (the face changed); the expanded state stays.
    void setSource(FaceSourceModel source);
    const FaceSourceModel& source() const { return source_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // Puts the whole code on the clipboard.
    void copyToClipboard() const;
    // Ends a height animation at once (tests, pictures).
    void finishAnimation();

    QLabel* codeLabel() const { return code_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* toggleButton() const { return toggle_; }
    QScrollArea* scroller() const { return scroller_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(bool animated);
    void place();
    double headerHeight() const;
    double codeHeight() const;

    FaceSourceModel source_;
    bool expanded_ = false;
    QLabel* code_;
    QScrollArea* scroller_;
    QPushButton* copy_;
    QPushButton* toggle_;
    QVariantAnimation* animation_;
    double shownCodeHeight_ = 0;
};

} // namespace vl
