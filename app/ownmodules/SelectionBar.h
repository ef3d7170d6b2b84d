// The selection bar, shown below the rack while module-selection mode is on: Cancel, the count of
// the selected modules that can go inside a module, and Make Module (yellow, disabled at 0).
#pragma once

#include "app/ownmodules/SelectionBarModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace vl {

class SelectionBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumBarHeight = 44;

    explicit SelectionBar(SynthModel& model, QWidget* parent = nullptr);

    SelectionBarModel& bar() { return bar_; }
    // Shows the count for the model as it is now.
    void follow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SelectionBarModel bar_;
    QPushButton* cancel_;
    QLabel* count_;
    QPushButton* make_;
};

} // namespace vl
