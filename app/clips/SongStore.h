// The open song on disk, and the earlier songs kept when it was replaced. All in the clips folder:
// "Current.vlsong" is written after every change and read at start-up; a current file that does not
// read is logged and moved aside as "Current-unreadable-<seconds>.vlsong"; a replaced song is kept in
// "Earlier" as "<milliseconds>.vlsong" (since 1970, when it was kept), and that folder is pruned to
// the 50 newest songs that read. Files in "Earlier" whose name is no number, or that do not read, are
// never listed and never deleted. Every file is written whole and atomically.
//
// Nothing here throws: failures are logged in the category "songs" or end in an absent result.
//
// Threads: main thread.
#pragma once

#include "app/clips/Song.h"
#include "platform/foundation/Clock.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SongStore {
public:
    static constexpr const char* currentFileName = "Current.vlsong";
    static constexpr const char* earlierFolderName = "Earlier";
    // How many earlier songs are kept.
    static constexpr std::size_t maxEarlier = 50;

    using Date = std::chrono::sys_time<std::chrono::milliseconds>;

    // One kept song, as the library lists it.
    struct Earlier {
        std::filesystem::path url; // the file in "Earlier"
        std::string name;          // the song's name
        Date date;                 // when it was kept, from the file's name
        bool operator==(const Earlier&) const = default;
    };

    // The store over the clips folder, which need not exist yet. The clock names the files.
    explicit SongStore(std::filesystem::path directory, Clock& clock = Clock::current());

    const std::filesystem::path& directory() const { return directory_; }

    // The current song; none when there is no file or it does not read (then it is set aside).
    std::optional<Song> load();
    // Writes the song as the current song, making the folder when needed. A failure leaves the
    // previous file as it was.
    void save(const Song& song);
    // Keeps the song as an earlier version, unless the newest kept song equals it; then prunes the
    // folder to the 50 newest. A kept version never replaces another: when a file of this millisecond
    // is there already, the next free millisecond names it.
    void keepEarlier(const Song& song);
    // The kept songs, newest first.
    std::vector<Earlier> earlierSongs() const;
    // The song in a file; none when it cannot be read or does not read as a song.
    static std::optional<Song> read(const std::filesystem::path& url);

private:
    std::filesystem::path directory_;
    Clock& clock_;
};

} // namespace vl
