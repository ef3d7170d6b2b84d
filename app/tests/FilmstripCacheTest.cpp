/*
 * Tests for a cache that decodes a picture's bytes into one tall strip, cuts it into equal frames
 * from the top and keeps the results keyed by picture id, bounded by a count and a byte limit,
 * along with frameIndex, which maps a position to a frame. The helpers build strips with a known
 * gray level per band, encode them as PNG or JPG and wrap them as PanelImage, so each frame can be
 * identified by its centre pixel. decodeCount(), order() and bytes() show how many decodes ran,
 * which ids are kept and in what order, and how much memory they use.
 */
#include "SynthEngine/faces/FacePictures.h"
#include "app/rack/FilmstripCache.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

// A strip of `frames` bands, band i filled with the gray level 20 × i, each `band` rows tall, plus
// `extra` rows of white at the bottom.
QImage stripImage(int frames, int band, int width = 8, int extra = 0) {
    // The image is filled white first and only the bands are painted over it, so the `extra` rows
    // stay white; with five frames the gray levels run 0, 20, 40, 60, 80.
    QImage image(width, frames * band + extra, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < frames; ++i) painter.fillRect(0, i * band, width, band, QColor(20 * i, 20 * i, 20 * i));
    return image;
}

Bytes encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPG is saved at quality 100 so its loss stays within the tolerance of 4 used below; -1 asks
    // Qt for its default quality. The string_view comparison checks the text, not the pointer.
    EXPECT_TRUE(image.save(&buffer, format, format == std::string_view("JPG") ? 100 : -1));
    return Bytes(bytes.begin(), bytes.end());
}

PanelImage picture(std::string id, Bytes data, std::int64_t frames) {
    PanelImage image;
    image.id = std::move(id);
    image.data = std::move(data);
    image.frames = frames;
    return image;
}

int grayOf(const QImage& frame) {
    // The centre pixel is read so that blurring from lossy formats at band edges does not change
    // the result.
    return qGray(frame.pixel(frame.width() / 2, frame.height() / 2));
}

TEST(FilmstripCache, SlicesFramesTopFirst) {
    FilmstripCache cache;
    const auto frames = cache.frames(picture("five", encoded(stripImage(5, 10), "PNG"), 5));
    ASSERT_EQ(frames->size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((*frames)[i].size(), QSize(8, 10)) << i;
        EXPECT_EQ(grayOf((*frames)[i]), 20 * i) << i;
    }
}

TEST(FilmstripCache, LeftoverRowsAtTheBottomAreNeverDrawn) {
    // 100 rows in 3 frames: 33 rows each, the last row (white) unused.
    FilmstripCache cache;
    // 3 × 33 + 1 = 100 rows; 100 / 3 gives 33 rows per frame. Row 32, each frame's last row, is
    // never the white leftover row.
    const auto frames = cache.frames(picture("thirds", encoded(stripImage(3, 33, 8, 1), "PNG"), 3));
    ASSERT_EQ(frames->size(), 3u);
    for (const QImage& frame : *frames) {
        EXPECT_EQ(frame.height(), 33);
        EXPECT_NE(qGray(frame.pixel(0, 32)), 255);
    }
}

TEST(FilmstripCache, NoOrOneFrameIsTheWholePicture) {
    FilmstripCache cache;
    // Counts of -3, 0 and 1 each give one frame of 8 × 20, the full 4 × 5 strip.
    for (const std::int64_t count : {std::int64_t(-3), std::int64_t(0), std::int64_t(1)}) {
        const auto frames =
            cache.frames(picture("whole" + std::to_string(count), encoded(stripImage(4, 5), "PNG"), count));
        ASSERT_EQ(frames->size(), 1u) << count;
        EXPECT_EQ((*frames)[0].size(), QSize(8, 20)) << count;
    }
}

TEST(FilmstripCache, JpegAndHeicStripsSliceAlike) {
    FilmstripCache cache;
    const Bytes png = encoded(stripImage(4, 16, 16), "PNG");
    const auto heic = reencodeAsHEIC(png, 0.9);
    ASSERT_TRUE(heic.has_value());
    for (const auto& [id, data] :
         {std::pair<std::string, Bytes>{"jpeg", encoded(stripImage(4, 16, 16), "JPG")}, {"heic", *heic}}) {
        const auto frames = cache.frames(picture(id, data, 4));
        ASSERT_EQ(frames->size(), 4u) << id;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ((*frames)[i].size(), QSize(16, 16)) << id;
            EXPECT_NEAR(grayOf((*frames)[i]), 20 * i, 4) << id << " frame " << i;
        }
    }
}

TEST(FilmstripCache, FramesLessThanAPixelTallLeaveAnEmptyStripThatIsKept) {
    FilmstripCache cache;
    // A 4-row picture cut into 16 frames gives 0 rows each, so the strip is empty; the second call
    // is served from the cache, leaving decodeCount at 1.
    const PanelImage tiny = picture("tiny", encoded(stripImage(1, 4), "PNG"), 16);
    EXPECT_TRUE(cache.frames(tiny)->empty());
    EXPECT_TRUE(cache.frames(tiny)->empty());
    EXPECT_EQ(cache.decodeCount(), 1u);
}

