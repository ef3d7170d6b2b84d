// The small live scope at the end of a module card's header (ModuleScopeModel): 64 × 22 points, the
// trace of an LFO or envelope in the module's tint, or a bar following any other module's level. It
// reads the selected part's engine on the frame ticker, at most 30 times a second, and only while it
// is shown; hidden, it subscribes to nothing. It takes no input and is hidden from accessibility.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/ModuleScopeModel.h"
#include "app/ui/FrameTicker.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace vl {

class ModuleScopeView : public QWidget {
    Q_OBJECT

public:
    // The reading of the scope's output this tick (none: the engine has no such node or port).
    using Reader = std::function<std::optional<ModuleScopeModel::Reading>(const std::string& node,
                                                                         const std::string& port)>;

    ModuleScopeView(ModuleScopeModel scope, Reader reader, QColor tint, QWidget* parent = nullptr,
                    FrameTicker& ticker = FrameTicker::shared());

    const ModuleScopeModel& scope() const { return scope_; }
    // Whether frames are coming (the scope is shown).
    bool isTicking() const { return frames_.isActive(); }
    // One tick by hand, as the ticker does: read, record, repaint.
    void tick(Clock::Instant now);
    // Draws the scope into a canvas of the size given (the trace or the bar).
    void paintScope(QPainter& painter, double w, double h) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ModuleScopeModel scope_;
    Reader reader_;
    QColor tint_;
    FrameTicker& ticker_;
    FrameTicker::Subscription frames_;
};

// Registers the scope as the rack cards' scope insert: it reads the node's first output from the
// engine of the selected part (AudioHost::engine, asked anew every tick).
void registerModuleScopeInsert();

} // namespace vl
