// Picture files made in the tests: PNG and JPEG written by QImage, HEIC by libheif (through the
// re-encoder, whose output the tests check on its own), and face pictures that hold them.
#pragma once

#include "SynthEngine/faces/FacePictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

namespace vl::fixtures {

inline Bytes bytesOf(const QByteArray& array) {
    return Bytes(array.begin(), array.end());
}

inline Bytes encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        throw std::runtime_error(std::string("QImage could not write ") + format);
    return bytesOf(out);
}

// A picture of w × h pixels: a gradient in a colour of its own per seed, so that pictures of one
// size have different data and ids. Large sizes are drawn in an eight-bit palette to stay cheap.
inline QImage gradient(int width, int height, int seed = 0) {
    const bool large = std::int64_t(width) * height > 1'000'000;
    QImage image(width, height, large ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (large) {
        image.setColorCount(256);
        for (int i = 0; i < 256; ++i) image.setColor(i, qRgb(i, (i + seed * 40) % 256, 255 - i));
        image.fill(uint(seed % 256));
        return image;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1),
                                      (seed * 53) % 256));
    return image;
}

// A photograph-like picture: a gradient with strong noise, which PNG can't compress much.
inline QImage noisy(int width, int height, int seed = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(std::uint32_t(seed + 1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto noise = [&] { return int(random() % 255) - 127; };
            image.setPixel(x, y, qRgb(std::clamp(x * 255 / width + noise(), 0, 255),
                                      std::clamp(y * 255 / height + noise(), 0, 255), std::clamp(128 + noise(), 0, 255)));
        }
    return image;
}

inline Bytes png(int width, int height, int seed = 0) {
    return encoded(gradient(width, height, seed), "PNG");
}

inline Bytes jpeg(int width, int height, int seed = 0) {
    return encoded(gradient(width, height, seed), "JPEG", 90);
}

// A HEIC picture, made once per size and seed for the whole test run (encoding takes a while).
inline const Bytes& heic(int width, int height, int seed = 0) {
    static std::map<std::tuple<int, int, int>, Bytes> made;
    const auto key = std::tuple(width, height, seed);
    if (const auto found = made.find(key); found != made.end()) return found->second;
    const auto data = reencodeAsHEIC(png(width, height, seed), 0.5);
    if (!data) throw std::runtime_error("libheif could not encode a HEIC picture (is its HEVC encoder there?)");
    return made.emplace(key, *data).first->second;
}

// The data with bytes appended after the picture's end up to a total of size bytes: readers stop at
// the end of the picture, so it stays the same picture, only larger.
inline Bytes paddedTo(Bytes data, std::size_t size) {
    if (data.size() > size) throw std::runtime_error("the picture is larger than the padding asks");
    data.resize(size, 0);
    return data;
}

// A face picture holding data, its size as given.
inline PanelImage facePicture(std::string id, std::string name, Bytes data, std::int64_t width, std::int64_t height,
                              std::int64_t frames = 1) {
    return PanelImage{std::move(id), std::move(name), std::move(data), width, height, frames, std::nullopt,
                      std::nullopt};
}

} // namespace vl::fixtures
