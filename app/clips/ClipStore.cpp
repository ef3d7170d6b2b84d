/*
 * Locates the clips folder beside a sound library's folder and reads and writes the current clip
 * there on the main thread. load reads at most Clip::maxFileBytes and decodes it. If decoding
 * throws, load moves the file aside, named with the clock's wall time, and returns none. save
 * creates the folder and writes the clip's JSON atomically, then sets or clears lastError_.
 */
#include "app/clips/ClipStore.h"

#include "app/clips/StoreFiles.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <chrono>

namespace vl {

std::filesystem::path clipsDirectory(const std::filesystem::path& libraryDirectory) {
    std::filesystem::path library = libraryDirectory;
    while (!library.has_filename() && library.has_relative_path()) library = library.parent_path();
    const std::string name = library.filename().string();
    return library.parent_path() / (name == "Patches" ? std::string("Clips") : name + "-Clips");
}

ClipStore::ClipStore(std::filesystem::path directory, Clock& clock) : directory_(std::move(directory)), clock_(clock) {}

std::optional<Clip> ClipStore::load() {
    Q_ASSERT(mayActAsMainThread());
    const std::filesystem::path file = directory_ / currentFileName;
    const std::optional<std::string> bytes = storeFiles::readBytes(file, Clip::maxFileBytes);
    if (!bytes) return std::nullopt;
    try {
        return Clip::decode(*bytes);
    } catch (const std::exception& failure) {
        qCCritical(clipsLog, "Clip unreadable, kept aside: %s", failure.what());
        // Floored to whole seconds since the epoch; the count goes into the set-aside file's name.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(clock_.wallNow().time_since_epoch());
        storeFiles::moveAside(file, "Current", "vlclip", seconds.count());
        return std::nullopt;
    }
}

void ClipStore::save(const Clip& clip) {
    Q_ASSERT(mayActAsMainThread());
    try {
        std::filesystem::create_directories(directory_);
        writeAtomically(directory_ / currentFileName, clip.jsonData());
        lastError_.reset();
    } catch (const std::exception& failure) {
        lastError_ = storeFiles::failureText(failure);
        qCCritical(clipsLog, "Clip save failed: %s", lastError_->c_str());
    }
}

} // namespace vl
