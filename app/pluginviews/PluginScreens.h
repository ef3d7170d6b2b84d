// What the plug-in screens show, worked out from the open sound without a widget: a Plugin module's
// card (how its plug-in is doing, which actions are open, its knobs in rows of four), the Track notes
// card, the plug-in picker (title, kind, the installed plug-ins, the refusal of a choice), the knob
// picker (the plug-in's parameters, those on the card, the search) and the plug-in panel (its header,
// the size of its view area, and what closing it does). The views of this folder draw these:
// PluginCardBody, TrackNotesCardBody, PluginPickerView, PluginKnobPickerView and PluginWindowView.
//
// Threads: main thread (they read the editing model and the plug-in host).
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/model/PluginPickerRequest.h"
#include "app/pluginhost/PluginHost.h"
#include "app/rack/CardKnobs.h"
#include "app/rack/KnobDrag.h"
#include "platform/plugins/PluginDiscovery.h"

#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

// ---- The card ------------------------------------------------------------------------------------

// "· 13 ms latency, made up for": below a millisecond with one decimal ("0.4 ms"), else rounded to
// whole milliseconds, halves away from zero.
std::string pluginLatencyText(double seconds);

// The line at the top of a card whose module has a component.
struct PluginCardStatus {
    enum class Kind { loading, ready, missing, crashed, failed };
    Kind kind = Kind::ready;
    std::string text;                   // "Opening MDA ePiano…", "by mda", "Not installed: …", …
    std::optional<std::string> latency; // ready with a loaded plug-in whose latency is above 0
    std::string note;                   // the footnote of missing and crashed; empty otherwise
    bool warning = false;               // drawn in orange with the warning symbol
    bool reload = false;                // the Reload button follows (crashed, failed)
    std::string identifier;             // "pluginMissing." + id, "pluginCrashed." + id, …; may be empty
    bool operator==(const PluginCardStatus&) const = default;
};

// The status line of a module with a component, for the slot's status (none: the host has none for
// it yet) and the loaded plug-in's latency in seconds (0 without one).
PluginCardStatus pluginCardStatus(const Patch::Node& node, const std::optional<PluginHost::Status>& status, double latency);

// One knob of the card.
struct PluginCardKnob {
    std::string key;        // "p" and the parameter's address
    std::string identifier; // "knob." + node id + "." + key; also its lesson anchor
    std::string actionName; // the plug-in's name (else "Plugin"), a blank and the knob's name
    KnobLook look;
    bool operator==(const PluginCardKnob&) const = default;
};

// What a Plugin module's card shows.
struct PluginCard {
    std::string nodeID;
    std::string identifier;                // "pluginCard." + id
    bool chosen = false;                   // the node has a plug-in record
    std::optional<PluginCardStatus> status; // with a component
    bool showEnabled = false;              // Show Plugin: only when ready
    bool knobEnabled = false;              // Knob: ready and fewer than 16 knobs
    std::vector<PluginCardKnob> knobs;     // in stored order
    KnobGrid rows;                         // rows of four, short rows filled up when two or more
    bool operator==(const PluginCard&) const = default;
};

PluginCard pluginCard(const SynthModel& model, std::string_view nodeID);

// What the Track notes card says.
struct TrackNotesCard {
    std::string identifier; // "trackNotesTargets." + id
    bool wired = false;
    std::string targets;    // "Wired to Voice and MDA ePiano." or the orange "Not wired: …"
    bool operator==(const TrackNotesCard&) const = default;
};

TrackNotesCard trackNotesCard(const SynthModel& model, std::string_view nodeID);
// The same over a patch, with the titles of modules by id.
TrackNotesCard trackNotesCard(const Patch& patch, std::string_view nodeID,
                              const std::function<std::string(std::string_view)>& title);
// "A", "A and B", "A, B and C".
std::string joinedList(const std::vector<std::string>& items);

// ---- The plug-in picker --------------------------------------------------------------------------

// "Add a Plugin", "Add an Effect Plugin", "Choose an Effect", "Choose a Plugin".
std::string pluginPickerTitle(const PluginPickerRequest& request, const Patch& patch);

class PluginPickerState {
public:
    PluginPickerState(SynthModel& model, PluginPickerRequest request);

    const PluginPickerRequest& request() const { return request_; }
    // Worked out against the open sound whenever asked.
    PluginKind kind() const;
    std::string title() const;
    std::string emptyTitle() const;       // "No LV2 effects" / "No LV2 instruments"
    std::string emptyDescription() const;

    // The installed plug-ins of the kind, once loaded (asked afresh on every opening).
    const std::optional<std::vector<PluginComponent>>& components() const { return components_; }
    void load();
    // The last refusal, in red above the list.
    const std::optional<std::string>& refusal() const { return refusal_; }
    // Carries out the request with the component; true when the sound took it (the sheet then
    // closes), false with the refusal kept.
    bool choose(const PluginComponent& component);
    // Closes the sheet: the model's request goes.
    void dismiss();

private:
    SynthModel& model_;
    PluginPickerRequest request_;
    std::optional<std::vector<PluginComponent>> components_;
    std::optional<std::string> refusal_;
};

// ---- The knob picker ----------------------------------------------------------------------------

struct KnobPickerRow {
    PluginHost::Parameter parameter;
    std::string identifier;             // "pluginParameter." + name
    std::optional<std::string> subtitle; // its path, when it differs from its name
    std::string valueText;              // its value as its knob would show it
    bool onCard = false;                // checked and disabled
};

class PluginKnobPickerState {
public:
    PluginKnobPickerState(SynthModel& model, std::string path);

    const std::string& path() const { return path_; }
    std::string search;
    // The loaded plug-in's writable parameters, in tree order; empty when it isn't loaded.
    std::vector<PluginHost::Parameter> parameters() const;
    // The addresses of the knobs on the card.
    std::set<std::uint64_t> onCard() const;
    // The parameters whose path holds the search, ignoring case (all with an empty search).
    std::vector<KnobPickerRow> listed() const;
    const std::optional<std::string>& refusal() const { return refusal_; }
    // Adds the knob; true when it was added (the sheet then closes), false with the refusal kept.
    bool choose(std::uint64_t address);
    void dismiss();

private:
    SynthModel& model_;
    std::string path_;
    std::optional<std::string> refusal_;
};

// ---- The plug-in panel ---------------------------------------------------------------------------

struct PluginPanelHeader {
    std::string name;  // "Plugin" without a node or record
    std::string maker; // empty without one
};
PluginPanelHeader pluginPanelHeader(const Patch& patch, std::string_view path);

// The size of the view area: a preferred size from 200 × 120 on, capped at 1200 × 900; else the
// largest supported configuration (the first of equal areas); else 640 × 420.
QSize pluginViewSize(std::optional<QSizeF> preferred, const std::vector<QSize>& supported = {});
inline constexpr QSize pluginViewDefaultSize{640, 420};
// The size of the plug-in's panel: its header (headerHeight, and a divider of 1) over the view area
// of viewSize, within room. A panel larger than the room takes all of it, the view scrolling inside;
// an empty room sets no limit.
QSize pluginPanelSize(QSize viewSize, int headerHeight, QSize room);

// The panel's Done: the window closes when it still shows the path, and in every case what changed
// inside the plug-in is kept as one undo step.
void closePluginPanel(SynthModel& model, const std::string& path);

} // namespace vl
