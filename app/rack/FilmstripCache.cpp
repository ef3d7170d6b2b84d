/*
 * Cuts pictures into strips of frames once and keeps them, forgetting strips in the order they
 * were stored.
 */
#include "app/rack/FilmstripCache.h"

#include "SynthEngine/faces/PictureDecode.h"

#include <algorithm>
#include <cmath>

namespace vl {

FilmstripCache& FilmstripCache::shared() {
    static FilmstripCache cache;
    return cache;
}

FilmstripCache::Frames FilmstripCache::frames(const PanelImage& picture) {
    // A hit returns the stored frames without moving the strip in the order, so eviction goes by
    // storage and not by use.
    if (const auto found = strips_.find(picture.id); found != strips_.end()) return found->second.frames;

    ++decodeCount_;
    const QImage image = decodePicture(picture.data);
    // A failed decode returns empty frames without storing them, so the next request decodes
    // again.
    if (image.isNull()) return std::make_shared<const std::vector<QImage>>();

    const std::int64_t count = picture.frames < 2 ? 1 : picture.frames;
    // Integer division: 301 rows in 4 frames give 75-row frames and one unused row. More frames
    // than rows gives no frames, and that empty strip is stored.
    const int frameHeight = int(image.height() / count);
    auto frames = std::make_shared<std::vector<QImage>>();
    if (frameHeight >= 1) {
        frames->reserve(std::size_t(count));
        for (std::int64_t i = 0; i < count; ++i) {
            QImage frame = image.copy(0, int(i) * frameHeight, image.width(), frameHeight);
            if (!frame.isNull()) frames->push_back(std::move(frame));
        }
    }

    std::size_t size = 0;
    for (const QImage& frame : *frames) size += std::size_t(frame.sizeInBytes());
    Frames stored = std::move(frames);
    strips_[picture.id] = Kept{stored, size};
    bytes_ += size;
    order_.push_back(picture.id);
    // The strip just stored is last in the order and the loop stops at one strip, so it stays even
    // when it alone passes the byte limit.
    while (order_.size() > 1 && (order_.size() > limit || bytes_ > byteLimit_)) {
        const auto first = strips_.find(order_.front());
        bytes_ -= first->second.bytes;
        strips_.erase(first);
        order_.pop_front();
    }
    return stored;
}

std::size_t frameIndex(std::size_t count, double position) {
    if (count < 2) return 0;
    // NaN counts as 0 and positions are clamped. With 5 frames, 0.375 gives 1.5, which rounds to
    // frame 2.
    const double p = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    const double index = std::round(p * double(count - 1));
    return std::min(std::size_t(std::max(index, 0.0)), count - 1);
}

} // namespace vl
