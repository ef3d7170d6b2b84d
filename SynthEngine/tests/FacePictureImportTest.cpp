/*
 * Checks that importing a face picture accepts PNG, JPEG or HEIC data within a face's pixel
 * limits, takes or detects a frame count, trims and cuts the name, keeps data that fits unchanged,
 * re-encodes larger data as HEIC, and refuses the rest with a message. refusalOf turns each
 * refusal into its text, so one case table can cover every way an import fails. readWithLibheif
 * reads re-encoded output with libheif itself rather than the engine's own readers. FakeEncoder
 * replaces the encoder handed to detail::fitPictureData, so the order and input of its quality
 * attempts can be checked without real encoding.
 */
#include "PictureFixtures.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace vl {
namespace {

using namespace fixtures;

// Gives an empty string when the import succeeds and the message when it throws
// PatchOperationError, whose forPeople must be false; any other exception escapes and fails the
// calling test.
std::string refusalOf(const Bytes& data, std::string_view name, std::int64_t frames, bool detect) {
    try {
        importFacePicture(data, name, frames, detect);
        return "";
    } catch (const PatchOperationError& error) {
        EXPECT_FALSE(error.forPeople);
        return error.message;
    }
}

// What libheif itself reads from HEIC data: the primary image's size, whether it has alpha, and
// the mean of its red, green and blue when decoded.
struct HeifReading {
    int width = 0, height = 0;
    bool alpha = false;
    double red = 0, green = 0, blue = 0;
};

// Size and alpha come from the primary image handle without decoding. Each mean is one channel
// summed over every pixel of an interleaved RGB decode, then divided by width × height; pixels are
// three bytes apart and rows a stride apart. When decoding fails, the means stay zero.
HeifReading readWithLibheif(const Bytes& data) {
    HeifReading out;
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    EXPECT_EQ(heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) return out;
    out.width = heif_image_handle_get_width(handle);
    out.height = heif_image_handle_get_height(handle);
    out.alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
        heif_error_Ok) {
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                out.red += plane[y * stride + 3 * x];
                out.green += plane[y * stride + 3 * x + 1];
                out.blue += plane[y * stride + 3 * x + 2];
            }
        const double pixels = double(out.width) * out.height;
        out.red /= pixels;
        out.green /= pixels;
        out.blue /= pixels;
        heif_image_release(image);
    }
    heif_image_handle_release(handle);
    return out;
}

// With detect set, a height that is a whole multiple of the width makes a strip of square frames:
// 8192 / 512 gives 16 and 1 × 256 gives 256. 512 × 8000, 300 × 200 and a square each give 1, and
// the square ignores the 5 passed in. Without detect, the given count stands. Data that fits is
// kept with the id of its own bytes.
TEST(FacePictureImport, TheFrameCountIsGivenOrDetectedFromAStripOfSquareFrames) {
    struct Case {
        const char* name;
        int width, height;
        std::int64_t frames;
        bool detect;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"512 × 8192 detected", 512, 8192, 0, true, 16},
        {"512 × 8000 detected (not a multiple)", 512, 8000, 0, true, 1},
        {"300 × 200 detected", 300, 200, 0, true, 1},
        {"square detected", 64, 64, 5, true, 1},
        {"1 × 256 detected", 1, 256, 0, true, 256},
        {"given", 48, 480, 10, false, 10},
        {"given 1 for a strip", 48, 480, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = png(c.width, c.height);
        const PanelImage picture = importFacePicture(data, "Strip", c.frames, c.detect);
        EXPECT_EQ(picture.frames, c.expected);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.data, data) << "a picture that fits is kept as it is";
        EXPECT_EQ(picture.id, pictureID(data));
        EXPECT_EQ(picture.slice, std::nullopt);
        EXPECT_EQ(picture.origin, std::nullopt);
    }
}

