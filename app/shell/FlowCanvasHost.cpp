/*
 * Hosts either one editable FlowCanvasWidget for the model's patch or, when open module paths
 * resolve to level patches, a scroll area holding the top canvas and, for each level, an InsideBar
 * and a read-only canvas. rebuild recreates these widgets only when the list of resolvable open
 * paths changes. syncCanvases pushes patch, selection, spotlight and open IDs into the existing
 * canvases without recreating them. Model signals drive both. Canvas picks go to the model and
 * then to the onSelect callback. Stacked canvas heights come from levelHeights and are refreshed
 * on every resize.
 */
#include "app/shell/FlowCanvasHost.h"

#include "app/analyzer/AnalyzerView.h"
#include "app/controls/EuclidRing.h"
#include "app/audio/AudioHost.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/flow/FlowEditor.h"
#include "app/flow/FlowMeters.h"
#include "app/model/SynthModel.h"
#include "app/shell/OpenLevels.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace vl {

namespace {

// The amber of open modules' bars.
QColor amber(double opacity = 1) {
    // Opacity becomes the alpha. amber(0.12) is a faint wash over the window background, and
    // amber(0.7) is the stronger line along the top edge.
    QColor colour = QColor::fromRgbF(0.98f, 0.8f, 0.25f);
    colour.setAlphaF(float(opacity));
    return colour;
}

// Left and right inset of the bar's contents, in pixels.
constexpr double barPadding = 14;
// Delay before the second scroll to the bottom after a rebuild: 0.08 s becomes 80 ms below.
constexpr double scrollDelaySeconds = 0.08;

} // namespace

// ---- InsideBar ----------------------------------------------------------------------------------

InsideBar::InsideBar(QString name, std::function<void()> close, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), close_(std::move(close)) {
    setFixedHeight(int(insideBarHeight));
    setAccessibleName(text());
    setCursor(Qt::ArrowCursor);
}

QSize InsideBar::sizeHint() const { return {400, int(insideBarHeight)}; }

QRectF InsideBar::closeRect() const {
    const QFontMetricsF metrics(Theme::font(TextStyle::callout));
    // The hit area is the word's width plus 22 pixels. That gives 16 before the text for the
    // chevron and 6 after it.
    const double wide = metrics.horizontalAdvance(QStringLiteral("Close")) + 22;
    // It sits flush against the right padding and leaves 3 pixels above and below inside the bar
    // height.
    return {width() - barPadding - wide, 3, wide, insideBarHeight - 6};
}

void InsideBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillRect(area, Theme::windowBackground());
    painter.fillRect(area, amber(0.12));
    painter.fillRect(QRectF(0, 0, area.width(), 2), amber(0.7));
    const double middle = area.height() / 2 + 1;
    paintIcon(painter, Icon::arrowTurnLeftDown, QRectF(barPadding, middle - 7, 14, 14), amber(), {}, IconWeight::semibold);
    painter.setFont(Theme::font(TextStyle::callout, FontWeight::semibold));
    painter.setPen(Theme::primaryText());
    const QRectF close = closeRect();
    // The label starts at 36 (padding 14, icon 14, gap 8) with width close.left() minus 44, so it
    // ends 8 pixels before Close. Longer names are elided in the middle.
    const QRectF label(barPadding + 14 + 8, 0, close.left() - barPadding - 30, area.height());
    const QFontMetricsF metrics(painter.font());
    painter.drawText(label.translated(0, 1), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text(), Qt::ElideMiddle, label.width()));
    painter.setFont(Theme::font(TextStyle::callout));
    painter.setPen(Theme::accent());
    paintIcon(painter, Icon::chevronUp, QRectF(close.left() + 2, middle - 5, 10, 10), Theme::accent());
    painter.drawText(close.adjusted(16, 1, 0, 1), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Close"));
}

void InsideBar::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the Close rectangle calls close_, and only when close_ is
    // set. Other releases do nothing.
    if (event->button() == Qt::LeftButton && closeRect().contains(event->position()) && close_) close_();
}

// ---- FlowCanvasHost -----------------------------------------------------------------------------

