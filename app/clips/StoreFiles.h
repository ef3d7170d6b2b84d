// The file work the clip, track and song stores share: reading a small file whole, its birth date,
// setting an unreadable file aside, and the text of a failure for the log. Any thread.
#pragma once

#include "platform/foundation/Clock.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vl::storeFiles {

// The bytes of a regular file, at most one past `limit` (enough for a reader to refuse the file by
// its size); none when it cannot be opened or read or is no regular file (a folder, a pipe).
std::optional<std::string> readBytes(const std::filesystem::path& path, std::size_t limit);

// When the file was made (its birth time), where the file system keeps it; none elsewhere.
std::optional<Clock::WallTime> birthTime(const std::filesystem::path& path);

// Moves the file to "<stem>-unreadable-<seconds>.<extension>" in its folder, or, when a file of that
// name is there already, to "…-<seconds>-2.<extension>", "-3" and so on: a file set aside earlier is
// never replaced. False when the file could not be moved (it then stays where it was).
bool moveAside(const std::filesystem::path& file, std::string_view stem, std::string_view extension,
               std::int64_t seconds);

// The text of a failure for the log: the system's words for a file error ("Permission denied"),
// the message otherwise.
std::string failureText(const std::exception& failure);

} // namespace vl::storeFiles
