/*
 * Fills the menu with one checkable item per monitoring mode, all in one exclusive group. It keeps
 * the check on the audio host's current mode, both at construction and whenever the host reports a
 * change.
 */
#include "app/settings/ListenAsPicker.h"

#include "app/audio/AudioHost.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace vl {

ListenAsPicker::ListenAsPicker(AudioHost& audio, QMenu& menu)
    : QObject(&menu), audio_(audio), group_(new QActionGroup(this)) {
    menu.setTitle("Listen As");
    menu.setObjectName("listenAs");
    group_->setExclusive(true);
    for (const EngineMixer::Monitor monitor : EngineMixer::allMonitors) {
        const std::string_view label = EngineMixer::label(monitor);
        QAction* item = menu.addAction(QString::fromUtf8(label.data(), qsizetype(label.size())));
        item->setCheckable(true);
        item->setObjectName(QString("listenAs.%1").arg(int(monitor)));
        group_->addAction(item);
        // triggered fires only on a user choice, not on setChecked(), so follow() checking an item
        // never calls back into the host.
        connect(item, &QAction::triggered, this, [this, monitor] { audio_.setListenAs(monitor); });
        actions_[std::size_t(monitor)] = item;
    }
    connect(&audio_, &AudioHost::listenAsChanged, this, &ListenAsPicker::follow);
    follow();
}

EngineMixer::Monitor ListenAsPicker::checked() const {
    for (const EngineMixer::Monitor monitor : EngineMixer::allMonitors)
        if (action(monitor)->isChecked()) return monitor;
    // Off is also the answer when no item is checked.
    return EngineMixer::Monitor::off;
}

void ListenAsPicker::follow() {
    // The exclusive group unchecks the previously checked item.
    action(audio_.listenAs())->setChecked(true);
}

} // namespace vl
