// The manual window without widgets: picture paths and close-ups, decoding with its size limit, the
// sizes of insets and thumbnails, a viewer page's zoom, pan and pull to close on a stepped clock, and
// the window's navigation: sections by part, search as you type with marked words, pages, the next
// link, requests and the scroll to the searched block.
#include "app/manual/ManualNavigation.h"
#include "app/manual/ManualPicture.h"
#include "app/manual/ModuleManualMenu.h"
#include "app/manual/ManualZoom.h"
#include "platform/foundation/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using vl::Manual;
using vl::ManualImage;
using vl::ManualNavigation;
using vl::ManualPage;
using vl::ManualPicture;
using vl::ManualZoom;

// ---- Picture paths ------------------------------------------------------------------------------

TEST(ManualPictures, ResourcePathStaysInsideTheFolder) {
    // Each case joins a path to the folder, or expects nothing when the path is empty, absolute or
    // climbs above the folder with "..". A trailing slash on the folder gives no double slash:
    // "shots/rack.png" in "/res/manual/" is "/res/manual/shots/rack.png". A dot inside a name
    // stays as it is. "shots/.." ends at the folder itself and is still refused.
    struct Case {
        const char* path;
        const char* folder;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"shots/rack.png", "/res/manual", "/res/manual/shots/rack.png"},
        {"shots/rack.png", "/res/manual/", "/res/manual/shots/rack.png"},
        {"shots/", "/res", "/res/shots/"},
        {"a.b.png", "/res", "/res/a.b.png"},
        {"/etc/passwd", "/res", std::nullopt},
        {"../secret.png", "/res", std::nullopt},
        {"shots/../../secret.png", "/res", std::nullopt},
        {"shots/..", "/res", std::nullopt},
        {"", "/res", std::nullopt},
    };
    // Streaming the path and folder makes a failing case name itself, because one loop runs every
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(ManualImage::resourceURL(c.path, c.folder), c.expected) << c.path << " in " << c.folder;
}

// Each test gets a fresh temporary folder. The helpers create parent folders first, so nested
// paths such as "shots/rack.png" can be written into an empty folder.
class ManualPictureFiles : public testing::Test {
protected:
    // An ASSERT in SetUp stops the test before any file is written into a folder that could not be
    // made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string folder() const { return dir.path().toStdString(); }
    void write(const QString& relative, const QImage& image, const char* format) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(relative)).path());
        ASSERT_TRUE(image.save(dir.filePath(relative), format)) << relative.toStdString();
    }
    // Writes bytes exactly as given, with no image encoder. The tests use it for files that exist
    // but do not decode as pictures.
    void writeBytes(const QString& relative, const QByteArray& bytes) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(relative)).path());
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Only the size matters to the tests. The fill colour just makes the image a real, saveable
    // picture.
    static QImage filled(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    // QTemporaryDir deletes the folder and everything in it when the fixture is destroyed, so no
    // test sees another's files.
    QTemporaryDir dir;
};

// The close-up of "dir/name.ext" is "dir/name-detail.jpg" next to it. Only the .jpg form counts,
// so plain-detail.png is ignored. The file only has to exist: card-detail.jpg holds no picture,
// yet it is still found.
TEST_F(ManualPictureFiles, CloseUpIsFoundByItsName) {
    write("shots/rack.png", filled(16, 10), "PNG");
    write("shots/rack-detail.jpg", filled(8, 8), "JPG");
    write("shots/plain-detail.png", filled(8, 8), "PNG"); // a close-up is always .jpg
    writeBytes("v1.2/card-detail.jpg", "not a picture");  // exists, so it counts
    struct Case {
        const char* path;
        std::optional<std::string> detail;
    };
    // "shots/rack" has no extension and still finds the close-up. "v1.2/card" shows that a dot in
    // the folder name is not read as an extension. A path leading out of the folder has no
    // close-up.
    const Case cases[] = {
        {"shots/rack.png", "shots/rack-detail.jpg"},
        {"shots/rack", "shots/rack-detail.jpg"},
        {"shots/plain.png", std::nullopt},
        {"shots/none.png", std::nullopt},
        {"v1.2/card", "v1.2/card-detail.jpg"},
        {"../shots/rack.png", std::nullopt},
    };
    // The close-up keeps the caption of the picture it belongs to, which is why the expected image
    // carries "The rack" too.
    for (const Case& c : cases) {
        const std::optional<ManualImage> detail = ManualImage{c.path, "The rack"}.detail(folder());
        // The ASSERT on has_value stops the loop before *detail is read when the optional is
        // empty.
        ASSERT_EQ(detail.has_value(), c.detail.has_value()) << c.path;
        if (detail) { EXPECT_EQ(*detail, (ManualImage{*c.detail, "The rack"})) << c.path; }
    }
}

