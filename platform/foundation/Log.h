// The log: one Qt logging category per area of the application. Lines are short printf-style texts
// written with Qt's category macros, whose format the compiler checks against the arguments:
//
//     qCInfo(libraryLog, "Library: %d sounds, %d problems", count, problems);
//     qCWarning(clipsLog, "Clip: %ld events refused, the engine's queue was full", refused);
//
// The category "audio" (the audio host and engine bridge) is `vl::audioLog` of the layer below,
// SynthEngine/bridge/AudioLog.h, which has no access to this one.
// Rules such as QT_LOGGING_RULES="library.debug=true" switch levels per category; LogCapture
// collects the lines in tests.
//
// Threads: any thread but the audio thread, which never logs (a line formats and allocates).
#pragma once

#include <QLoggingCategory>

namespace vl {

Q_DECLARE_LOGGING_CATEGORY(libraryLog) // "library": the sound library, its files and autosave
Q_DECLARE_LOGGING_CATEGORY(modelLog)   // "model": the sound editing model, undo and main-thread tasks
Q_DECLARE_LOGGING_CATEGORY(clipsLog)   // "clips": the clip player and the clip store
Q_DECLARE_LOGGING_CATEGORY(tracksLog)  // "tracks": the saved tracks
Q_DECLARE_LOGGING_CATEGORY(songsLog)   // "songs": the song model and the song store
Q_DECLARE_LOGGING_CATEGORY(midiLog)    // "midi": MIDI input and its router
Q_DECLARE_LOGGING_CATEGORY(pluginsLog) // "plugins": hosted plug-ins
Q_DECLARE_LOGGING_CATEGORY(flowLog)    // "flow": the flow editor

} // namespace vl
