/*
 * Builds the visuals window's content by hand: a toolbar strip, an optional OpenGL view under it,
 * and a floating knobs panel raised over the view's bottom edge. Changes to the model drive
 * everything. openedChanged and patchChanged go through followParts, which decides whether any
 * part shows the XY screen and then calls follow. visualChanged calls follow directly, which
 * retitles the menu button and either rebuilds the knobs or only restyles them. Geometry is set in
 * resizeEvent and placePanel rather than by a layout on the window, and the knob grid is refilled
 * only when its column count changes.
 */
#include "app/visualswindow/VisualsWindow.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/KnobView.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visualswindow/VisualsView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// The view starts this far down and paintEvent draws the toolbar's ground and its separator inside
// this strip.
constexpr int toolbarHeight = 44;
constexpr int knobSpacing = 18;
// Used both as the panel's inner margin and as the gap between the panel and the window's sides
// and bottom.
constexpr int panelPadding = 12;
constexpr int knobMinimumWidth = 64;

// The knobs' panel: ultra-thin material in a rounded rectangle of radius 14.
class KnobsPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the rounded translucent ground is painted here; the knobs are child widgets laid out by
    // the panel's grid.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::material(Theme::Material::ultraThin));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

// actions_ is built on the same model, so menu picks and knob edits change the model whose signals
// this window follows.
VisualsWindow::VisualsWindow(SynthModel& model, QWidget* parent)
    : QWidget(parent), model_(model), actions_{model} {
    setObjectName("visuals");
    setWindowTitle("Visuals");

    // Without OpenGL view_ stays null, and resizeEvent and paintEvent then skip it and fill the
    // picture area themselves.
    if (VisualsView::openGLAvailable()) view_ = new VisualsView(model_, this);
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName("visuals.toolbar");
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(12, 6, 12, 6);
    menuButton_ = new QToolButton(toolbar_);
    menuButton_->setObjectName("visuals.choose");
    menuButton_->setToolTip(QString::fromUtf8(chooseVisualHelp.data(), qsizetype(chooseVisualHelp.size())));
    // InstantPopup opens the menu on any click of the title, not only on an arrow part.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuButton_->setFont(Theme::font(TextStyle::headline));
    menuButton_->setAutoRaise(true);
    // The title carries its own chevron.
    menuButton_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    menu_ = new QMenu(menuButton_);
    for (const BuiltInShader& builtIn : BuiltInShader::all()) {
        QAction* item = menu_->addAction(QString::fromStdString(builtIn.shader.name));
        item->setObjectName(QString::fromStdString("visual." + builtIn.id));
        // The id is copied into the lambda, so the action keeps its own string rather than a
        // reference to the loop's element.
        const std::string id = builtIn.id;
        connect(item, &QAction::triggered, this, [this, id] { actions_.choose(id); });
    }
    menuButton_->setMenu(menu_);
    knobsToggle_ = new QToolButton(toolbar_);
    knobsToggle_->setObjectName("visuals.knobs");
    knobsToggle_->setText("Knobs");
    knobsToggle_->setCheckable(true);
    knobsToggle_->setChecked(false);
    knobsToggle_->setIcon(symbolIcon(Icon::sliderHorizontal3, Theme::primaryText()));
    knobsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    knobsToggle_->setFont(Theme::font(TextStyle::body));
    knobsToggle_->setAutoRaise(true);
    bar->addStretch(1);
    bar->addWidget(menuButton_);
    bar->addStretch(1);
    bar->addWidget(knobsToggle_);

    panel_ = new KnobsPanel(this);
    panel_->setObjectName("visuals.knobsPanel");
    panelGrid_ = new QGridLayout(panel_);
    panelGrid_->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    panelGrid_->setHorizontalSpacing(knobSpacing);
    panelGrid_->setVerticalSpacing(panelPadding);
    panelGrid_->setSizeConstraint(QLayout::SetFixedSize);
    // Hidden to match the toggle, which starts unchecked.
    panel_->hide();
    connect(knobsToggle_, &QToolButton::toggled, this, [this](bool on) {
        panel_->setVisible(on);
        // Placed again on every toggle, so the panel shows at the size and position of the current
        // knobs and window.
        placePanel();
    });

    connect(&model_, &SynthModel::visualChanged, this, &VisualsWindow::follow);
    // The part patches change when a sound is loaded into a part: the model tells of its own.
    connect(&model_, &SynthModel::openedChanged, this, &VisualsWindow::followParts);
    connect(&model_, &SynthModel::patchChanged, this, &VisualsWindow::followParts);
    // Run once now so the title, the XY flag and the knobs match the model before any signal
    // arrives.
    followParts();
    resize(720, 480);
}

// Each part's patch is tested on its own as a one-element span, and the loop stops at the first
// part that shows the XY screen.
void VisualsWindow::followParts() {
    const AudioHost::PartPatches& parts = model_.audio().partPatches();
    showsXYScreen_ = false;
    for (std::size_t part = 0; part < parts.size() && !showsXYScreen_; ++part)
        showsXYScreen_ = showsXYScreen(std::span<const Patch>(&parts[part], 1));
    follow();
}