// maxSide is an inclusive limit on each side. A width of exactly maxSide decodes; one pixel more,
// in width or in height, is refused.
TEST_F(ManualPictureFiles, DecodingIsCachedAndCapped) {
    write("wide.png", filled(1600, 1000), "PNG");
    write("edge.png", filled(ManualPicture::maxSide, 2), "PNG");
    write("huge.png", filled(ManualPicture::maxSide + 1, 2), "PNG");
    write("tall.png", filled(1, ManualPicture::maxSide + 1), "PNG");
    writeBytes("broken.png", "\x89PNG but not really");

    // aspect is width over height: 1600 / 1000 = 1.6.
    const std::optional<ManualPicture> wide = ManualPicture::load({"wide.png", "one"}, folder());
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->aspect, 1.6);
    // The cache is static and outlives this test, so only changes in its count are checked, never
    // an absolute number.
    const std::size_t cached = ManualPicture::cacheCount();
    // Another caption, the same path: the same picture, nothing decoded anew.
    ASSERT_TRUE(ManualPicture::load({"wide.png", "two"}, folder()));
    EXPECT_EQ(ManualPicture::cacheCount(), cached);

    // Each refused picture returns nothing: too wide, too tall, not a PNG, or an absolute path
    // outside the folder, whether or not that file exists.
    EXPECT_TRUE(ManualPicture::load({"edge.png", ""}, folder()));
    EXPECT_FALSE(ManualPicture::load({"huge.png", ""}, folder()));
    EXPECT_FALSE(ManualPicture::load({"tall.png", ""}, folder()));
    EXPECT_FALSE(ManualPicture::load({"broken.png", ""}, folder()));
    EXPECT_FALSE(ManualPicture::load({"/etc/hostname", ""}, folder()));

    // A missing picture is looked for again next time.
    EXPECT_FALSE(ManualPicture::load({"late.png", ""}, folder()));
    // The first load failed, and that failure was not cached, so the picture written afterwards is
    // found. Its aspect is 500 / 1000 = 0.5.
    write("late.png", filled(500, 1000), "PNG");
    const std::optional<ManualPicture> late = ManualPicture::load({"late.png", ""}, folder());
    ASSERT_TRUE(late);
    EXPECT_DOUBLE_EQ(late->aspect, 0.5);
}

