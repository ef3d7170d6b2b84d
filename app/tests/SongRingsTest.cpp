// The song's rings: the grid and the chord playing as tables, the cells of a song, and the view over
// a real song model offscreen, saved under ui-review/.
#include "ModelFixtures.h"
#include "SongModelFixtures.h"
#include "app/controls/SongRings.h"
#include "app/controls/SongRingsView.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"
#include "app/songmodel/SongModel.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"

#include <limits>

namespace {

using vl::RingGrid;
using vl::Song;
namespace harness = vl::harness;

TEST(RingGrid, FitsTheRingsIntoTheArea) {
    const struct {
        int tracks;
        double w, h;
        RingGrid grid;
    } cases[] = {
        {1, 1000, 300, {1, 1, 236}},      // one track, wide and short: H − 64
        {8, 800, 800, {3, 3, 204}},       // 2 columns: 137.5, 4: 190
        {2, 100, 100, {2, 1, 30}},
        {2, 114, 200, {1, 2, 37}},        // a tie (37 both ways) keeps fewer columns
        {5, 50, 60, {5, 1, 0}},           // no room at all
        {0, 1000, 300, {1, 1, 236}},      // no tracks: one
        {4, 1000, 400, {4, 1, 240}},
    };
    for (const auto& each : cases) {
        const RingGrid grid = vl::ringGrid(each.tracks, each.w, each.h);
        EXPECT_EQ(grid.columns, each.grid.columns) << each.tracks << " in " << each.w << "×" << each.h;
        EXPECT_EQ(grid.rows, each.grid.rows) << each.tracks << " in " << each.w << "×" << each.h;
        EXPECT_DOUBLE_EQ(grid.diameter, each.grid.diameter) << each.tracks << " in " << each.w << "×" << each.h;
    }
}

// Each chord lasts four beats, and the four chords wrap every 16. Going by these cases, −1 still
// gives Am while −4.5 gives G (index 3), and NaN gives the first chord.
TEST(ChordNow, FourBeatsAChordRoundTheSong) {
    const std::vector<std::string> chords = {"Am", "F", "C", "G"};
    const struct {
        double beat;
        const char* chord;
    } cases[] = {{0, "Am"}, {3.9, "Am"}, {4, "F"}, {9.5, "C"}, {15.99, "G"}, {16, "Am"}, {-1, "Am"},
                 {-4.5, "G"}, {std::numeric_limits<double>::quiet_NaN(), "Am"}};
    for (const auto& each : cases) EXPECT_EQ(vl::chordNowText(chords, each.beat), each.chord) << each.beat;
    // No chords gives empty text, and a chord count of zero gives no index.
    EXPECT_EQ(vl::chordNowText({}, 9.5), "");
    EXPECT_EQ(vl::chordIndex(9.5, 0), std::nullopt);
    EXPECT_EQ(vl::chordIndex(-4.5, 4), 3u);
}

// Three tracks: a Euclid without notes, the same sound with notes, a sound without a Euclid.
Song ringSong() {
    Song song = vltest::numberedSong(3, "Rings");
    song.chords = {"Am", "F", "C", "G"};
    const vl::Patch kick = vl::findFactoryDesign("euclid-kick")->makePatch();
    song.tracks[0].patch = kick;
    song.tracks[0].clip.notes.clear();
    song.tracks[1].patch = kick;
    song.tracks[2].clip.notes.clear();
    return song;
}

TEST(SongRingCells, EuclidTracksShowTheirRhythmAndTheRestHoldTheChords) {
    Song song = ringSong();
    song.tracks[2].muted = true;
    // Track 0 shows its Euclid ring and its rhythm as the caption. Track 1 has notes, so it holds
    // the chords. Muting track 2 drops its opacity to 0.3.
    const std::vector<vl::SongRingCell> cells = vl::songRingCells(song);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].ringNode, "euclid");
    EXPECT_EQ(cells[0].caption, "4 in 16");
    EXPECT_EQ(cells[1].ringNode, std::nullopt) << "notes: the chords, even with a Euclid";
    EXPECT_EQ(cells[1].caption, "holds the chords");
    EXPECT_EQ(cells[2].caption, "holds the chords");
    EXPECT_DOUBLE_EQ(cells[0].opacity, 1);
    EXPECT_DOUBLE_EQ(cells[2].opacity, 0.3) << "muted";
    song.tracks[2].muted = false;
    // A solo on track 1 dims every other track, here track 0, to 0.3.
    song.tracks[1].solo = true;
    const std::vector<vl::SongRingCell> solo = vl::songRingCells(song);
    EXPECT_DOUBLE_EQ(solo[0].opacity, 0.3);
    EXPECT_DOUBLE_EQ(solo[1].opacity, 1);
}

