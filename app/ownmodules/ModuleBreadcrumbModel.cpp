/*
 * Works out the breadcrumb afresh from the sound each time it is asked, holding no copy of the
 * levels. crumbs() and accessibleLabel() read the model's current levels and the sound's name on
 * every call, so the widget must rebuild after any change to get a new answer. Pressing a crumb,
 * whether by value or by identifier, goes back through the model: the song and the sound close
 * every level, a level crumb reopens its level, and upOneLevel closes only the innermost.
 */
#include "app/ownmodules/ModuleBreadcrumbModel.h"

#include "app/model/SynthModel.h"

namespace vl {

ModuleBreadcrumbModel::ModuleBreadcrumbModel(SynthModel& model, std::optional<std::string> song,
                                             std::function<void()> onSong)
    : onSong(std::move(onSong)), model_(model), song_(std::move(song)) {}

bool ModuleBreadcrumbModel::isShown() const {
    return !model_.currentLevel().empty();
}

std::vector<Crumb> ModuleBreadcrumbModel::crumbs() const {
    const std::vector<SynthModel::OpenLevel> levels = model_.currentLevel();
    if (levels.empty()) return {};
    std::vector<Crumb> crumbs;
    // Leaves room for a song and a sound crumb ahead of the levels, so a song with two open levels
    // gives four crumbs.
    crumbs.reserve(levels.size() + 2);
    if (hasSong()) crumbs.push_back({Crumb::Kind::song, *song_, "music.note.list", false, "crumb.song", backHint, {}});
    crumbs.push_back({Crumb::Kind::sound, model_.patch().name, "waveform", false, "crumb.synth", backHint, {}});
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Only the last level is current. With levels A and B, A gets the back hint and B is
        // marked current with the here hint.
        const bool current = i + 1 == levels.size();
        crumbs.push_back({Crumb::Kind::level, levels[i].name, "square.stack.3d.up.fill", current,
                          "crumb." + levels[i].path, current ? hereHint : backHint, levels[i].path});
    }
    return crumbs;
}

std::string ModuleBreadcrumbModel::spokenPath(const std::optional<std::string>& song, const std::string& sound,
                                              const std::vector<std::string>& levels) {
    std::string text;
    // An empty song adds nothing and the path starts with the sound. No song, sound "Pad" and
    // levels {"A", "B"} give "Pad, inside A, inside B".
    if (song && !song->empty()) text = *song + ", ";
    text += sound;
    for (const std::string& level : levels) text += ", inside " + level;
    return text;
}

std::string ModuleBreadcrumbModel::accessibleLabel() const {
    std::vector<std::string> names;
    for (const SynthModel::OpenLevel& level : model_.currentLevel()) names.push_back(level.name);
    return "Where you are: " + spokenPath(song_, model_.patch().name, names);
}

void ModuleBreadcrumbModel::press(const Crumb& crumb) {
    switch (crumb.kind) {
    case Crumb::Kind::song:
    case Crumb::Kind::sound:
        // Face editing is stopped and the levels closed for both kinds. onSong runs after both,
        // only for the song crumb and only when it is set.
        model_.setFaceEditing(std::nullopt);
        model_.setOpenModules({});
        if (crumb.kind == Crumb::Kind::song && onSong) onSong();
        return;
    case Crumb::Kind::level:
        model_.openModule(crumb.path);
        return;
    }
}

bool ModuleBreadcrumbModel::press(const std::string& identifier) {
    // Matches against freshly built crumbs, so only a crumb the bar would show right now can be
    // pressed. At the top level there are none, and the result is false.
    for (const Crumb& crumb : crumbs()) {
        if (crumb.identifier != identifier) continue;
        press(crumb);
        return true;
    }
    return false;
}

void ModuleBreadcrumbModel::upOneLevel() {
    // The levels are copied before the innermost is closed by its path.
    const std::vector<SynthModel::OpenLevel> levels = model_.currentLevel();
    if (!levels.empty()) model_.closeModule(levels.back().path);
}

} // namespace vl
