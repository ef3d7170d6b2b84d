// A module card of the rack: a rounded panel tinted in the module family's colour, with a header (a
// dot in the tint, the module's title, a book menu opening the manual at the module's chapter or its
// entry of the module reference, a scope when the module has one), the insert its kind carries,
// and the grid of knobs for its settings, four to a row. Each knob turns its setting through the
// editing model: a drag live and one undo step at its end, every other adjustment one undo step,
// named after the module's catalogue title and the setting ("Filter cutoff").
//
// The card is kept while its module is in the sound and brought up to date in place (refresh): only
// the knobs whose look changed repaint. Its outline is 1 point at 35% of the tint, 2 points in the
// full tint while it is highlighted, changing over 0.3 s. Its header's context menu offers "Select
// for a Module" and "Make Module…", except for the modules a sound holds only once.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/rack/CardKnobs.h"
#include "app/rack/KnobEntry.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QToolButton;

namespace vl {

class KnobView;
class SynthModel;

class ModuleCardView : public QWidget {
    Q_OBJECT

public:
    static constexpr double padding = 14;
    static constexpr double spacing = 10;
    static constexpr double headerHeight = 22;
    static constexpr double knobColumnSpacing = 4;
    static constexpr double knobRowSpacing = 8;
    static constexpr double cornerRadius = 16;
    static constexpr double highlightSeconds = 0.3;

    // The card of the node in the open sound; its knobs ask for typed values through askValue.
    ModuleCardView(SynthModel& model, const Patch::Node& node, const ModuleCatalog::Module& module,
                   std::function<void(KnobEntry)> askValue, QWidget* parent = nullptr,
                   FrameTicker& ticker = FrameTicker::shared());
    ~ModuleCardView() override;

    const std::string& nodeID() const { return nodeID_; }
    const std::string& type() const { return type_; }

    // Brings the card up to date with its node: the title and every knob's look. A node equal to the
    // one shown last is skipped unless forced (the spotlight or the opened sound changed).
    void refresh(const Patch::Node& node, const ModuleCatalog::Module& module, bool force = false);
    void setHighlighted(bool highlighted);
    bool highlighted() const { return highlighted_; }
    // The outline's share between plain (0) and highlighted (1) now.
    double highlightProgress() const { return progress_; }

    const std::vector<KnobView*>& knobs() const { return knobs_; }
    KnobView* knob(std::string_view param) const;
    QWidget* insert() const { return insert_; }
    QRectF headerRect() const;
    // The book button (none when the manual tells nothing about the module) and its menu's items:
    // the chapter, then the module reference; each opens the manual through the model's openManual.
    QToolButton* manualButton() const { return book_; }
    void fillManualMenu(QMenu& menu);
    // The knobs' rectangles by grid cell (fillers leave their cells empty).
    const KnobGrid& grid() const { return grid_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    double insertHeight(double innerWidth) const;
    void layoutContents();
    // The spotlight rings of the card's knobs, drawn by the card so that their glow has room.
    void followSpotlight();
    QRectF ringRect(const KnobView& knob) const;

    SynthModel& model_;
    FrameTicker& ticker_;
    std::string nodeID_;
    std::string type_;
    std::string title_;
    std::string moduleTitle_;
    QColor tint_;
    std::optional<InsertPlacement> placement_;
    QWidget* insert_ = nullptr;
    QWidget* scope_ = nullptr;
    QToolButton* book_ = nullptr;
    std::vector<std::string> params_;
    std::vector<KnobView*> knobs_;
    KnobGrid grid_;
    std::optional<Patch::Node> shown_;
    bool highlighted_ = false;
    double progress_ = 0;
    double progressFrom_ = 0;
    Clock::Instant animationStart_{};
    FrameTicker::Subscription frames_;
    FrameTicker::Subscription ringFrames_;
    Clock::Instant ringSince_{};
    double ringPulse_ = 0;
};

} // namespace vl
