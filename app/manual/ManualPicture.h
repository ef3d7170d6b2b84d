// The manual's pictures on screen: a picture decoded once per process and kept with its aspect
// ratio, and the sizes of the frames that show pictures (the framed inset, the strip's thumbnails)
// with their placeholders for pictures that do not load.
//
// Decoding refuses pictures larger than 4096 × 4096 pixels before reading their pixels: the manual's
// folder is data, and one oversized file must not take the process's memory. Such a picture does not
// load and its view shows the placeholder.
//
// Pages do not wait for pictures: `measure` reads a picture's size from its file's header (the frame
// can be laid out at once), `cached` answers only from the cache, and `request` decodes on a worker
// thread and tells the caller on the main thread once the picture is in the cache.
//
// Threads: main thread (the cache is a plain map without a lock); `request` decodes on the global
// thread pool and fills the cache on the main thread.
#pragma once

#include "app/manual/Manual.h"

#include <QImage>
#include <QSizeF>

class QObject;

#include <functional>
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

    // The picture's aspect from its file's header, without decoding it (remembered); none when the
    // file is missing, unreadable, larger than maxSide or has no height.
    static std::optional<double> measure(const ManualImage& image, std::string_view folder = {});
    // The picture when it is already decoded.
    static std::optional<ManualPicture> cached(const ManualImage& image, std::string_view folder = {});
    // Decodes the picture on a worker thread; `ready` runs on the main thread once it is in the cache
    // (not when it fails, nor when `receiver` is gone by then). Several requests for one file share
    // one decoding.
    static void request(const ManualImage& image, std::string_view folder, QObject* receiver,
                        std::function<void()> ready);
    // How many files are being decoded for requests (for tests and probes that wait for them).
    static std::size_t pendingCount();
    // Runs the main thread's events until no decoding is pending, at most `timeoutMs`.
    static void waitForRequests(int timeoutMs = 5000);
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
