// Shows the Make Module sheet over the window whenever the editing model has a pending module; a
// new list of paths replaces the sheet. Closing the sheet by any means clears the pending module.
#pragma once

#include "app/ownmodules/MakeModuleSheet.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace vl {

class SynthModel;

class MakeModulePrompt : public QObject {
    Q_OBJECT

public:
    MakeModulePrompt(SynthModel& model, QWidget& window);
    // The sheet that shows; none while no module is pending.
    MakeModuleSheet* sheet() const { return sheet_; }

private:
    void follow();

    SynthModel& model_;
    QWidget& window_;
    QPointer<MakeModuleSheet> sheet_;
};

} // namespace vl
