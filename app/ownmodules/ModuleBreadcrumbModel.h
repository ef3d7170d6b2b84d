// Where the user is while a module of your own is open, without a widget: one crumb for the song
// (when there is one), one for the sound and one for every open level, outermost first, each leading
// back to its level; the label assistive technology reads ("Where you are: Night, Warm Pad, inside
// A"), and going up one level (the "Up one level" button and Escape). At the top level of the sound
// there are no crumbs and the bar takes no room.
//
// Threads: main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

struct Crumb {
    enum class Kind { song, sound, level };
    Kind kind = Kind::level;
    std::string title;      // the song's or sound's name, the level's name
    std::string symbol;     // "music.note.list", "waveform", "square.stack.3d.up.fill"
    bool current = false;   // the innermost level: bold and tinted, selected
    std::string identifier; // "crumb.song", "crumb.synth", "crumb." + the level's path
    std::string hint;       // "You're here." or "Goes back to this level."
    std::string path;       // the level's path; empty for the song and the sound
    bool operator==(const Crumb&) const = default;
};

class ModuleBreadcrumbModel {
public:
    static constexpr const char* upOneLevelText = "Up one level";
    static constexpr const char* hereHint = "You're here.";
    static constexpr const char* backHint = "Goes back to this level.";

    // The song's name (its crumb shows only when set and not empty) and what to do after the song
    // crumb returned to the top level.
    ModuleBreadcrumbModel(SynthModel& model, std::optional<std::string> song = std::nullopt,
                          std::function<void()> onSong = {});

    void setSong(std::optional<std::string> song) { song_ = std::move(song); }
    const std::optional<std::string>& song() const { return song_; }
    std::function<void()> onSong;

    // Whether the bar shows at all: while a level is open.
    bool isShown() const;
    std::vector<Crumb> crumbs() const;
    // "Where you are: " and spokenPath.
    std::string accessibleLabel() const;
    // The song (when set and not empty), the sound's name (always) and "inside " + each level's
    // name, joined with ", ".
    static std::string spokenPath(const std::optional<std::string>& song, const std::string& sound,
                                  const std::vector<std::string>& levels);

    // A crumb pressed: the song and the sound close every level and stop face editing (the song
    // then calls onSong); a level opens that level, closing what is inside it.
    void press(const Crumb& crumb);
    // Presses the crumb with the identifier; false when there is none.
    bool press(const std::string& identifier);
    // Closes the innermost level; nothing at the top level.
    void upOneLevel();

private:
    bool hasSong() const { return song_ && !song_->empty(); }

    SynthModel& model_;
    std::optional<std::string> song_;
};

} // namespace vl
