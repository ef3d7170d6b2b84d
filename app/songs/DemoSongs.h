// The songs to start from: twenty-one songs, each a complete Song of factory sounds over a chord
// progression, listed in the sidebar under "Songs to start from", opened by name from the manual and
// recognised by the song model when loaded unedited. Each song is built in code once, the first time
// the list is read, and kept for the life of the process: later reads return equal songs, track ids
// included. Any thread; concurrent first readers wait for the one build.
#pragma once

#include "app/clips/Song.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The 21 songs in their fixed order, "Sunset House" first and "909 Groove" last.
const std::vector<Song>& demoSongs();
// Each song's genre by its name ("Sunset House" → "House"); exactly the 21 songs.
const std::map<std::string, std::string, std::less<>>& demoSongGenres();
// The genre of a song's name; empty for a name that is no song to start from.
std::string demoSongGenre(std::string_view name);
// The song of that name; none for a name that is no song to start from.
std::optional<Song> findDemoSong(std::string_view name);
// The id of the built-in visual a song's description names ("pulse" for "Sunset House"); the song
// carries that visual when the catalogue holds it. Empty for a name that is no song to start from.
std::string_view demoSongVisualID(std::string_view name);

} // namespace vl
