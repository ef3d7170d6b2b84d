/*
 * Checks the rules a module's pictures and face must keep: each picture's id, format, byte count,
 * stored size, frames and nine-slice; the module's total bytes; the pictures the face names and
 * what controls need of them; and the order in which modules in a node tree are visited. It also
 * pins the helpers these checks rest on: format detection from leading bytes, sizes from headers,
 * ids from a digest, byte counts as text under any locale, and adding and pruning pictures. The
 * checks report only the first problem, so cases with two faults fix which check runs first.
 * messageOf reduces each result to one comparable string.
 */
#include "FaceFixtures.h"
#include "PatchFixtures.h"
#include "PictureFixtures.h"

#include "testsupport/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace vl {
namespace {

using namespace fixtures;

// Empty when there is no problem; otherwise the message, and every picture problem must have
// forPeople false.
std::string messageOf(const std::optional<PatchOperationError>& problem) {
    if (!problem) return "";
    EXPECT_FALSE(problem->forPeople) << "a picture problem says everything in its message";
    return problem->message;
}

// An empty list leaves images unset, so groupOf({}) builds a module with no pictures at all.
Patch::Group groupOf(std::vector<PanelImage> pictures, std::optional<PanelView> face = std::nullopt) {
    Patch::Group group;
    if (!pictures.empty()) group.images = std::move(pictures);
    group.panel = std::move(face);
    return group;
}

PanelView withImage(PanelView v, std::string id) {
    v.image = std::move(id);
    return v;
}

PanelView switchWithStates(std::optional<std::int64_t> states) {
    PanelView v = view("s", PanelView::Kind::switch_);
    v.states = states;
    return v;
}

PanelImage withSlice(PanelImage picture, std::vector<std::int64_t> slice) {
    picture.slice = std::move(slice);
    return picture;
}

// Pictures of every format, each its real size.
PanelImage pngPicture(std::string id = "p", std::string name = "Knobs", int width = 40, int height = 300,
                      std::int64_t frames = 1, int seed = 0) {
    return facePicture(std::move(id), std::move(name), png(width, height, seed), width, height, frames);
}

// A few bytes in a format faces don't take, used wherever a picture must be refused for its
// format.
const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};

