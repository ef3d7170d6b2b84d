#include "app/manual/ManualPicture.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <map>
#include <string>

namespace vl {

namespace {

// Keyed by the resolved file, so that manuals read from two folders do not share pictures.
std::map<std::string, ManualPicture>& cache() {
    static std::map<std::string, ManualPicture> pictures;
    return pictures;
}

} // namespace

std::optional<ManualPicture> ManualPicture::load(const ManualImage& image, std::string_view folder) {
    const std::optional<std::string> file = ManualImage::resourceURL(image.path, folder);
    if (!file) return std::nullopt;
    if (const auto found = cache().find(*file); found != cache().end()) return found->second;

    QImageReader reader(QString::fromStdString(*file));
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // A file whose header declares too many pixels is refused before its pixels are read.
    if (declared.isValid() && (declared.width() > maxSide || declared.height() > maxSide)) return std::nullopt;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) return std::nullopt;
    if (decoded.width() > maxSide || decoded.height() > maxSide || decoded.height() <= 0) return std::nullopt;
    ManualPicture picture{decoded, double(decoded.width()) / double(decoded.height())};
    cache().emplace(*file, picture);
    return picture;
}

std::size_t ManualPicture::cacheCount() {
    return cache().size();
}

namespace ManualPictureSize {

QSizeF inset(std::optional<double> aspect, double longer) {
    const double a = aspect.value_or(placeholderAspect);
    return a >= 1 ? QSizeF(longer, longer / a) : QSizeF(longer * a, longer);
}

QSizeF detailThumbnail(std::optional<double> detailAspect) {
    return QSizeF(320, detailAspect ? std::min(210.0, 320.0 / *detailAspect) : 126.0);
}

QSizeF plainThumbnail(std::optional<double> aspect) {
    return QSizeF(aspect ? std::min(320.0, 210.0 * *aspect) : 105.0, 210);
}

QSizeF fitted(double aspect, QSizeF frame) {
    if (aspect <= 0 || frame.isEmpty()) return QSizeF(0, 0);
    return frame.width() / frame.height() > aspect ? QSizeF(frame.height() * aspect, frame.height())
                                                   : QSizeF(frame.width(), frame.width() / aspect);
}

} // namespace ManualPictureSize

} // namespace vl
