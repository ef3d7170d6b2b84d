// The texts of the main window that follow from the models: the window's subtitle, the tempo readout,
// and the tool tips of Undo and Redo. Plain functions, tested without a window.
#pragma once

#include "app/values/PatchKind.h"

#include <QString>
#include <string>

namespace vl {

struct Song;

// How the window names a kind: "FX" for effects, else the kind's name with a capital ("Bass").
std::string kindTitle(PatchKind kind);

// The window's subtitle: the kind, " · ", the selected track's name (empty when the index is outside
// the tracks), " track of " and the song's name: "FX · Lead track of Night Drive".
std::string windowSubtitle(PatchKind kind, const Song& liveSong, int selected, const std::string& songName);

// The window's title: the sound's name, " — " and the subtitle.
QString windowTitle(const std::string& soundName, const std::string& subtitle);

// The tempo readout: the whole beats per minute, the fraction dropped, and " BPM" ("120 BPM").
QString tempoText(double tempo);

// The tool tip of Undo or Redo (`verb`): the verb alone while a request is applied or when there is
// no step, else the verb, a blank and the step's name ("Undo Tempo 122"; "Undo " for an unnamed step).
QString undoTip(const QString& verb, bool applyingRequest, bool hasStep, const QString& stepName);

} // namespace vl