TEST(FacePictures, APictureIsCheckedForItsIdFormatBytesSizeFramesAndSlice) {
    constexpr std::int64_t limit = FacePictureLimits::pictureBytes;
    const Bytes pngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Headers of two ftyp boxes that differ only in brand: mif1 is taken as HEIC and avif is not.
    const Bytes mif1 = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'i', 'f', '1', 0, 0, 0, 0};
    const Bytes avif = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0};
    // Keeps a real 40 × 300 PNG but overrides the stored size and frames, so only the shape checks
    // can fail.
    const auto sized = [](std::int64_t width, std::int64_t height, std::int64_t frames) {
        PanelImage picture = pngPicture();
        picture.width = width;
        picture.height = height;
        picture.frames = frames;
        return picture;
    };
    struct Case {
        const char* name;
        std::vector<PanelImage> pictures;
        const char* message; // empty: the module passes
    };
    // A duplicate id is found before the format, the format before the stored size, and the bytes
    // before the stored size, so 2 MB stored as 0 × 0 is reported for its bytes. The byte limit
    // includes pictureBytes itself. A mif1 box and a lone PNG signature pass the format check but
    // have no size to match. Frames must lie in 1 to 256 and divide the height. Sizes must be
    // positive and at most 4096 × 4096 pixels, and 2^62 × 8, which overflows 64 bits, is refused
    // rather than wrapping.
    const Case cases[] = {
        {"a PNG", {pngPicture()}, ""},
        {"a JPEG", {facePicture("j", "Photo", jpeg(64, 48), 64, 48)}, ""},
        {"a HEIC", {facePicture("h", "Dial", heic(31, 20), 31, 20)}, ""},
        {"every format together",
         {pngPicture(), facePicture("j", "Photo", jpeg(64, 48), 64, 48), facePicture("h", "Dial", heic(31, 20), 31, 20)},
         ""},
        {"two pictures with one id", {pngPicture("a", "One"), pngPicture("a", "Two", 40, 300, 1, 1)},
         "Pad has two pictures with the id “a”."},
        {"the duplicate id is found before the format",
         {pngPicture("a", "One"), facePicture("a", "Junk", gif, 1, 1)}, "Pad has two pictures with the id “a”."},
        {"a GIF", {facePicture("g", "Logo", gif, 1, 1)}, "“Logo” in Pad isn't a PNG, JPEG or HEIC picture."},
        {"the avif brand", {facePicture("a", "Av", avif, 1, 1)}, "“Av” in Pad isn't a PNG, JPEG or HEIC picture."},
        {"the mif1 brand is HEIC, but these bytes have no size", {facePicture("m", "Mif", mif1, 1, 1)},
         "“Mif” in Pad isn't the size it says it is."},
        {"a PNG signature alone", {facePicture("s", "Sig", pngSignature, 1, 1)},
         "“Sig” in Pad isn't the size it says it is."},
        {"exactly 1.5 MB", {facePicture("b", "Big", paddedTo(png(40, 30), limit), 40, 30)}, ""},
        {"one byte more", {facePicture("b", "Big", paddedTo(png(40, 30), limit + 1), 40, 30)},
         "“Big” in Pad is 1.5 MB; a picture may be up to 1.5 MB."},
        {"the bytes are checked before the size", {facePicture("b", "Big", paddedTo(png(40, 30), 2 << 20), 0, 0)},
         "“Big” in Pad is 2.0 MB; a picture may be up to 1.5 MB."},
        {"a stored width that isn't the real one", {facePicture("w", "Wide", png(40, 30), 41, 30)},
         "“Wide” in Pad isn't the size it says it is."},
        {"a stored height that isn't the real one", {facePicture("w", "Tall", jpeg(40, 30), 40, 60, 2)},
         "“Tall” in Pad isn't the size it says it is."},
        {"a HEIC's stored size is checked too", {facePicture("h", "Dial", heic(31, 20), 20, 31)},
         "“Dial” in Pad isn't the size it says it is."},
        {"300 tall in 2 frames", {sized(40, 300, 2)}, ""},
        {"300 tall in 3 frames", {sized(40, 300, 3)}, ""},
        {"300 tall in 0 frames", {sized(40, 300, 0)}, "“Knobs” in Pad has a size or frame count a face can't show."},
        {"300 tall in 7 frames", {sized(40, 300, 7)}, "“Knobs” in Pad has a size or frame count a face can't show."},
        {"300 tall in 257 frames", {sized(40, 300, 257)},
         "“Knobs” in Pad has a size or frame count a face can't show."},
        {"negative frames", {sized(40, 300, -1)}, "“Knobs” in Pad has a size or frame count a face can't show."},
        {"no width", {sized(0, 300, 1)}, "“Knobs” in Pad has a size or frame count a face can't show."},
        {"a negative height", {sized(40, -300, 1)}, "“Knobs” in Pad has a size or frame count a face can't show."},
        {"more pixels than a face takes", {sized(4097, 4096, 1)},
         "“Knobs” in Pad has a size or frame count a face can't show."},
        {"a size whose product overflows", {sized(std::int64_t(1) << 62, 8, 1)},
         "“Knobs” in Pad has a size or frame count a face can't show."},
        {"a nine-slice that fits", {withSlice(pngPicture(), {10, 19, 10, 20})}, ""},
        {"left 49 and right 50 of 100", {withSlice(pngPicture("p", "Frame", 100, 60), {0, 49, 0, 50})}, ""},
        {"left 50 and right 50 of 100", {withSlice(pngPicture("p", "Frame", 100, 60), {0, 50, 0, 50})},
         "“Frame”'s nine-slice insets don't fit inside the picture."},
        {"a nine-slice as wide as the picture", {withSlice(pngPicture(), {0, 20, 0, 20})},
         "“Knobs”'s nine-slice insets don't fit inside the picture."},
        {"a nine-slice as tall as a frame", {withSlice(pngPicture("p", "Knobs", 40, 300, 3), {50, 0, 50, 0})},
         "“Knobs”'s nine-slice insets don't fit inside the picture."},
        {"a nine-slice just shorter than a frame", {withSlice(pngPicture("p", "Knobs", 40, 300, 3), {50, 0, 49, 0})},
         ""},
        {"a nine-slice of three insets", {withSlice(pngPicture(), {1, 1, 1})},
         "“Knobs”'s nine-slice insets don't fit inside the picture."},
        {"a negative inset", {withSlice(pngPicture(), {-1, 0, 0, 0})},
         "“Knobs”'s nine-slice insets don't fit inside the picture."},
        {"insets whose sum overflows",
         {withSlice(pngPicture(), {0, std::numeric_limits<std::int64_t>::max(), 0, 1})},
         "“Knobs”'s nine-slice insets don't fit inside the picture."},
        {"the first bad picture is the one named",
         {pngPicture("a", "Fine"), facePicture("g", "First", gif, 1, 1), facePicture("w", "Second", png(4, 4), 5, 4)},
         "“First” in Pad isn't a PNG, JPEG or HEIC picture."},
    };
    // Nine-slice insets come as four numbers. The second and fourth must sum to less than the
    // width: 49 + 50 of 100 fits, 50 + 50 does not. The first and third must sum to less than one
    // frame's height: 300 in 3 frames is 100 tall, so 50 + 49 fits and 50 + 50 does not. Three
    // insets, a negative one, or a sum that overflows 64 bits are refused. Pictures are checked in
    // list order, and the first fault is the one named.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(checkFacePictures(groupOf(c.pictures), "Pad")), c.message);
    }
}

