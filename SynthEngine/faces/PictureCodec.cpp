// Reading the size of a face picture from its header, and re-encoding a picture as HEIC: PNG and
// JPEG through Qt's image readers, HEIC through libheif with its HEVC encoder.
#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/faces/PictureDecode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vl {

namespace {

using Limits = FacePictureLimits;

// libheif's objects, released when they go out of scope.
struct HeifDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
template <class T>
using HeifPointer = std::unique_ptr<T, HeifDeleter>;

bool succeeded(const heif_error& error) {
    return error.code == heif_error_Ok;
}

// A parsed HEIC file and its primary image. The data must outlive it: libheif reads it in place.
struct HeifFile {
    HeifPointer<heif_context> context;
    HeifPointer<heif_image_handle> primary;

    static std::optional<HeifFile> open(std::span<const std::uint8_t> data) {
        HeifPointer<heif_context> context(heif_context_alloc());
        if (!context) return std::nullopt;
        // Sides up to the import's limit parse; larger ones are refused by libheif itself.
        heif_context_set_maximum_image_size_limit(context.get(), int(Limits::side) + 1);
        if (!succeeded(heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr)))
            return std::nullopt;
        heif_image_handle* handle = nullptr;
        if (!succeeded(heif_context_get_primary_image_handle(context.get(), &handle))) return std::nullopt;
        return HeifFile{std::move(context), HeifPointer<heif_image_handle>(handle)};
    }

    // The stored size of the primary image, before any rotation, mirroring or crop it asks for.
    std::pair<std::int64_t, std::int64_t> size() const {
        return {heif_image_handle_get_ispe_width(primary.get()), heif_image_handle_get_ispe_height(primary.get())};
    }
};

// A reader of PNG or JPEG data, told its format rather than guessing it from the content, so that
// no other image plug-in ever sees the bytes. The data must outlive it.
class QtPictureReader {
public:
    QtPictureReader(std::span<const std::uint8_t> data, PictureFormat format)
        : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()))) {
        buffer_.setData(bytes_);
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
        reader_.setFormat(format == PictureFormat::png ? "png" : "jpeg");
        reader_.setDecideFormatFromContent(false);
        reader_.setAutoTransform(false); // the stored pixels, as the size read from the header
        // The pixel limits are checked before anything is decoded; a 16-bit picture at the largest
        // size a face takes must still decode.
        reader_.setAllocationLimit(256);
    }

    std::optional<std::pair<std::int64_t, std::int64_t>> size() {
        const QSize size = reader_.size();
        if (!size.isValid() || size.isEmpty()) return std::nullopt;
        return std::pair<std::int64_t, std::int64_t>(size.width(), size.height());
    }

    QImage read() { return reader_.read(); }

private:
    QByteArray bytes_;
    QBuffer buffer_;
    QImageReader reader_;
};

bool withinFaceLimits(std::pair<std::int64_t, std::int64_t> size) {
    const auto [width, height] = size;
    return width >= 1 && height >= 1 && width <= Limits::side && height <= Limits::side &&
           width * height <= Limits::pixels;
}

// The pixels of the first image as libheif takes them: 8-bit RGB, with alpha when there is one.
HeifPointer<heif_image> decodeWithQt(std::span<const std::uint8_t> data, PictureFormat format) {
    QtPictureReader reader(data, format);
    const auto size = reader.size();
    if (!size || !withinFaceLimits(*size)) return nullptr;
    QImage image = reader.read();
    if (image.isNull()) return nullptr;
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_image* made = nullptr;
    if (!succeeded(heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &made)))
        return nullptr;
    HeifPointer<heif_image> out(made);
    if (!succeeded(heif_image_add_plane(made, heif_channel_interleaved, image.width(), image.height(), 8)))
        return nullptr;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(made, heif_channel_interleaved, &stride);
    if (plane == nullptr) return nullptr;
    const std::size_t rowBytes = std::size_t(image.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + std::ptrdiff_t(y) * stride, image.constScanLine(y), rowBytes);
    return out;
}

HeifPointer<heif_image> decodeWithHeif(std::span<const std::uint8_t> data) {
    const auto file = HeifFile::open(data);
    if (!file || !withinFaceLimits(file->size())) return nullptr;
    HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
    if (!options) return nullptr;
    options->ignore_transformations = 1; // the stored pixels, as the size read from the header
    const bool alpha = heif_image_handle_has_alpha_channel(file->primary.get()) != 0;
    heif_image* decoded = nullptr;
    if (!succeeded(heif_decode_image(file->primary.get(), &decoded, heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                     options.get())))
        return nullptr;
    return HeifPointer<heif_image>(decoded);
}

heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Bytes*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

// Debian 12's x265 (3.5) leaks about 1 KB in x265_encoder_open on every encoding, which libheif
// can't free for it. Under the leak checker of the address sanitizer that leak is not ours to
// report; every program that can re-encode a picture links this file.
#if defined(__SANITIZE_ADDRESS__)
#define VL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_LEAK_CHECKED 1
#endif
#endif
#ifdef VL_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
#endif

std::optional<std::pair<std::int64_t, std::int64_t>> pictureSize(std::span<const std::uint8_t> data) {
    const auto format = pictureFormat(data);
    if (!format) return std::nullopt;
    if (*format == PictureFormat::heic) {
        const auto file = HeifFile::open(data);
        if (!file) return std::nullopt;
        const auto size = file->size();
        if (size.first < 1 || size.second < 1) return std::nullopt;
        return size;
    }
    return QtPictureReader(data, *format).size();
}

QImage decodePicture(std::span<const std::uint8_t> data) {
    const auto format = pictureFormat(data);
    if (!format) return {};
    if (*format != PictureFormat::heic) {
        QtPictureReader reader(data, *format);
        const auto size = reader.size();
        if (!size || !withinFaceLimits(*size)) return {};
        return reader.read();
    }
    const HeifPointer<heif_image> image = decodeWithHeif(data);
    if (!image) return {};
    const bool alpha = heif_image_get_chroma_format(image.get()) == heif_chroma_interleaved_RGBA;
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (plane == nullptr || width < 1 || height < 1) return {};
    // A copy, so that the image owns its pixels once libheif's are released.
    return QImage(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
}

std::optional<Bytes> reencodeAsHEIC(std::span<const std::uint8_t> data, double quality) {
    const auto format = pictureFormat(data);
    if (!format) return std::nullopt;
    const HeifPointer<heif_image> image =
        *format == PictureFormat::heic ? decodeWithHeif(data) : decodeWithQt(data, *format);
    if (!image) return std::nullopt;

    HeifPointer<heif_context> context(heif_context_alloc());
    if (!context) return std::nullopt;
    heif_encoder* made = nullptr;
    if (!succeeded(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &made)))
        return std::nullopt;
    const HeifPointer<heif_encoder> encoder(made);
    const int percent = std::isnan(quality) ? 0 : int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    if (!succeeded(heif_encoder_set_lossy_quality(encoder.get(), percent))) return std::nullopt;
    if (!succeeded(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr)))
        return std::nullopt;
    Bytes out;
    heif_writer writer{1, appendTo};
    if (!succeeded(heif_context_write(context.get(), &writer, &out))) return std::nullopt;
    return out;
}

} // namespace vl
