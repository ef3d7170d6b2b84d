// A fixed synth's front panel: a card in the panel's orange with a header ("Analog synth", "Front
// panel") and a grid of four columns holding one cell per control of the model (SynthPanel.h): a
// knob bound to its module's setting, edited as the rack's knobs are (a drag is heard at once and is
// one undo step named after the model and the control, "Analog Cutoff"), or an "off" cell for a
// control the sound lacks. It keeps nothing of its own: every change of the sound, the spotlight or
// the opened sound recomputes the cells, so it follows every edit made elsewhere.
//
// Accessibility: the card is "synthPanel", labelled "Analog synth front panel"; each knob
// "panel." and the control's raw value; each off cell one element labelled "Attack, not used by
// this preset".
//
// Threads: main thread.
#pragma once

#include "app/designs/Synth.h"
#include "app/rack/KnobEntry.h"
#include "app/soundviews/SynthPanel.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vl {

class KnobView;
class SynthModel;

class SynthPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr double inset = 14;
    static constexpr double cornerRadius = 16;
    static constexpr double stackSpacing = 10;
    static constexpr double columnSpacing = 4;
    static constexpr double rowSpacing = 12;
    static constexpr int columns = 4;

    // The panel of `synth` over the model's open sound. With `followsTag` it shows the model the
    // sound is tagged with whenever the sound changes (the rack's panel).
    SynthPanelView(SynthModel& model, Synth synth, QWidget* parent = nullptr, bool followsTag = false,
                   FrameTicker& ticker = FrameTicker::shared());
    ~SynthPanelView() override;

    Synth synth() const { return synth_; }
    const std::vector<SynthPanelCell>& cells() const { return cells_; }
    // The knob of a control, or null when its cell is off.
    KnobView* knob(Synth::Control control) const;
    // The cell widget of a control (a knob or an off cell).
    QWidget* cell(Synth::Control control) const;

    // Where the knobs' typed values are asked (the rack's prompt); none: no typing offered.
    void setAskValue(std::function<void(KnobEntry)> ask);

    // Makes the rack show this panel for a tagged sound. Idempotent.
    static void registerInRack();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuild();
    void layoutCells();
    // What the cell's knob is bound to now; none when the cell is off or gone.
    std::optional<SynthPanelKnob> binding(std::size_t index) const;
    double headerHeight() const;
    double rowHeight() const;
    int rows() const;

    SynthModel& model_;
    Synth synth_;
    bool followsTag_;
    FrameTicker& ticker_;
    std::function<void(KnobEntry)> askValue_;
    std::vector<SynthPanelCell> cells_;
    std::vector<QWidget*> widgets_; // one a cell: a KnobView or an off cell
};

// The placeholder of a control the sound lacks: a faint ring, the control's title and "off".
class SynthPanelOffCell : public QWidget {
    Q_OBJECT

public:
    SynthPanelOffCell(const SynthPanelCell& cell, QWidget* parent);
    QString title() const { return title_; }
    static int cellHeight();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

} // namespace vl
