// The inside of an open module of your own on the rack: the module's own card (with "Close" and the
// ring), the heading "Inside " and its name, a card for every node inside (modules of your own as
// their cards, other modules as module cards, both selectable in selection mode; ports as port cards,
// which are not), and the face as text, collapsed, last. Kept while the level is shown: a change of
// the sound brings the cards up to date in place and makes new ones only when the nodes inside
// change. A level whose module is gone shows nothing.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/ModuleLevelModel.h"
#include "app/rack/KnobEntry.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vl {

class FaceSourceView;
class ModuleOfYourOwnRow;
class SynthModel;

class ModuleLevelView : public QWidget {
    Q_OBJECT

public:
    ModuleLevelView(SynthModel& model, std::string path, std::function<bool(const std::string&)> highlighted = {},
                    std::function<void(KnobEntry)> askValue = {}, QWidget* parent = nullptr,
                    FrameTicker& ticker = FrameTicker::shared());

    const ModuleLevelModel& state() const { return state_; }
    // Brings the level up to date with the sound (done on every change of it).
    void refresh();

    ModuleOfYourOwnRow* ownCard() const { return own_; }
    QLabel* heading() const { return heading_; }
    // The card of an inner node by its path; null when it has none.
    QWidget* card(const std::string& path) const;
    // The inner cards' paths, in order.
    std::vector<std::string> cardOrder() const;
    FaceSourceView* faceText() const { return face_; }
    // How many cards were made since the level was (for tests and benchmarks).
    int cardsMade() const { return cardsMade_; }

private:
    QWidget* makeCard(const LevelCard& card);
    void clear();

    SynthModel& model_;
    ModuleLevelModel state_;
    std::function<bool(const std::string&)> highlighted_;
    std::function<void(KnobEntry)> askValue_;
    FrameTicker& ticker_;
    QVBoxLayout* layout_;
    ModuleOfYourOwnRow* own_ = nullptr;
    QLabel* heading_ = nullptr;
    FaceSourceView* face_ = nullptr;
    std::vector<LevelCard> shown_;
    std::map<std::string, QWidget*> cards_;
    int cardsMade_ = 0;
};

// Makes the rack show modules of your own by their cards, open levels by their insides, and the
// breadcrumb above its cards.
void registerModuleOfYourOwnViews();

} // namespace vl
