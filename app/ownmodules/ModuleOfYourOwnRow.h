// The card of one module of your own on the rack: a header with the module's symbol, the "Module"
// badge (dropped when the width is too short for it; the buttons keep their size), "Edit face" and
// "Open"/"Close"; the line of its ports; its face, live (PanelFaceView); and a hint until the face
// has a Knob or Switch. The card is tinted in the colour of modules of your own, stronger while open;
// an open card wears the glowing ring, a closed one a stroke that the rack's highlight makes full and
// 3 points wide. Assistive technology reads it as one group named "Pad, a module of your own" (",
// open") with the actions "Open"/"Close", "Edit face" and "Select for a module"; its context menu
// offers "Select for a Module" and "Make Module…". Everything is read from the model (ModuleRowModel)
// whenever the sound or the open levels change.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/ModuleRowModel.h"
#include "app/ui/FrameTicker.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include <QAbstractButton>
#include <QLabel>

class QLabel;

namespace vl {

class ModulePortsView;
class PanelFaceView;
class SynthModel;

// The colour of modules of your own: sRGB 0.98, 0.80, 0.25.
QColor moduleOfYourOwnTint();
// A small bordered button with a symbol and its title, kept at its ideal size: painted, so that a
// level of many cards makes its buttons cheaply.
class SmallButton : public QAbstractButton {
    Q_OBJECT

public:
    SmallButton(const QString& title, std::string_view symbol, QWidget* parent = nullptr);
    // The symbol before the title; none for an empty name.
    void setSymbol(std::string_view symbol);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    bool event(QEvent* event) override;

private:
    std::string symbol_;
    bool hovered_ = false;
    mutable QSize hint_;       // measured once until the title, symbol or font change
    mutable QString hintText_; // the title it was measured for
};

class ModuleOfYourOwnRow : public QWidget {
    Q_OBJECT

public:
    static constexpr double padding = 14;
    static constexpr double spacing = 12;
    static constexpr double cornerRadius = 16;
    static constexpr double symbolSide = 16;

    // The card of the module at the path; `highlighted` is the rack's test for a path.
    ModuleOfYourOwnRow(SynthModel& model, std::string path, std::function<bool(const std::string&)> highlighted = {},
                       QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());

    const ModuleRowModel& state() const { return state_; }
    const std::string& path() const { return state_.path(); }
    // Reads the card from the model again (done on every change of the sound or the open levels).
    void refresh();
    // The rack's highlight changed.
    void refreshHighlight();

    // What shows now (for tests).
    bool showsBadge() const { return showsBadge_; }
    SmallButton* editFaceButton() const { return editFace_; }
    SmallButton* openButton() const { return open_; }
    ModulePortsView* portsView() const { return ports_; }
    PanelFaceView* faceView() const { return face_; }
    // The hint's label; made the first time the hint shows.
    QLabel* hintLabel() const { return hint_; }
    bool showsHint() const { return hint_ != nullptr && !hint_->isHidden(); }
    QRectF badgeRect() const;
    int paintCount() const { return paintCount_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    double headerHeight() const;
    double badgeWidth() const;

    ModuleRowModel state_;
    std::function<bool(const std::string&)> highlighted_;
    FrameTicker& ticker_;
    SmallButton* editFace_;
    SmallButton* open_;
    ModulePortsView* ports_;
    PanelFaceView* face_ = nullptr;
    QLabel* hint_ = nullptr;
    bool showsBadge_ = true;
    std::shared_ptr<const Patch> shownPatch_;           // the version of the sound it showed last
    const Patch::Node* shownNode_ = nullptr;            // its node in that version
    const std::vector<Patch::Link>* shownLinks_ = nullptr; // the links around it there
    // The height for the last width asked, until the card changes.
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
    bool open_state_ = false;
    int paintCount_ = 0;
};

} // namespace vl