// The format is judged by content, so a BMP and a lone PNG signature are refused alike. A width
// past 65,536 or more than 16,777,216 pixels is refused; 4097 × 4096 is 16,781,312. The frame
// count must divide the height and lie in 1 to 256, so 0 and 7 of 300 fail, and so does 257 of 257
// though it divides. A detected count past 256 is refused naming 256.
TEST(FacePictureImport, RefusesWhatAFaceCantTake) {
    struct Case {
        const char* name;
        Bytes data;
        std::int64_t frames;
        bool detect;
        const char* message;
    };
    const Case cases[] = {
        {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, 1, false, "That file isn't a PNG, JPEG or HEIC picture."},
        {"a PNG signature alone", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 1, false,
         "That file isn't a PNG, JPEG or HEIC picture."},
        {"a BMP", encoded(gradient(4, 4), "BMP"), 1, false, "That file isn't a PNG, JPEG or HEIC picture."},
        {"wider than 65,536", png(70'000, 10), 1, false,
         "That picture is 70000 × 10 pixels; a face takes up to 16 million."},
        {"more than 16,777,216 pixels", png(4097, 4096), 1, false,
         "That picture is 4097 × 4096 pixels; a face takes up to 16 million."},
        {"0 frames", png(40, 300), 0, false, "A 300 pixel tall strip can't hold 0 frames of the same height."},
        {"7 frames in 300", png(40, 300), 7, false, "A 300 pixel tall strip can't hold 7 frames of the same height."},
        {"257 frames", png(1, 257), 257, false, "A 257 pixel tall strip can't hold 257 frames of the same height."},
        {"detected, past 256", png(1, 1000), 0, true, "A 1000 pixel tall strip can't hold 256 frames of the same height."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(c.data, "Picture", c.frames, c.detect), c.message);
    }
    // The largest a face takes passes: 4096 × 4096 and 65,536 × 256.
    EXPECT_EQ(importFacePicture(png(4096, 4096), "Big", 1, false).width, 4096);
    EXPECT_EQ(importFacePicture(png(65'536, 256), "Wide", 1, false).width, 65'536);
}

// White space is trimmed from both ends, tabs, line ends and non-breaking spaces included, and a
// blank name becomes Picture. An e with a combining accent counts as one character. Trimming comes
// first: the y case trims to 59 y, two spaces and a z, which is 62 characters. The cut to 60
// leaves 59 y and one space, and that space stays.
TEST(FacePictureImport, NamesAreTrimmedAndCutToSixtyCharacters) {
    const std::string eighty(80, 'x');
    std::string accents; // 70 characters, each an e and a combining acute accent
    for (int i = 0; i < 70; ++i) accents += "e\u0301";
    const struct {
        const char* name;
        std::string given;
        std::string expected;
    } cases[] = {
        {"as given", "Brass", "Brass"},
        {"trimmed", " \t Brass knob\n\r\n", "Brass knob"},
        {"only spaces", "     ", "Picture"},
        {"empty", "", "Picture"},
        {"80 characters", eighty, std::string(60, 'x')},
        {"cut before trailing spaces are trimmed", "  " + std::string(59, 'y') + "  z", std::string(59, 'y') + " "},
        {"accented letters count as one",
         accents, [&] {
             std::string out;
             for (int i = 0; i < 60; ++i) out += "e\u0301";
             return out;
         }()},
        {"non-breaking spaces are white space", "\u00a0Dial\u00a0", "Dial"},
    };
    const Bytes data = png(8, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importFacePicture(data, c.given, 1, false).name, c.expected);
    }
}

// The fixture's PNG is over pictureBytes, so import must re-encode it. The HEIC kept is within the
// limit, keeps the stored 840 × 840, and takes its id from its own bytes.
TEST(FacePictureImport, APictureTooLargeToCarryIsReencodedAsHEIC) {
    const Bytes original = encoded(noisy(840, 840), "PNG");
    ASSERT_GT(original.size(), std::size_t(FacePictureLimits::pictureBytes)) << "the PNG must need re-encoding";
    const PanelImage picture = importFacePicture(original, "Photo", 1, false);
    EXPECT_EQ(pictureFormat(picture.data), PictureFormat::heic);
    EXPECT_LE(std::int64_t(picture.data.size()), FacePictureLimits::pictureBytes);
    EXPECT_EQ(picture.id, pictureID(picture.data)) << "the id of the data kept, not of the PNG";
    EXPECT_NE(picture.id, pictureID(original));
    EXPECT_EQ(picture.width, 840);
    EXPECT_EQ(picture.height, 840);
    EXPECT_EQ(pictureSize(picture.data), std::pair(std::int64_t(840), std::int64_t(840)));
    // It is the same picture: libheif reads back the PNG's colours.
    const HeifReading read = readWithLibheif(picture.data);
    EXPECT_EQ(read.width, 840);
    EXPECT_NEAR(read.green, 127, 8);
    // And a module carrying it passes the checks.
    Patch::Group group;
    group.images = std::vector<PanelImage>{picture};
    EXPECT_EQ(checkFacePictures(group, "Pad"), std::nullopt);
}

TEST(FacePictureImport, APictureThatCantBeReencodedSmallEnoughIsRefused) {
    // A PNG whose header reads but whose pixels don't: the re-encoding fails, the size stays.
    Bytes broken = png(64, 64);
    const std::string_view idat = "IDAT";
    const auto pixels = std::search(broken.begin(), broken.end(), idat.begin(), idat.end());
    ASSERT_NE(pixels, broken.end());
    std::fill(pixels + 6, pixels + 60, 0x5A); // into the compressed pixels, past their first bytes
    // 2 << 20 is 2,097,152 bytes, over pictureBytes, so re-encoding is tried; 2,097,152 /
    // 1,048,576 is the 2.0 MB the refusal reports.
    broken.resize(std::size_t(2) << 20, 0x5A);
    ASSERT_TRUE(pictureSize(broken));
    EXPECT_EQ(reencodeAsHEIC(broken, 0.8), std::nullopt);
    EXPECT_EQ(refusalOf(broken, "Broken", 1, false),
              "That picture is 2.0 MB even compressed; a face takes up to 1.5 MB per picture. Fewer frames or smaller "
              "frames will fit.");
}

// The fitting step with a stand-in encoder that records what it was asked and answers a size
// chosen per quality.
struct FakeEncoder {
    static inline std::vector<std::string> asked;
    // nullopt stands for a failed encoding; at() throws for any quality not listed, so an
    // unexpected attempt fails the case.
    static inline std::map<double, std::optional<std::size_t>> sizes;
    static std::optional<Bytes> encode(std::span<const std::uint8_t> data, double quality) {
        asked.push_back(std::to_string(data.size()) + "@" + std::to_string(quality).substr(0, 3));
        const auto size = sizes.at(quality);
        if (!size) return std::nullopt;
        // Every byte is quality × 10, which is 8 for 0.8 and 6 for 0.6, so the test can tell from
        // the first byte which attempt was kept.
        return Bytes(*size, std::uint8_t(quality * 10));
    }
};

// Data no larger than pictureBytes is returned with no encoding, so the limit is inclusive.
// Otherwise 0.8 is tried and kept if it fits; if not, 0.6 is tried on the same input, never on the
// 0.8 output, as the asked lists show. 2,000,001 bytes at 0.8 is over the limit and passed over.
// When nothing fits, the refusal gives the encodings' limit + 100 = 1,572,964 bytes as 1.5 MB
// rather than the original's 1.9 MB. When both encodings fail, it gives the original 1,700,000
// bytes as 1.6 MB.
TEST(FacePictureImport, FittingTriesQuality08ThenQuality06OfTheFileAsGiven) {
    constexpr std::size_t limit = FacePictureLimits::pictureBytes;
    constexpr std::size_t original = 2'000'000;
    struct Case {
        const char* name;
        std::size_t size;
        std::optional<std::size_t> at08, at06;
        std::vector<std::string> asked;
        std::string kept; // "original", "0.8", "0.6", or the refusal
    };
    const std::string tooLarge = "That picture is 1.6 MB even compressed; a face takes up to 1.5 MB per picture. "
                                 "Fewer frames or smaller frames will fit.";
    const Case cases[] = {
        {"fits as it is", limit, 1, 1, {}, "original"},
        {"0.8 fits", original, 1000, 10, {"2000000@0.8"}, "original:0.8"},
        {"0.8 too large, 0.6 of the original fits", original, limit + 100, 1000,
         {"2000000@0.8", "2000000@0.6"}, "original:0.6"},
        {"0.8 larger than the file is not taken", original, original + 1, 1000,
         {"2000000@0.8", "2000000@0.6"}, "original:0.6"},
        {"0.6 no smaller than 0.8", original, limit + 100, limit + 100, {"2000000@0.8", "2000000@0.6"},
         "That picture is 1.5 MB even compressed; a face takes up to 1.5 MB per picture. Fewer frames or smaller "
         "frames will fit."},
        {"both fail", 1'700'000, std::nullopt, std::nullopt, {"1700000@0.8", "1700000@0.6"}, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEncoder::asked.clear();
        FakeEncoder::sizes = {{0.8, c.at08}, {0.6, c.at06}};
        const Bytes data(c.size, 1);
        std::string kept;
        try {
            const Bytes fitted = detail::fitPictureData(data, &FakeEncoder::encode);
            kept = fitted == data ? "original" : "original:" + std::string(fitted[0] == 8 ? "0.8" : "0.6");
        } catch (const PatchOperationError& error) {
            kept = error.message;
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(FakeEncoder::asked, c.asked);
    }
}

// PNG and JPEG encodings of one image both come out as 96 × 64 HEIC without alpha, with red and
// blue means within 10. The quality must reach the encoder: 0.2 gives less than half the bytes of
// 0.9.
TEST(FacePictureImport, ReencodingKeepsThePictureAndHonoursTheQuality) {
    const QImage image = noisy(96, 64, 3);
    for (const Bytes& source : {encoded(image, "PNG"), encoded(image, "JPEG", 95)}) {
        const auto heicData = reencodeAsHEIC(source, 0.8);
        ASSERT_TRUE(heicData);
        EXPECT_EQ(pictureFormat(*heicData), PictureFormat::heic);
        EXPECT_EQ(pictureSize(*heicData), std::pair(std::int64_t(96), std::int64_t(64)));
        const HeifReading read = readWithLibheif(*heicData);
        EXPECT_EQ(read.width, 96);
        EXPECT_FALSE(read.alpha);
        EXPECT_NEAR(read.red, 127, 10);
        EXPECT_NEAR(read.blue, 128, 10);
    }
    const auto high = reencodeAsHEIC(encoded(image, "PNG"), 0.9);
    const auto low = reencodeAsHEIC(encoded(image, "PNG"), 0.2);
    ASSERT_TRUE(high && low);
    EXPECT_LT(low->size() * 2, high->size()) << "a lower quality makes a much smaller file";

    // A HEIC re-encoded keeps its size.
    const auto again = reencodeAsHEIC(heic(31, 20), 0.6);
    ASSERT_TRUE(again);
    EXPECT_EQ(pictureSize(*again), std::pair(std::int64_t(31), std::int64_t(20)));

    // Transparency survives.
    QImage clear(20, 10, QImage::Format_ARGB32);
    clear.fill(qRgba(200, 10, 10, 100));
    const auto withAlpha = reencodeAsHEIC(encoded(clear, "PNG"), 0.8);
    ASSERT_TRUE(withAlpha);
    EXPECT_TRUE(readWithLibheif(*withAlpha).alpha);
}

TEST(FacePictureImport, ReencodingRefusesWhatItCantOrMustNotDecode) {
    // Failure is returned as nullopt, not thrown, for a GIF, for no bytes and for a PNG signature
    // with no header.
    EXPECT_EQ(reencodeAsHEIC(Bytes{'G', 'I', 'F', '8', '9', 'a'}, 0.8), std::nullopt);
    EXPECT_EQ(reencodeAsHEIC(Bytes{}, 0.8), std::nullopt);
    EXPECT_EQ(reencodeAsHEIC(Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 0.8), std::nullopt);
    // Past a face's limits nothing is decoded: the header alone refuses it.
    EXPECT_EQ(reencodeAsHEIC(png(70'000, 10), 0.8), std::nullopt);
    EXPECT_EQ(reencodeAsHEIC(png(4097, 4096), 0.8), std::nullopt);
}

} // namespace
} // namespace vl