// Pages lay out a picture's frame from its header and have the pixels decoded off the main thread:
// measuring decodes nothing, a request fills the cache and tells only receivers still alive, and two
// requests for one file share one decoding.
TEST_F(ManualPictureFiles, MeasuredFromItsHeaderAndDecodedOffTheMainThread) {
    // The QObject receivers and the callbacks run by the decoding requests need an application
    // object. QCoreApplication keeps a reference to argc, so argc must outlive app.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    write("shot.png", filled(1600, 1000), "PNG");
    write("huge.png", filled(ManualPicture::maxSide + 1, 2), "PNG");
    writeBytes("broken.png", "\x89PNG but not really");
    const std::size_t cached = ManualPicture::cacheCount();
    // measure returns the aspect read from the file header. It refuses the same cases load
    // refuses: over the size limit, broken or missing. The cache count and cached() show that
    // nothing was decoded.
    ASSERT_TRUE(ManualPicture::measure({"shot.png", ""}, folder()));
    EXPECT_DOUBLE_EQ(*ManualPicture::measure({"shot.png", ""}, folder()), 1.6);
    EXPECT_FALSE(ManualPicture::measure({"huge.png", ""}, folder()));
    EXPECT_FALSE(ManualPicture::measure({"broken.png", ""}, folder()));
    EXPECT_FALSE(ManualPicture::measure({"none.png", ""}, folder()));
    EXPECT_EQ(ManualPicture::cacheCount(), cached);
    EXPECT_FALSE(ManualPicture::cached({"shot.png", ""}, folder()));

    // alive lasts to the end of the test. gone is destroyed before the decodings finish, so its
    // callback must never run.
    QObject alive;
    auto gone = std::make_unique<QObject>();
    int told = 0, toldGone = 0, toldBroken = 0;
    ManualPicture::request({"shot.png", "one"}, folder(), &alive, [&] { ++told; });
    ManualPicture::request({"shot.png", "two"}, folder(), gone.get(), [&] { ++toldGone; });
    ManualPicture::request({"broken.png", ""}, folder(), &alive, [&] { ++toldBroken; });
    // Two pending, not three: both requests for shot.png share one decoding, and broken.png has
    // the other.
    EXPECT_EQ(ManualPicture::pendingCount(), 2u);
    gone.reset();
    // Once this returns, every decoding has finished and the callbacks of receivers still alive
    // have run.
    ManualPicture::waitForRequests();
    EXPECT_EQ(ManualPicture::pendingCount(), 0u);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toldGone, 0);
    // A picture that fails to decode tells no one and adds nothing to the cache. That is why the
    // count grows by exactly one.
    EXPECT_EQ(toldBroken, 0);
    EXPECT_EQ(ManualPicture::cacheCount(), cached + 1);
    // Entries are keyed by path alone. An empty caption finds the picture decoded for the requests
    // captioned "one" and "two".
    const std::optional<ManualPicture> shot = ManualPicture::cached({"shot.png", ""}, folder());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->image.size(), QSize(1600, 1000));
    // Once decoded, a request is answered at once.
    ManualPicture::request({"shot.png", ""}, folder(), &alive, [&] { ++told; });
    EXPECT_EQ(told, 2);
}

