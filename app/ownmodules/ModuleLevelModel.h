// The inside of an open module of your own on the rack, without a widget: its own card, the heading
// "Inside " and its name, one card for every node inside (input ports first, then the rest, then the
// output ports, each group by rack order, ties in stored order) and, when it has a face, the face as
// text. A path that names no module of your own any more shows nothing.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/ownmodules/FaceSourceModel.h"

#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

// One card inside a level.
struct LevelCard {
    enum class Kind { moduleOfYourOwn, port, module };
    Kind kind = Kind::module;
    std::string path;                   // the level's path, "/", the node's id
    std::optional<std::string> outside; // a port's connection outside the module; none when nothing
    bool operator==(const LevelCard&) const = default;
};

class ModuleLevelModel {
public:
    ModuleLevelModel(SynthModel& model, std::string path);

    const std::string& path() const { return path_; }
    // The open module: the node at the path when it holds a group; null otherwise (the level is empty).
    const Patch::Node* node() const;
    // "Inside " and the module's name, else its path.
    std::string heading() const;
    // The cards inside, in order; a node whose type the catalogue does not know gets none.
    std::vector<LevelCard> cards() const;
    // The face as text (collapsible), titled after the module; none without a face.
    std::optional<FaceSourceModel> faceText() const;

    // The members in card order: inputs, the rest, outputs, each by rack order, stable.
    static std::vector<const Patch::Node*> cardOrder(const std::vector<Patch::Node>& members);

private:
    std::string nameOrPath() const;

    SynthModel& model_;
    std::string path_;
};

} // namespace vl