// Each picture is padded to 1 << 20 = 1,048,576 bytes, under the per-picture limit. Four total
// 4,194,304 bytes, exactly the 4.0 MB a module may carry. Five total 5,242,880 and are refused,
// though each passes alone.
TEST(FacePictures, AModuleCarriesUpTo4MBOfPictures) {
    const auto megabytePictures = [](int count) {
        std::vector<PanelImage> pictures;
        for (int i = 0; i < count; ++i)
            pictures.push_back(
                facePicture("m" + std::to_string(i), "Part", paddedTo(png(16, 16, i), 1 << 20), 16, 16));
        return pictures;
    };
    for (const PanelImage& picture : megabytePictures(5))
        EXPECT_EQ(messageOf(checkFacePictures(groupOf({picture}), "Pad")), "") << "each passes by itself";
    EXPECT_EQ(messageOf(checkFacePictures(groupOf(megabytePictures(4)), "Pad")), "") << "4.0 MB is allowed";
    EXPECT_EQ(messageOf(checkFacePictures(groupOf(megabytePictures(5)), "Pad")),
              "Pad's pictures come to 5.0 MB; a module may carry up to 4.0 MB.");
}

TEST(FacePictures, TheFaceMayShowOnlyTheModulesPicturesAndControlsNeedFilmstrips) {
    // still is one 40 × 40 frame; strip is 300 tall in 3 frames of 100, the only picture here that
    // a control may show.
    const PanelImage still = pngPicture("still", "Dial", 40, 40);
    const PanelImage strip = pngPicture("strip", "Strip", 40, 300, 3);
    PanelView background = vStack("root");
    // The missing picture is named by a background modifier, so modifiers are searched as well as
    // a view's own image.
    background.modifiers = {PanelModifier::padding(4), PanelModifier::backgroundImage("zz")};
    struct Case {
        const char* name;
        PanelView face;
        const char* message;
    };
    // Knobs and switches need a picture of two frames or more, while an Image view may show one; a
    // view with no picture passes. Any picture named, by a view or by a modifier, must be in the
    // module. Switch states lie in 2 to 16. Each child's subtree is visited before the next child,
    // so the knob inside the HStack is reported over the later Image. Within one view, its missing
    // picture comes before its states.
    const Case cases[] = {
        {"a knob with a filmstrip", vStack("root", {knob("k", "strip")}), ""},
        {"a knob with one picture", vStack("root", {knob("k", "still")}),
         "A Knob's filmstrip needs two frames or more; “Dial” is one picture."},
        {"a switch with one picture", vStack("root", {withImage(view("s", PanelView::Kind::switch_), "still")}),
         "A Switch's filmstrip needs two frames or more; “Dial” is one picture."},
        {"one picture on an Image view", vStack("root", {withImage(view("i", PanelView::Kind::image), "still")}), ""},
        {"a control without a picture", vStack("root", {knob("k"), switchWithStates(std::nullopt)}), ""},
        {"an Image view without a picture", vStack("root", {view("i", PanelView::Kind::image)}), ""},
        {"a picture the module doesn't have", vStack("root", {withImage(view("i", PanelView::Kind::image), "zz")}),
         "A Image on Pad's face shows a picture it doesn't have (“zz”)."},
        {"a background picture the module doesn't have", background,
         "A VStack on Pad's face shows a picture it doesn't have (“zz”)."},
        {"a switch of 1 state", vStack("root", {switchWithStates(1)}), "A Switch has 2 to 16 states."},
        {"a switch of 17 states", vStack("root", {switchWithStates(17)}), "A Switch has 2 to 16 states."},
        {"switches of 2 and 16 states", vStack("root", {switchWithStates(2), switchWithStates(16)}), ""},
        {"views are checked in visiting order",
         vStack("root", {hStack("h", {knob("k", "still")}), withImage(view("i", PanelView::Kind::image), "zz")}),
         "A Knob's filmstrip needs two frames or more; “Dial” is one picture."},
        {"a view's missing picture is found before its states",
         vStack("root", {withImage(switchWithStates(40), "zz")}),
         "A Switch on Pad's face shows a picture it doesn't have (“zz”)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(checkFacePictures(groupOf({still, strip}, c.face), "Pad")), c.message);
    }
    // The pictures themselves are checked before the face that shows them.
    EXPECT_EQ(messageOf(checkFacePictures(groupOf({facePicture("g", "Logo", gif, 1, 1)},
                                                  vStack("root", {switchWithStates(99)})),
                                          "Pad")),
              "“Logo” in Pad isn't a PNG, JPEG or HEIC picture.");
    // A module without pictures may have a face without pictures.
    EXPECT_EQ(messageOf(checkFacePictures(groupOf({}, vStack("root", {knob("k")})), "Pad")), "");
    EXPECT_EQ(messageOf(checkFacePictures(groupOf({}, vStack("root", {knob("k", "p")})), "Pad")),
              "A Knob on Pad's face shows a picture it doesn't have (“p”).");
}

TEST(FacePictures, ASoundsModulesAreCheckedOuterFirstAndNamedByNameOrId) {
    const PanelView brokenFace = vStack("root", {switchWithStates(1)});
    const auto module = [](std::string id, std::optional<std::string> name, std::vector<Patch::Node> members,
                           std::optional<PanelView> face, std::vector<PanelImage> pictures = {}) {
        Patch::Node made = group(std::move(id), std::move(members));
        made.setName(std::move(name));
        made.editGroup()->panel = std::move(face);
        if (!pictures.empty()) made.editGroup()->images = std::move(pictures);
        return made;
    };
    const PanelImage bad = facePicture("g", "Logo", gif, 1, 1);
    const Patch::Node innerBad = module("inner", std::nullopt, {node("osc")}, std::nullopt, {bad});
    struct Case {
        const char* name;
        std::vector<Patch::Node> nodes;
        const char* message;
    };
    Patch::Node carrier = node("odd", "osc.sine@1"); // not a module, yet it carries a group
    carrier.setGroup(groupOf({bad}));
    // Modules are checked outer first, so the outer face's bad switch is reported over the inner
    // module's GIF. A module is named by its name when it has one and by its id otherwise. The
    // walk finishes the first node's inner modules before the second node, and any node carrying a
    // group is checked whatever its kind.
    const Case cases[] = {
        {"no modules", {node("a"), node("out", "out@1")}, ""},
        {"a sound module", {module("g", "Bass", {node("osc")}, vStack("root"))}, ""},
        {"the outer module's problem first",
         {node("a"), module("outer", "Outer", {innerBad}, brokenFace)},
         "A Switch has 2 to 16 states."},
        {"an inner module named by its id", {module("outer", "Outer", {node("x"), innerBad}, vStack("root"))},
         "“Logo” in inner isn't a PNG, JPEG or HEIC picture."},
        {"a module named by its name", {module("outer", "Outer", {}, std::nullopt, {bad})},
         "“Logo” in Outer isn't a PNG, JPEG or HEIC picture."},
        {"the first node's inner modules before the next node",
         {module("first", std::nullopt, {innerBad}, std::nullopt), module("second", std::nullopt, {}, std::nullopt, {bad})},
         "“Logo” in inner isn't a PNG, JPEG or HEIC picture."},
        {"any node that carries a group", {carrier}, "“Logo” in odd isn't a PNG, JPEG or HEIC picture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(firstFacePictureProblem(c.nodes)), c.message);
    }
}

TEST(FacePictures, FormatsAreToldApartByTheirFirstBytes) {
    // Eight bytes of an ftyp box header followed by the brand as given, so a brand can be cut
    // short or made of any bytes.
    const auto ftyp = [](std::string brand) {
        Bytes data = {0, 0, 0, 0x18, 'f', 't', 'y', 'p'};
        data.insert(data.end(), brand.begin(), brand.end());
        return data;
    };
    struct Case {
        const char* name;
        Bytes data;
        std::optional<PictureFormat> format;
    };
    // A PNG needs all eight signature bytes and a JPEG three. An ftyp box is HEIC only for the
    // seven lowercase brands added below, so avif, HEIC in capitals and a three-letter brand are
    // refused.
    std::vector<Case> cases = {
        {"PNG signature", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, PictureFormat::png},
        {"PNG signature cut short", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, std::nullopt},
        {"JPEG", {0xFF, 0xD8, 0xFF}, PictureFormat::jpeg},
        {"JPEG cut short", {0xFF, 0xD8}, std::nullopt},
        {"avif", ftyp("avif"), std::nullopt},
        {"brand in the wrong case", ftyp("HEIC"), std::nullopt},
        {"brand cut short", ftyp("hei"), std::nullopt},
        {"brand not UTF-8", ftyp("\xff\xfe\xfd\xfc"), std::nullopt},
        {"GIF", gif, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"a written PNG", png(3, 2), PictureFormat::png},
        {"a written JPEG", jpeg(3, 2), PictureFormat::jpeg},
        {"a written HEIC", heic(31, 20), PictureFormat::heic},
    };
    for (const char* brand : {"heic", "heix", "mif1", "msf1", "hevc", "heim", "heis"})
        cases.push_back({brand, ftyp(brand), PictureFormat::heic});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pictureFormat(c.data), c.format);
    }
    EXPECT_EQ(pictureFormatName(PictureFormat::png), "PNG");
    EXPECT_EQ(pictureFormatName(PictureFormat::jpeg), "JPEG");
    EXPECT_EQ(pictureFormatName(PictureFormat::heic), "HEIC");
}

