/*
 * Names, titles and writes shared control-set files. write hands ControlSet::fileData to
 * writeAtomically, and writeInBackground runs that on the pool, turning any std::exception into
 * its text for a callback on the main thread.
 */
#include "app/controls/ControlSetFile.h"

#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"

#include <algorithm>
#include <exception>

namespace vl {

std::string ControlSetFile::fileName(const ControlSet& set) {
    std::string name = set.name;
    // Only '/' and ':' are replaced, so "Brass/Gold: 2" becomes "Brass-Gold- 2.vlcontrols".
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    return name + ".vlcontrols";
}

std::string ControlSetFile::previewTitle(const ControlSet& set) {
    return set.name + " controls";
}

std::string ControlSetFile::shareHint(const ControlSet& set) {
    return "Sends the " + set.name + " set as a .vlcontrols file.";
}

void ControlSetFile::write(const ControlSet& set, const std::filesystem::path& path) {
    writeAtomically(path, ControlSet::fileData(set));
}

void ControlSetFile::writeInBackground(ControlSet set, std::filesystem::path path,
                                       std::function<void(std::optional<std::string>)> done) {
    // The set, path and callback are moved into the task, so later changes to the caller's objects
    // don't reach the write.
    runOnPool([set = std::move(set), path = std::move(path), done = std::move(done)] {
        std::optional<std::string> failure;
        try {
            write(set, path);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // With no callback nothing is posted; otherwise done and failure are copied into the
        // main-thread task.
        if (done) postToMain([done, failure] { done(failure); });
    });
}

} // namespace vl
