/*
 * Works out the rack column's rows and first card from a Patch, and turns the model's signals into
 * scroll requests and highlight refreshes. The free functions need only a Patch. RackState reads
 * the model's open modules, spotlight and opened sound, and reports through onScroll and
 * onHighlightChange. Delayed work (clearing a focus, a second scroll after a sound opens) runs as
 * clock tasks held in tasks_; each task re-reads the state when it wakes.
 */
#include "app/rack/RackState.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/designs/Synth.h"
#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {
namespace {

bool isTrackNotes(const Patch::Node& node) {
    return node.type == SynthEngine::trackNotesType;
}

} // namespace

std::vector<const Patch::Node*> rackOrder(const Patch& patch) {
    std::vector<const Patch::Node*> order;
    order.reserve(patch.nodes.size());
    for (const auto& node : patch.nodes) order.push_back(&node);
    // stable_sort keeps nodes of equal order in the sound's order.
    std::ranges::stable_sort(order, [](const Patch::Node* a, const Patch::Node* b) {
        // When exactly one of the pair is the track's notes, a sorts first only if b is the
        // track's notes, so those notes land last whatever their order value.
        if (isTrackNotes(*a) != isTrackNotes(*b)) return isTrackNotes(*b);
        return a->rack.order < b->rack.order;
    });
    return order;
}

std::vector<RackRow> rackRows(const Patch& patch) {
    const bool macros = !patch.macros.empty();
    const bool synthPanel = Synth::fromPatch(patch).has_value();
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    // Returns none for a type the catalogue does not know, so such a node gets no row.
    const auto kindOf = [&catalog](const Patch::Node& node) -> std::optional<RackRow::Kind> {
        if (node.type == Patch::groupType) return RackRow::Kind::moduleOfYourOwn;
        if (catalog.module(node.type) != nullptr) return RackRow::Kind::module;
        return std::nullopt;
    };
    // A row for every module at most (an opened sound has no module of an unknown type), in a list
    // made once at that size rather than doubled on the way.
    std::vector<RackRow> rows;
    rows.reserve(std::size_t(macros) + std::size_t(synthPanel) + patch.nodes.size());
    if (macros) rows.push_back({RackRow::Kind::macros, "macros"});
    if (synthPanel) rows.push_back({RackRow::Kind::synthPanel, "synthPanel"});
    for (const Patch::Node* node : rackOrder(patch))
        if (const std::optional<RackRow::Kind> kind = kindOf(*node)) rows.push_back({*kind, node->id});
    return rows;
}

// Unlike rackRows, this skips modules of your own and the track's notes. The strict comparison
// keeps the earliest node among equal orders.
std::optional<std::string> topCardID(const Patch& patch) {
    if (!patch.macros.empty()) return "macros";
    if (Synth::fromPatch(patch)) return "synthPanel";
    const Patch::Node* first = nullptr;
    for (const auto& node : patch.nodes) {
        if (node.type == Patch::groupType || isTrackNotes(node)) continue;
        if (first == nullptr || node.rack.order < first->rack.order) first = &node;
    }
    if (first == nullptr) return std::nullopt;
    return first->id.str();
}

// lastOpenModules_ starts from the current open modules, so the first openModulesChanged compares
// against the real previous list.
RackState::RackState(SynthModel& model, Clock& clock, QObject* parent)
    : QObject(parent), model_(model), clock_(clock), lastOpenModules_(model.openModules()) {
    connect(&model_, &SynthModel::openedChanged, this, [this] { openedReaction(); });
    // highlighted reads the model's spotlight, so a spotlight change can change highlighting as
    // well as scroll.
    connect(&model_, &SynthModel::spotlightChanged, this, [this] {
        spotlightReaction();
        if (onHighlightChange) onHighlightChange();
    });
    connect(&model_, &SynthModel::openModulesChanged, this, [this] { openModulesReaction(); });
}

std::vector<std::string> RackState::currentLevel() const {
    std::vector<std::string> level;
    for (const std::string& path : model_.openModules())
        if (model_.isModuleOfYourOwn(path)) level.push_back(path);
    return level;
}

std::vector<RackRow> RackState::rows() const {
    const std::vector<std::string> level = currentLevel();
    // Inside a level, only the innermost open module of your own gets a row.
    if (!level.empty()) return {{RackRow::Kind::level, level.back()}};
    return rackRows(model_.patch());
}

