#include "app/shell/MainWindow.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/noteinput/KeyboardStrip.h"
#include "app/shell/AppSession.h"
#include "app/shell/FlowCanvasHost.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/ShellWidgets.h"
#include "app/shell/WindowRouter.h"
#include "app/soundviews/SynthPanelView.h"
#include "app/plugins/PluginViews.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace vl {

namespace {

// A hairline between areas.
QWidget* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QWidget(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::separator());
    line->setPalette(palette);
    return line;
}

QString colourName(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Whether the widget takes typed text: then the space bar is its.
bool takesText(const QWidget* widget) {
    return widget != nullptr && widget->testAttribute(Qt::WA_InputMethodEnabled) && widget->isEnabled();
}

constexpr int sidebarWidths[] = {220, 270, 360};
constexpr int inspectorWidths[] = {280, 340, 460};
constexpr int codeWidths[] = {280, 380, 520};
constexpr int keyboardHeight = 130;
constexpr int promptBarHeight = 52;
// The badge's place: 16 in from the trailing edge and 58 below the top of a window whose title bar
// holds the toolbar (48 high); here the menu bar and the toolbar lie inside the window, so it keeps
// the same 10 below them.
constexpr QPoint badgeInset{16, 58 - 48};

} // namespace

// ---- TransportControls ----------------------------------------------------------------------------

