/*
 * Registers two factories with the shared CardInserts, one for each insert kind. Each factory
 * creates its card body for the given model and node ID as a child of the given parent, which then
 * owns it.
 */
#include "app/pluginviews/PluginCardInserts.h"

#include "app/pluginviews/PluginCardBody.h"
#include "app/pluginviews/TrackNotesCardBody.h"
#include "app/rack/CardInserts.h"

namespace vl {

void registerPluginCardInserts() {
    CardInserts::shared().add(InsertKind::pluginBody, [](QWidget* parent, SynthModel& model, const std::string& id) {
        return new PluginCardBody(model, id, parent);
    });
    CardInserts::shared().add(InsertKind::trackNotesBody, [](QWidget* parent, SynthModel& model, const std::string& id) {
        return new TrackNotesCardBody(model, id, parent);
    });
}

} // namespace vl
