// A card of the rack as a toggle of the module selection, without a widget: while module selection
// mode is on, the card at a path stops answering its own controls, shows whether its module is
// selected (drawn whole when selected, dimmed to 0.6 when not) and a tap toggles the path in the
// selection. Outside selection mode it changes nothing.
//
// Threads: main thread.
#pragma once

#include <string>

namespace vl {

class SynthModel;

class SelectableCardModel {
public:
    static constexpr double unselectedOpacity = 0.6;

    SelectableCardModel(SynthModel& model, std::string path) : model_(model), path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    bool isSelecting() const;
    // Whether the selection holds the path (exact text).
    bool isSelected() const;
    // The card's opacity: 1 outside selection mode and when selected, 0.6 otherwise.
    double opacity() const;
    // The title of the node's effective catalogue entry, else the path.
    std::string accessibleLabel() const;
    // Removes the path from the selection when it is in it, else appends it; nothing outside
    // selection mode.
    void toggle();

private:
    SynthModel& model_;
    std::string path_;
};

} // namespace vl