// A module card's book menu: the type's chapter without marks, then the module reference marking the
// type id; each item makes a request with a new id; nothing without a manual or either section.
TEST(ModuleManualMenu, ChapterThenReference) {
    // The Module reference heading sits under the appendix, and its ### entry carries the type id
    // after the "·". Item ids are the headings turned to lower case with dashes, as in
    // "chapter-4-filters".
    const Manual manual = Manual::parse("# Vellora Manual\nIntro.\n# Part 2 · Sounds\n## Chapter 4 · Filters\nText.\n"
                                        "# Appendix B · Modules\n## Module reference\n### Filter · filter.svf@1\nText.\n");
    // This manual has a chapter but no Module reference section.
    const Manual chapterless = Manual::parse("# Vellora Manual\nIntro.\n## Chapter 4 · Filters\nText.\n");
    using Kind = vl::ModuleManualItem::Kind;
    struct Case {
        const Manual* manual;
        const char* type;
        std::vector<vl::ModuleManualItem> items;
    };
    // The reference item is offered for any type id whenever the manual has a Module reference
    // section, even an unknown id, and is marked with that id. The chapter item is found for
    // filter.svf@1 only. A null manual gives an empty menu.
    const Case cases[] = {
        {&manual, "filter.svf@1",
         {{Kind::chapter, "Chapter 4 · Filters", "chapter-4-filters", std::nullopt},
          {Kind::reference, "Module reference", "module-reference", "filter.svf@1"}}},
        {&manual, "no.such@1", {{Kind::reference, "Module reference", "module-reference", "no.such@1"}}},
        {&chapterless, "filter.svf@1", {{Kind::chapter, "Chapter 4 · Filters", "chapter-4-filters", std::nullopt}}},
        {&chapterless, "no.such@1", {}},
        {nullptr, "filter.svf@1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(vl::moduleManualMenu(c.manual, c.type), c.items) << c.type;
    // at(1) is the reference item. Every call to request() draws a new id, so asking twice for the
    // same place counts as two requests.
    const vl::ModuleManualItem item = vl::moduleManualMenu(&manual, "filter.svf@1").at(1);
    const vl::ManualRequest first = item.request(), second = item.request();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.section, std::optional<std::string>("module-reference"));
    EXPECT_EQ(first.highlight, std::optional<std::string>("filter.svf@1"));
}

// inset fits the picture into a square of the given side: 1.6 at 120 is 120 × 75, and 0.5 at 120
// is 60 × 120. A missing picture gets 0.46 of the side in width. A detail thumbnail is 320 wide
// with height 320 / aspect, capped at 210 (2.0 gives 160). It is 126 tall when the picture does
// not decode.
TEST(ManualPictures, FrameSizes) {
    namespace size = vl::ManualPictureSize;
    struct Case {
        const char* what;
        QSizeF got;
        QSizeF expected;
    };
    // A plain thumbnail is 210 tall with width 210 × aspect, capped at 320: 1.6 gives 336, so 320.
    // A missing one is 105 wide. fitted keeps the aspect inside the box: 320 / 1.6 = 200 fits
    // under 210, while a square is bounded by 210.
    const Case cases[] = {
        {"inset of a missing picture", size::inset(std::nullopt, 64), {0.46 * 64, 64}},
        {"inset of 1600 x 1000", size::inset(1.6, 120), {120, 75}},
        {"inset of 500 x 1000", size::inset(0.5, 120), {60, 120}},
        {"inset of a square", size::inset(1.0, 64), {64, 64}},
        {"detail of 800 x 400", size::detailThumbnail(2.0), {320, 160}},
        {"detail of 600 x 600", size::detailThumbnail(1.0), {320, 210}},
        {"detail that does not decode", size::detailThumbnail(std::nullopt), {320, 126}},
        {"plain 1600 x 1000", size::plainThumbnail(1.6), {320, 210}},
        {"plain 1000 x 1000", size::plainThumbnail(1.0), {210, 210}},
        {"plain missing", size::plainThumbnail(std::nullopt), {105, 210}},
        {"1600 x 1000 fitted into 320 x 210", size::fitted(1.6, {320, 210}), {320, 200}},
        {"square fitted between bands", size::fitted(1.0, {320, 210}), {210, 210}},
    };
    // Values such as 0.46 × 64 = 29.44 are not whole numbers, so both sides are compared within a
    // small tolerance.
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got.width(), c.expected.width(), 1e-9) << c.what;
        EXPECT_NEAR(c.got.height(), c.expected.height(), 1e-9) << c.what;
    }
}

// ---- Zoom, pan and pull to close ----------------------------------------------------------------

TEST(ManualZoomState, Pinches) {
    // Each magnification multiplies the scale left by the last pinch, not the previous change of
    // this pinch: 2 × 1.5 = 3. The scale is clamped to 1..4, so a change of 6 gives 4. A pinch
    // that ends at 1.01 or less snaps to 1 on release: 2 × 0.504 = 1.008 becomes 1, while 2 × 0.51
    // = 1.02 stays.
    struct Case {
        const char* what;
        double startScale;           // reached by a first pinch from 1
        std::vector<double> changes; // magnifications of the second pinch
        double duringScale;
        double endScale;
    };
    const Case cases[] = {
        {"stops at 4", 1, {2, 6}, 4, 4},
        {"never below 1", 1, {0.5}, 1, 1},
        {"from the scale the last pinch left", 2, {1.5}, 3, 3},
        {"ending just above 1 snaps back", 2, {0.504}, 1.008, 1},
        {"ending above 1.01 stays", 2, {0.51}, 1.02, 1.02},
    };
    for (const Case& c : cases) {
        vl::ManualClock clock;
        ManualZoom zoom(clock);
        // A start scale of 1 needs no first pinch. Any other start is reached by one pinch from 1
        // that is ended at once.
        if (c.startScale != 1) {
            zoom.pinchChanged(c.startScale);
            zoom.pinchEnded();
        }
        zoom.dragChanged({40, 40}); // a pan while zoomed, for the snap to clear
        zoom.dragEnded({40, 40});
        for (double magnification : c.changes) zoom.pinchChanged(magnification);
        EXPECT_NEAR(zoom.scale(), c.duringScale, 1e-9) << c.what;
        zoom.pinchEnded();
        EXPECT_NEAR(zoom.scale(), c.endScale, 1e-9) << c.what;
        // shownScale follows scale() on the clock. After springSettle the two are equal.
        clock.advance(ManualZoom::springSettle);
        EXPECT_NEAR(zoom.shownScale(), c.endScale, 1e-9) << c.what;
        // A pinch that ends at 1 also drops the pan the {40, 40} drag left behind.
        if (c.endScale == 1) {
            EXPECT_EQ(zoom.offset(), QSizeF(0, 0)) << c.what;
        }
    }
}

