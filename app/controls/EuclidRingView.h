// The Euclid ring as a widget (EuclidRing.h): on a rack card (full) and wherever a compact ring
// stands alone. While shown it works its look out on the frame ticker (at most 30 times a second)
// and repaints only when the look changed: a ring that does not play repaints on edits only.
// Assistive technology sees one element "Euclid ring" whose value reads the rhythm.
//
// Threads: main thread.
#pragma once

#include "app/controls/EuclidRing.h"
#include "app/ui/Accessibility.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>

namespace vl {

class EuclidRingView : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    EuclidRingView(SynthModel& model, std::string node, std::optional<int> part, std::optional<Patch> patch,
                   bool compact, QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());

    const EuclidRingLook& look() const { return look_; }
    // Works the look out anew; repaints when it changed.
    void refresh();
    void setPatch(std::optional<Patch> patch);

    std::vector<AccessibleElement> accessibleElements() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SynthModel& model_;
    std::string node_;
    std::optional<int> part_;
    std::optional<Patch> patch_;
    bool compact_;
    FrameTicker& ticker_;
    FrameTicker::Subscription frames_;
    EuclidRingLook look_;
};

// Registers the full ring as the rack's Euclid ring insert.
void registerEuclidRingInsert();

} // namespace vl
