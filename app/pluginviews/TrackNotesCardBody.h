// The body of a Track notes module's card in the rack, over the model of PluginScreens.h: what the
// module does, and the parts its notes reach (orange while it is wired to none).
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QWidget>

#include <string>

class QLabel;

namespace vl {

class SynthModel;

class TrackNotesCardBody : public QWidget {
    Q_OBJECT
public:
    TrackNotesCardBody(SynthModel& model, std::string nodeID, QWidget* parent = nullptr);
    const TrackNotesCard& shown() const { return shown_; }

private:
    void refresh();
    SynthModel& model_;
    std::string nodeID_;
    TrackNotesCard shown_;
    QLabel* targets_ = nullptr;
};

} // namespace vl
