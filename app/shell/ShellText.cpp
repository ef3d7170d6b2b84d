/*
 * Builds the window's display strings from plain values; none of these functions keeps any state.
 */
#include "app/shell/ShellText.h"

#include "app/clips/Song.h"
#include "platform/foundation/TextUtilities.h"

#include <cmath>

namespace vl {

std::string kindTitle(PatchKind kind) {
    if (kind == PatchKind::fx) return "FX";
    std::string name(kind.rawValue());
    // Only the first ASCII letter is raised to a capital, and an empty raw value stays empty.
    if (!name.empty()) name[0] = toUpperAscii(name[0]);
    return name;
}

std::string windowSubtitle(PatchKind kind, const Song& liveSong, int selected, const std::string& songName) {
    std::string track;
    // A selected value of -1, or an index past the last track, leaves the name empty, so the
    // result reads "Bass ·  track of …" with two blanks.
    if (selected >= 0 && std::size_t(selected) < liveSong.tracks.size()) track = liveSong.tracks[std::size_t(selected)].name;
    return kindTitle(kind) + " \u00B7 " + track + " track of " + songName;
}

QString windowTitle(const std::string& soundName, const std::string& subtitle) {
    return QString::fromStdString(soundName) + QStringLiteral(" \u2014 ") + QString::fromStdString(subtitle);
}

QString tempoText(double tempo) {
    // NaN or infinity reads "0 BPM"; trunc moves toward zero, so 119.9 reads "119 BPM".
    const double whole = std::isfinite(tempo) ? std::trunc(tempo) : 0;
    return QString::number(static_cast<long long>(whole)) + QStringLiteral(" BPM");
}

QString undoTip(const QString& verb, bool applyingRequest, bool hasStep, const QString& stepName) {
    if (applyingRequest || !hasStep) return verb;
    return verb + QLatin1Char(' ') + stepName;
}

} // namespace vl
