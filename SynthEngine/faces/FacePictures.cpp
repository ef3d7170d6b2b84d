// The checks on a module's face pictures, their ids and byte counts, and the two edits that keep a
// module's pictures in step with its face.
#include "SynthEngine/faces/FacePictures.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <set>

namespace vl {

namespace {

using Limits = FacePictureLimits;

constexpr std::string_view open = "“";  // names in messages stand in curly double quotes
constexpr std::string_view close = "”";

// A number with one decimal, as printf's "%.1f" in the C locale.
std::string oneDecimal(double value) {
    // std::to_chars with a fixed format uses no locale, so a value such as 2.4 never comes out as
    // "2,4".
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, written.ptr);
}

std::string curlyQuoted(std::string_view name) {
    return std::string(open) + std::string(name) + std::string(close);
}

// “name” in module
std::string pictureIn(const PanelImage& picture, std::string_view module) {
    return curlyQuoted(picture.name) + " in " + std::string(module);
}

PatchOperationError problem(std::string message) {
    return PatchOperationError(std::move(message));
}

// Whether width, height and frames describe a picture a face can show; a product past the limit,
// or one that overflows, fails.
bool showableSize(const PanelImage& picture) {
    // Frames are tested for zero before the modulo at the end, so a count of 0 is refused rather
    // than divided by. Example: 48 × 3072 with 64 frames is 147,456 pixels and 3072 % 64 is 0, so
    // it passes; 100 frames would fail.
    std::int64_t pixels = 0;
    if (picture.width < 1 || picture.height < 1) return false;
    if (__builtin_mul_overflow(picture.width, picture.height, &pixels) || pixels > Limits::pixels) return false;
    if (picture.frames < 1 || picture.frames > Limits::frames) return false;
    return picture.height % picture.frames == 0;
}

// Checks run from cheapest to costliest and stop at the first failure, so an unknown format or
// oversized data is refused before any header is parsed, and the slice is checked last, once
// width, height and frames are known to be sane.
std::optional<PatchOperationError> checkPicture(const PanelImage& picture, std::string_view module) {
    if (!pictureFormat(picture.data))
        return problem(pictureIn(picture, module) + " isn't a PNG, JPEG or HEIC picture.");
    if (std::int64_t(picture.data.size()) > Limits::pictureBytes)
        return problem(pictureIn(picture, module) + " is " + byteCountText(std::int64_t(picture.data.size())) +
                       "; a picture may be up to " + byteCountText(Limits::pictureBytes) + ".");
    if (!showableSize(picture))
        return problem(pictureIn(picture, module) + " has a size or frame count a face can't show.");
    // Only now, with the bytes and the size within bounds, is the header read.
    if (pictureSize(picture.data) != std::pair(picture.width, picture.height))
        return problem(pictureIn(picture, module) + " isn't the size it says it is.");
    return checkPictureSlice(picture);
}

// Every view of a face in visiting order, without copying the tree.
template <class Visit>
const PanelView* firstViewWhere(const PanelView& view, const Visit& failing) {
    // Depth first, each parent before its children; the first view the callback returns true for
    // ends the walk and is returned, null when none does.
    if (failing(view)) return &view;
    for (const PanelView& child : view.children)
        if (const PanelView* found = firstViewWhere(child, failing)) return found;
    return nullptr;
}

std::optional<PatchOperationError> checkFace(const Patch::Group& group, std::string_view module) {
    std::optional<PatchOperationError> found;
    // The callback stores the problem in found and returns true to stop the walk, so only the
    // first broken view is reported and the returned pointer is not needed.
    firstViewWhere(*group.panel, [&](const PanelView& view) {
        const std::string_view kind = PanelView::rawValue(view.kind);
        for (const std::string& id : view.pictureIDs())
            if (!group.image(id)) {
                found = problem("A " + std::string(kind) + " on " + std::string(module) +
                                "'s face shows a picture it doesn't have (" + curlyQuoted(id) + ").");
                return true;
            }
        // A switch with no states set passes; the face text shows such a switch with 2.
        if (view.kind == PanelView::Kind::switch_ && view.states &&
            (*view.states < 2 || *view.states > Limits::switchStates)) {
            found = problem("A Switch has 2 to " + std::to_string(Limits::switchStates) + " states.");
            return true;
        }
        // A control whose image is unset or not in the group passes this test; only a found
        // picture with a single frame fails.
        if (PanelView::isControl(view.kind))
            if (const PanelImage* picture = group.image(view.image); picture && picture->frames < 2) {
                found = problem("A " + std::string(kind) + "'s filmstrip needs two frames or more; " +
                                curlyQuoted(picture->name) + " is one picture.");
                return true;
            }
        return false;
    });
    return found;
}

} // namespace

std::optional<PictureFormat> pictureFormat(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    static constexpr std::string_view heicBrands[] = {"heic", "heix", "mif1", "msf1", "hevc", "heim", "heis"};
    const auto startsWith = [&](std::span<const std::uint8_t> prefix) {
        return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
    };
    if (startsWith(png)) return PictureFormat::png;
    if (startsWith(jpeg)) return PictureFormat::jpeg;
    // Twelve bytes are needed because the brand is read from bytes 8 to 11; text views the raw
    // bytes without copying them.
    if (data.size() >= 12) {
        const auto text = [&](std::size_t at) { return std::string_view(reinterpret_cast<const char*>(&data[at]), 4); };
        // A brand is four ASCII letters, so bytes that are not valid UTF-8 never match one.
        if (text(4) == "ftyp" && std::find(std::begin(heicBrands), std::end(heicBrands), text(8)) != std::end(heicBrands))
            return PictureFormat::heic;
    }
    return std::nullopt;
}

