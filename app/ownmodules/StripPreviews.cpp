/*
 * Makes the preview frames of picture strips and keeps them in a cache bounded by byte size, keyed
 * by strip id and side. frames() answers from the cache and moves a hit to the front of the
 * recency list; on a miss it starts one pool job per key, whose result is stored on the main
 * thread before ready is emitted. clear() empties everything and raises the generation, so answers
 * from jobs started before it are dropped.
 */
#include "app/ownmodules/StripPreviews.h"

#include "SynthEngine/faces/PictureDecode.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"

#include <QPointer>

namespace vl {

namespace {

std::vector<QImage> scaledFrames(const Bytes& data, std::int64_t frames, int side) {
    const QImage picture = decodePicture(data);
    std::vector<QImage> out;
    if (picture.isNull()) return out;
    // A frame count of zero or less counts as one. Frame height is whole-number division: a
    // 650-pixel-tall picture of 10 frames gives 65-pixel frames, and any leftover rows at the
    // bottom are never shown.
    const int count = int(std::max<std::int64_t>(1, frames));
    const int frameHeight = picture.height() / count;
    // More frames than pixel rows gives a height of 0 and an empty list, the same as an
    // undecodable picture.
    if (frameHeight <= 0) return out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back(picture.copy(0, i * frameHeight, picture.width(), frameHeight)
                          .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return out;
}

} // namespace

StripPreviews& StripPreviews::shared() {
    static StripPreviews* previews = new StripPreviews; // lives as long as the process
    return *previews;
}

StripPreviews::Frames StripPreviews::frames(const PanelImage& strip, int side) {
    const std::string key = strip.id + "@" + std::to_string(side);
    if (const auto found = kept_.find(key); found != kept_.end()) {
        order_.splice(order_.begin(), order_, found->second.place);
        return found->second.frames;
    }
    // insert() succeeds only for the first ask, so repeated asks while a job runs start no second
    // job and all get null.
    if (pending_.insert(key).second) {
        QPointer<StripPreviews> self(this);
        const std::uint64_t generation = generation_;
        runOnPool([self, key, generation, data = strip.data, count = strip.frames, side] {
            auto made = std::make_shared<const std::vector<QImage>>(scaledFrames(data, count, side));
            postToMain([self, key, generation, made] {
                // Without the generation check, a job started before clear() would refill the
                // cache and pending set after it.
                if (!self || generation != self->generation_) return;
                self->pending_.erase(key);
                self->store(key, made);
                Q_EMIT self->ready();
            });
        });
    }
    return nullptr;
}

void StripPreviews::store(const std::string& key, Frames frames) {
    std::size_t bytes = 0;
    for (const QImage& frame : *frames) bytes += std::size_t(frame.sizeInBytes());
    order_.push_front(key);
    kept_[key] = Kept{std::move(frames), bytes, order_.begin()};
    bytes_ += bytes;
    // Evicts from the least recently used end but never the last entry, so one strip bigger than
    // the limit is still kept.
    while (bytes_ > byteLimit && order_.size() > 1) {
        const auto last = kept_.find(order_.back());
        bytes_ -= last->second.bytes;
        kept_.erase(last);
        order_.pop_back();
    }
}

void StripPreviews::clear() {
    kept_.clear();
    order_.clear();
    pending_.clear();
    bytes_ = 0;
    ++generation_;
}

} // namespace vl
