/*
 * Keeps one Make Module sheet in step with the model's pending module. follow runs at construction
 * and on each pendingModuleChanged: it drops a sheet whose paths no longer match and opens a sheet
 * for a new pending list.
 */
#include "app/ownmodules/MakeModulePrompt.h"

#include "app/model/SynthModel.h"
#include "app/ownmodules/MakeModuleSheet.h"

namespace vl {

MakeModulePrompt::MakeModulePrompt(SynthModel& model, QWidget& window)
    : QObject(&window), model_(model), window_(window) {
    connect(&model, &SynthModel::pendingModuleChanged, this, &MakeModulePrompt::follow);
    follow();
}

void MakeModulePrompt::follow() {
    const auto& pending = model_.pendingModule();
    if (sheet_ && (!pending || sheet_->sheet().paths() != *pending)) {
        // The sheet goes without clearing what is pending now.
        MakeModuleSheet* old = sheet_;
        sheet_ = nullptr;
        // Cutting the connection before close keeps the finished handler from running for this old
        // sheet. That handler would otherwise reset sheet_ and the pending module.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!pending || sheet_) return;
    sheet_ = new MakeModuleSheet(model_, *pending, &window_);
    connect(sheet_, &QDialog::finished, this, [this] {
        if (sheet_) sheet_->deleteLater();
        sheet_ = nullptr;
        // Accept and reject both end here. Clearing the pending module re-enters follow through
        // pendingModuleChanged, and sheet_ is already null by then.
        if (model_.pendingModule()) model_.setPendingModule(std::nullopt);
    });
    sheet_->open();
}

} // namespace vl
