// Reading the files the commands are given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace probe {

// The file's bytes, at most one past `limit` (enough for the reader to refuse a file past its own
// limit). False when the file cannot be read.
bool readFileBytes(std::string_view path, std::size_t limit, std::string& bytes);

} // namespace probe