FlowCanvasHost::FlowCanvasHost(SynthModel& model, Settings& settings, std::function<void(const std::string&)> onSelect,
                               QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), settings_(settings), ticker_(ticker), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("flowCanvasHost"));
    // The canvas fits itself into any size; the window keeps room for a usable one.
    setMinimumSize(120, 120);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&model, &SynthModel::openModulesChanged, this, &FlowCanvasHost::rebuild);
    connect(&model, &SynthModel::patchChanged, this, [this] {
        // A path that stopped naming a module, or one that became one, changes the stack.
        rebuild();
        syncCanvases();
    });
    connect(&model, &SynthModel::flowSelectionChanged, this, &FlowCanvasHost::syncCanvases);
    connect(&model, &SynthModel::spotlightChanged, this, &FlowCanvasHost::syncCanvases);
    rebuild();
}

FlowCanvasHost::~FlowCanvasHost() = default;

std::unique_ptr<FlowCanvasWidget> FlowCanvasHost::makeCanvas(const Patch& patch, bool editable) {
    FlowCanvasState::Inputs inputs;
    inputs.patch = patch;
    // The meters come from the model, which is how wires show live levels.
    inputs.meters = modelMeters(model_);
    // Analyzer cards hold their display (the analyzer hook below).
    inputs.metrics = FlowLayout::Metrics::mainWindow();
    // Only an editable canvas gets a FlowEditor, so level canvases built with false cannot be
    // edited.
    if (editable) {
        FlowEditor editor = FlowEditor::forModel(model_);
        SynthModel* model = &model_;
        editor.addPlugin = [model](PluginKind kind, const std::optional<std::string>& link) {
            // A link that is set goes on as a view of the string in the lambda's argument. An
            // absent link goes on as nullopt.
            model->requestPluginPicker(kind, link ? std::optional<std::string_view>(*link) : std::nullopt);
        };
        inputs.editor = std::move(editor);
    }
    // The new canvas starts with the current focus, selection, spotlight and open modules, so it
    // matches the others before any sync.
    inputs.selectedNodeID = selected_;
    inputs.selectedNodeIDs = {model_.flowSelection().begin(), model_.flowSelection().end()};
    inputs.spotlight = model_.spotlight();
    inputs.openNodeIDs = {model_.openModules().begin(), model_.openModules().end()};
    inputs.onSelectNode = [this](const std::string& id) { pick(id); };
    // The canvas has no parent yet. rebuild gives it one through setParent or a layout.
    auto canvas = std::make_unique<FlowCanvasWidget>(std::move(inputs), settings_, nullptr, ticker_);
    SynthModel* model = &model_;
    FlowCardProviders providers;
    providers.pluginMissing = [model](const std::string& path) {
        const auto& plugins = model->audio().plugins();
        // Without a plug-in host, no plug-in counts as missing.
        if (!plugins) return false;
        // Status is asked for the audio host's selected part, so a plug-in shows as missing only
        // when that part lacks it.
        const auto status = plugins->status(model->audio().selectedPart(), path);
        return status && status->kind == PluginHost::Status::Case::missing;
    };
    // The providers read the model through a captured pointer at the moment they are called, so
    // cards show current values.
    providers.analyzer = analyzerFlowCardPainter(model_);
    providers.euclid = [model](QPainter& painter, const QRectF& rect, const std::string& id) {
        paintEuclidRing(painter, rect, euclidRingLook(*model, id), false);
    };
    providers.euclidValue = [model](const std::string& id) {
        const EuclidRingLook look = euclidRingLook(*model, id);
        return euclidRingSummary(look.pattern, look.current);
    };
    canvas->setProviders(std::move(providers));
    return canvas;
}

