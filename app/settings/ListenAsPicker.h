// The "Listen As" picker: the three monitoring modes of the audio host ("Off", "Phone speaker",
// "Laptop speakers") as exclusive, checkable menu items with the current one checked; choosing one
// sets the audio host's mode. It follows the host when the mode changes elsewhere (a lesson, the
// badge). Main thread.
#pragma once

#include "SynthEngine/mixer/EngineMixer.h"

#include <QObject>

#include <array>

class QAction;
class QActionGroup;
class QMenu;

namespace vl {

class AudioHost;

class ListenAsPicker : public QObject {
    Q_OBJECT

public:
    // Adds the three items to the menu (titled "Listen As", identifier "listenAs").
    ListenAsPicker(AudioHost& audio, QMenu& menu);

    QAction* action(EngineMixer::Monitor monitor) const { return actions_[std::size_t(monitor)]; }
    // The mode whose item is checked.
    EngineMixer::Monitor checked() const;

private:
    void follow();

    AudioHost& audio_;
    QActionGroup* group_;
    std::array<QAction*, 3> actions_{};
};

} // namespace vl
