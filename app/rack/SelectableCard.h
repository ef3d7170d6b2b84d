// A card of the rack as a toggle of the module selection: while module selection mode is on, this
// overlay lies over the card it was attached to, so the card's own buttons, knobs and menus stay
// inert; it dims the card to 0.6 when its module is not selected, draws a checkmark (selected) or an
// empty circle at the top-leading corner and a yellow outline around a selected card, and a click
// anywhere on the card toggles the path in the selection. Outside selection mode it is hidden and the
// card is untouched. While selecting, the card is one element: assistive technology sees only this
// checkable button named after the module, and none of the card's controls takes the keyboard (the
// one that had it lets go), so arrow keys turn no knob; leaving selection mode gives both back.
//
// Threads: main thread.
#pragma once

#include "app/rack/SelectableCardModel.h"

#include <QAbstractButton>

namespace vl {

class SynthModel;

class SelectableCard : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 16;

    // Lies over the card (a child of it) for the path.
    SelectableCard(SynthModel& model, std::string path, QWidget* card);

    // Makes the card selectable: its overlay is made the first time selection mode is on (a rack of
    // many cards makes none until then).
    static void attach(SynthModel& model, const std::string& path, QWidget* card);
    // Whether the card was made selectable.
    static bool isSelectable(const QWidget* card);

    const SelectableCardModel& state() const { return state_; }
    // The overlay of a card, if it has one yet.
    static SelectableCard* of(const QWidget* card);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void nextCheckState() override {}

private:
    void follow();
    // Takes the card's own controls out of the keyboard's reach and of the accessibility tree, or
    // gives them back as they were.
    void makeCardInert(bool inert);

    SelectableCardModel state_;
    bool inert_ = false;
};

} // namespace vl
