// The song's rings laid over the flow area while the running lesson shows them: they come and go
// over half a second, eased in and out, covering the whole area, and are not there at all (nothing
// ticks) while no lesson shows them.
//
// Threads: main thread.
#pragma once

#include "app/controls/SongRingsView.h"
#include "app/ui/FrameTicker.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace vl {

class AppSession;
class ScaleFadeEffect;

class SongRingsLayer : public QObject {
    Q_OBJECT

public:
    static constexpr double fadeSeconds = 0.5;

    // Over `area`, which it follows in size.
    SongRingsLayer(AppSession& session, QWidget& area, FrameTicker& ticker = FrameTicker::shared());
    ~SongRingsLayer() override;

    // The view while it is there (shown or fading), else null.
    SongRingsView* view() const { return view_; }
    // 0 gone … 1 shown.
    double opacity() const { return opacity_; }
    bool isFading() const { return fade_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void frame(Clock::Instant now);

    AppSession& session_;
    QWidget& area_;
    FrameTicker& ticker_;
    FrameTicker::Subscription fade_;
    QPointer<SongRingsView> view_;
    ScaleFadeEffect* effect_ = nullptr;
    bool shown_ = false;
    double opacity_ = 0;
    double from_ = 0;
    Clock::Instant since_{};
};

} // namespace vl
