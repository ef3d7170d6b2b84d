// The library sidebar without a window: what its one list shows, section by section, and what its
// rows, menus and dialogs do. The list is derived afresh from the library, the open sound and the
// open song every time it is asked for (sections()); `changed` tells that it may read differently.
//
// Browsing (an empty query, spaces and tabs ignored): the open song and its tracks, earlier songs,
// songs to start from, the user's sounds, the grouping picker, then the factory sounds by kind or
// every sound by synth. Searching: one section of the sounds whose name, kind or synth name holds
// the query, without regard to case.
//
// A sound's kind and synth are worked out once per sound value: the library shares sounds that never
// change, so a keystroke in the search field guesses nothing again.
//
// Threads: main thread only.
#pragma once

#include "app/library/LibraryItem.h"
#include "app/values/PatchKind.h"
#include "app/designs/Synth.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vl {

class PatchStore;
struct SoundDesign;
class Settings;
class SynthModel;
class Transport;

// One sound of the list.
struct SidebarSoundRow {
    std::string id;
    QString name;
    PatchKind kind = PatchKind::basic;
    QString subtitle;        // search results only: "Factory" or "My sound"
    bool isOpen = false;     // the open sound: its row is tinted with its kind's colour
    bool isUserSound = false; // its menu renames and deletes besides duplicating
    bool isNew = false;       // carries the New badge
};

// One track of the open song.
struct SidebarTrackRow {
    int index = 0;
    QString name;
    QString patchName;
    PatchKind kind = PatchKind::basic;
    bool selected = false;
    bool solo = false;
    bool muted = false;
    bool audible = true;
    bool canDuplicate = false; // the song has room for one more track
    bool canDelete = false;    // the song has another track
    // The compact Euclid ring, for a track whose clip has no notes and whose sound holds a Euclid:
    // that sound's first Euclid module and the sound itself; empty otherwise.
    std::optional<std::string> ringNode;
    std::shared_ptr<const Patch> ringPatch;
    QString anchor() const { return QStringLiteral("track.") + QString::number(index); }
};

// An earlier song or a song to start from: a name and a value beside it (when it was kept, its genre).
struct SidebarSongRow {
    QString name;
    QString value;
    QString identifier; // "sidebar.earlier." or "sidebar.song." and the name
    int index = 0;      // its place in the list it comes from
};

struct SidebarSection {
    enum class Kind { song, earlierSongs, songsToStartFrom, mySounds, groupPicker, kind, synth, freeForm, results };
    Kind kind = Kind::mySounds;
    QString header;
    QString help;             // the header's hover help
    QString note;             // a line of secondary text above the rows ("No sound called “zz”.")
    std::vector<SidebarSoundRow> sounds;
    std::vector<SidebarTrackRow> tracks;
    std::vector<SidebarSongRow> songs;
    bool addTrackEnabled = false; // the song's add menu
};

// An entry of a menu the sidebar shows; an entry with `submenu` entries (possibly none) is a submenu.
// The last line of a track's menu, never chosen: what the window does not offer for its notes.
inline constexpr const char* noNotesEditorText = "No editor for a track's notes: ask the assistant to change them";

struct SidebarMenuEntry {
    QString title;
    QString symbol; // the symbol's name, empty for none
    bool destructive = false;
    bool enabled = true;
    std::function<void()> action;
    std::optional<std::vector<SidebarMenuEntry>> submenu;
};

class SidebarModel : public QObject {
    Q_OBJECT

public:
    // The settings key of the grouping.
    static constexpr const char* bySynthKey = "library.bySynth";
    // The most earlier songs listed.
    static constexpr std::size_t earlierSongsShown = 12;
    // Texts the list and its dialogs show.
    static const QString searchPrompt;        // "Search sounds"
    static const QString problemTitle;        // "Something went wrong"
    static const QString renameTitle;         // "Rename sound"
    static const QString deleteMessage;       // "The sound is removed from My sounds. This can't be undone."

    // The sidebar over the library, the open sound and, when there is one, the transport with the open
    // song. The grouping is read from the settings. Everything given outlives the model.
    SidebarModel(PatchStore& library, SynthModel& model, Transport* transport, Settings& defaults,
                 Clock& clock = Clock::current(), QObject* parent = nullptr);
    ~SidebarModel() override;

    // The open sound's model (the rings of the track rows read its engines).
    SynthModel& synthModel() const { return model_; }

    // Called after a sound was opened from the list or a song was loaded.
    std::function<void()> onPick;
    // Plays a sound's audition without opening it (the session's preview).
    std::function<void(const Patch&)> onPreview;
    // Drops the previews still being made, called when a sound is opened so that none starts after.
    std::function<void()> onDropPreviews;

    // ---- The list ----------------------------------------------------------------------------

    const QString& query() const { return query_; }
    void setQuery(QString query);
    // The query trimmed of spaces and tabs at both ends.
    QString trimmedQuery() const;
    bool bySynth() const { return bySynth_; }
    // Stores the grouping in the settings.
    void setBySynth(bool bySynth);

