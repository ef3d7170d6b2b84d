// The face of a module of your own, drawn live over the editing model: its views laid out by
// PanelFaceLayout and painted (colours, background pictures, texts, dividers, pictures), its Knobs as
// PanelKnob and its Switches as PanelSwitchView, which play the settings inside the module. The same
// view serves the module's card on the rack and the face editor's preview.
//
// Every change of the open sound lays the face out anew and brings the controls up to date in place:
// a control is kept by its view id, so a drag in progress survives the redraw its own turn causes.
// Pictures come from the shared strip cache, so a redraw decodes nothing. A module without a face
// shows a dim line saying so. Assistive technology reads its texts and controls; pictures are
// decoration.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/faces/PanelView.h"
#include "app/rack/PanelFaceLayout.h"
#include "app/rack/PanelSwitchState.h"
#include "app/ui/Accessibility.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class PanelKnob;
class PanelSwitchView;
class SynthModel;

class PanelFaceView : public QWidget, public AccessibleElements, private FaceSwitchStepper {
    Q_OBJECT

public:
    static constexpr const char* noFaceText = "This module has no face yet.";

    // The face of the module of your own at the path `module` (ids from the top of the sound down to
    // it, joined by "/").
    PanelFaceView(SynthModel& model, std::string module, QWidget* parent = nullptr,
                  FrameTicker& ticker = FrameTicker::shared());
    ~PanelFaceView() override;

    const std::string& module() const { return module_; }
    // Reads the face from the open sound again (done on every change of the sound).
    void refresh();
    // What is drawn, where: the layout placed in the widget.
    const std::vector<FaceItem>& items() const { return items_; }
    bool hasFace() const { return layout_.has_value(); }
    // The control of the view with the id; null when the face has none.
    PanelKnob* knob(const std::string& view) const;
    PanelSwitchView* switchView(const std::string& view) const;
    // How many times it painted itself (for benchmarks and tests).
    int paintCount() const { return paintCount_; }
    // Its texts, as assistive technology reads them ("panel." + module path + "." + view id); its
    // pictures are decoration, its knobs and switches widgets of their own.
    std::vector<AccessibleElement> accessibleElements() const override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void stepFaceSwitch(const std::string& module, const std::string& view, int step) override;
    const PanelImage* picture(const std::string& id) const;
    void place();

    SynthModel& model_;
    std::string module_;
    FrameTicker& ticker_;
    std::optional<PanelFaceLayout> layout_;
    std::vector<FaceItem> items_;
    std::map<std::string, PanelKnob*> knobs_;
    std::map<std::string, PanelSwitchView*> switches_;
    int paintCount_ = 0;
};

// Makes the rack show modules of your own by their faces.
void registerPanelFaceCards();

} // namespace vl