void FlowCanvasHost::rebuild() {
    // The open paths that still name a module of your own: each gets a level.
    std::vector<std::string> paths;
    for (const std::string& path : model_.openModules())
        if (model_.levelPatch(path)) paths.push_back(path);
    // If a canvas exists and the resolvable paths equal builtFor_, the widgets stay as they are.
    // Patch or selection changes that leave the levels alone then cost only a sync.
    if (top_ != nullptr && paths == builtFor_) return;
    // Records whether a stack was on screen before, which decides how soon it scrolls to the
    // bottom below.
    const bool hadLevels = !builtFor_.empty();
    builtFor_ = paths;

    // The old views go once the event that changed the levels has returned: it may be one of theirs.
    for (QWidget* old : {static_cast<QWidget*>(scroller_), static_cast<QWidget*>(top_)}) {
        // While a scroller exists, the top canvas lives inside its column and goes with it, so
        // only the scroller is removed. Without one, top_ is the lone canvas in the layout.
        if (old == nullptr || (old == top_ && scroller_ != nullptr)) continue;
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    scroller_ = nullptr;
    top_ = nullptr;
    levels_.clear();

    // With no level to show, the editable top canvas fills the host alone, with no bar and no
    // scroll area.
    if (paths.empty()) {
        top_ = makeCanvas(model_.patch(), true).release();
        top_->setParent(this);
        layout_->addWidget(top_);
        top_->show();
        return;
    }
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("flowLevels"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    // An always-visible scroll bar keeps the viewport width fixed whether or not the stack
    // overflows.
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    top_ = makeCanvas(model_.patch(), true).release();
    top_->setObjectName(QStringLiteral("level.top"));
    stack->addWidget(top_);
    for (const std::string& path : paths) {
        // paths holds only paths whose levelPatch had a value, so the optional is set.
        const Patch level = *model_.levelPatch(path);
        SynthModel* model = &model_;
        // Closing a module closes the levels opened inside it too.
        auto* bar = new InsideBar(QString::fromStdString(level.name), [model, path] { model->closeModule(path); });
        auto* canvas = makeCanvas(level, false).release();
        canvas->setObjectName(QString::fromStdString("level." + path));
        stack->addWidget(bar);
        stack->addWidget(canvas);
        // levels_ follows the model's open order, from top to bottom on screen, and syncCanvases
        // looks each level up again by path.
        levels_.push_back({path, bar, canvas});
    }
    // The trailing stretch takes the spare height when the fixed-height canvases are shorter than
    // the viewport.
    stack->addStretch(1);
    scroller_->setWidget(column);
    layout_->addWidget(scroller_);
    scroller_->show();
    layoutLevels();
    // The newest level ends at the bottom: at once when the stack first appears, a moment later
    // when a level joins a stack on screen.
    const auto toBottom = [scroller = QPointer<QScrollArea>(scroller_)] {
        if (scroller) scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    };
    if (!hadLevels) {
        // Settling the column's size first lets the scroll bar's maximum already cover the new
        // stack when it scrolls at once.
        scroller_->widget()->adjustSize();
        toBottom();
    }
    // The delayed scroll runs in both cases. Through the QPointer it does nothing if a later
    // rebuild has already deleted this scroller.
    QTimer::singleShot(std::chrono::milliseconds(int(scrollDelaySeconds * 1000)), this, toBottom);
}

void FlowCanvasHost::layoutLevels() {
    // Fixed heights apply only to the stack; the lone top canvas simply fills the layout.
    if (scroller_ == nullptr) return;
    // levelHeights splits the host's height into one height for the top canvas and one for each
    // level. Both are rounded to whole pixels.
    const LevelHeights heights = levelHeights(height());
    top_->setFixedHeight(int(std::lround(heights.top)));
    for (const Level& level : levels_) level.canvas->setFixedHeight(int(std::lround(heights.level)));
}

void FlowCanvasHost::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The last entry of currentLevel is the deepest open level, so each Escape closes one
        // level. With none open, the key goes to the default handling.
        const std::vector<SynthModel::OpenLevel> levels = model_.currentLevel();
        if (!levels.empty()) {
            model_.closeModule(levels.back().path);
            return event->accept();
        }
    }
    QWidget::keyPressEvent(event);
}

void FlowCanvasHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLevels();
}

void FlowCanvasHost::setSelected(std::optional<std::string> id) {
    // An unchanged id skips the sync.
    if (id == selected_) return;
    selected_ = std::move(id);
    syncCanvases();
}

void FlowCanvasHost::syncCanvases() {
    const std::set<std::string> selection(model_.flowSelection().begin(), model_.flowSelection().end());
    const std::set<std::string> open(model_.openModules().begin(), model_.openModules().end());
    const auto sync = [&](FlowCanvasWidget* canvas, const Patch& patch) {
        FlowCanvasState& state = canvas->state();
        // setPatch runs only when the patch differs. Selection, spotlight and open IDs are set
        // every time.
        if (!(state.patch() == patch)) state.setPatch(patch);
        state.setSelection(selected_, selection);
        state.setSpotlight(model_.spotlight());
        state.setOpenNodeIDs(open);
    };
    if (top_ != nullptr) sync(top_, model_.patch());
    for (const Level& level : levels_)
        if (auto patch = model_.levelPatch(level.path)) sync(level.canvas, *patch);
}

void FlowCanvasHost::pick(const std::string& id) {
    // Shift, Control or Meta held while picking passes the toggle on as additive. The model is
    // updated before onSelect_ runs, so the window sees the new selection.
    const bool additive = QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
    model_.toggleFlowSelection(id, additive);
    if (onSelect_) onSelect_(id);
}

} // namespace vl
