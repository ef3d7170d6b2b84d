// The Make Module sheet without a window: the name being typed, what goes inside, the ports the new
// module will get (or why it cannot be made) and making it. Recomputed from the editing model on
// every read; nothing changes in the sound until make.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

class MakeModuleSheetModel {
public:
    static constexpr std::string_view title = "Make a Module";
    static constexpr std::string_view note = "The sound doesn't change: what's inside plays exactly as before.";
    static constexpr std::string_view none = "none";
    static constexpr std::string_view defaultName = "Module";

    // The sheet over the modules at the paths (the pending module); the name starts empty.
    MakeModuleSheetModel(SynthModel& model, std::vector<std::string> paths);

    const std::vector<std::string>& paths() const { return paths_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The name without spaces and tabs at its ends; "Module" when that leaves nothing.
    std::string shownName() const;

    // What the sheet shows, top to bottom.
    struct Rows {
        std::string inside;                       // the catalogue titles of the picked modules, ", "
        std::optional<std::string> previewRefusal; // why the preview cannot be made; then no ports
        std::string inputs;                       // "port ← source" lines, or "none"
        std::string outputs;                      // "port → destinations" lines, or "none"
        std::optional<std::string> refusal;       // why the last Make Module failed
        bool canMake = false;                     // Make Module is enabled
    };
    Rows rows() const;

    // Makes the module with the shown name. True when made: selection mode ends and the sheet
    // closes. On a refusal its message stays shown until the sheet closes, and false.
    bool make();

private:
    SynthModel& model_;
    std::vector<std::string> paths_;
    std::string name_;
    std::optional<std::string> refusal_;
};

} // namespace vl
