// Where the user is while a module of your own is open, as a thin bar: a turn-down arrow (or, with
// showsBack, an "Up one level" button), a crumb for the song when there is one, one for the sound and
// one for every open level, separated by chevrons; the current level bold and tinted. Each crumb
// leads back to its level; Escape goes up one level. At the top level of the sound the bar is hidden
// and takes no room; it fades and slides in from the top when a level opens. The rack shows it above
// its cards and the main window above its flow area.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/ModuleBreadcrumbModel.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QToolButton;
class QVariantAnimation;

namespace vl {

class SynthModel;

class ModuleBreadcrumb : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 28;
    static constexpr int backBarHeight = 32;
    static constexpr int fadeMilliseconds = 250;

    ModuleBreadcrumb(SynthModel& model, QWidget* parent = nullptr, bool showsBack = false);

    ModuleBreadcrumbModel& state() { return state_; }
    void setSong(std::optional<std::string> song);
    // Builds the bar anew from the model (done whenever the levels or the sound's name change).
    void refresh();
    // The crumb buttons, in order.
    const std::vector<QToolButton*>& crumbButtons() const { return buttons_; }
    QToolButton* backButton() const { return back_; }
    // How far the bar has come in: 0 hidden, 1 in place.
    double appearance() const { return appearance_; }
    void finishAnimation();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The bar appeared or left; the places that show it make room for it.
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void clearCrumbs();

    ModuleBreadcrumbModel state_;
    bool showsBack_;
    QHBoxLayout* row_;
    QToolButton* back_ = nullptr;
    std::vector<QToolButton*> buttons_;
    std::vector<QWidget*> parts_;
    std::vector<Crumb> shown_;
    bool wasShown_ = false;
    double appearance_ = 0;
    QVariantAnimation* animation_;
};

} // namespace vl