TEST(ManualZoomState, DragsPullOrPan) {
    // Each move is the whole translation since the drag began, not a step. At scale 1 a downward
    // drag pulls to close, and dismissDrag follows the downward distance: 130 closes on release,
    // 100 does not. Upward pulls stay at 0, and 15 is too short to begin. Once a drag turns mostly
    // sideways, the pull stops following it and keeps 50. When zoomed, the same drag pans by the
    // full translation instead.
    struct Case {
        const char* what;
        double scale; // by a double click (2.5) or none (1)
        std::vector<QSizeF> moves;
        bool closes;
        double dismissDuring;
        QSizeF offsetAfter;
    };
    const Case cases[] = {
        {"down 130, sideways 20 closes", 1, {{5, 40}, {20, 130}}, true, 130, {0, 0}},
        {"down 100 springs back", 1, {{0, 100}}, false, 100, {0, 0}},
        {"upward never moves up", 1, {{0, -150}}, false, 0, {0, 0}},
        {"mostly sideways leaves it", 1, {{0, 50}, {200, 60}}, false, 50, {0, 0}},
        {"too short to begin", 1, {{0, 15}}, false, 0, {0, 0}},
        {"zoomed: pans, never closes", 2.5, {{30, 400}}, false, 0, {30, 400}},
    };
    for (const Case& c : cases) {
        vl::ManualClock clock;
        ManualZoom zoom(clock);
        if (c.scale > 1) zoom.doubleClick();
        for (const QSizeF& move : c.moves) zoom.dragChanged(move);
        EXPECT_DOUBLE_EQ(zoom.dismissDrag(), c.dismissDuring) << c.what;
        // dragEnded takes the final translation and returns whether the viewer should close.
        EXPECT_EQ(zoom.dragEnded(c.moves.back()), c.closes) << c.what;
        EXPECT_EQ(zoom.offset(), c.offsetAfter) << c.what;
        // After a release that does not close, dismissDrag is 0 at once. The shown pull springs
        // back over the clock: at 100 ms it lies strictly between 0 and the pulled distance, and
        // after springSettle it is 0 with no animation left.
        if (!c.closes && c.dismissDuring > 0) {
            EXPECT_EQ(zoom.dismissDrag(), 0) << c.what;
            clock.advance(100ms);
            EXPECT_GT(zoom.shownDismissDrag(), 0) << c.what << ": springing back";
            EXPECT_LT(zoom.shownDismissDrag(), c.dismissDuring) << c.what;
            clock.advance(ManualZoom::springSettle);
            EXPECT_EQ(zoom.shownDismissDrag(), 0) << c.what;
            EXPECT_FALSE(zoom.animating()) << c.what;
        }
    }
}

