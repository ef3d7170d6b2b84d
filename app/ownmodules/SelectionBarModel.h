// The selection bar without a window: while module-selection mode is on it counts the selected
// modules that can go inside a module, and offers Cancel and Make Module.
#pragma once

#include <string>

namespace vl {

class SynthModel;

class SelectionBarModel {
public:
    explicit SelectionBarModel(SynthModel& model) : model_(model) {}

    // How many selected modules a Make Module request would take.
    int count() const;
    // "1 selected", else the count and " selected" (also "0 selected").
    std::string countText() const;
    // Make Module is enabled while the count is above 0.
    bool canMake() const { return count() > 0; }
    // Leaves selection mode and empties the selection.
    void cancel();
    // Asks for the Make Module sheet over the selection.
    void make();

private:
    SynthModel& model_;
};

} // namespace vl