TransportControls::TransportControls(MainWindowState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("transport"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    play_ = new ShellButton(Icon::playFill, QStringLiteral("Play"), true, this);
    play_->setObjectName(QStringLiteral("transport.play"));
    play_->setToolTip(QStringLiteral("Play or stop the song (space)"));
    new LessonAnchorModifier(play_, QStringLiteral("transport.play"));
    connect(play_, &QAbstractButton::clicked, this, [this] { state_.playOrStop(); });
    tempo_ = new QLabel(this);
    tempo_->setObjectName(QStringLiteral("transport.tempo"));
    tempo_->setFont(Theme::font(TextStyle::callout, FontWeight::medium));
    tempo_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    new LessonAnchorModifier(tempo_, QStringLiteral("transport.tempo"));
    tempo_->setMinimumWidth(int(std::ceil(QFontMetricsF(tempo_->font()).horizontalAdvance(QStringLiteral("300 BPM")))) + 8);
    down_ = new ShellButton(Icon::chevronDown, QStringLiteral("Tempo down"), false, this);
    up_ = new ShellButton(Icon::chevronUp, QStringLiteral("Tempo up"), false, this);
    for (ShellButton* step : {down_, up_}) {
        step->setToolTip(QStringLiteral("Tempo"));
        step->setAutoRepeat(true);
    }
    connect(down_, &QAbstractButton::clicked, this, [this] { state_.stepTempo(-1); });
    connect(up_, &QAbstractButton::clicked, this, [this] { state_.stepTempo(+1); });
    loop_ = new ShellButton(Icon::repeat, QStringLiteral("Loop"), false, this);
    loop_->setCheckable(true);
    loop_->setToolTip(QStringLiteral("Loop the song"));
    connect(loop_, &QAbstractButton::clicked, this, [this](bool on) { state_.setLooping(on); });
    row->addWidget(play_);
    row->addSpacing(6);
    row->addWidget(tempo_);
    row->addWidget(down_);
    row->addWidget(up_);
    row->addSpacing(6);
    row->addWidget(loop_);
    refresh();
}

void TransportControls::refresh() {
    const bool playing = state_.isPlaying();
    play_->setIcon(playing ? Icon::stopFill : Icon::playFill);
    play_->setTitle(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    play_->setEnabled(state_.playEnabled());
    const bool enabled = state_.transportEnabled();
    tempo_->setText(state_.tempoReadout());
    QPalette palette = tempo_->palette();
    palette.setColor(QPalette::WindowText, enabled ? Theme::primaryText() : Theme::tertiaryText());
    tempo_->setPalette(palette);
    down_->setEnabled(enabled && state_.tempo() > MainWindowState::minimumTempo);
    up_->setEnabled(enabled && state_.tempo() < MainWindowState::maximumTempo);
    loop_->setEnabled(enabled);
    loop_->setChecked(state_.isLooping());
}

// ---- MainWindow ---------------------------------------------------------------------------------

MainWindow::MainWindow(AppSession& session, QWidget* parent, FrameTicker& ticker)
    : QMainWindow(parent), session_(session), state_(session), router_(std::make_unique<WindowRouter>()) {
    setObjectName(QStringLiteral("mainWindow"));
    // A sound tagged as a fixed synth shows its front panel at the top of the rack.
    SynthPanelView::registerInRack();
    // A Plugin or Track notes module's card shows its plug-in's state, actions and knobs.
    registerPluginCardInserts();
    setMinimumSize(minimumWindowSize);
    resize(defaultWindowSize);
    SynthModel& model = session.model();

    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setObjectName(QStringLiteral("columns"));
    columns_->setChildrenCollapsible(false);
    columns_->setHandleWidth(1);
    columns_->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }").arg(colourName(Theme::separator())));

    // The library sidebar.
    sidebar_ = new StandInPane(QStringLiteral("Library"), QStringLiteral("The sound library is not available yet."), columns_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setMinimumWidth(sidebarWidths[0]);
    sidebar_->setMaximumWidth(sidebarWidths[2]);

    // The detail column: canvas (and code pane), the assistant's bar, the keyboard strip.
    detail_ = new QWidget(columns_);
    detail_->setObjectName(QStringLiteral("detail"));
    auto* stack = new QVBoxLayout(detail_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* flowArea = new QWidget(detail_);
    flowArea->setObjectName(QStringLiteral("flow"));
    auto* flowRow = new QHBoxLayout(flowArea);
    flowRow->setContentsMargins(0, 0, 0, 0);
    flowRow->setSpacing(0);
    canvas_ = new FlowCanvasHost(model, session.settings(), [this](const std::string& id) { state_.focusModule(id); },
                                 flowArea, ticker);
    codeDivider_ = divider(Qt::Vertical, flowArea);
    codePane_ = new StandInPane(QStringLiteral("Code"), QStringLiteral("The sound's code is not available yet."), flowArea);
    codePane_->setObjectName(QStringLiteral("codePane"));
    codePane_->setMinimumWidth(codeWidths[0]);
    codePane_->setMaximumWidth(codeWidths[2]);
    codePane_->setFixedWidth(codeWidths[1]);
    flowRow->addWidget(canvas_, 1);
    flowRow->addWidget(codeDivider_);
    flowRow->addWidget(codePane_);
    new LessonAnchorModifier(flowArea, QStringLiteral("flow"));
    stack->addWidget(flowArea, 1);
    promptBar_ = new StandInPane(QStringLiteral("Sound assistant"), QStringLiteral("Asking for sounds is not available yet."), detail_);
    promptBar_->setObjectName(QStringLiteral("promptBar"));
    promptBar_->setFixedHeight(promptBarHeight);
    stack->addWidget(divider(Qt::Horizontal, detail_));
    stack->addWidget(promptBar_);
    stack->addWidget(divider(Qt::Horizontal, detail_));
    keyboard_ = new KeyboardStrip(session.audio(), detail_);
    keyboard_->setObjectName(QStringLiteral("keyboard"));
    keyboard_->setFixedHeight(keyboardHeight);
    keyboard_->setIsLocked([this] { return state_.lessonIsRunning(); });
    stack->addWidget(keyboard_);

    // The inspector.
    inspector_ = new InspectorColumn(model, columns_, ticker);
    inspector_->setMinimumWidth(inspectorWidths[0]);
    inspector_->setMaximumWidth(inspectorWidths[2]);

    columns_->addWidget(sidebar_);
    columns_->addWidget(detail_);
    columns_->addWidget(inspector_);
    columns_->setStretchFactor(0, 0);
    columns_->setStretchFactor(1, 1);
    columns_->setStretchFactor(2, 0);
    columns_->setSizes({sidebarWidths[1], defaultWindowSize.width() - sidebarWidths[1] - inspectorWidths[1], inspectorWidths[1]});
    setCentralWidget(columns_);
    // The plug-in pickers as sheets while the model asks for them, and a plug-in's own window over
    // the columns.
    new PluginSheets(model, this);
    new PluginPanelLayer(model, columns_);

    buildToolbar();
    buildMenus();

    badge_ = new ListenAsBadge(session.audio(), this);
    connect(&session.audio(), &AudioHost::listenAsChanged, this, &MainWindow::placeBadge);

    // Space plays and stops; a text field keeps its spaces.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] { state_.playOrStop(); });
    qApp->installEventFilter(this);

    connect(&state_, &MainWindowState::changed, this, &MainWindow::refresh);
    connect(&state_, &MainWindowState::focusNodeChanged, this, [this] {
        canvas_->setSelected(state_.focusNode());
        inspector_->setFocusNode(state_.focusNode());
    });
    connect(&session, &AppSession::lessonKeysChanged, this, &MainWindow::refresh);
    refresh();
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

void MainWindow::buildToolbar() {
    auto* bar = new QToolBar(QStringLiteral("Toolbar"), this);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->setStyleSheet(QStringLiteral("QToolBar { background: %1; border: none; border-bottom: 1px solid %2; padding: 6px 10px; spacing: 4px; }")
                           .arg(colourName(Theme::windowBackground()), colourName(Theme::separator())));
    transport_ = new TransportControls(state_, bar);
    bar->addWidget(transport_);
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);

    undo_ = new ShellButton(Icon::arrowUturnBackward, QStringLiteral("Undo"), false, bar);
    redo_ = new ShellButton(Icon::arrowUturnForward, QStringLiteral("Redo"), false, bar);
    community_ = new ShellButton(Icon::bubbleLeftAndBubbleRight, QStringLiteral("Community"), true, bar);
    community_->setToolTip(QStringLiteral("Ask the developer and chat with other Vellora players"));
    visuals_ = new ShellButton(Icon::circleHexagongrid, QStringLiteral("Visuals"), false, bar);
    visuals_->setToolTip(QStringLiteral("Show the visuals in their own window"));
    code_ = new ShellButton(Icon::chevronLeftForwardslashChevronRight, QStringLiteral("Code"), true, bar);
    code_->setToolTip(QStringLiteral("Show or hide the sound as code, beside the Patch"));
    code_->setObjectName(QStringLiteral("toolbar.code"));
    code_->setCheckable(true);
    modules_ = new ShellButton(Icon::sidebarTrailing, QStringLiteral("Modules"), false, bar);
    modules_->setToolTip(QStringLiteral("Show or hide the modules' knobs"));
    modules_->setCheckable(true);
    connect(undo_, &QAbstractButton::clicked, this, [this] { state_.undo(); });
    connect(redo_, &QAbstractButton::clicked, this, [this] { state_.redo(); });
    connect(community_, &QAbstractButton::clicked, this, [this] { router_->open(QStringLiteral("community")); });
    connect(visuals_, &QAbstractButton::clicked, this, [this] { router_->open(QStringLiteral("visuals")); });
    connect(code_, &QAbstractButton::clicked, this, [this] { state_.toggleCode(); });
    connect(modules_, &QAbstractButton::clicked, this, [this] { state_.toggleInspector(); });
    for (QWidget* button : std::initializer_list<QWidget*>{undo_, redo_}) bar->addWidget(button);
    bar->addSeparator();
    for (QWidget* button : std::initializer_list<QWidget*>{community_, visuals_, code_, modules_}) bar->addWidget(button);
    addToolBar(Qt::TopToolBarArea, bar);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* close = file->addAction(QStringLiteral("Close Window"), this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit Vellora"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    undoAction_ = edit->addAction(QStringLiteral("Undo"), this, [this] { state_.undo(); });
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction_ = edit->addAction(QStringLiteral("Redo"), this, [this] { state_.redo(); });
    redoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
}

void MainWindow::refresh() {
    setWindowTitle(state_.title());
    transport_->refresh();
    transport_->setEnabled(true); // Play/Stop decides its own state; the rest follow the lesson
    const MainWindowState::Button undo = state_.undoButton();
    const MainWindowState::Button redo = state_.redoButton();
    undo_->setEnabled(undo.enabled);
    undo_->setToolTip(undo.tip);
    redo_->setEnabled(redo.enabled);
    redo_->setToolTip(redo.tip);
    undoAction_->setEnabled(undo.enabled);
    undoAction_->setText(undo.tip);
    redoAction_->setEnabled(redo.enabled);
    redoAction_->setText(redo.tip);
    code_->setChecked(state_.showsCode());
    modules_->setChecked(state_.showInspector());
    codeDivider_->setVisible(state_.showsCode());
    codePane_->setVisible(state_.showsCode());
    inspector_->setVisible(state_.showInspector());
    sidebar_->setVisible(state_.showSidebar());
    const LessonRunner* lesson = session_.lesson();
    keyboard_->setLit(lesson != nullptr ? lesson->keys() : NoteSet{});
    placeBadge();
}

void MainWindow::placeBadge() {
    if (badge_ == nullptr || !badge_->isVisible()) return;
    const QSize size = badge_->sizeHint();
    badge_->setGeometry(width() - badgeInset.x() - size.width(), centralWidget()->geometry().top() + badgeInset.y(),
                        size.width(), size.height());
    badge_->raise();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // The audio first, at once; then the session's start work, which nothing waits for.
    if (!session_.audio().isRunning()) session_.audio().start();
    QTimer::singleShot(0, &session_, [session = &session_] { session->start(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    state_.windowClosed();
    router_->closeAll();
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeBadge();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A text field that has the keyboard takes the space bar before the window's shortcut can.
    if (event->type() == QEvent::ShortcutOverride && watched == QApplication::focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && takesText(QApplication::focusWidget()) &&
            QApplication::focusWidget()->window() == this) {
            event->accept();
            return false;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace vl
