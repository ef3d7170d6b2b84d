// Picture strips: one picture holding equally tall frames stacked top to bottom, each showing a knob
// or switch at one position. The cache slices a strip into its frames once and keeps the frames of
// the 12 strips stored last, shared by every view that draws them; frameIndex picks the frame for a
// position. Pictures come in sounds from anyone, so the frames kept also stay within 256 MiB of
// pixels: storing a strip forgets the first stored until both limits hold (the strip just stored is
// always kept). Main thread only.
#pragma once

#include "SynthEngine/faces/PanelImage.h"

#include <QImage>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vl {

class FilmstripCache {
public:
    // A strip's frames, top frame first; immutable once made, and shared with the views that draw
    // them.
    using Frames = std::shared_ptr<const std::vector<QImage>>;

    // The most strips kept.
    static constexpr std::size_t limit = 12;
    // The most bytes of decoded frames kept by the shared cache.
    static constexpr std::size_t defaultByteLimit = std::size_t(256) << 20;

    explicit FilmstripCache(std::size_t byteLimit = defaultByteLimit) : byteLimit_(byteLimit) {}

    // The one cache of the application, made on first use.
    static FilmstripCache& shared();

    // The frames of a strip, by its id alone: cut from the picture the first time (the picture's
    // frames count, 1 below 2; each frame the picture's height divided by it, the rows left over at
    // the bottom unused), afterwards the very same frames. A picture that can't be decoded, or is
    // larger than a face takes, gives no frames and is tried again on the next request. Storing a
    // thirteenth strip forgets the one stored first, however recently it was drawn.
    Frames frames(const PanelImage& picture);

    // How many pictures were decoded so far (for tests and benchmarks).
    std::size_t decodeCount() const { return decodeCount_; }
    // The ids of the strips kept, the first stored first.
    const std::deque<std::string>& order() const { return order_; }
    // The bytes of the frames kept.
    std::size_t bytes() const { return bytes_; }

private:
    struct Kept {
        Frames frames;
        std::size_t bytes = 0;
    };

    std::size_t byteLimit_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, Kept> strips_;
    std::deque<std::string> order_;
    std::size_t decodeCount_ = 0;
};

// The frame to draw for a position from 0 to 1 among count frames: the nearest of the count − 1
// steps, halves rounding up; 0 with fewer than 2 frames; positions beyond the ends (and one that is
// not a number) pick the end frames (the first).
std::size_t frameIndex(std::size_t count, double position);

} // namespace vl
