/*
 * Turns a path into an import into the control library plus one line of alert text; files of other
 * kinds yield nothing and are not touched.
 */
#include "app/controls/OpenControlSets.h"

#include <QString>

namespace vl {

bool OpenControlSets::isControlsFile(const std::filesystem::path& path) {
    return QString::fromStdString(path.extension().string()).toLower() == ".vlcontrols";
}

std::optional<std::string> OpenControlSets::openControlsFile(ControlLibrary& library,
                                                             const std::filesystem::path& path) {
    if (!isControlsFile(path)) return std::nullopt;
    try {
        return importedMessage(library.importFile(path, unreadable));
    } catch (const PatchOperationError& refusal) {
        // A refusal thrown as PatchOperationError becomes the alert's text in place of the import
        // count.
        return refusal.message;
    }
}

std::string OpenControlSets::importedMessage(const ControlSet& set) {
    const std::size_t count = set.controls.size();
    // A count of 1 reads "1 control"; any other count, 0 included, takes the plural.
    return "\u201C" + set.name + "\u201D is in your controls: " + std::to_string(count) + " control" +
           (count == 1 ? "" : "s") + ". Choose one from a face's inspector.";
}

} // namespace vl
