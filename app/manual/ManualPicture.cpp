/*
 * Keeps three process-wide maps keyed by the resolved file: decoded pictures, aspects read from
 * headers, and callbacks waiting on a decoding under way. `load` and `cached` read the picture
 * cache, and only `load` decodes on a miss. `measure` tries the picture cache, then the aspect
 * map, then the file's header, and decodes in full only when the header gives no size. `request`
 * adds a waiter, and only the first waiter for a file starts a decoding on the pool. Its result is
 * posted back to the main thread, which empties the waiting list before it fills the cache.
 */
#include "app/manual/ManualPicture.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <vector>
#include <string>

namespace vl {

namespace {

// Keyed by the resolved file, so that manuals read from two folders do not share pictures.
std::map<std::string, ManualPicture>& cache() {
    static std::map<std::string, ManualPicture> pictures;
    return pictures;
}

// Aspects of files not yet decoded. `measure` checks the picture cache first, so a file's entry
// here is no longer read once its picture is decoded.
std::map<std::string, double>& aspects() {
    static std::map<std::string, double> measured;
    return measured;
}

// The requests waiting for a decoding under way, by file.
struct Waiting {
    // A QPointer becomes null when its object is destroyed, which is how a gone receiver's
    // callback is skipped.
    QPointer<QObject> receiver;
    std::function<void()> ready;
};
std::map<std::string, std::vector<Waiting>>& waiting() {
    static std::map<std::string, std::vector<Waiting>> requests;
    return requests;
}

// Decodes a file within the size limit; any thread.
std::optional<ManualPicture> decode(const std::string& file) {
    QImageReader reader(QString::fromStdString(file));
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // A file whose header declares too many pixels is refused before its pixels are read.
    if (declared.isValid() && (declared.width() > ManualPicture::maxSide || declared.height() > ManualPicture::maxSide))
        return std::nullopt;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) return std::nullopt;
    // Refusing a zero height keeps the aspect division below from dividing by zero.
    if (decoded.width() > ManualPicture::maxSide || decoded.height() > ManualPicture::maxSide || decoded.height() <= 0)
        return std::nullopt;
    // In the format the screen paints fastest.
    decoded = std::move(decoded).convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                           : QImage::Format_RGB32);
    return ManualPicture{decoded, double(decoded.width()) / double(decoded.height())};
}

} // namespace

std::optional<ManualPicture> ManualPicture::load(const ManualImage& image, std::string_view folder) {
    const std::optional<std::string> file = ManualImage::resourceURL(image.path, folder);
    if (!file) return std::nullopt;
    if (const auto found = cache().find(*file); found != cache().end()) return found->second;
    std::optional<ManualPicture> picture = decode(*file);
    // Only successes are cached, so a file that fails is decoded again on every call.
    if (picture) cache().emplace(*file, *picture);
    return picture;
}

std::optional<double> ManualPicture::measure(const ManualImage& image, std::string_view folder) {
    const std::optional<std::string> file = ManualImage::resourceURL(image.path, folder);
    if (!file) return std::nullopt;
    if (const auto found = cache().find(*file); found != cache().end()) return found->second.aspect;
    if (const auto found = aspects().find(*file); found != aspects().end()) return found->second;
    QImageReader reader(QString::fromStdString(*file));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid()) {
        // A format whose header does not tell its size: decoded now.
        const std::optional<ManualPicture> picture = load(image, folder);
        return picture ? std::optional<double>(picture->aspect) : std::nullopt;
    }
    // With auto-transform on, a 90° rotation swaps the sides: a 3000 × 2000 header gives an aspect
    // of 2000 ÷ 3000 ≈ 0.667.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    if (size.width() > maxSide || size.height() > maxSide || size.height() <= 0 || size.width() <= 0)
        return std::nullopt;
    const double aspect = double(size.width()) / double(size.height());
    aspects().emplace(*file, aspect);
    return aspect;
}

std::optional<ManualPicture> ManualPicture::cached(const ManualImage& image, std::string_view folder) {
    const std::optional<std::string> file = ManualImage::resourceURL(image.path, folder);
    if (!file) return std::nullopt;
    if (const auto found = cache().find(*file); found != cache().end()) return found->second;
    return std::nullopt;
}

void ManualPicture::request(const ManualImage& image, std::string_view folder, QObject* receiver,
                            std::function<void()> ready) {
    const std::optional<std::string> file = ManualImage::resourceURL(image.path, folder);
    if (!file) return;
    // An already decoded picture runs `ready` at once, in this call, without checking the
    // receiver.
    if (cache().contains(*file)) {
        if (ready) ready();
        return;
    }
    // `first` is true only when no list existed for the file, so one decoding serves every request
    // that joins before it ends.
    auto [entry, first] = waiting().try_emplace(*file);
    entry->second.push_back({QPointer<QObject>(receiver), std::move(ready)});
    if (!first) return;
    runOnPool([path = *file] {
        std::optional<ManualPicture> picture = decode(path);
        postToMain([path, picture = std::move(picture)] {
            std::vector<Waiting> told;
            // The list is taken and erased before the result is checked, so a failed decoding also
            // clears the pending entry and a later request tries again.
            if (auto found = waiting().find(path); found != waiting().end()) {
                told = std::move(found->second);
                waiting().erase(found);
            }
            if (!picture) return;
            cache().emplace(path, *picture);
            for (const Waiting& request : told)
                if (request.receiver && request.ready) request.ready();
        });
    });
}

std::size_t ManualPicture::pendingCount() {
    return waiting().size();
}

void ManualPicture::waitForRequests(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Waits on the pool in 10 ms slices, then runs the main thread's events, because the cache is
    // filled by an event posted to the main thread.
    while (!waiting().empty() && !deadline.hasExpired()) {
        QThreadPool::globalInstance()->waitForDone(10);
        QCoreApplication::processEvents();
    }
    // One more pass runs any event posted just as the loop ended.
    QCoreApplication::processEvents();
}

std::size_t ManualPicture::cacheCount() {
    return cache().size();
}

namespace ManualPictureSize {

QSizeF inset(std::optional<double> aspect, double longer) {
    const double a = aspect.value_or(placeholderAspect);
    // Aspect 1.5 with longer 64 gives 64 × 42.7; no aspect uses 0.46 and gives 29.4 × 64.
    return a >= 1 ? QSizeF(longer, longer / a) : QSizeF(longer * a, longer);
}

QSizeF detailThumbnail(std::optional<double> detailAspect) {
    // Aspect 2 gives min(210, 160), so 320 × 160; aspect 1 gives 320 × 210.
    return QSizeF(320, detailAspect ? std::min(210.0, 320.0 / *detailAspect) : 126.0);
}

QSizeF plainThumbnail(std::optional<double> aspect) {
    // Aspect 1 gives min(320, 210), so 210 × 210; aspect 2 gives 320 × 210.
    return QSizeF(aspect ? std::min(320.0, 210.0 * *aspect) : 105.0, 210);
}

QSizeF fitted(double aspect, QSizeF frame) {
    if (aspect <= 0 || frame.isEmpty()) return QSizeF(0, 0);
    // A frame wider than the picture is bounded by its height: a 400 × 300 frame with aspect 1
    // gives 300 × 300, and with aspect 2 gives 400 × 200.
    return frame.width() / frame.height() > aspect ? QSizeF(frame.height() * aspect, frame.height())
                                                   : QSizeF(frame.width(), frame.width() / aspect);
}

} // namespace ManualPictureSize

} // namespace vl
