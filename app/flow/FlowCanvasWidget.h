// The flow canvas on screen: the open sound as module cards and wires that glow with their live level,
// over a dot grid, with typed ports, port tips, spotlight rings and the toolbar of round buttons
// (wire types, Edit for an editable canvas, Fit). It paints its layers back to front in one widget,
// keeping pictures of the grid and of the cards while the view and the cards stay, and redraws the
// wires up to 30 times a second while they move. The pointer pans (a drag from 6 points on empty
// canvas, the plain wheel), zooms (Ctrl+wheel and touchpad pinches, about the pointer), fits
// (a double click), hovers ports for their tips and picks modules. Everything it decides is in its
// FlowCanvasState.
//
// Threads: main thread.
#pragma once

#include "app/flow/FlowCanvasPainter.h"
#include "app/flow/FlowCanvasState.h"
#include "app/flow/WiringController.h"
#include "app/ui/Accessibility.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

class QMenu;

namespace vl {

class FlowEditingPanel;
class LessonAnchorModifier;

class FlowCanvasWidget : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    // The toolbar's buttons.
    enum class Button { wireTypes, edit, fit };

    FlowCanvasWidget(FlowCanvasState::Inputs inputs, Settings& settings, QWidget* parent = nullptr,
                     FrameTicker& ticker = FrameTicker::shared());
    ~FlowCanvasWidget() override;

    FlowCanvasState& state() { return *state_; }
    WiringController& wiring() { return *wiring_; }
    // The editing panel while editing mode shows it; else none.
    FlowEditingPanel* editingPanel() const;
    // Opens a module's context menu at a point of the widget (nothing when it has no entries); the
    // menu, which closes itself when an entry is chosen or it is dismissed.
    QMenu* openModuleMenu(const std::string& id, QPointF at);
    // The open module menu, if any.
    QMenu* moduleMenu() const;
    // The element the keyboard is on: its accessibility identifier ("flowNode.osc", "port.in.vca.gain").
    QString focusedElement() const;
    // What the host draws inside analyzer and Euclid cards, and which plug-ins are missing.
    void setProviders(FlowCardProviders providers);

    // The toolbar's buttons and their circles, in the widget's coordinates.
    std::vector<std::pair<Button, QRectF>> toolbarButtons() const;
    // Paints the whole canvas as it looks at the time given (seconds: the moving dashes' phase).
    void paintCanvas(QPainter& painter, double seconds);
    // The values shown on the cards, read once a tick while values are shown.
    const std::unordered_map<std::string, std::map<std::string, FlowCardValue>>& cardValues() const {
        return cardValues_;
    }
    // Reads the cards' values now (the tick does it every 0.2 s while they are shown).
    void readCardValues();
    // Whether the wires are redrawn on the frame ticker.
    bool isAnimating() const { return frames_.isActive(); }
    // Whether the analyzer cards' displays are redrawn on the frame ticker (while shown).
    bool isAnimatingAnalyzers() const { return analyzerFrames_.isActive(); }
    bool isFollowingEuclidRings() const { return euclidFrames_.isActive(); }

    std::vector<AccessibleElement> accessibleElements() const override;
    // One element without making the list: modules, then (editing) ports, then the toolbar.
    std::size_t accessibleElementCount() const override;
    AccessibleElement accessibleElement(std::size_t index) const override;
    void triggerAccessibleAction(int index, const QString& action) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;

private:
    void stateChanged();
    void updateTimers();
    void scheduleValueTick();
    void press(Button button);
    std::optional<Button> buttonAt(QPointF point) const;
    const FlowLayout::NodeBox* moduleAt(QPointF point);
    double seconds() const;
    // The part of the canvas in view, in canvas points.
    QRectF visibleCanvas() const;
    void ensureBackground(QSize size, qreal ratio);
    void ensureForeground(QSize size, qreal ratio);
    // The analyzer cards' displays over the cards, drawn afresh every frame.
    void paintAnalyzerDisplays(QPainter& painter);
    // The rings of the Euclid cards, on the live layer; euclidFrame repaints those whose look changed.
    void paintEuclidRings(QPainter& painter);
    void euclidFrame();
    void paintToolbar(QPainter& painter);
    void paintSpotlight(QPainter& painter);
    void paintFocus(QPainter& painter);
    void placePanel();
    void reportAnchors();
    // What the keyboard walks, in layout order: modules, and in editing mode their ports.
    struct Focusable {
        std::string node;
        std::optional<FlowPortRef> port;
    };
    std::vector<Focusable> focusables();
    void activate(const Focusable& element);
    // What the elements of a layout are told from, kept while the layout stays: its links by port,
    // and where each box's ports begin among the port elements (one more at the end: every port).
    struct Described {
        std::uint64_t layoutVersion = 0;
        const FlowLayout* layout = nullptr;
        std::optional<FlowLayout::LinksByPort> links;
        std::vector<std::size_t> portsBefore;
    };
    const Described& described() const;
    bool describesPorts() const;
    AccessibleElement nodeElement(const FlowLayout::NodeBox& box, const Described& described) const;
    AccessibleElement portElement(const FlowLayout::NodeBox& box, const FlowLayout::PortAnchor& anchor,
                                  const Described& described) const;
    AccessibleElement buttonElement(Button button, const QRectF& rect) const;
    std::optional<AccessibleElement> tipElement() const;
    static QRectF tipRect(const PlacedPortTip& tip);

