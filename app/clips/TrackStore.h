// The saved tracks: clips the user or the sound assistant kept, one "vlclip" file each, named by a new
// UUID, in the folder "Tracks" of the clips folder. The list is read once when the store is made and
// then grows only through save; files added or removed by other means show at the next reload. A file
// that does not read is left out of the list, without a message, and stays on disk. There is no
// delete.
//
// Threads: main thread; every operation checks it.
#pragma once

#include "app/clips/Clip.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class TrackStore : public QObject {
    Q_OBJECT

public:
    // The date of a track whose file has no birth date.
    static constexpr Clock::WallTime distantPast = Clock::WallTime::min();

    struct Track {
        std::string id; // the file's name: a UUID and ".vlclip"
        Clip clip;
        Clock::WallTime created = distantPast; // the file's birth date
        bool operator==(const Track&) const = default;
    };

    // The store over the "Tracks" folder (which need not exist yet); lists it at once. The clock
    // dates new tracks.
    explicit TrackStore(std::filesystem::path directory, Clock& clock = Clock::current(),
                        QObject* parent = nullptr);

    const std::filesystem::path& directory() const { return directory_; }
    // Newest first (see listedBefore).
    const std::vector<Track>& saved() const { return saved_; }
    // The order of the list: the later creation date first; of equal dates, the larger id.
    static bool listedBefore(const Track& a, const Track& b);

    // Lists the folder again: every readable file whose extension is exactly "vlclip".
    void reload();
    // Keeps the clip, with the request that wrote it as its prompt, as a new track at the front of
    // the list. Nothing is kept (none) for a clip without notes, or one with the same notes, bars,
    // beats a bar and tempo as the newest track; nor when the file cannot be written (logged in
    // the category "tracks").
    std::optional<Track> save(const Clip& clip, std::string_view prompt);

Q_SIGNALS:
    // saved changed (an equal list tells nothing).
    void savedChanged();

private:
    void setSaved(std::vector<Track> saved);

    std::filesystem::path directory_;
    Clock& clock_;
    std::vector<Track> saved_;
};

} // namespace vl
