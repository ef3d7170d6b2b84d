/*
 * Keeps the saved tracks in memory, newest first, as a mirror of the ".vlclip" files in one
 * folder. reload scans the folder, decodes each file, dates it by its birth time, sorts the tracks
 * with listedBefore and passes the list to setSaved. save writes one new file and puts its track
 * at the front without scanning again. setSaved is the one place the list changes, and it signals
 * only when the new list differs from the old.
 */
#include "app/clips/TrackStore.h"

#include "app/clips/StoreFiles.h"
#include "app/values/SoundID.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>

namespace vl {

TrackStore::TrackStore(std::filesystem::path directory, Clock& clock, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), clock_(clock) {
    reload();
}

void TrackStore::reload() {
    Q_ASSERT(mayActAsMainThread());
    std::vector<Track> tracks;
    std::error_code error;
    // The error_code overloads end the listing quietly instead of throwing, so a folder that is
    // missing or fails partway lists what was read before the failure, or nothing.
    for (std::filesystem::directory_iterator entry(directory_, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (path.extension() != ".vlclip") continue;
        const std::optional<std::string> bytes = storeFiles::readBytes(path, Clip::maxFileBytes);
        if (!bytes) continue;
        try {
            // A file system without birth times dates the track distantPast, which sorts it after
            // every dated track.
            tracks.push_back({path.filename().string(), Clip::decode(*bytes),
                              storeFiles::birthTime(path).value_or(distantPast)});
        } catch (const ClipError&) {
            // Left out of the list, and on disk.
        }
    }
    std::sort(tracks.begin(), tracks.end(), listedBefore);
    setSaved(std::move(tracks));
}

bool TrackStore::listedBefore(const Track& a, const Track& b) {
    // Both keys compare with ">", giving newest first; the id settles equal dates so that the
    // order never depends on the folder's listing order.
    if (a.created != b.created) return a.created > b.created;
    return a.id > b.id;
}

std::optional<TrackStore::Track> TrackStore::save(const Clip& clip, std::string_view prompt) {
    Q_ASSERT(mayActAsMainThread());
    if (clip.notes.empty()) return std::nullopt;
    if (!saved_.empty()) {
        const Clip& newest = saved_.front().clip;
        // Only the front track is compared, and the prompt is not part of the comparison.
        if (newest.notes == clip.notes && newest.lengthBars == clip.lengthBars &&
            newest.beatsPerBar == clip.beatsPerBar && newest.tempo == clip.tempo)
            return std::nullopt;
    }
    // The id is also the file name. The file is written before the list changes, so the list never
    // holds a track whose write failed.
    Track track{newSoundID() + ".vlclip", clip, clock_.wallNow()};
    track.clip.prompt = std::string(prompt);
    try {
        std::filesystem::create_directories(directory_);
        writeAtomically(directory_ / track.id, track.clip.jsonData());
    } catch (const std::exception& failure) {
        qCCritical(tracksLog, "Track save failed: %s", storeFiles::failureText(failure).c_str());
        return std::nullopt;
    }
    // A new list is built and handed to setSaved so that saved_ changes in one place and
    // savedChanged fires there.
    std::vector<Track> tracks = saved_;
    tracks.insert(tracks.begin(), track);
    setSaved(std::move(tracks));
    return track;
}

void TrackStore::setSaved(std::vector<Track> saved) {
    if (saved == saved_) return;
    saved_ = std::move(saved);
    Q_EMIT savedChanged();
}

} // namespace vl