    std::unique_ptr<FlowCanvasState> state_;
    mutable std::unique_ptr<Described> described_;
    FrameTicker& ticker_;
    FlowCardProviders providers_;
    // The providers the cached cards are drawn with: the analyzer displays live in a layer of their
    // own over the cards, drawn every frame while analyzer cards are shown.
    FlowCardProviders cardProviders_;
    FrameTicker::Subscription frames_;
    FrameTicker::Subscription analyzerFrames_;
    FrameTicker::Subscription euclidFrames_;
    std::map<std::string, std::string> euclidShown_; // what each ring showed when last painted
    Clock::Timer valueTimer_;
    Clock::Timer restTimer_; // repaints sharp once a moving view rests
    Clock::Instant shownAt_{};

    // Pictures kept between frames, and what they were drawn for.
    struct PictureKey {
        QSize size;
        qreal ratio = 0;
        double scale = 0;
        FlowSize offset;
        std::uint64_t layout = 0, content = 0, values = 0;
        std::size_t wires = 0; // the wires' levels and looks, hashed
        bool operator==(const PictureKey&) const = default;
    };
    PictureKey key(QSize size, qreal ratio) const;
    // Whether a picture drawn for `kept` can stand, moved and scaled, for `wanted` while the view
    // moves: the same sound, looks and size, another view.
    static bool movable(const std::optional<PictureKey>& kept, const PictureKey& wanted);
    // Draws a picture made for another view where the current view shows it, and asks for a sharp
    // repaint once the view rests.
    void drawMoved(QPainter& painter, const QImage& picture, const PictureKey& madeFor);
    void paintStillWires(FlowCanvasPainter::Wires wires, const PictureKey& madeFor);
    QImage background_, stillWires_, foreground_;
    std::optional<PictureKey> backgroundKey_, stillWiresKey_, foregroundKey_;
    std::vector<QPainterPath> paths_;
    std::uint64_t pathsVersion_ = 0;
    std::unordered_map<std::string, std::map<std::string, FlowCardValue>> cardValues_;
    std::uint64_t valuesVersion_ = 0;
    bool valuesShown_ = false;

    std::unique_ptr<WiringController> wiring_;
    FlowEditingPanel* panel_ = nullptr;
    QPointer<QMenu> menu_;
    LessonAnchorModifier* anchors_ = nullptr;
    std::optional<std::tuple<std::uint64_t, double, FlowSize, QSize, bool>> anchorsFor_;
    std::optional<Focusable> focused_;

    // The pointer.
    bool portPress_ = false; // the press began on a port's target: the wiring gestures have it
    std::optional<QPointF> pressedAt_;
    std::optional<Button> pressedButton_;
    bool panning_ = false;
    std::optional<double> gestureMagnification_;
};

class SynthModel;

// A canvas over the open sound of a model, as the main window shows it: editable through the model's
// editing actions, its wires glowing with the model's live levels, following the model's sound, flow
// selection and open modules. The model must outlive it.
std::unique_ptr<FlowCanvasWidget> modelCanvas(SynthModel& model, Settings& settings, QWidget* parent = nullptr,
                                              FrameTicker& ticker = FrameTicker::shared());

} // namespace vl
