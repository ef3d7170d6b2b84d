// The song's rings (SongRings.h) on screen: a ring for every track of the open song in a grid that
// fills the view, on the launch background, each with the track's name and "5 in 16" or "holds the
// chords" under it; a track not heard is dimmed. A lesson lays it over the flow area. It has no
// controls; while shown it follows the playhead on the frame ticker and repaints only when a ring's
// step or the chord changed.
//
// Threads: main thread.
#pragma once

#include "app/controls/EuclidRing.h"
#include "app/controls/SongRings.h"
#include "app/ui/Accessibility.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>

namespace vl {

class SongModel;

class SongRingsView : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    static constexpr double rowSpacing = 18;
    static constexpr double captionSpacing = 6;
    static constexpr double captionHeight = 40; // the name (17 points) over the second line (13)
    static constexpr double ringShare = 0.86;   // a Euclid ring's share of the diameter

    SongRingsView(SynthModel& model, SongModel& song, QWidget* parent = nullptr,
                  FrameTicker& ticker = FrameTicker::shared());

    const std::vector<SongRingCell>& cells() const { return cells_; }
    RingGrid grid() const;
    // The chord shown now (empty without chords) and a cell's ring look.
    std::string chordNow() const;
    EuclidRingLook ringLook(const SongRingCell& cell) const;
    // Where a cell's ring square stands (diameter × diameter).
    QRectF ringSquare(std::size_t cell) const;
    // Works out what shows now; repaints when it changed. A new chord comes in on a spring (0.5 s,
    // damping 0.85): the old one rises out as the new one rises in.
    void refresh();
    // How far the chord's change has come: 0 just changed … 1 settled.
    double chordProgress() const;

    std::vector<AccessibleElement> accessibleElements() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    std::string shownKey() const;

    SynthModel& model_;
    SongModel& song_;
    FrameTicker& ticker_;
    FrameTicker::Subscription frames_;
    std::vector<SongRingCell> cells_;
    std::vector<std::string> chords_;
    std::string shown_;
    std::string chordShown_;  // the chord drawn now
    std::string chordBefore_; // the one it replaced, rising out
    Clock::Instant chordSince_{};
    bool chordMoving_ = false;
};

// Paints the chord in its circle into the square; while it changes (progress below 1) the chord before
// rises out above it.
void paintChordNow(QPainter& painter, const QRectF& square, const QString& chord, const QString& before = {},
                   double progress = 1);

} // namespace vl