class SongRingsOnScreen : public vltest::ModelTest {};

TEST_F(SongRingsOnScreen, TheGridOfRingsAndChords) {
    vl::SynthModel& model = makeModel();
    vl::SongModel songModel(model, ringSong());
    double beat = 9.5;
    // The playhead reads beat by reference, so changing beat and then calling refresh moves the
    // chord.
    model.playhead = [&] {
        vl::ClipPlayer::Status status;
        status.isPlaying = true;
        status.beat = beat;
        return status;
    };
    vl::SongRingsView view(model, songModel);
    ASSERT_TRUE(harness::show(view, {900, 420}));
    EXPECT_EQ(view.grid().columns, 3);
    // At 900 × 420, three columns give a diameter of 860 / 3, and beat 9.5 falls on the third
    // chord, C.
    EXPECT_DOUBLE_EQ(view.grid().diameter, 860.0 / 3);
    EXPECT_EQ(view.chordNow(), "C");
    const QString tree = vl::accessibilityTree(&view);
    EXPECT_TRUE(tree.contains("[songRings]")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("\"Chord\" = C")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("\"T0\" = 4 in 16")) << tree.toStdString();
    harness::save(harness::render(view), "song-rings");
    // Beat 16 wraps back to Am, and since the change has only just begun its progress is near
    // zero.
    beat = 16;
    view.refresh();
    EXPECT_EQ(view.chordNow(), "Am");
    EXPECT_LT(view.chordProgress(), 0.1) << "the new chord comes in";
    songModel.setMuted(true, 2);
    // The mute reaches the view only once the event loop has run.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.cells()[2].opacity, 0.3);
}

TEST_F(SongRingsOnScreen, ANewChordComesInOnASpring) {
    vl::SynthModel& model = makeModel();
    vl::SongModel songModel(model, ringSong());
    double beat = 0;
    model.playhead = [&] {
        vl::ClipPlayer::Status status;
        status.isPlaying = true;
        status.beat = beat;
        return status;
    };
    // The view's spring is driven by a manual clock, so progress moves only when the test advances
    // it.
    vl::ManualClock clock;
    vl::FrameTicker ticker(clock);
    vl::SongRingsView view(model, songModel, nullptr, ticker);
    ASSERT_TRUE(harness::show(view, {900, 420}));
    EXPECT_DOUBLE_EQ(view.chordProgress(), 1);
    beat = 4;
    view.refresh();
    EXPECT_EQ(view.chordNow(), "F");
    EXPECT_NEAR(view.chordProgress(), 0, 1e-9);
    // After 120 ms the new chord is partway in. After a further 1500 ms it has settled at 1.
    clock.advance(std::chrono::milliseconds(120));
    const double midway = view.chordProgress();
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 0.95);
    harness::save(harness::render(view), "song-rings-chord-changing");
    clock.advance(std::chrono::milliseconds(1500));
    view.refresh();
    EXPECT_DOUBLE_EQ(view.chordProgress(), 1) << "settled";
}

} // namespace
