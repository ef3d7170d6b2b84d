// Feeds the face-picture checks pictures of arbitrary bytes and stated sizes, as sound files from
// other people may carry them: raw bytes, or a real PNG, JPEG or HEIC with bytes changed. The
// checks, the header reads and the import must never crash or hang, and a picture the import
// accepts must pass the checks.
#include "SynthEngine/faces/FacePictures.h"

#include "testsupport/FuzzTarget.h"

#include <QBuffer>
#include <QImage>

#include <array>
#include <cstdint>
#include <string>

namespace {

using vl::Bytes;

constexpr const char* target = "face_pictures_fuzz";

// The input, read from the front; zeros once it runs out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::int64_t signed16() { return std::int16_t(std::uint16_t(byte() << 8 | byte())); }
    std::size_t left() const { return size_ - at_; }
    const std::uint8_t* rest() const { return data_ + at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

Bytes written(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(out.begin(), out.end());
}

// Small real pictures to change: a 24 × 72 strip of three frames in each format.
const Bytes& base(int which) {
    static const std::array<Bytes, 3> made = [] {
        QImage image(24, 72, QImage::Format_ARGB32);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 24; ++x) image.setPixel(x, y, qRgba(x * 10, y * 3, 90, 200));
        const Bytes png = written(image, "PNG");
        return std::array<Bytes, 3>{png, written(image, "JPEG"), vl::reencodeAsHEIC(png, 0.5).value_or(Bytes{})};
    }();
    return made[std::size_t(which)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t mode = input.byte();
    const std::int64_t widthChange = input.signed16(), heightChange = input.signed16();
    const std::int64_t frames = std::int8_t(input.byte());
    const std::uint8_t sliceCount = input.byte() % 6; // 5: no slice
    std::vector<std::int64_t> slice;
    for (int i = 0; i < 4; ++i) slice.push_back(std::int8_t(input.byte()));
    const std::int64_t states = std::int8_t(input.byte());

    // The picture's bytes: the rest of the input, or a real picture with bytes of it overwritten
    // (offset and value in threes of bytes) and cut to a length.
    Bytes bytes;
    if (mode % 4 == 0) {
        bytes.assign(input.rest(), input.rest() + input.left());
    } else {
        bytes = base(mode % 4 - 1);
        const std::size_t cut = std::size_t(input.byte() << 8 | input.byte());
        while (input.left() >= 3 && !bytes.empty()) {
            const std::size_t at = std::size_t(input.byte() << 8 | input.byte()) % bytes.size();
            bytes[at] = input.byte();
        }
        if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
    }

    // The stated size: the real one moved by the input, or the input's own numbers.
    const auto real = vl::pictureSize(bytes);
    const std::int64_t width = real && (mode & 4) ? real->first + widthChange % 3 : widthChange;
    const std::int64_t height = real && (mode & 4) ? real->second + heightChange % 3 : heightChange;

    vl::PanelImage picture{vl::pictureID(bytes), "Fuzz", bytes, width, height, frames, std::nullopt, std::nullopt};
    if (sliceCount < 5) picture.slice = std::vector<std::int64_t>(slice.begin(), slice.begin() + sliceCount);
    vl::Patch::Group group;
    group.images = std::vector<vl::PanelImage>{picture};
    if (mode & 8) {
        vl::PanelView face;
        face.id = "root";
        face.kind = vl::PanelView::Kind::vStack;
        vl::PanelView control;
        control.id = "s";
        control.kind = vl::PanelView::Kind::switch_;
        control.image = (mode & 16) ? picture.id : std::string("missing");
        control.states = states;
        face.children.push_back(control);
        group.panel = face;
    }
    vl::checkFacePictures(group, "Fuzz");
    vl::checkPictureSlice(picture);
    vl::byteCountText(std::int64_t(bytes.size()));

    // Small data never needs re-encoding, so the import reads the header only.
    try {
        const vl::PanelImage imported = vl::importFacePicture(bytes, "Fuzz", frames, (mode & 32) != 0);
        vl::Patch::Group alone;
        alone.images = std::vector<vl::PanelImage>{imported};
        if (const auto problem = vl::checkFacePictures(alone, "Fuzz"))
            vlfuzz::fail(target, "an imported picture failed the checks", problem->message);
    } catch (const vl::PatchOperationError&) {
    }
    return 0;
}
