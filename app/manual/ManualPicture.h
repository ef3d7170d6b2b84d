// The manual's pictures on screen: a picture decoded once per process and kept with its aspect
// ratio, and the sizes of the frames that show pictures (the framed inset, the strip's thumbnails)
// with their placeholders for pictures that do not load.
//
// Decoding refuses pictures larger than 4096 × 4096 pixels before reading their pixels: the manual's
// folder is data, and one oversized file must not take the process's memory. Such a picture does not
// load and its view shows the placeholder.
//
// Threads: main thread (the cache is a plain map without a lock).
#pragma once

#include "app/manual/Manual.h"

#include <QImage>
#include <QSizeF>

#include <optional>
#include <string_view>

namespace vl {

struct ManualPicture {
    QImage image;
    double aspect = 1; // width ÷ height, height always above 0

    // The largest width and height decoded.
    static constexpr int maxSide = 4096;

    // The picture of the image's path (the caption plays no part), from the cache or decoded now;
    // none when the path names no file, the file does not decode, is larger than maxSide on either
    // side or has no height. Failures are not remembered.
    static std::optional<ManualPicture> load(const ManualImage& image, std::string_view folder = {});
    // How many pictures the cache holds (for tests).
    static std::size_t cacheCount();
};

// The sizes of the frames that show pictures, from the picture's aspect ratio (none: it did not load).
namespace ManualPictureSize {

// The aspect of the inset's placeholder: portrait-shaped.
inline constexpr double placeholderAspect = 0.46;
// The inset's longer side on a detail thumbnail and in the viewer's swap control.
inline constexpr double thumbnailInset = 64;
inline constexpr double viewerInset = 120;

// The framed inset: `longer` on its longer side, the picture's proportions (the placeholder's 0.46).
QSizeF inset(std::optional<double> aspect, double longer);
// A thumbnail of a picture with a close-up, from the close-up's aspect: 320 wide, at most 210 high;
// 320 × 126 when the close-up does not load.
QSizeF detailThumbnail(std::optional<double> detailAspect);
// A thumbnail of a picture without a close-up: 210 high, at most 320 wide; 105 × 210 when it does
// not load.
QSizeF plainThumbnail(std::optional<double> aspect);
// The picture's proportions fitted inside a frame, centred.
QSizeF fitted(double aspect, QSizeF frame);

} // namespace ManualPictureSize

} // namespace vl