TEST(ManualZoomState, PansAddUpAndDoubleClicksToggle) {
    vl::ManualClock clock;
    ManualZoom zoom(clock);
    // A double click at scale 1 sets the target scale to 2.5 at once. The shown scale only moves
    // as the clock advances, and is already past 1.5 after 150 ms.
    zoom.doubleClick();
    EXPECT_EQ(zoom.scale(), 2.5);
    EXPECT_EQ(zoom.shownScale(), 1); // the spring has not moved yet
    clock.advance(150ms);
    EXPECT_GT(zoom.shownScale(), 1.5);
    EXPECT_TRUE(zoom.animating());
    clock.advance(ManualZoom::springSettle);
    EXPECT_EQ(zoom.shownScale(), 2.5);

    // Pans add up: the second drag's {5, 30} lands on the {20, 10} the first one left, giving {25,
    // 40}. The offset changes during the drag, before dragEnded.
    zoom.dragChanged({20, 10});
    zoom.dragEnded({20, 10});
    zoom.dragChanged({5, 30});
    EXPECT_EQ(zoom.offset(), QSizeF(25, 40));
    zoom.dragEnded({5, 30});

    // A double click while zoomed returns to scale 1 and clears the pan. The shown offset reaches
    // zero after springSettle.
    zoom.doubleClick();
    EXPECT_EQ(zoom.scale(), 1);
    EXPECT_EQ(zoom.offset(), QSizeF(0, 0));
    clock.advance(ManualZoom::springSettle);
    EXPECT_EQ(zoom.shownOffset(), QSizeF(0, 0));

    // Another shot on the page: unzoomed at once.
    zoom.pinchChanged(3);
    zoom.pinchEnded();
    // shotChanged resets without a spring, so the shown scale is 1 at once, with no clock advance.
    zoom.shotChanged();
    EXPECT_EQ(zoom.scale(), 1);
    EXPECT_EQ(zoom.shownScale(), 1);
    EXPECT_FALSE(zoom.zoomed());
}

// ---- Navigation ---------------------------------------------------------------------------------

const char* const fixture = "# Vellora Manual\n"
                            "Welcome to the manual.\n"
                            "# Part 1 · Getting started\n"
                            "## The window\n"
                            "The window shows a rack.\n"
                            "## Playing\n"
                            "Play a note on the keyboard.\n\n"
                            "Then turn the filter <cutoff> & listen.\n"
                            "# Part 2 · Sounds\n"
                            "## Filters\n"
                            "A filter shapes the sound; the Filtér cutoff moves.\n"
                            "# Part 1 · Getting started\n"
                            "## Keyboard\n"
                            "The keyboard plays notes.\n";

// manual and clock are declared before navigation, so they are built before it, which its
// constructor needs. The two callbacks record every scroll target and count every path change.
struct NavigationFixture : testing::Test {
    Manual manual = Manual::parse(fixture);
    vl::ManualClock clock;
    ManualNavigation navigation{manual, clock};
    std::vector<std::size_t> scrolls;
    int changes = 0;
    void SetUp() override {
        navigation.onScrollToBlock = [this](std::size_t block) { scrolls.push_back(block); };
        navigation.onPathChanged = [this] { ++changes; };
    }
    // Ids come in the order results() ranks them.
    std::vector<std::string> resultIds() const {
        std::vector<std::string> ids;
        for (const ManualNavigation::Result& result : navigation.results()) ids.push_back(result.section->id);
        return ids;
    }
    // A one-page path, for comparing with path() in a single EXPECT.
    std::vector<ManualPage> page(const std::string& id, std::optional<std::string> highlight = {}) {
        return {ManualPage{id, std::move(highlight)}};
    }
};

// The text before the first part forms a group with an empty title, holding the section
// "about-this-manual". The second "# Part 1" heading does not start a new group: its Keyboard
// joins the first Part 1 group after Playing, and groups keep the order in which parts first
// appear.
TEST_F(NavigationFixture, SectionsByPart) {
    const std::vector<ManualNavigation::PartGroup> groups = ManualNavigation::groupsByPart(manual);
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const auto& group : groups) {
        got.push_back({group.part, {}});
        for (const Manual::Section* section : group.sections) got.back().second.push_back(section->id);
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"", {"about-this-manual"}},
        {"Part 1 · Getting started", {"the-window", "playing", "keyboard"}},
        {"Part 2 · Sounds", {"filters"}},
    };
    EXPECT_EQ(got, expected);
}

