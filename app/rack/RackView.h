// The rack: every module of the open sound as a card of knobs in one scrolling column (RackState
// decides the rows, the first card and where to scroll). Cards are kept by their row's identity and
// brought up to date in place when the sound changes; a card is made only for a module that is new
// to the column (or whose type changed) and dropped when its module goes. The macros card, a fixed
// synth's panel and modules of your own are rows whose views come through CardInserts; in module
// selection mode every top-level card is a toggle of the selection (SelectableCard). While a module of
// your own is open, a registered breadcrumb stands above the cards and Escape goes up one level.
//
// Every knob inside can ask for a typed value: the rack holds the prompt and its dialog.
// Scrolling follows the state's requests, animated over 0.25 s on the ticker's clock unless asked to
// jump.
//
// Threads: main thread.
#pragma once

#include "app/rack/KnobEntry.h"
#include "app/rack/RackState.h"
#include "app/ui/FrameTicker.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace vl {

class KnobEntryDialog;
class KnobView;
class ModuleCardView;
class SynthModel;

class RackView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr double scrollSeconds = 0.25;

    explicit RackView(SynthModel& model, QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());
    ~RackView() override;

    RackState& state() { return state_; }
    KnobEntryPrompt& prompt() { return prompt_; }
    // The dialog of typed values; made at the first request.
    KnobEntryDialog* entryDialog() const { return dialog_; }

    // The row widget with the identity ("macros", "synthPanel", a node id), or null.
    QWidget* row(const std::string& id) const;
    ModuleCardView* card(const std::string& id) const;
    KnobView* knob(const std::string& node, const std::string& param) const;
    // The identities of the rows, top to bottom.
    std::vector<std::string> rowOrder() const;
    // How many row widgets were made since the rack was (for tests and benchmarks).
    int rowsMade() const { return rowsMade_; }

    // Brings the column up to date with the sound now (it also does on every change).
    void sync(bool force = false);
    // Scrolls to the row as the state asks.
    void scrollToRow(const RackScroll& request);
    // Closes the innermost open module of your own; false at the top level. Escape does it.
    bool upOneLevel();
    // The breadcrumb above the cards; null when none is registered.
    QWidget* breadcrumb() const { return breadcrumb_; }
    // The song the sound belongs to, which the breadcrumb names, and what its crumb does after
    // returning to the top level; none until the window sets them.
    void setSong(std::optional<std::string> song, std::function<void()> onSong);
    const std::optional<std::string>& song() const { return song_; }
    const std::function<void()>& onSong() const { return onSong_; }

Q_SIGNALS:
    void songChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBreadcrumb();
    QWidget* makeRow(const RackRow& row);
    void refreshHighlights();

    SynthModel& model_;
    FrameTicker& ticker_;
    RackState state_;
    std::optional<std::string> song_;
    std::function<void()> onSong_;
    KnobEntryPrompt prompt_;
    KnobEntryDialog* dialog_ = nullptr;
    QWidget* column_;
    QVBoxLayout* layout_;
    QWidget* breadcrumb_ = nullptr;
    int topInset_ = 0; // the breadcrumb's height while it shows
    std::map<std::string, QWidget*> rows_;
    std::map<std::string, RackRow::Kind> kinds_;
    std::vector<std::string> order_;
    int rowsMade_ = 0;
    int shownOpened_ = -1;
    bool appeared_ = false;
    int scrollFrom_ = 0;
    int scrollTo_ = 0;
    Clock::Instant scrollStart_{};
    FrameTicker::Subscription scrollFrames_;
};

} // namespace vl
