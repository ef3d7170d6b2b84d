// The plug-in screens on screen, over the models of PluginScreens.h:
// - PluginCardBody: the body of a Plugin module's card in the rack (status, actions, knobs), and
//   TrackNotesCardBody for the Track notes module; registerPluginCardInserts() puts both into the
//   rack's card inserts.
// - PluginPickerView and PluginKnobPickerView: the two sheets; PluginSheets shows them over a window
//   while the model asks for them and clears the model's request when they go, however they go.
// - PluginPanelLayer: over a window's content, the dimmed layer and the panel (PluginWindowView) of
//   the plug-in whose window the model shows; the panel's Done keeps what changed inside the plug-in
//   as one undo step. The plug-in's own view is its X11 interface where it has one and a display
//   can take it, else a generic view of its parameters (PluginGenericView), else a line saying it
//   has no view; the slot keeps the view for the next opening.
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QGridLayout;

namespace vl {

class KnobView;
class SynthModel;
class PluginUnit;
class PluginPanelStage;
class ScaleFadeEffect;
class Transition;

// A small spinning progress indicator.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int side_;
    int timer_ = 0;
    int step_ = 0;
};

// ---- The card ------------------------------------------------------------------------------------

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

class TrackNotesCardBody : public QWidget {
    Q_OBJECT
public:
    TrackNotesCardBody(SynthModel& model, std::string nodeID, QWidget* parent = nullptr);
    const TrackNotesCard& shown() const { return shown_; }

private:
    void refresh();
    SynthModel& model_;
    std::string nodeID_;
    TrackNotesCard shown_;
    QLabel* targets_ = nullptr;
};

// Registers the plug-in card and the Track notes card with the rack's card inserts.
void registerPluginCardInserts();

// ---- The sheets ---------------------------------------------------------------------------------

class PluginPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{420, 360};
    PluginPickerView(SynthModel& model, PluginPickerRequest request, QWidget* parent = nullptr);
    PluginPickerState& state() { return state_; }
    // Lists the installed plug-ins now instead of after the first paint.
    void loadNow();
    // The sheet is done (Cancel, a choice): it asks to close.
    std::function<void()> onDone;

private:
    void rebuild();
    PluginPickerState state_;
    QLabel* title_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* listArea_ = nullptr;
};

class PluginKnobPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{420, 440};
    PluginKnobPickerView(SynthModel& model, std::string path, QWidget* parent = nullptr);
    PluginKnobPickerState& state() { return state_; }
    QLineEdit* searchField() const { return search_; }
    std::function<void()> onDone;
    void rebuild();

private:
    PluginKnobPickerState state_;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* listArea_ = nullptr;
};

// Shows the plug-in picker and the knob picker as sheets of the window while the model asks for them.
class PluginSheets : public QObject {
    Q_OBJECT
public:
    PluginSheets(SynthModel& model, QWidget* window);
    ~PluginSheets() override;
    QDialog* pickerSheet() const { return picker_; }
    QDialog* knobPickerSheet() const { return knobPicker_; }

private:
    void followPicker();
    void followKnobPicker();
    SynthModel& model_;
    QPointer<QWidget> window_;
    QPointer<QDialog> picker_;
    QPointer<QDialog> knobPicker_;
};

// ---- The panel ---------------------------------------------------------------------------------

// A control per writable parameter of a plug-in, by its unit and options: a menu of choices, a
// switch, or a slider with the value's text. It writes as the plug-in's own interface would, so the
// knobs that show a parameter follow, and it follows changes made elsewhere.
class PluginGenericView : public QWidget {
    Q_OBJECT
public:
    PluginGenericView(std::shared_ptr<PluginUnit> unit, QWidget* parent = nullptr);
    ~PluginGenericView() override;
    QSize sizeHint() const override;
    // Sets a parameter as a person at this view would.
    void write(std::uint64_t address, float value);

private:
    struct Row;
    void show(std::uint64_t address, float value);
    std::shared_ptr<PluginUnit> unit_;
    std::uint64_t observer_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Row>> rows_;
    QWidget* form_ = nullptr;
    int count_ = 0;
};

// A plug-in's own X11 interface inside a native child window: it runs at 30 Hz, hears of every
// parameter change, and what it writes reaches the plug-in as its own interface's writes do.
class Lv2UiHost;
class PluginX11View : public QWidget {
    Q_OBJECT
public:
    static constexpr int idleMilliseconds = 33;
    // Throws std::runtime_error when the interface does not load.
    PluginX11View(std::shared_ptr<PluginUnit> unit, const std::string& pluginURI, double sampleRate,
                  QWidget* parent = nullptr);
    ~PluginX11View() override;
    QSize sizeHint() const override { return preferred_.isValid() ? preferred_ : pluginViewDefaultSize; }
    Lv2UiHost& interface() { return *ui_; }
    // Whether the plug-in has an X11 interface this host can load, and the display is X11.
    static bool available(const std::string& pluginURI);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::shared_ptr<PluginUnit> unit_;
    std::unique_ptr<Lv2UiHost> ui_;
    std::uint64_t observer_ = 0;
    QSize preferred_;
    int timer_ = 0;
};

// The panel of one plug-in: its header with Done, a divider, and its view at the size agreed.
class PluginWindowView : public QWidget {
    Q_OBJECT
public:
    PluginWindowView(SynthModel& model, std::string path, std::function<void()> close, QWidget* parent = nullptr);
    ~PluginWindowView() override;

    const std::string& path() const { return path_; }
    bool loaded() const { return loaded_; }
    QSize viewSize() const { return size_; }
    // The plug-in's view, once loaded; none when it has none.
    QWidget* pluginView() const { return view_.data(); }
    QPushButton* doneButton() const { return done_; }
    // Loads the view now rather than after the panel first shows.
    void loadNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishLoading(QWidget* view);

    SynthModel& model_;
    std::string path_;
    std::function<void()> close_;
    QSize size_ = pluginViewDefaultSize;
    bool loaded_ = false;
    bool loading_ = false;
    QPointer<QWidget> view_;
    std::shared_ptr<QObject> keep_; // the slot's view, while embedded
    QWidget* area_ = nullptr;
    QPushButton* done_ = nullptr;
};

// Over a window's content: nothing while the model shows no plug-in window, else a black layer at
// 0.32 that takes every click and the panel of that plug-in, centred. Every change of the window
// shown is a transition: the layer fades in or out, and a panel comes and goes fading as it scales
// from 0.97 about its centre. A panel whose plug-in is no longer shown fades out, taking no input,
// and is deleted once gone.
class PluginPanelLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr double dimming = 0.32;
    static constexpr std::chrono::milliseconds transitionTime{180};
    // The scale a panel comes from and goes to.
    static constexpr double arrivingScale = 0.97;

    PluginPanelLayer(SynthModel& model, QWidget* content);
    // The panel of the plug-in window the model shows; none while it shows none.
    PluginWindowView* panel() const;
    // The panels on their way out.
    std::vector<PluginWindowView*> leavingPanels() const;
    // How far the layer has come in: 0 (gone) … 1, the backdrop at `dimming` times this.
    double presence() const;
    // How a panel of this layer is drawn now (its opacity and scale); none for another widget.
    static const ScaleFadeEffect* appearance(const PluginWindowView* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void leave(PluginPanelStage* stage);
    void hideWhenGone();
    void place();
    SynthModel& model_;
    Transition* backdrop_;
    PluginPanelStage* stage_ = nullptr;
    std::vector<QPointer<PluginPanelStage>> leaving_;
};

} // namespace vl
