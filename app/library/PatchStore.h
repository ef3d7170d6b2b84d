// The library of the user's sounds: one folder of sound files ("vlpatch", the JSON form of a
// Patch), listed at creation with a problem for every file that cannot be listed; the factory sounds
// beside them; the id of the sound opened last, kept in the settings; every change held as a pending
// version and written once the changes pause (and at once when the application leaves the foreground
// or quits); and the operations on whole sounds (add, untitled, rename, duplicate, delete, editable
// copy), which write at once.
//
// Rules the store keeps: factory sounds are never written; a new sound's file is named by its id and
// a sound read from a file of another name is written back to that file; names the store makes are
// unique without regard to case; files are written whole and atomically.
//
// Threads: main thread only, like every model object. The autosave runs as a main-thread task on the
// store's clock; file reads and writes are synchronous.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/library/LibraryError.h"
#include "app/library/LibraryItem.h"
#include "app/library/LibraryProblem.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Task.h"

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class PatchStore : public QObject {
    Q_OBJECT

public:
    // The session's delay between the last change and the write.
    static constexpr Clock::Duration standardAutosaveDelay = std::chrono::milliseconds(500);

    // Creates the store over the folder: reads the last opened id from the settings, lists the
    // factory sounds, scans the folder, and flushes whenever the lifecycle says the application
    // resigns active or terminates. The folder need not exist; it is made at the first write.
    PatchStore(std::filesystem::path directory, Settings& defaults, Clock::Duration autosaveDelay,
               Clock& clock = Clock::current(), AppLifecycle& lifecycle = AppLifecycle::shared(),
               QObject* parent = nullptr);
    // Cancels the autosave and stops observing the lifecycle. Pending versions are not written here;
    // the flush when the application leaves writes them.
    ~PatchStore() override;

    // ---- What the store holds ---------------------------------------------------------------

    const std::filesystem::path& directory() const { return directory_; }
    // The sounds of the folder in the listing order: the newest `modified` first, then by name as a
    // file browser orders them (without regard to case, numbers by their value). Never a factory sound.
    const std::vector<LibraryItem>& patches() const { return patches_; }
    // One item a factory sound, in the order of the factory list; never changes.
    const std::vector<LibraryItem>& factoryPatches() const { return factoryPatches_; }
    // The folder's files that could not be listed, in file-name order.
    const std::vector<LibraryProblem>& problems() const { return problems_; }
    // The message of the last save that failed; none once a later write succeeded.
    const std::optional<std::string>& lastSaveError() const { return lastSaveError_; }
    // The id of the sound opened last, as the settings keep it across launches.
    const std::optional<std::string>& lastOpenedPatchID() const { return lastOpenedPatchID_; }
    // Stores the id and writes it to the settings (removes the key for none), also when it is the id
    // already held; tells lastOpenedPatchIDChanged only when it changed.
    void setLastOpenedPatchID(std::optional<std::string> id);
    Clock::Duration autosaveDelay() const { return autosaveDelay_; }
    // The settings the store was made with: the session's user settings.
    Settings& defaults() const { return defaults_; }
    // The ids of the sounds changed and not yet written, in ascending order.
    std::vector<std::string> pendingIDs() const;
    // Whether a delayed write waits.
    bool isAutosaveScheduled() const { return autosaveTask_.isRunning(); }
    // The file each listed or written sound lives in, by id.
    const std::map<std::string, std::filesystem::path, std::less<>>& fileURLs() const { return fileURLs_; }
    // How many sound files the store has written.
    std::uint64_t writeCount() const { return writeCount_; }
    // Called by rename with the id and the new name (the sound model sets it).
    std::function<void(const std::string& id, const std::string& name)> onRename;

    // ---- Listing and lookup -----------------------------------------------------------------

    // Scans the folder again and replaces the sounds, the problems and the files by id. A folder that
    // cannot be listed gives an empty library. Files that fail give one problem each: too large (over
    // 4,194,304 bytes, never read), unreadable, corrupt, of a future version, using unknown module
    // kinds, or holding an id another file (a file named after its id first, then by file name) or a
    // factory sound has already. A pending version takes the place of its file's content.
    void reload();
    // The current version of the sound with the id: the pending version, else the listed sound, else
    // the factory sound; none when no sound has it.
    std::optional<Patch> patch(std::string_view id) const;
    // The sound whose id is lastOpenedPatchID; none when there is no such id or no such sound.
    std::optional<Patch> lastOpenedPatch() const;
    // Makes the sound's id the last opened id.
    void noteOpened(const Patch& patch);

    // ---- Saving -----------------------------------------------------------------------------

    // Holds the sound as its pending version, shows it in the list at once (same place, same date;
    // patchesChanged unless this very version is listed already) and writes it autosaveDelay after the
    // last save; never fails to the caller. A factory sound is refused: lastSaveError says so and
    // nothing else changes.
    void save(Patch patch);
    // The same for a version shared with its owner, who never changes it: nothing is copied.
    void save(std::shared_ptr<const Patch> patch);
    // Writes every pending sound now, in ascending order of id. A sound that fails stays pending and
    // sets lastSaveError to "Could not save “Name”: " and the reason; the others are still written.
    void flush();
    // Writes one sound now: to its own file, whole and atomically, making the folder when needed;
    // then it is no longer pending, lastSaveError is cleared, and its item moves to its place in the
    // list with the time of the write. Throws LibraryError::invalidID or the FileError of the write;
    // then nothing changes.
    void write(const Patch& patch);
    // The file of a sound: the file it was listed from or last written to, else the id and
    // ".vlpatch" in the folder. Throws LibraryError::invalidID when the id cannot name a file.
    std::filesystem::path fileURL(std::string_view id) const;
    // Makes the folder and any missing parents; throws FileError when it cannot.
    void createDirectory() const;

    // ---- Operations on whole sounds ---------------------------------------------------------

    // Whether a factory sound has the id.
    bool isFactory(std::string_view id) const;
    // The base, or the base, a space and the first number from 2 (from 1 with alwaysNumber) that
    // makes a name no listed sound has, without regard to case.
    std::string uniqueName(std::string_view base, bool alwaysNumber) const;
    // Stores a copy of a sound from outside the library under a new id and a unique name, created
    // now; returns the stored sound.
    Patch add(const Patch& patch);
    // Stores a new sound made from the default sound, named "Untitled 1", "Untitled 2" …
    Patch createUntitled();
    // Gives the sound a new name (trimmed; not made unique) and writes it; calls onRename. Nothing
    // happens when the name is the name it has. Throws emptyName, readOnly or notFound.
    void rename(std::string_view id, std::string_view name);
    // Stores a copy of any sound (factory sounds too) named "Name copy" (made unique), with its
    // visual. Throws notFound.
    Patch duplicate(std::string_view id);
    // Removes the sound's file and item after writing its pending version; the visual file stays.
    // Clears the last opened id when it is this sound's. Throws readOnly, notFound or the FileError
    // of the write or the removal (then nothing is removed).
    void remove(std::string_view id);
    // The sound to edit: a factory sound's stored copy (same name made unique, remixOf the factory
    // id, with its visual); any other sound unchanged and unwritten.
    Patch editableCopy(const Patch& patch);

Q_SIGNALS:
    // Each observable value changed (an assignment of an equal value tells nothing).
    void patchesChanged();
    void problemsChanged();
    void lastSaveErrorChanged();
    void lastOpenedPatchIDChanged();

private:
    void setPatches(std::vector<LibraryItem> patches);
    void setProblems(std::vector<LibraryProblem> problems);
    void setLastSaveError(std::optional<std::string> message);
    void writeShared(std::shared_ptr<const Patch> patch);
    // Sets the autosave's deadline a delay from now, and starts the task that waits for it if none does.
    void scheduleAutosave();
    // The current version by id, shared; null when no sound has it.
    std::shared_ptr<const Patch> find(std::string_view id) const;
    // Sorts items into the listing order (stable).
    void sortItems(std::vector<LibraryItem>& items) const;
    // Now, to the whole second, as creation dates are kept.
    std::chrono::sys_seconds nowToTheSecond() const;
    // Writes a copy made from a factory or listed sound, then copies the visual of `from` to it.
    Patch storeCopy(Patch copy, const std::string& from);

    std::filesystem::path directory_;
    Settings& defaults_;
    Clock::Duration autosaveDelay_;
    Clock& clock_;

    std::vector<LibraryItem> patches_;
    std::vector<LibraryItem> factoryPatches_;
    std::vector<LibraryProblem> problems_;
    std::optional<std::string> lastSaveError_;
    std::optional<std::string> lastOpenedPatchID_;
    std::map<std::string, std::shared_ptr<const Patch>, std::less<>> pending_;
    Task autosaveTask_;
    Clock::Instant autosaveDeadline_{}; // when the autosave writes, moved on by every save
    std::map<std::string, std::filesystem::path, std::less<>> fileURLs_;
    AppLifecycle::Observation resignObservation_;
    AppLifecycle::Observation terminateObservation_;
    std::uint64_t writeCount_ = 0;
};

} // namespace vl