// A query that is empty or only spaces is not a search. Every word must appear in a section, so
// "keyboard filter" leaves only playing. Case is ignored. In the expected order, the section whose
// title holds the word comes first.
TEST_F(NavigationFixture, SearchAsYouType) {
    struct Case {
        const char* query;
        bool searching;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"", false, {}},
        {"   ", false, {}},
        {"keyboard", true, {"keyboard", "playing"}},
        {"keyboard filter", true, {"playing"}},
        {"FILTER cutoff", true, {"filters", "playing"}},
        {"theremin", true, {}},
    };
    for (const Case& c : cases) {
        navigation.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(navigation.searching(), c.searching) << c.query;
        if (c.searching) { EXPECT_EQ(resultIds(), c.ids) << c.query; }
    }
    // The no-results text quotes the query exactly as typed, trailing spaces included, between
    // curly quotes.
    navigation.setQuery(QStringLiteral("theremin  "));
    EXPECT_EQ(navigation.noResultsText(), QStringLiteral("No results for \u201Ctheremin  \u201D"));

    navigation.setQuery(QStringLiteral("filter"));
    const std::vector<ManualNavigation::Result> results = navigation.results();
    ASSERT_EQ(results.size(), 2u);
    // The match is marked inside the longer word and keeps the title's own case: "Filter" of
    // "Filters". The snippet marks "Filtér" for "filter", so accents are ignored in matching.
    EXPECT_EQ(results[0].title, QStringLiteral(
        "<span style=\"background-color: rgba(255, 214, 10, 0.35)\">Filter</span>s"));
    EXPECT_EQ(results[0].part, std::optional<std::string>("Part 2 · Sounds"));
    EXPECT_TRUE(results[0].snippet.contains(QStringLiteral("0.35)\">filter</span> shapes")));
    EXPECT_TRUE(results[0].snippet.contains(QStringLiteral("0.35)\">Filtér</span> cutoff")));
}

// Each case writes { and } for the opening and closing of the mark. The loop below swaps in the
// real span.
TEST_F(NavigationFixture, MarkingEscapesEveryCharacter) {
    struct Case {
        const char* plain;
        std::optional<std::string> highlight;
        const char* html;
    };
    const char* const on = "<span style=\"background-color: rgba(255, 214, 10, 0.35)\">";
    // All five HTML-special characters are escaped, quotes and apostrophes included. Matching
    // ignores case and accents. Each word of the highlight is marked on its own, even inside
    // words. Overlapping matches merge into one span: "over" and "verl" become "overl". A
    // highlight of only spaces marks nothing.
    const Case cases[] = {
        {"a <b> & \"c\" 'd'", std::nullopt, "a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;"},
        {"<script>", std::string("script"), "&lt;{script}&gt;"},
        {"Café CAFE cafe", std::string("cafe"), "{Café} {CAFE} {cafe}"},
        {"filter cutoff", std::string("ter cut"), "fil{ter} {cut}off"},
        {"overlap", std::string("over verl"), "{overl}ap"},
        {"nothing", std::string("   "), "nothing"},
    };
    for (const Case& c : cases) {
        QString expected = QString::fromUtf8(c.html);
        // replace returns the string itself, so both swaps chain on expected.
        expected.replace(QStringLiteral("{"), QString::fromUtf8(on)).replace(QStringLiteral("}"), QStringLiteral("</span>"));
        EXPECT_EQ(ManualNavigation::markTerms(c.plain, c.highlight), expected) << c.plain;
    }
}