std::optional<std::string> RackState::topCard() const {
    // Any open module suppresses the top card, so a reopen scroll does nothing while a level is
    // open.
    if (!model_.openModules().empty()) return std::nullopt;
    return topCardID(model_.patch());
}

bool RackState::highlighted(std::string_view id) const {
    if (focusNode_ && *focusNode_ == id) return true;
    const auto& spotlight = model_.spotlight();
    return spotlight && spotlight->node == id;
}

void RackState::setFocusNode(std::optional<std::string> id) {
    // An equal id changes nothing, so a repeated request neither notifies nor restarts the hold.
    if (focusNode_ == id) return;
    focusNode_ = std::move(id);
    if (onHighlightChange) onHighlightChange();
    focusReaction();
}

void RackState::appear() {
    focusReaction();
    // Re-runs the opened reaction only when a sound was shown before, another one has opened
    // since, and no focus request would compete with it. On the first appearance shownOpen_ is
    // empty, so it only records the sound.
    if (shownOpen_ && *shownOpen_ != model_.opened() && !focusNode_) openedReaction();
    shownOpen_ = model_.opened();
}

void RackState::focusReaction() {
    if (!focusNode_) return;
    // Each call starts a new clearing task; the comparison with the held id makes an older task
    // leave a newer focus alone.
    scroll({*focusNode_, true, true});
    keep(Task::start(
        this,
        [held = *focusNode_](TaskContext<RackState> task) -> QCoro::Task<> {
            co_await task.sleep(focusHold);
            RackState& rack = task.owner();
            if (rack.focusNode_ == held) rack.setFocusNode(std::nullopt);
        },
        clock_));
}

void RackState::openedReaction() {
    // The shown sound is recorded first so that appear does not repeat this scroll.
    shownOpen_ = model_.opened();
    const std::optional<std::string> top = topCard();
    if (!top) return;
    scroll({*top, false, false});
    keep(Task::start(
        this,
        [](TaskContext<RackState> task) -> QCoro::Task<> {
            // The second scroll (to the top, no animation) re-reads topCard, so it follows the
            // sound as it is then and does nothing if a level has opened meanwhile.
            co_await task.sleep(reopenDelay);
            RackState& rack = task.owner();
            if (const std::optional<std::string> again = rack.topCard()) rack.scroll({*again, false, true});
        },
        clock_));
}

void RackState::spotlightReaction() {
    const auto& spotlight = model_.spotlight();
    if (!spotlight || spotlight->node.empty()) return;
    // A spotlit setting that one of the synth's controls drives scrolls the synth panel instead of
    // the module card; the first matching control decides.
    if (spotlight->param) {
        const Patch& patch = model_.patch();
        if (const std::optional<Synth> synth = Synth::fromPatch(patch)) {
            for (const Synth::Control control : synth->controls()) {
                const auto target = control.target(patch);
                if (target && target->path == spotlight->node && target->setting == *spotlight->param) {
                    scroll({"synthPanel", true, true});
                    return;
                }
            }
        }
    }
    scroll({spotlight->node, true, true});
}

void RackState::openModulesReaction() {
    // Swaps in the new list and keeps the old one to find which level was left.
    const std::vector<std::string> old = std::exchange(lastOpenModules_, model_.openModules());
    if (old.empty()) return;
    const std::string& left = old.back();
    // Focus and spotlight follow only when the old innermost level is no longer open (so one was
    // closed, not one opened deeper) and its node still exists.
    if (std::ranges::find(lastOpenModules_, left) != lastOpenModules_.end()) return;
    if (model_.patch().node(left) == nullptr) return;
    setFocusNode(left);
    model_.showSpotlight(Spotlight{left, std::nullopt, std::nullopt}, leftLevelSpotlightSeconds);
}

void RackState::scroll(RackScroll request) {
    if (onScroll) onScroll(request);
}

void RackState::keep(Task task) {
    // Finished tasks are dropped whenever a new one is kept, so the list does not grow without
    // end; running ones stay alive here.
    std::erase_if(tasks_, [](const Task& t) { return !t.isRunning(); });
    tasks_.push_back(std::move(task));
}

} // namespace vl
