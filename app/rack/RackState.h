// The rack without a widget: which rows the column of the open sound holds and in which order, which
// card comes first, which cards are highlighted, and where the column scrolls and when.
//
// Rows at the top level: the macros card (when the sound has macros), a fixed synth's panel, then one
// row per module in rack order (by `rack.order`, the track's notes after everything else, equal orders
// in the sound's order); a module of your own gets its row, a module whose type the catalogue does
// not know none. Inside an open module of your own the column shows that level instead.
//
// Scrolling: a focus request (a node the window wants seen) scrolls its row to the middle and clears
// itself 1.2 s later unless replaced; a newly opened sound scrolls its first card to the top at once
// and again 0.45 s later; a spotlight scrolls its module's card (or the synth panel that drives its
// setting) to the middle; leaving a module of your own focuses and spotlights its row for 1.5 s.
// Delayed work runs on the clock as main-thread tasks; none is cancelled by later requests.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/ShortText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

// One row of the rack's column: 24 bytes, an id of up to 15 bytes held inline (a sound's rows are
// made whenever the column is brought up to date, one for every module).
struct RackRow {
    enum class Kind : std::uint8_t { macros, synthPanel, level, moduleOfYourOwn, module };
    Kind kind = Kind::module;
    ShortText id; // "macros", "synthPanel", the level's path or the node's id: the scroll identity
    bool operator==(const RackRow&) const = default;
};

// A request to bring a row into view.
struct RackScroll {
    std::string id;
    bool centre = true;   // to the middle; else to the top edge
    bool animated = true; // a default animation; else at once
    bool operator==(const RackScroll&) const = default;
};

// The nodes in rack order: by order, the track's notes last, ties in the sound's order.
std::vector<const Patch::Node*> rackOrder(const Patch& patch);
// The rows of the top level of a sound.
std::vector<RackRow> rackRows(const Patch& patch);
// The first card of a sound at its top level: "macros", "synthPanel", else the module with the
// smallest order that is neither a module of your own nor the track's notes; none without one.
std::optional<std::string> topCardID(const Patch& patch);

class RackState : public QObject {
    Q_OBJECT

public:
    static constexpr auto focusHold = std::chrono::milliseconds(1200);
    static constexpr auto reopenDelay = std::chrono::milliseconds(450);
    static constexpr double leftLevelSpotlightSeconds = 1.5;

    explicit RackState(SynthModel& model, Clock& clock = Clock::current(), QObject* parent = nullptr);

    SynthModel& model() const { return model_; }

    // The open levels that still exist, outermost first; empty at the top level.
    std::vector<std::string> currentLevel() const;
    // The rows of the column now.
    std::vector<RackRow> rows() const;
    // The card to show first now: none while a module of your own is open.
    std::optional<std::string> topCard() const;
    // Whether a row is highlighted: focused, or its node spotlit.
    bool highlighted(std::string_view id) const;

    // The node the window wants brought into view; the rack clears it again.
    const std::optional<std::string>& focusNode() const { return focusNode_; }
    void setFocusNode(std::optional<std::string> id);

    // The column came on screen.
    void appear();

    // Where the view is to scroll: told for every request.
    std::function<void(const RackScroll&)> onScroll;
    // Told when the focus or the highlight of rows may have changed.
    std::function<void()> onHighlightChange;

private:
    void focusReaction();
    void openedReaction();
    void spotlightReaction();
    void openModulesReaction();
    void scroll(RackScroll request);
    void keep(Task task);

    SynthModel& model_;
    Clock& clock_;
    std::optional<std::string> focusNode_;
    std::optional<int> shownOpen_;
    std::vector<std::string> lastOpenModules_;
    std::vector<Task> tasks_;
};

} // namespace vl
