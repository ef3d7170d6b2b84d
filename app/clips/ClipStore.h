// The clips folder and the current clip on disk. The clips folder lies beside the sound library's
// folder: "Clips" for a library folder named "Patches", else the library folder's name followed by
// "-Clips". It holds "Current.vlclip" (the clip open in the editor, written after every change), the
// saved tracks in "Tracks" (TrackStore) and the current song with its earlier versions (SongStore).
//
// A missing current clip is the normal first start and is no error. A current clip that does not
// read is logged (category "clips") and moved aside as "Current-unreadable-<seconds>.vlclip", so that
// the next save starts afresh without losing it. A save that fails is logged and kept in lastError
// until a save succeeds; nothing is retried. Files are written whole and atomically.
//
// Threads: main thread.
#pragma once

#include "app/clips/Clip.h"
#include "platform/foundation/Clock.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vl {

// The clips folder for a sound library's folder (a trailing "/" makes no difference).
std::filesystem::path clipsDirectory(const std::filesystem::path& libraryDirectory);

class ClipStore {
public:
    static constexpr const char* currentFileName = "Current.vlclip";

    // The store over the clips folder, which need not exist yet. The clock dates set-aside files.
    explicit ClipStore(std::filesystem::path directory, Clock& clock = Clock::current());

    const std::filesystem::path& directory() const { return directory_; }
    // The message of the last save that failed; none once a save succeeded.
    const std::optional<std::string>& lastError() const { return lastError_; }

    // The current clip; none when there is none or it does not read (then it is set aside).
    std::optional<Clip> load();
    // Writes the clip as the current clip, making the folder when needed.
    void save(const Clip& clip);

private:
    std::filesystem::path directory_;
    Clock& clock_;
    std::optional<std::string> lastError_;
};

} // namespace vl
