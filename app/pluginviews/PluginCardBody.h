// The body of a Plugin module's card in the rack, over the model of PluginScreens.h: the status line
// (or the no-component text and Choose), the Show Plugin, Knob and Change… buttons, and the knobs the
// sound keeps for the plug-in's parameters, four to a row.
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QWidget>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace vl {

class KnobView;
class SynthModel;

class PluginCardBody : public QWidget {
    Q_OBJECT
public:
    PluginCardBody(SynthModel& model, std::string nodeID, QWidget* parent = nullptr);

    const PluginCard& shown() const { return shown_; }
    KnobView* knob(std::string_view key) const;
    QPushButton* button(const QString& identifier) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildStatus();
    void rebuildKnobs();
    void placeButtons(int width);
    // How many rows the three buttons take at a width (1 to 3), and how high they stand.
    int buttonRows(int width) const;
    int buttonsHeight(int width) const;

    SynthModel& model_;
    std::string nodeID_;
    PluginCard shown_;
    bool built_ = false;
    QVBoxLayout* layout_ = nullptr;
    QWidget* status_ = nullptr;   // the status line (or the no-component text and Choose)
    QWidget* buttons_ = nullptr;  // Show Plugin, Knob, Change…
    QPushButton* show_ = nullptr;
    QPushButton* addKnob_ = nullptr;
    QPushButton* change_ = nullptr;
    QWidget* knobsArea_ = nullptr;
    std::vector<std::pair<std::string, KnobView*>> knobs_;
};

} // namespace vl