    std::vector<SidebarSection> sections() const;

    // The title of a kind as a header: its raw value capitalised, "FX" for fx.
    static QString kindTitle(PatchKind kind);
    // A synth section's help text.
    static QString synthHelp(Synth synth);
    // The search results' header: "1 sound", else the count and " sounds".
    static QString countText(std::size_t count);
    // How long ago a date was, from now: "now", "5 minutes ago", "yesterday", "3 days ago" …; a date
    // after now is "now".
    static QString relativeDate(Clock::WallTime date, Clock::WallTime now);
    // The same for a stored date in milliseconds since 1970 (as the earlier songs are named); empty
    // for a date that the wall clock cannot hold (before 1677 or after 2262).
    static QString relativeDate(std::chrono::sys_time<std::chrono::milliseconds> date, Clock::WallTime now);

    // ---- Sounds ------------------------------------------------------------------------------

    // A click on a sound's row: stops a preview that sounds (and drops those still being made),
    // opens the sound in the sound model (a refusal leaves the open sound as it was) and calls onPick.
    void openSound(const std::string& id);
    // The preview button of a sound's row: hands the sound to onPreview; the open sound stays.
    void previewSound(const std::string& id);
    // The preview button's help: "Hear ", the sound's name and " without opening it".
    static QString previewHelp(const QString& name);
    // The context menu of a sound's row: rename, duplicate and delete for the user's sounds,
    // duplicate for the others.
    std::vector<SidebarMenuEntry> soundMenu(const std::string& id);
    void duplicate(const std::string& id);

    // The rename dialog: open while renaming() is set, with draftName() in its field.
    const std::optional<LibraryItem>& renaming() const { return renaming_; }
    const QString& draftName() const { return draftName_; }
    void setDraftName(QString name);
    void beginRename(const std::string& id);
    // Save: renames to the draft as typed (the library trims it); a blank name changes nothing and
    // shows nothing; another refusal shows the problem. Closes the dialog either way.
    void saveRename();
    void cancelRename();

    // The delete confirmation: open while deleting() is set.
    const std::optional<LibraryItem>& deleting() const { return deleting_; }
    // "Delete “Name”?"
    QString deleteTitle() const;
    void beginDelete(const std::string& id);
    // Deletes the sound for good (no undo); a refusal shows the problem. Closes the dialog.
    void confirmDelete();
    void cancelDelete();

    // The error alert: open while problem() is set.
    const std::optional<QString>& problem() const { return problem_; }
    void dismissProblem();

    // ---- Songs -------------------------------------------------------------------------------

    // Track rows. Every index is checked again: one that no longer exists does nothing.
    void selectTrack(int index);
    void toggleSolo(int index);
    void toggleMute(int index);
    std::vector<SidebarMenuEntry> trackMenu(int index);
    // The add menu: "Empty", "Generative" (the song-part sounds, which play by themselves) and one
    // submenu per kind but basic, each holding the base factory designs of that kind in list order.
    std::vector<SidebarMenuEntry> addTrackMenu();
    void addEmptyTrack();
    // Adds a track that plays the design (nothing without a song).
    void addDesignTrack(const SoundDesign& design);
    // An earlier song: read from its file (nothing is loaded when it cannot be read), loaded with its
    // first track selected, the song it replaces kept, played when nothing plays; onPick in any case.
    void openEarlierSong(int index);
    // A song to start from, by its place in demoSongs: loaded with its first track selected, the song
    // it replaces kept, onPick, then played when nothing plays. An index outside does nothing.
    void openBuiltInSong(int index);

Q_SIGNALS:
    // The list may read differently.
    void changed();
    void renamingChanged();
    void deletingChanged();
    void problemChanged();

private:
    struct SoundFacts {
        std::weak_ptr<const Patch> patch;
        PatchKind kind = PatchKind::basic;
        std::optional<Synth> synth;
        QString name;
    };
    const SoundFacts& factsOf(const LibraryItem& item) const;
    SidebarSoundRow rowOf(const LibraryItem& item, bool isUserSound) const;
    const LibraryItem* findItem(const std::string& id) const;
    void appendSongSections(std::vector<SidebarSection>& sections) const;
    void setProblem(std::optional<QString> problem);
    // Runs a library operation, showing its refusal (a blank name's excepted).
    void attempt(const std::function<void()>& operation);

    PatchStore& library_;
    SynthModel& model_;
    Transport* transport_;
    Settings& defaults_;
    Clock& clock_;
    QString query_;
    bool bySynth_ = false;
    std::optional<LibraryItem> renaming_;
    QString draftName_;
    std::optional<LibraryItem> deleting_;
    std::optional<QString> problem_;
    mutable std::unordered_map<const Patch*, SoundFacts> facts_;
};

} // namespace vl
