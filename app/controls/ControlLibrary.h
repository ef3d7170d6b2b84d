// The control library: the user's own control sets, kept as ".vlcontrols" files in one folder
// ($XDG_DATA_HOME/Vellora/Controls), followed by the sets that come with Vellora (the resource
// folder's "Controls"). It is the only way in for new sets: importing a controls file, and turning a
// picture strip into a control of the user's set "My strips". It also resolves references of the
// form set/control to built-in controls.
//
// Folders hold files from anyone: every entry is stat'ed first (regular files only, no pipe or
// device behind a link), a file past the size limit is passed over unread, and every file is checked
// whole before its set is listed; a file that can't be read or is refused is skipped silently.
//
// Threads: the library on the main thread; the built-in list is read once, on first use, safely from
// any thread.
#pragma once

#include "app/controls/ControlSet.h"

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

class ControlLibrary : public QObject {
    Q_OBJECT

public:
    // The name of the user's strip set.
    static constexpr std::string_view stripSetName = "My strips";

    // A library over the folder (by default the user's), with the built-in sets given (by default the
    // application's); loads the folder at once without creating it.
    explicit ControlLibrary(std::optional<std::filesystem::path> directory = std::nullopt,
                            const std::vector<ControlSet>* builtIn = nullptr, QObject* parent = nullptr);

    // The application's library over the default folder, made on first use.
    static ControlLibrary& shared();
    // $XDG_DATA_HOME/Vellora/Controls (~/.local/share/Vellora/Controls).
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }
    // The user's sets, sorted by name.
    const std::vector<ControlSet>& sets() const { return sets_; }
    // The built-in sets this library offers.
    const std::vector<ControlSet>& builtIn() const { return *builtIn_; }
    // Whether a set of this id comes with Vellora.
    bool isBuiltIn(std::string_view setId) const;

    // Reads the folder again and replaces the sets.
    void load();
    // The user's sets, then every built-in set whose id no user set has.
    std::vector<ControlSet> allSets() const;

    // Writes the set to "<id>.vlcontrols" atomically and puts it in place of any set of its id.
    // Throws PatchOperationError when the id breaks the id rule or the file can't be written.
    void save(const ControlSet& set);
    // Checks a controls file and saves its set; returns the set.
    ControlSet importFile(std::string_view bytes);
    // Reads a file (refusing a large or irregular one before reading) and imports it; an unreadable
    // file is refused with `unreadable`.
    ControlSet importFile(const std::filesystem::path& path, std::string_view unreadable);
    // Adds a strip as a control of "My strips"; returns the set as saved and the control's id.
    std::pair<ControlSet, std::string> importStrips(const PanelImage& picture, ControlSet::Control::Kind kind);

    // Whether an id may name a file: ASCII letters, digits and hyphens, not empty.
    static bool isValidSetId(std::string_view id);
    // Sorts sets by name as a file browser does (case aside, digits by value), keeping the order of
    // names that compare equal.
    static void sortByName(std::vector<ControlSet>& sets);
    // The sets of the controls files directly in a folder, sorted by name; empty when it can't be read.
    static std::vector<ControlSet> readFolder(const std::filesystem::path& folder);
    // The bytes of a controls file when it is a regular file within the size limit; none otherwise
    // (refused, absent, a folder, a pipe or a device). `tooLarge` receives the size refusal.
    static std::optional<std::string> readControlsFile(const std::filesystem::path& path,
                                                       std::optional<PatchOperationError>* tooLarge = nullptr);

Q_SIGNALS:
    // The user's sets changed.
    void setsChanged();

private:
    std::filesystem::path directory_;
    const std::vector<ControlSet>* builtIn_;
    std::vector<ControlSet> sets_;
};

// The sets that come with Vellora, read once from the resource folder's "Controls".
const std::vector<ControlSet>& builtInControlSets();

// A built-in set and one of its controls for a reference "set/control" (the set by name, case aside,
// or by id), or none.
std::optional<std::pair<ControlSet, ControlSet::Control>>
findBuiltInControl(std::string_view reference, const std::vector<ControlSet>& builtIn = builtInControlSets());
// The picture of that control, stamped with its origin; none when the reference finds nothing.
std::optional<PanelImage> builtInControlImage(std::string_view reference,
                                              const std::vector<ControlSet>& builtIn = builtInControlSets());

} // namespace vl
