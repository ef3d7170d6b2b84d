// The log categories and the capture that tests read them with.
#include "platform/foundation/Log.h"
#include "platform/foundation/LogCapture.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using vl::LogCapture;

// Pairs a category accessor, a function returning the QLoggingCategory that qCInfo calls, with the
// name every line it logs must carry.
struct CategoryCase {
    const QLoggingCategory& (*category)();
    const char* name;
};

// gtest calls this PrintTo to show a failing case by its name instead of its raw bytes.
void PrintTo(const CategoryCase& c, std::ostream* out) { *out << c.name; }

class LogCategories : public testing::TestWithParam<CategoryCase> {};

TEST_P(LogCategories, CarryTheirNames) {
    const CategoryCase& c = GetParam();
    const LogCapture capture;
    // The printf-style arguments are formatted before capture: 3L fills %ld, and 48000.0 under
    // %.1f reads "48000.0".
    qCInfo(c.category, "Clip: %ld events refused, the engine's queue was full", 3L);
    qCWarning(c.category, "Audio rebuilt at %.1f Hz", 48000.0);
    // Lines compare as category name, message type and text, in the order logged.
    EXPECT_EQ(capture.lines(), (std::vector<LogCapture::Line>{
                                   {c.name, QtInfoMsg, "Clip: 3 events refused, the engine's queue was full"},
                                   {c.name, QtWarningMsg, "Audio rebuilt at 48000.0 Hz"}}));
}

// The last argument names each instance after its category, e.g.
// Cases/LogCategories.CarryTheirNames/midi.
INSTANTIATE_TEST_SUITE_P(Cases, LogCategories,
                         testing::Values(CategoryCase{vl::libraryLog, "library"}, CategoryCase{vl::modelLog, "model"},
                                         CategoryCase{vl::clipsLog, "clips"}, CategoryCase{vl::tracksLog, "tracks"},
                                         CategoryCase{vl::songsLog, "songs"}, CategoryCase{vl::midiLog, "midi"},
                                         CategoryCase{vl::pluginsLog, "plugins"}, CategoryCase{vl::flowLog, "flow"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogCapture, AnInnerCaptureTakesTheLinesUntilItEnds) {
    const LogCapture outer;
    qCInfo(vl::songsLog, "one");
    {
        const LogCapture inner;
        qCInfo(vl::songsLog, "two");
        // A line logged on another thread still goes to the innermost capture; join makes it
        // arrive before the checks.
        std::thread([] { qCInfo(vl::midiLog, "from another thread"); }).join();
        EXPECT_EQ(inner.texts("songs"), std::vector<QString>{"two"});
        EXPECT_EQ(inner.texts("midi"), std::vector<QString>{"from another thread"});
    }
    qCInfo(vl::songsLog, "three");
    // "two" went to the inner capture only, so the outer holds just the lines before and after it.
    EXPECT_EQ(outer.texts("songs"), (std::vector<QString>{"one", "three"}));
}

TEST(LogCapture, ClearForgetsTheLinesSoFar) {
    LogCapture capture;
    qCInfo(vl::clipsLog, "before");
    // clear drops the lines so far, and the capture goes on taking new ones.
    capture.clear();
    qCInfo(vl::clipsLog, "after");
    EXPECT_EQ(capture.texts("clips"), std::vector<QString>{"after"});
}

} // namespace
