// Puts the plug-in card (PluginCardBody) and the Track notes card (TrackNotesCardBody) into the
// rack's card inserts, so that the rack's module cards show them without knowing of plug-ins. Called
// once, on the main thread, before a rack is built.
#pragma once

namespace vl {

void registerPluginCardInserts();

} // namespace vl