// A 70,000-wide PNG reads though no face takes it, and bytes after the picture are ignored.
// Without a full header there is no size, as with a lone signature or a JPEG's first four bytes;
// GIF, BMP and no bytes give none either.
TEST(FacePictures, SizesAreReadFromTheHeader) {
    using Size = std::optional<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(pictureSize(png(40, 300)), Size({40, 300}));
    EXPECT_EQ(pictureSize(jpeg(65, 33)), Size({65, 33}));
    EXPECT_EQ(pictureSize(heic(31, 20)), Size({31, 20})) << "odd sizes survive HEVC's even blocks";
    EXPECT_EQ(pictureSize(png(70'000, 10)), Size({70'000, 10}));
    EXPECT_EQ(pictureSize(paddedTo(png(5, 4), 5000)), Size({5, 4}));
    // Only the header is needed: the pixels may be cut off.
    Bytes cut = png(200, 100, 1);
    cut.resize(cut.size() / 2);
    EXPECT_EQ(pictureSize(cut), Size({200, 100}));
    EXPECT_EQ(pictureSize(Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), std::nullopt);
    EXPECT_EQ(pictureSize(Bytes{0xFF, 0xD8, 0xFF, 0xE0}), std::nullopt);
    EXPECT_EQ(pictureSize(gif), std::nullopt) << "a GIF is no face picture";
    EXPECT_EQ(pictureSize(encoded(gradient(8, 8), "BMP")), std::nullopt);
    EXPECT_EQ(pictureSize({}), std::nullopt);
}

