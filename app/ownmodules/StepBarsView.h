// The step bars under a steps module's card: sixteen bars, the pattern's steps bright and the rest
// dim, every fourth track a little lighter. Drawn with the pointer (StepBarsModel); assistive
// technology sees one element "Steps pattern" whose value reads the pattern ("x.xx.x.x").
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/StepBarsModel.h"
#include "app/ui/Accessibility.h"

#include <QWidget>

namespace vl {

class StepBarsView : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    StepBarsView(SynthModel& model, std::string node, QWidget* parent = nullptr);

    const StepBarsModel& state() const { return bars_; }
    std::vector<AccessibleElement> accessibleElements() const override;
    QSize sizeHint() const override { return {320, int(StepBarsModel::height)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    StepBarsModel bars_;
};

// Registers the bars as the rack's step-bars insert.
void registerStepBarsInsert();

} // namespace vl
