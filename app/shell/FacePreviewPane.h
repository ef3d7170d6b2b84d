// What the inspector column shows while the face of a module of your own is edited: the face drawn
// live and playable (PanelFaceView, the same view as the module's card on the rack), centred at the
// top of a scrolling area, with a line beneath saying that the outline and the view inspector are not
// there yet. It follows the model's face editing: the face of the module being edited, none when
// editing stops.
//
// Threads: main thread.
#pragma once

#include "app/ui/FrameTicker.h"

#include <QWidget>
#include <optional>
#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vl {

class PanelFaceView;
class SynthModel;

class FacePreviewPane : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* pendingLine = "The outline and the view inspector are not available yet.";

    FacePreviewPane(SynthModel& model, QWidget* parent = nullptr,
                    FrameTicker& ticker = FrameTicker::shared());

    // The face shown; null while no face is edited.
    PanelFaceView* face() const { return face_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    SynthModel& model_;
    FrameTicker& ticker_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    PanelFaceView* face_ = nullptr;
    std::optional<std::string> shown_;
};

} // namespace vl