// openResult pushes a page onto the path and gives it the query as typed, double space and case
// included, as its highlight.
TEST_F(NavigationFixture, PagesAndNextLink) {
    navigation.openSection("the-window");
    EXPECT_EQ(navigation.path(), page("the-window"));
    navigation.setQuery(QStringLiteral("Filter  CUTOFF"));
    navigation.openResult("playing");
    ASSERT_EQ(navigation.path().size(), 2u);
    EXPECT_EQ(navigation.path()[1], (ManualPage{"playing", "Filter  CUTOFF"}));
    EXPECT_EQ(navigation.query(), QStringLiteral("Filter  CUTOFF")); // pages keep the search text

    // The next link follows the order of the manual's text, not the part groups: after playing
    // comes filters in Part 2. It replaces the whole path with one page that has no highlight.
    navigation.openNext();
    EXPECT_EQ(navigation.path(), page("filters"));
    navigation.back();
    EXPECT_TRUE(navigation.path().empty()); // back from a next link goes to the root
    // back on an empty path leaves it empty.
    navigation.back();
    EXPECT_TRUE(navigation.path().empty());

    // keyboard is the last section of the text, so it has no next section and openNext leaves the
    // path as it is. Unknown ids give null rather than failing.
    navigation.setPath(page("keyboard"));
    EXPECT_EQ(navigation.nextSection(navigation.path()[0]), nullptr);
    navigation.openNext();
    EXPECT_EQ(navigation.path(), page("keyboard"));
    EXPECT_EQ(navigation.nextSection(ManualPage{"missing", {}}), nullptr);
    EXPECT_EQ(navigation.sectionOf(ManualPage{"missing", {}}), nullptr);
}

// playing has two blocks, because a blank line splits its text. Block 0 holds "note" and block 1
// holds "cutoff". Unlike the search, any one word is enough: "theremin cutoff" still finds block
// 1. No highlight, a blank one, or no match gives no target.
TEST_F(NavigationFixture, ScrollsToTheSearchedBlock) {
    const Manual::Section& playing = *manual.section("playing");
    struct Case {
        std::optional<std::string> highlight;
        std::optional<std::size_t> target;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {std::string("  "), std::nullopt}, {std::string("theremin"), std::nullopt},
        {std::string("NOTE"), 0},     {std::string("cutoff"), 1},       {std::string("theremin cutoff"), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManualNavigation::targetBlock(playing, c.highlight), c.target) << c.highlight.value_or("none");

    // The scroll waits 350 ms on the clock: nothing at 349 ms, and block 1 exactly at 350 ms.
    navigation.setQuery(QStringLiteral("cutoff"));
    navigation.openResult("playing");
    clock.advance(349ms);
    EXPECT_TRUE(scrolls.empty());
    clock.advance(1ms);
    EXPECT_EQ(scrolls, std::vector<std::size_t>{1});

    // The target is the first block: no scroll.
    navigation.setQuery(QStringLiteral("note"));
    navigation.openResult("playing");
    // 1 s is well past the 350 ms wait, so a scroll would have been recorded by now.
    clock.advance(1s);
    EXPECT_EQ(scrolls, std::vector<std::size_t>{1});

    // Gone before the wait ends: no scroll.
    navigation.setQuery(QStringLiteral("cutoff"));
    navigation.openResult("playing");
    // back at 200 ms, within the 350 ms wait, drops the scroll that was waiting.
    clock.advance(200ms);
    navigation.back();
    clock.advance(1s);
    EXPECT_EQ(scrolls, std::vector<std::size_t>{1});
}

// A request waits 300 ms before acting. At 299 ms the two open pages are still there. Then the
// path becomes the single highlighted page, with one path change reported for the whole swap.
TEST_F(NavigationFixture, RequestsOpenTheirSection) {
    navigation.openSection("the-window");
    navigation.openSection("playing");
    const int before = changes;

    vl::ManualRequest request{.section = "filters", .highlight = "cutoff"};
    navigation.open(request);
    clock.advance(299ms);
    EXPECT_EQ(navigation.path().size(), 2u);
    clock.advance(1ms);
    EXPECT_EQ(navigation.path(), page("filters", "cutoff"));
    EXPECT_EQ(changes, before + 1);

    // The same section again, with a new id: opened again over whatever is open.
    navigation.openNext();
    navigation.open(vl::ManualRequest{.section = "filters"});
    clock.advance(300ms);
    EXPECT_EQ(navigation.path(), page("filters"));

    // Without a section: nothing, and the one still waiting is dropped.
    navigation.open(vl::ManualRequest{.section = "keyboard"});
    clock.advance(100ms);
    navigation.open(vl::ManualRequest{});
    // One second covers the 300 ms the dropped keyboard request would have needed.
    clock.advance(1s);
    EXPECT_EQ(navigation.path(), page("filters"));
}

} // namespace
