// Face pictures decoded for drawing: PNG and JPEG through Qt's image readers, HEIC through libheif.
// Pictures come in sound files from other people: the size is read from the header and checked
// against a face's limits before any pixel is decoded. Any thread.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>

namespace vl {

// The first image of PNG, JPEG or HEIC data with all its pixels decoded, as stored (no rotation
// from its metadata); a null image when the data is no such picture, can't be decoded, or is larger
// than a face takes (16 million pixels, 65,536 on a side).
QImage decodePicture(std::span<const std::uint8_t> data);

} // namespace vl
