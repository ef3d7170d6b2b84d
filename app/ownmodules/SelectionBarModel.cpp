/*
 * Counts the model's modulesToPutInside and formats it. cancel leaves selection mode and clears
 * the flow selection; make asks the model for the Make Module sheet.
 */
#include "app/ownmodules/SelectionBarModel.h"

#include "app/model/SynthModel.h"

namespace vl {

int SelectionBarModel::count() const { return int(model_.modulesToPutInside().size()); }

std::string SelectionBarModel::countText() const {
    const int selected = count();
    return selected == 1 ? std::string("1 selected") : std::to_string(selected) + " selected";
}

void SelectionBarModel::cancel() {
    model_.setIsSelectingModules(false);
    model_.setFlowSelection({});
}

void SelectionBarModel::make() { model_.requestMakeModule(); }

} // namespace vl