TEST(FilmstripCache, UnreadablePicturesGiveNoFramesAndAreTriedAgain) {
    FilmstripCache cache;
    Bytes truncated = encoded(stripImage(4, 8), "PNG");
    truncated.resize(truncated.size() / 2);
    const PanelImage pictures[] = {picture("text", Bytes{'h', 'e', 'l', 'l', 'o'}, 4), picture("half", truncated, 4),
                                   picture("empty", {}, 2)};
    for (const PanelImage& broken : pictures) {
        EXPECT_TRUE(cache.frames(broken)->empty()) << broken.id;
        EXPECT_TRUE(cache.frames(broken)->empty()) << broken.id;
    }
    // Three broken pictures, each asked for twice, make 6 decodes, and none of them is stored.
    EXPECT_EQ(cache.decodeCount(), 6u);
    EXPECT_TRUE(cache.order().empty());
}

TEST(FilmstripCache, PicturesLargerThanAFaceTakesGiveNoFrames) {
    // 4100 × 4100 is past 16 million pixels; its header says so before any pixel is decoded.
    QImage large(4100, 4100, QImage::Format_Mono);
    large.fill(0);
    FilmstripCache cache;
    EXPECT_TRUE(cache.frames(picture("large", encoded(large, "PNG"), 2))->empty());
    QImage fits(4096, 4096, QImage::Format_Mono);
    fits.fill(0);
    EXPECT_EQ(cache.frames(picture("fits", encoded(fits, "PNG"), 2))->size(), 2u);
}

TEST(FilmstripCache, TheIdAloneIsTheKeyAndAHitReturnsTheSameFrames) {
    FilmstripCache cache;
    const Bytes data = encoded(stripImage(4, 8), "PNG");
    const auto first = cache.frames(picture("same", data, 4));
    const auto again = cache.frames(picture("same", data, 4));
    // The same id with different data and count still returns the first four-frame strip, so only
    // the id is compared.
    const auto otherCount = cache.frames(picture("same", encoded(stripImage(2, 8), "PNG"), 2));
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(first.get(), otherCount.get());
    EXPECT_EQ(otherCount->size(), 4u);
    EXPECT_EQ((*first)[2].cacheKey(), (*again)[2].cacheKey());
    EXPECT_EQ(cache.decodeCount(), 1u);
}

TEST(FilmstripCache, TheThirteenthStripEvictsTheFirstStoredEvenWhenDrawnLast) {
    FilmstripCache cache;
    const Bytes data = encoded(stripImage(2, 4), "PNG");
    // The 12 strips fill the cache; asking for strip0 again is a hit and does not move it, so
    // strip12 evicts strip0 anyway.
    for (int i = 0; i < 12; ++i) cache.frames(picture("strip" + std::to_string(i), data, 2));
    cache.frames(picture("strip0", data, 2)); // a hit: the order of storing stays
    EXPECT_EQ(cache.decodeCount(), 12u);
    cache.frames(picture("strip12", data, 2));
    EXPECT_EQ(cache.order().size(), 12u);
    EXPECT_EQ(cache.order().front(), "strip1");
    EXPECT_EQ(cache.order().back(), "strip12");
    // Asked for again, the first is decoded again and pushes out the next oldest.
    cache.frames(picture("strip0", data, 2));
    // 12 + strip12 + strip0 again = 14 decodes; strip0 goes to the back and evicts strip1.
    EXPECT_EQ(cache.decodeCount(), 14u);
    EXPECT_EQ(cache.order().front(), "strip2");
    EXPECT_EQ(cache.order().back(), "strip0");
}

TEST(FilmstripCache, TheFramesKeptStayWithinTheByteLimitForgettingTheFirstStored) {
    // Strips of 2 frames of 8 × 4 pixels at 4 bytes a pixel: 256 bytes each; room for three.
    FilmstripCache cache(3 * 256);
    const Bytes data = encoded(stripImage(2, 4), "PNG");
    for (int i = 0; i < 3; ++i) cache.frames(picture("strip" + std::to_string(i), data, 2));
    EXPECT_EQ(cache.bytes(), 3u * 256);
    cache.frames(picture("strip3", data, 2));
    EXPECT_EQ(cache.order(), (std::deque<std::string>{"strip1", "strip2", "strip3"}));
    EXPECT_EQ(cache.bytes(), 3u * 256);
    // A strip larger than the whole limit is kept alone, so that it is drawn at all.
    FilmstripCache small(100);
    small.frames(picture("a", data, 2));
    small.frames(picture("b", data, 2));
    EXPECT_EQ(small.order(), (std::deque<std::string>{"b"}));
    EXPECT_EQ(small.bytes(), 256u);
}

TEST(FilmstripCache, TheSharedCacheIsOne) {
    EXPECT_EQ(&FilmstripCache::shared(), &FilmstripCache::shared());
}

// The cases agree with position × (count − 1) rounded half up and clamped: 0.125 × 4 = 0.5 gives
// 1, 0.12 × 4 = 0.48 gives 0; NaN, negatives and counts of 0 or 1 give 0, while infinity and 7
// give the last index.
TEST(FrameIndex, NearestStepHalvesUp) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::size_t count;
        double position;
        std::size_t index;
    } cases[] = {
        {5, 0.12, 0}, {5, 0.125, 1},   {5, 0.9, 4},     {5, -1, 0},      {5, 7, 4}, {2, 0.4999, 0},
        {2, 0.5, 1},  {1, 0.9, 0},     {0, 0.9, 0},     {0, -5, 0},      {5, nan, 0},
        {5, std::numeric_limits<double>::infinity(), 4}, {5, -std::numeric_limits<double>::infinity(), 0},
        {256, 1, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(frameIndex(c.count, c.position), c.index) << c.count << " " << c.position;
}

} // namespace
} // namespace vl
