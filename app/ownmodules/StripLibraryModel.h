// The strip library without widgets: for the Knob or Switch that SynthModel::stripLibrary names, the
// strips of every control set that the control may wear (the user's sets first, then the built-in
// ones), which of them it wears, which fit its state count, and the operations of the panel: giving
// the control a look, adding a picture strip or a controls file to the library, and closing. Every
// answer is read afresh from the editing model and the control library, so a look applied, an undo,
// an import or a change of states shows at once; `changed` tells the view to read again.
//
// Threads: main thread.
#pragma once

#include "app/controls/ControlLibrary.h"
#include "app/model/StripLibraryRequest.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

// One strip a control may wear.
struct StripTile {
    std::string setId;
    std::string setName;
    std::string controlId;
    PanelImage image;     // the control's picture, as the set keeps it
    bool steps = false;   // a switch's strip: its preview shows states one by one
    bool fits = true;     // the control may wear it now (else the tile is disabled)
    bool wearing = false; // the control wears it
    std::string caption;  // "<frames> states" when it doesn't fit, else empty
    std::string identifier;       // "strip.<set name>.<control id>", lower case
    std::string accessibleLabel;  // "<picture name>, from <set name>"
    std::string accessibleValue;  // "Wearing it" or empty
    std::string accessibleHint;
};

// The strips of one set, under its heading.
struct StripSection {
    ControlSet set;
    bool builtIn = false; // comes with Vellora (no share button)
    std::string caption;  // "Comes with Vellora" or "Yours"
    std::vector<StripTile> tiles;
};

class StripLibraryModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char* explanation =
        "Every knob can wear any knob strip, and a switch any strip with a frame for each of its states. The look "
        "changes; the setting and the sound don't.";
    static constexpr const char* unreadable = "That file couldn't be read.";

    StripLibraryModel(SynthModel& model, ControlLibrary& library, StripLibraryRequest request,
                      QObject* parent = nullptr);

    const StripLibraryRequest& request() const { return request_; }
    ControlLibrary& library() const { return library_; }
    // "Switch looks" for a Switch, else "Knob looks".
    std::string title() const;
    // The sets that list something, in the library's order.
    std::vector<StripSection> sections() const;
    // The last refusal, until the next look or import succeeds.
    const std::optional<std::string>& refusal() const { return refusal_; }
    // Whether the control may wear this control's strip: any for a Knob (or no control); for a Switch,
    // a strip with a frame for each of its states (2 when it has fewer than 3).
    bool fits(const ControlSet::Control& control) const;

    // Gives the control the look of this control of the set, as one undoable edit; a refusal is kept.
    void apply(const ControlSet& set, const ControlSet::Control& control);
    // Adds a picked file to the library: a controls file (by its extension, in any case) as a set, any
    // other file as a picture strip in "My strips", a switch strip for a Switch, else a knob strip.
    void importPicked(const std::filesystem::path& path);
    // Closes the library: the editing model's request is cleared.
    void done();

    // The position from 0 to 1 a moving preview shows `seconds` after 2001-01-01 00:00 UTC: a knob
    // sweeps there and back every 3 s; a switch of n frames steps through its states once a second.
    static double previewPosition(double seconds, bool steps, std::int64_t frames);
    // The seconds from 2001-01-01 00:00 UTC to the wall time.
    static double secondsSinceReferenceDate(std::chrono::system_clock::time_point wall);

Q_SIGNALS:
    // What the panel shows may have changed.
    void changed();

private:
    SynthModel& model_;
    ControlLibrary& library_;
    StripLibraryRequest request_;
    std::optional<std::string> refusal_;

    void setRefusal(std::optional<std::string> refusal);
};

} // namespace vl