void VisualsWindow::follow() {
    const Visual& visual = model_.visual();
    const QString title = QString::fromStdString(visualTitle(visual, showsXYScreen_));
    // The accessible name holds the bare title, while the text has the chevron appended, so
    // comparing the name avoids resetting the text when nothing changed.
    if (menuButton_->accessibleName() != title) {
        menuButton_->setText(title + QString::fromUtf8(" ▾"));
        menuButton_->setAccessibleName(title);
    }
    // Rebuilds only when the parameter list differs from the one the knobs were made for, or when
    // having knobs disagrees with having parameters; otherwise the existing knobs are kept and
    // only restyled below.
    if (visual.shader().params != shownShader_.params || knobs_.empty() != visual.shader().params.empty())
        rebuildKnobs();
    // Each knob repaints itself when its look changes; the view draws the visual on its next frame.
    for (std::size_t i = 0; i < knobs_.size(); ++i) knobs_[i]->setLook(visualKnobLook(visual, i));
}

void VisualsWindow::rebuildKnobs() {
    // deleteLater defers each deletion to the event loop, so a knob still on the call stack is not
    // freed under it.
    for (KnobView* knob : knobs_) {
        panelGrid_->removeWidget(knob);
        knob->hide();
        knob->deleteLater();
    }
    knobs_.clear();
    shownShader_ = model_.visual().shader();
    // Zero forces arrangeKnobs to put the new knobs into the grid even when the column count stays
    // the same.
    columns_ = 0;
    // One width for every knob: the widest title whole, and no narrower than a knob's own.
    const QFontMetricsF titleMetrics(KnobView::titleFont());
    // Example: if the widest title measures 80.3 px, the width becomes ceil(80.3) + 2 = 83; if
    // every title is narrower than 62 px, it stays 64.
    knobWidth_ = knobMinimumWidth;
    for (const VisualParam& param : shownShader_.params)
        knobWidth_ =
            std::max(knobWidth_,
                     int(std::ceil(titleMetrics.horizontalAdvance(QString::fromStdString(param.name)))) + 2);
    for (std::size_t i = 0; i < shownShader_.params.size(); ++i) {
        auto* knob = new KnobView(panel_);
        knob->setObjectName(QString("visualKnob.%1").arg(i));
        knob->setLook(visualKnobLook(model_.visual(), i));
        // begin carries no index, while change, end and adjust pass the knob's parameter index i
        // to the actions.
        knob->onBegin = [this] { actions_.begin(); };
        knob->onChange = [this, i](float position) { actions_.change(i, position); };
        knob->onEnd = [this, i] { actions_.end(i); };
        knob->onAdjust = [this, i](float position) { actions_.adjust(i, position); };
        // A knob's own size hint can be wider than its title, so it widens the shared width as
        // well.
        knobWidth_ = std::max(knobWidth_, knob->sizeHint().width());
        knobs_.push_back(knob);
    }
    // Applied after all knobs exist, so every knob, and so every grid column, ends at the widest
    // width found.
    for (KnobView* knob : knobs_) knob->setFixedWidth(knobWidth_);
    // Without parameters the panel is the padding alone.
    panel_->setMinimumSize(2 * panelPadding, 2 * panelPadding);
    placePanel();
}

void VisualsWindow::arrangeKnobs() {
    // The panel stands panelPadding in from the window's sides and has the same padding inside.
    const std::size_t columns =
        visualKnobColumns(knobs_.size(), knobWidth_, knobSpacing, width() - 4.0 * panelPadding);
    // An unchanged column count leaves the grid as it is, so most resizes cost nothing here.
    if (columns == columns_) return;
    columns_ = columns;
    for (KnobView* knob : knobs_) panelGrid_->removeWidget(knob);
    // Row-major filling: with 3 columns, knob 4 lands in row 1, column 1.
    for (std::size_t i = 0; i < knobs_.size(); ++i)
        panelGrid_->addWidget(knobs_[i], int(i / columns), int(i % columns));
}

// Runs while the panel is hidden too, so it is already in place when the toggle shows it.
void VisualsWindow::placePanel() {
    arrangeKnobs();
    // adjustSize lets the fixed-size grid settle before the size hint is read below.
    panel_->adjustSize();
    const QSize size = panel_->sizeHint().expandedTo(panel_->minimumSize());
    // Centred horizontally and lifted panelPadding off the bottom: a 300 px panel in a 720 px
    // window starts at x = 210.
    panel_->setGeometry((width() - size.width()) / 2, height() - size.height() - panelPadding, size.width(),
                        size.height());
    // The view was created before the panel, so without raise the panel could sit beneath it.
    panel_->raise();
}

void VisualsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    toolbar_->setGeometry(0, 0, width(), toolbarHeight);
    // Clamped at zero height when the window is shorter than the toolbar.
    if (view_) view_->setGeometry(0, toolbarHeight, width(), std::max(0, height() - toolbarHeight));
    placePanel();
}

void VisualsWindow::paintEvent(QPaintEvent*) {
    // The toolbar's ground; the picture is the view's (the visuals' own clear colour without one).
    QPainter painter(this);
    if (!view_) painter.fillRect(rect(), QColor::fromRgbF(0.035f, 0.04f, 0.06f));
    painter.fillRect(QRectF(0, 0, width(), toolbarHeight), Theme::windowBackground());
    // A one-pixel separator along the toolbar's bottom row.
    painter.fillRect(QRectF(0, toolbarHeight - 1, width(), 1), Theme::separator());
}

} // namespace vl
