/*
 * Reads one level of the sound by its path on every call. node() keeps the node at the path only
 * while it holds a group. The heading, the cards and the face text all start from that node, so
 * each falls back to the path or to nothing once the group is gone. cards() walks the group's
 * members in cardOrder and gives each one a child path and a kind. Ports also carry their
 * connection outside the module, as the model reports it.
 */
#include "app/ownmodules/ModuleLevelModel.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {

ModuleLevelModel::ModuleLevelModel(SynthModel& model, std::string path) : model_(model), path_(std::move(path)) {}

const Patch::Node* ModuleLevelModel::node() const {
    const Patch::Node* found = model_.node(path_);
    // A node that exists but is an ordinary module counts as no level, the same as a missing one.
    return found != nullptr && found->group() ? found : nullptr;
}

std::string ModuleLevelModel::nameOrPath() const {
    const Patch::Node* found = node();
    // An unnamed group, or one no longer there, is named by its path, so the heading reads "Inside
    // " followed by the path.
    return found != nullptr && found->name() ? *found->name() : path_;
}

std::string ModuleLevelModel::heading() const {
    return "Inside " + nameOrPath();
}

std::vector<const Patch::Node*> ModuleLevelModel::cardOrder(const std::vector<Patch::Node>& members) {
    // Inputs rank 0, outputs 2 and everything else 1.
    const auto rank = [](const Patch::Node* node) {
        if (node->type == Patch::groupInputType) return 0;
        if (node->type == Patch::groupOutputType) return 2;
        return 1;
    };
    std::vector<const Patch::Node*> order;
    order.reserve(members.size());
    for (const Patch::Node& member : members) order.push_back(&member);
    // Rank decides before rack order. An output with rack order 0 still comes after a module with
    // rack order 5.
    std::ranges::stable_sort(order, [&rank](const Patch::Node* a, const Patch::Node* b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a->rack.order < b->rack.order;
    });
    return order;
}

std::vector<LevelCard> ModuleLevelModel::cards() const {
    const Patch::Node* open = node();
    if (open == nullptr) return {};
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    std::vector<LevelCard> cards;
    for (const Patch::Node* member : cardOrder(open->group()->nodes)) {
        // The child's path is the level's path, the separator and the member's id, so cards in
        // nested levels are addressed from the top of the sound.
        std::string child = path_ + std::string(Patch::pathSeparator) + member->id.str();
        if (member->type == Patch::groupType) {
            cards.push_back({LevelCard::Kind::moduleOfYourOwn, std::move(child), std::nullopt});
        } else if (member->type == Patch::groupInputType || member->type == Patch::groupOutputType) {
            // The port's id, the level's path and whether it is an input go to the model, which
            // answers with the connection outside, if any.
            const bool input = member->type == Patch::groupInputType;
            cards.push_back(
                {LevelCard::Kind::port, std::move(child), model_.outsideConnection(member->id.view(), path_, input)});
        } else if (catalog.module(member->type) != nullptr) {
            cards.push_back({LevelCard::Kind::module, std::move(child), std::nullopt});
        }
    }
    return cards;
}

std::optional<FaceSourceModel> ModuleLevelModel::faceText() const {
    const Patch::Node* open = node();
    if (open == nullptr || !open->group()->panel) return std::nullopt;
    // This empty list is static, so the reference below stays valid whether or not the group has
    // pictures.
    static const std::vector<PanelImage> none;
    const auto& pictures = open->group()->images ? *open->group()->images : none;
    return FaceSourceModel(*open->group()->panel, FaceSourceModel::titleFor(nameOrPath()), pictures, true);
}

} // namespace vl
