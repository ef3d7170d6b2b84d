// Importing a picture file into a face: format, size and frame count checked from the header, the
// data re-encoded as HEIC when it is too large to carry, and the picture named and given its id.
#include "SynthEngine/faces/FacePictures.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vl {

namespace {

using Limits = FacePictureLimits;

// The name as people gave it, trimmed of white space and line breaks at both ends and cut to the
// first 60 characters (as people count them: an accented letter or an emoji is one).
std::string pictureName(std::string_view given) {
    const QString trimmed = QString::fromUtf8(given.data(), qsizetype(given.size())).trimmed();
    if (trimmed.isEmpty()) return "Picture";
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmed);
    std::size_t count = 0;
    qsizetype end = trimmed.size();
    while (characters.toNextBoundary() != -1)
        if (++count == Limits::nameCharacters) {
            end = characters.position();
            break;
        }
    return trimmed.left(end).toStdString();
}

std::int64_t frameCount(std::int64_t width, std::int64_t height, std::int64_t frames, bool detectFrames) {
    if (!detectFrames) return frames;
    // A vertical strip of square frames.
    if (width >= height || height % width != 0) return 1;
    return std::min(height / width, Limits::frames);
}

} // namespace

namespace detail {

Bytes fitPictureData(std::span<const std::uint8_t> data, HeicEncoder reencode) {
    Bytes current(data.begin(), data.end());
    const auto tooLarge = [](const Bytes& bytes) { return std::int64_t(bytes.size()) > Limits::pictureBytes; };
    // Both tries start from the file as given, never from a picture already re-encoded.
    if (tooLarge(current))
        if (auto smaller = reencode(data, 0.8); smaller && smaller->size() < data.size()) current = std::move(*smaller);
    if (tooLarge(current))
        if (auto smaller = reencode(data, 0.6); smaller && smaller->size() < current.size())
            current = std::move(*smaller);
    if (tooLarge(current))
        throw PatchOperationError("That picture is " + byteCountText(std::int64_t(current.size())) +
                                  " even compressed; a face takes up to " + byteCountText(Limits::pictureBytes) +
                                  " per picture. Fewer frames or smaller frames will fit.");
    return current;
}

} // namespace detail

PanelImage importFacePicture(std::span<const std::uint8_t> data, std::string_view name, std::int64_t frames,
                             bool detectFrames) {
    const auto size = pictureFormat(data) ? pictureSize(data) : std::nullopt;
    if (!size) throw PatchOperationError("That file isn't a PNG, JPEG or HEIC picture.");
    const auto [width, height] = *size;
    std::int64_t pixels = 0;
    if (width < 1 || height < 1 || __builtin_mul_overflow(width, height, &pixels) || pixels > Limits::pixels ||
        std::max(width, height) > Limits::side)
        throw PatchOperationError("That picture is " + std::to_string(width) + " × " + std::to_string(height) +
                                  " pixels; a face takes up to " + std::to_string(Limits::pixels >> 20) + " million.");
    const std::int64_t count = frameCount(width, height, frames, detectFrames);
    if (count < 1 || count > Limits::frames || height % count != 0)
        throw PatchOperationError("A " + std::to_string(height) + " pixel tall strip can't hold " +
                                  std::to_string(count) + " frames of the same height.");
    Bytes kept = detail::fitPictureData(data, &reencodeAsHEIC);
    std::string id = pictureID(kept);
    return PanelImage{std::move(id), pictureName(name), std::move(kept), width, height, count, std::nullopt,
                      std::nullopt};
}

} // namespace vl
