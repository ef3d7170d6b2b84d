// Where a top-level window goes on its screen: a table of screens (sizes, scale factors, panels, a
// second monitor), frames, wanted and minimum sizes and saved geometries; and the saved geometry's text.
#include "app/ui/WindowFit.h"

#include <cctype>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using vl::fitWindow;
using vl::WindowFit;

constexpr QMargins openboxFrame{1, 22, 1, 1};

struct FitCase {
    const char* name;
    QRect available;
    QMargins frame;
    QSize wanted;
    QSize minimum;
    std::optional<QRect> saved;
    WindowFit expected;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
    return out << c.name;
}

class WindowFitTable : public testing::TestWithParam<FitCase> {};

TEST_P(WindowFitTable, TheFramedWindowLiesInsideTheAvailableArea) {
    const FitCase& c = GetParam();
    const WindowFit fit = fitWindow(c.available, c.frame, c.wanted, c.minimum, c.saved);
    EXPECT_EQ(fit.geometry, c.expected.geometry);
    EXPECT_EQ(fit.minimum, c.expected.minimum);
    EXPECT_TRUE(c.available.contains(fit.geometry.marginsAdded(c.frame))) << "the frame leaves the area";
    EXPECT_TRUE(fit.geometry.width() >= fit.minimum.width() && fit.geometry.height() >= fit.minimum.height());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowFitTable,
    testing::Values(
        // Room to spare: the wanted size, centred with its frame.
        FitCase{"roomy",
                {0, 0, 1920, 1080},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                {},
                {{240, 104, 1440, 900}, {960, 640}}},
        // The screen the window asks for: the frame takes its share.
        FitCase{"exact",
                {0, 0, 1440, 900},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                {},
                {{4, 32, 1432, 864}, {960, 640}}},
        // Scale 2 on 1440 × 900: 720 × 450 logical pixels, less than the minimum, which shrinks.
        FitCase{"scale 2",
                {0, 0, 720, 450},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                {},
                {{4, 32, 712, 414}, {712, 414}}},
        // A panel across the top of 1280 × 720, and openbox's frame.
        FitCase{"panel",
                {0, 27, 1280, 693},
                openboxFrame,
                {1440, 900},
                {960, 640},
                {},
                {{1, 49, 1278, 670}, {960, 640}}},
        // A window narrower than the screen and taller: only its height gives way.
        FitCase{"tall",
                {0, 0, 1440, 900},
                vl::estimatedWindowFrame,
                {540, 960},
                {320, 480},
                {},
                {{450, 32, 540, 864}, {320, 480}}},
        // A second monitor right of the first.
        FitCase{"second monitor",
                {1920, 0, 1280, 1024},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                {},
                {{1924, 76, 1272, 900}, {960, 640}}},
        // No frame at all (a window manager that draws none).
        FitCase{
            "frameless", {0, 0, 1280, 720}, {}, {1440, 900}, {960, 640}, {}, {{0, 0, 1280, 720}, {960, 640}}},
        // Saved where it still fits: kept as it was.
        FitCase{"saved",
                {0, 0, 1920, 1080},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                QRect(100, 80, 1000, 700),
                {{100, 80, 1000, 700}, {960, 640}}},
        // Saved half past the right edge: moved in whole.
        FitCase{"saved past the edge",
                {0, 0, 1920, 1080},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                QRect(1500, 100, 1000, 700),
                {{916, 100, 1000, 700}, {960, 640}}},
        // Saved at 1440 × 900 full screen, restored on 1280 × 720: shrunk and moved in.
        FitCase{"saved on a smaller screen",
                {0, 0, 1280, 720},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                QRect(0, 0, 1440, 900),
                {{4, 32, 1272, 684}, {960, 640}}},
        // Saved on a monitor that is gone: as if nothing were saved.
        FitCase{"saved on a gone screen",
                {0, 0, 1920, 1080},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                QRect(2200, 100, 1000, 700),
                {{240, 104, 1440, 900}, {960, 640}}},
        // Saved smaller than the minimum (a minimum raised since): the minimum wins.
        FitCase{"saved below the minimum",
                {0, 0, 1920, 1080},
                vl::estimatedWindowFrame,
                {1440, 900},
                {960, 640},
                QRect(100, 80, 500, 400),
                {{100, 80, 960, 640}, {960, 640}}}),
    [](const testing::TestParamInfo<FitCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(WindowGeometryText, ReadsWhatItWritesAndNothingElse) {
    const QRect geometry(-50, 20, 1200, 800);
    EXPECT_EQ(vl::windowGeometryText(geometry), "-50 20 1200 800");
    EXPECT_EQ(vl::windowGeometryFromText(vl::windowGeometryText(geometry)), geometry);
    for (const char* text : {"", "1 2 3", "1 2 3 4 5", "a b c d", "0 0 0 10", "0 0 10 -3", "1.5 2 3 4"})
        EXPECT_EQ(vl::windowGeometryFromText(QString::fromLatin1(text)), std::nullopt) << text;
}

} // namespace
