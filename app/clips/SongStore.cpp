/*
 * Keeps the open song in "Current.vlsong" and dated copies of replaced songs in the "Earlier"
 * folder. load decodes the current file and moves an unreadable one aside; save writes it
 * atomically. keepEarlier writes a millisecond-named copy, then relists through earlierSongs and
 * deletes the oldest beyond maxEarlier. earlierSongs fully decodes every candidate through read,
 * so listing costs one decode per file. The instance methods other than earlierSongs assert the
 * main thread.
 */
#include "app/clips/SongStore.h"

#include "app/clips/StoreFiles.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>
#include <charconv>

namespace vl {

namespace {

// The milliseconds a kept song's file is named by: the whole name before ".vlsong", decimal digits.
std::optional<std::int64_t> keptMilliseconds(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    std::int64_t milliseconds = 0;
    const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), milliseconds);
    // The first-character check rejects a sign that from_chars would accept ("-5"). The end check
    // rejects trailing text ("12abc"), and the error check rejects values out of range.
    if (stem.empty() || stem[0] < '0' || stem[0] > '9' || error != std::errc() || end != stem.data() + stem.size())
        return std::nullopt;
    return milliseconds;
}

} // namespace

SongStore::SongStore(std::filesystem::path directory, Clock& clock) : directory_(std::move(directory)), clock_(clock) {}

std::optional<Song> SongStore::read(const std::filesystem::path& url) {
    // The size limit is applied while reading, so an oversized file yields none before any
    // decoding.
    const std::optional<std::string> bytes = storeFiles::readBytes(url, Song::maxFileBytes);
    if (!bytes) return std::nullopt;
    try {
        return Song::decode(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Song> SongStore::load() {
    Q_ASSERT(mayActAsMainThread());
    const std::filesystem::path file = directory_ / currentFileName;
    const std::optional<std::string> bytes = storeFiles::readBytes(file, Song::maxFileBytes);
    if (!bytes) return std::nullopt;
    try {
        return Song::decode(*bytes);
    } catch (const std::exception& failure) {
        qCCritical(songsLog, "Song unreadable, kept aside: %s", failure.what());
        const auto seconds = std::chrono::floor<std::chrono::seconds>(clock_.wallNow().time_since_epoch());
        // The file is renamed with the current second, so the next load finds no current file and
        // returns none instead of failing again.
        storeFiles::moveAside(file, "Current", "vlsong", seconds.count());
        return std::nullopt;
    }
}

void SongStore::save(const Song& song) {
    Q_ASSERT(mayActAsMainThread());
    try {
        std::filesystem::create_directories(directory_);
        // The folder is created first; any failure is only logged, and the previous file stays as
        // it was.
        writeAtomically(directory_ / currentFileName, song.jsonData());
    } catch (const std::exception& failure) {
        qCCritical(songsLog, "Song save failed: %s", storeFiles::failureText(failure).c_str());
    }
}

void SongStore::keepEarlier(const Song& song) {
    Q_ASSERT(mayActAsMainThread());
    const std::vector<Earlier> kept = earlierSongs();
    if (!kept.empty())
        if (const std::optional<Song> newest = read(kept.front().url); newest && *newest == song) return;

    const std::filesystem::path folder = directory_ / earlierFolderName;
    try {
        std::filesystem::create_directories(folder);
        // Encoding happens before a name is chosen, so a song with non-finite numbers throws
        // without writing a file.
        const std::string bytes = song.jsonData();
        auto milliseconds =
            std::chrono::floor<std::chrono::milliseconds>(clock_.wallNow().time_since_epoch()).count();
        std::filesystem::path file = folder / (std::to_string(milliseconds) + ".vlsong");
        // symlink_status makes even a dangling link count as taken; with 500.vlsong and 501.vlsong
        // present, 502.vlsong is written.
        while (std::filesystem::exists(std::filesystem::symlink_status(file)))
            file = folder / (std::to_string(++milliseconds) + ".vlsong");
        writeAtomically(file, bytes);
    } catch (const std::exception& failure) {
        qCCritical(songsLog, "Keeping the earlier song failed: %s", storeFiles::failureText(failure).c_str());
        // A failed write skips the pruning below.
        return;
    }

    const std::vector<Earlier> now = earlierSongs();
    // The list is taken after writing, newest first, so entries from index maxEarlier on are the
    // oldest. Removal errors are ignored, and unlisted files are never touched.
    for (std::size_t i = maxEarlier; i < now.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(now[i].url, ignored);
    }
}

std::vector<SongStore::Earlier> SongStore::earlierSongs() const {
    std::vector<Earlier> kept;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory_ / earlierFolderName, error), end;
         !error && entry != end; entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (path.extension() != ".vlsong") continue;
        const std::optional<std::int64_t> milliseconds = keptMilliseconds(path);
        if (!milliseconds) continue;
        const std::optional<Song> song = read(path);
        if (!song) continue;
        kept.push_back({path, song->name, Date(std::chrono::milliseconds(*milliseconds))});
    }
    std::sort(kept.begin(), kept.end(), [](const Earlier& a, const Earlier& b) {
        // Newest first; equal dates fall back to the file name in descending order, so the order
        // is stable.
        if (a.date != b.date) return a.date > b.date;
        return a.url.filename() > b.url.filename();
    });
    return kept;
}

} // namespace vl