std::string_view pictureFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::png:
        return "PNG";
    case PictureFormat::jpeg:
        return "JPEG";
    case PictureFormat::heic:
        return "HEIC";
    }
    return {};
}

std::optional<PatchOperationError> firstFacePictureProblem(const std::vector<Patch::Node>& nodes) {
    for (const Patch::Node& node : nodes) {
        if (!node.group()) continue;
        // The module's name falls back to the node id; each module is checked before the modules
        // inside it, and the first problem found anywhere ends the whole search.
        if (auto found = checkFacePictures(*node.group(), node.name() ? *node.name() : node.id)) return found;
        if (auto found = firstFacePictureProblem(node.group()->nodes)) return found;
    }
    return std::nullopt;
}

std::optional<PatchOperationError> checkFacePictures(const Patch::Group& group, std::string_view moduleName) {
    // An absent picture list is checked as an empty one, so a group with no pictures still has its
    // face checked.
    const std::vector<PanelImage> none;
    const std::vector<PanelImage>& pictures = group.images ? *group.images : none;
    std::set<std::string_view> ids;
    std::int64_t total = 0;
    for (const PanelImage& picture : pictures) {
        // The id is tested before the picture itself, so two copies of the same broken picture are
        // reported as a duplicate id.
        if (!ids.insert(picture.id).second)
            return problem(std::string(moduleName) + " has two pictures with the id " + curlyQuoted(picture.id) + ".");
        if (auto found = checkPicture(picture, moduleName)) return found;
        // Bytes are added only after a picture passes, so each addition is at most 1.5 MB.
        // Example: three pictures of 1.5 MB each pass alone but come to 4.5 MB, past the 4 MB
        // module limit.
        total += std::int64_t(picture.data.size());
    }
    if (total > Limits::moduleBytes)
        return problem(std::string(moduleName) + "'s pictures come to " + byteCountText(total) +
                       "; a module may carry up to " + byteCountText(Limits::moduleBytes) + ".");
    if (group.panel) return checkFace(group, moduleName);
    return std::nullopt;
}

std::optional<PatchOperationError> checkPictureSlice(const PanelImage& picture) {
    if (!picture.slice) return std::nullopt;
    const std::vector<std::int64_t>& insets = *picture.slice;
    // The sums must stay strictly below the width and one frame's height, leaving at least one
    // pixel in the middle. Example: 100 × 640 with 4 frames has frames 160 tall; insets 10, 20,
    // 10, 20 give 40 across and 20 down, which fit.
    const auto fits = [&] {
        if (insets.size() != 4) return false;
        if (std::any_of(insets.begin(), insets.end(), [](std::int64_t inset) { return inset < 0; })) return false;
        const std::int64_t top = insets[0], left = insets[1], bottom = insets[2], right = insets[3];
        std::int64_t across = 0, down = 0;
        // The overflow builtins refuse two huge insets whose sum would otherwise wrap to a small
        // or negative number and pass.
        if (__builtin_add_overflow(left, right, &across) || __builtin_add_overflow(top, bottom, &down)) return false;
        return across < picture.width && down < picture.frameHeight();
    };
    if (fits()) return std::nullopt;
    return problem(curlyQuoted(picture.name) + "'s nine-slice insets don't fit inside the picture.");
}

std::string pictureID(std::span<const std::uint8_t> data) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(data.data(), qsizetype(data.size())));
    // The id depends only on the bytes, so importing the same file twice gives the same id, and
    // addPicture then leaves the group as it was.
    return hash.result().left(8).toHex().toStdString();
}

std::string byteCountText(std::int64_t count) {
    constexpr std::int64_t megabyte = 1 << 20;
    // Kilobytes are truncated, not rounded: 1,500 bytes is "1 KB" and 500 bytes "0 KB". At
    // 1,572,864 bytes the megabyte branch gives "1.5 MB".
    if (count < megabyte) return std::to_string(count / 1024) + " KB";
    return oneDecimal(double(count) / megabyte) + " MB";
}

Patch::Group Patch::Group::addPicture(PanelImage picture) const {
    // Edits return a changed copy and leave this group alone; adding an id the group already has
    // returns the copy unchanged, so the first picture with that id stays.
    Group out = *this;
    if (image(picture.id)) return out;
    if (!out.images) out.images.emplace();
    out.images->push_back(std::move(picture));
    return out;
}

Patch::Group Patch::Group::pruneUnusedPictures() const {
    Group out = *this;
    if (!out.images) return out;
    // Without a panel nothing counts as used, so every picture is removed.
    const std::vector<std::string> usedList = panel ? panel->facePictureIDs() : std::vector<std::string>{};
    const std::set<std::string> used(usedList.begin(), usedList.end());
    std::erase_if(*out.images, [&](const PanelImage& picture) { return !used.contains(picture.id); });
    // A group left with no pictures drops the list entirely instead of keeping an empty one.
    if (out.images->empty()) out.images.reset();
    return out;
}

} // namespace vl