TEST(FacePictures, IdsAreTheFirstEightBytesOfTheSha256Digest) {
    // Each expected id is 16 hex digits, which is eight bytes; the same bytes give the same id,
    // and different pixels give a different one.
    EXPECT_EQ(pictureID(Bytes{'a', 'b', 'c'}), "ba7816bf8f01cfea");
    EXPECT_EQ(pictureID(Bytes{}), "e3b0c44298fc1c14");
    EXPECT_EQ(pictureID(png(4, 4)), pictureID(png(4, 4)));
    EXPECT_NE(pictureID(png(4, 4)), pictureID(png(4, 4, 1)));
}

TEST(FacePictures, ByteCountsAreWholeKilobytesOrMegabytesWithOneDecimal) {
    const struct {
        std::int64_t count;
        const char* text;
    } cases[] = {
        {0, "0 KB"},           {1023, "0 KB"},          {1024, "1 KB"},         {1'048'575, "1023 KB"},
        {1'048'576, "1.0 MB"}, {1'572'864, "1.5 MB"},   {1'572'865, "1.5 MB"},  {2'516'582, "2.4 MB"},
        {4'194'304, "4.0 MB"}, {5'242'880, "5.0 MB"},   {1'101'005, "1.1 MB"},  {std::int64_t(1) << 40, "1048576.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(byteCountText(c.count), c.text) << c.count;
}

// The comma locale object lives only inside the block, so under is built while the C library's
// decimal point is a comma, which the assertion confirms. The two texts must match each other and
// the dot-decimal text at the end. On a machine without such a locale, the test stops.
TEST(FacePictures, MessagesAreTheSameUnderACommaDecimalLocale) {
    const auto messages = [] {
        const std::vector<PanelImage> big = {
            facePicture("b", "Big", paddedTo(png(40, 30), FacePictureLimits::pictureBytes + 1), 40, 30)};
        return messageOf(checkFacePictures(groupOf(big), "Pad")) + byteCountText(2'516'582);
    };
    const std::string before = messages();
    std::string under;
    {
        const vltest::CommaDecimalLocale comma;
        ASSERT_NE(comma.name(), nullptr) << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        under = messages();
    }
    EXPECT_EQ(under, before);
    EXPECT_EQ(before, "“Big” in Pad is 1.5 MB; a picture may be up to 1.5 MB.2.4 MB");
}

// addPicture returns the group to keep. An unset list becomes a list of one, and a picture whose
// id is already there is dropped while the one already there stays. pruneUnusedPictures keeps, in
// list order, the pictures the face names, here through a background modifier and a knob, and
// drops b. With no picture used, or no face, the list becomes unset rather than empty, and an
// empty group is left as it is.
TEST(FacePictures, AddingKeepsOnePictureAnIdAndPruningKeepsWhatTheFaceUses) {
    const PanelImage a = pngPicture("a", "A"), b = pngPicture("b", "B", 40, 300, 1, 1), c = pngPicture("c", "C");
    Patch::Group group;
    group = group.addPicture(a);
    ASSERT_TRUE(group.images);
    EXPECT_EQ(group.images->size(), 1u) << "an absent list becomes a list of one";
    PanelImage otherA = b;
    otherA.id = "a";
    group = group.addPicture(otherA).addPicture(b);
    ASSERT_EQ(group.images->size(), 2u);
    EXPECT_EQ((*group.images)[0], a) << "the picture already there is kept";
    EXPECT_EQ((*group.images)[1], b);

    group = group.addPicture(c);
    PanelView face = vStack("root", {knob("k", "c")});
    face.modifiers = {PanelModifier::backgroundImage("a")};
    group.panel = face;
    const Patch::Group pruned = group.pruneUnusedPictures();
    ASSERT_TRUE(pruned.images);
    EXPECT_EQ(*pruned.images, (std::vector<PanelImage>{a, c})) << "in their order, whatever order the face uses";
    EXPECT_EQ(pruned.panel, group.panel);

    Patch::Group unused = group;
    unused.panel = vStack("root", {knob("k")});
    EXPECT_EQ(unused.pruneUnusedPictures().images, std::nullopt) << "absent, not empty";
    Patch::Group faceless = group;
    faceless.panel.reset();
    EXPECT_EQ(faceless.pruneUnusedPictures().images, std::nullopt);
    EXPECT_EQ(Patch::Group{}.pruneUnusedPictures(), Patch::Group{});
}

} // namespace
} // namespace vl
