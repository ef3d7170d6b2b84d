// The pictures of a module's face: the checks that refuse a sound whose pictures are broken, too
// large or inconsistent with its face; the import of a picture file (format, size, frames,
// re-encoding to HEIC to fit, name and id); and the sizes, ids and byte counts that control sets
// share. Pictures come in sound files from other people, so every limit is checked before anything
// is decoded, and the checks read sizes from the files' headers only. Any thread.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchOperationError.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// What a face may carry.
struct FacePictureLimits {
    static constexpr std::int64_t pictureBytes = 1'572'864; // one picture's data (1.5 MB)
    static constexpr std::int64_t moduleBytes = 4'194'304;  // all pictures of one module (4.0 MB)
    static constexpr std::int64_t pixels = 16'777'216;      // width × height of one picture
    static constexpr std::int64_t side = 65'536;            // width and height, checked on import
    static constexpr std::int64_t frames = 256;             // frames of a filmstrip
    static constexpr std::int64_t switchStates = 16;        // positions of a switch
    static constexpr std::size_t nameCharacters = 60;       // an imported picture's name
};

// The picture formats a face shows, told apart by the first bytes of the data.
enum class PictureFormat { png, jpeg, heic };

// The format of the data (at most its first 12 bytes are looked at), or none when it is no picture:
// PNG by its 8-byte signature, JPEG by FF D8 FF, HEIC by "ftyp" at bytes 4 to 7 followed by one of
// the brands heic, heix, mif1, msf1, hevc, heim or heis.
std::optional<PictureFormat> pictureFormat(std::span<const std::uint8_t> data);
// "PNG", "JPEG" or "HEIC".
std::string_view pictureFormatName(PictureFormat format);

// The first face-picture problem of these nodes (a patch's top-level nodes) and of the modules
// nested in them: every node that carries a group is checked, named by its name or else its id,
// before the modules inside it. None when every face is sound.
std::optional<PatchOperationError> firstFacePictureProblem(const std::vector<Patch::Node>& nodes);
// The first problem of one module's pictures and the face that shows them, or none: each picture
// (unique id, format, bytes, size and frames, the size its header gives, nine-slice insets), the
// bytes of all pictures together, then every view of the face (the pictures it names exist, a
// switch has 2 to 16 states, a knob's or switch's picture is a filmstrip of two frames or more).
std::optional<PatchOperationError> checkFacePictures(const Patch::Group& group, std::string_view moduleName);
// Whether a picture's nine-slice insets (top, left, bottom, right) fit strictly inside it: four of
// them, none negative, left + right below the width and top + bottom below the frame height. No
// slice passes.
std::optional<PatchOperationError> checkPictureSlice(const PanelImage& picture);

// A picture's id: the first 8 bytes of the SHA-256 digest of its data, as 16 lowercase hexadecimal
// digits. Equal data gives equal ids.
std::string pictureID(std::span<const std::uint8_t> data);
// The stored pixel size (width, height) of the first image of PNG, JPEG or HEIC data, read from its
// header without decoding pixels; none when it can't be read or the data is another format.
std::optional<std::pair<std::int64_t, std::int64_t>> pictureSize(std::span<const std::uint8_t> data);

// A picture file made ready for a face. The frame count is frames as given, or with detectFrames
// worked out from the size: a vertical strip of square frames (height a multiple of the width,
// at most 256 frames), else 1. Data past 1.5 MB is re-encoded as HEIC at quality 0.8, then 0.6, and
// refused when still too large. The id is that of the data kept; the name is trimmed of white
// space, cut to 60 characters, "Picture" when nothing is left. Throws PatchOperationError with a
// message for people when the file is no picture, too large in pixels or bytes, or the frames
// don't divide its height.
PanelImage importFacePicture(std::span<const std::uint8_t> data, std::string_view name, std::int64_t frames,
                             bool detectFrames);
// The first image of PNG, JPEG or HEIC data encoded as HEIC (HEVC) at a quality from 0 to 1;
// none when it can't be decoded or encoded, or its header gives a size past a face's limits.
std::optional<Bytes> reencodeAsHEIC(std::span<const std::uint8_t> data, double quality);

// A byte count for people: whole kilobytes below 1 MB ("1023 KB"), else megabytes with one decimal
// ("2.4 MB"), the same under every locale; 1 KB is 1024 bytes and 1 MB 1,048,576.
std::string byteCountText(std::int64_t count);

namespace detail {
// The import's fitting step with the re-encoder given: the data itself when it fits; else the
// re-encoding at 0.8 when smaller; else the re-encoding of the original at 0.6 when smaller still;
// throws when none fits.
using HeicEncoder = std::optional<Bytes> (*)(std::span<const std::uint8_t> data, double quality);
Bytes fitPictureData(std::span<const std::uint8_t> data, HeicEncoder reencode);
} // namespace detail

} // namespace vl
