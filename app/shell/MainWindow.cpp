#include "app/shell/MainWindow.h"

#include "app/audio/AudioHost.h"
#include "app/ownmodules/MakeModulePrompt.h"
#include "app/ownmodules/ModuleBreadcrumb.h"
#include "app/ownmodules/MacrosView.h"
#include "app/ownmodules/ModuleLevelView.h"
#include "app/controls/EuclidRingView.h"
#include "app/ownmodules/ModuleScopeView.h"
#include "app/ownmodules/StepBarsView.h"
#include "app/songmodel/SongModel.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/songmodel/Transport.h"
#include "app/commands/MenuCommands.h"
#include "app/shell/ShellNotices.h"
#include "app/assistant/AIAssistant.h"
#include "app/commands/NewSoundSheet.h"
#include "app/promptbar/ConsentDialog.h"
#include "app/promptbar/PromptBar.h"
#include "app/settings/SettingsCommunity.h"
#include "app/shell/StoreSettingsCommunity.h"
#include "app/settings/SettingsWindow.h"
#include "app/sidebar/SidebarView.h"
#include "app/visualswindow/VisualsWindow.h"
#include "app/model/SynthModel.h"
#include "app/keyboardstrip/KeyboardStrip.h"
#include "app/shell/AppSession.h"
#include "app/manual/Manual.h"
#include "app/communityviews/CommunityView.h"
#include "app/manualwindow/ManualWindow.h"
#include "app/shell/FlowCanvasHost.h"
#include "app/shell/SongRingsLayer.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/ShellWidgets.h"
#include "app/shell/SoundDeviceNotice.h"
#include "app/shell/WindowRouter.h"
#include "app/codepane/CodePaneView.h"
#include "app/soundviews/SynthPanelView.h"
#include "app/analyzer/AnalyzerView.h"
#include "app/xyplot/XYPlotView.h"
#include "app/pluginviews/PluginCardInserts.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/RackView.h"
#include "app/pluginviews/PluginPanelLayer.h"
#include "app/pluginviews/PluginSheets.h"
#include "app/shell/LessonPointerOverlay.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/shell/LessonViews.h"
#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialCard.h"
#include "app/ui/ScreenFit.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowFit.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SettingsKeys.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QScrollArea>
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
// the same 10 below them, and as much again below it before the column's content begins.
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
    // A module of your own stands on the rack as its card, an open one as its inside, with the
    // breadcrumb above the cards.
    registerModuleOfYourOwnViews();
    // The sound's macros stand at the top of the rack as a card of knobs, with their editor; every
    // setting knob offers the macro items; a steps module's card shows its bars.
    registerMacrosCardInsert();
    registerMacroMenuItems();
    registerStepBarsInsert();
    // Every module card with an output shows a small live scope in its header.
    registerModuleScopeInsert();
    // A Euclid module's card shows its ring of steps.
    registerEuclidRingInsert();
    // An Analyzer module's card shows its spectrum, scope or spectrogram with the mode picker.
    registerAnalyzerCardInsert();
    // An XY Plot module's card shows its figure, drawn with OpenGL.
    registerXYPlotCardInsert();
    setMinimumSize(minimumWindowSize);
    // Within the screen, frame included; where it was last closed when that is still on a screen.
    fitToScreen(
        *this, defaultWindowSize,
        windowGeometryFromText(session.settings().string(SettingsKey::windowGeometry).value_or(QString())));
    SynthModel& model = session.model();

    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setObjectName(QStringLiteral("columns"));
    columns_->setChildrenCollapsible(false);
    columns_->setHandleWidth(1);
    columns_->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }").arg(colourName(Theme::separator())));

    // The library sidebar. Its model is the window's child made after the columns, so the list goes
    // before the model does.
    sidebarModel_ = new SidebarModel(session.library(), model, &session.transport(), session.settings(), Clock::current(), this);
    // A picked sound opens with nothing focused; a loaded song brings every column back.
    sidebarModel_->onPick = [this] {
        state_.setFocusNode(std::nullopt);
        state_.revealColumns();
    };
    // Its play buttons preview through the session, which drops pending previews when a sound opens.
    sidebarModel_->onPreview = [&session](const Patch& patch) { session.previewSound(patch); };
    sidebarModel_->onDropPreviews = [&session] { session.dropPendingPreviews(); };
    sidebar_ = new SidebarView(*sidebarModel_, columns_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setMinimumWidth(sidebarWidths[0]);
    sidebar_->setMaximumWidth(sidebarWidths[2]);

    // The detail column: canvas (and code pane), the assistant's bar, the keyboard strip.
    detail_ = new QWidget(columns_);
    detail_->setObjectName(QStringLiteral("detail"));
    auto* stack = new QVBoxLayout(detail_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // While no sound device plays, a line above the canvas says so.
    deviceNotice_ = new SoundDeviceNotice(session.audio(), detail_);
    stack->addWidget(deviceNotice_);
    // While a module of your own is open, where the user is, above the flow area.
    auto* breadcrumb = new ModuleBreadcrumb(model, detail_);
    breadcrumb->setObjectName(QStringLiteral("flow.breadcrumb"));
    stack->addWidget(breadcrumb);
    breadcrumb_ = breadcrumb;
    auto* flowArea = new QWidget(detail_);
    flowArea->setObjectName(QStringLiteral("flow"));
    auto* flowRow = new QHBoxLayout(flowArea);
    flowRow->setContentsMargins(0, 0, 0, 0);
    flowRow->setSpacing(0);
    canvas_ = new FlowCanvasHost(model, session.settings(), [this](const std::string& id) { state_.focusModule(id); },
                                 flowArea, ticker);
    codeDivider_ = divider(Qt::Vertical, flowArea);
    codePane_ = new CodePaneView(model, Clock::current(), flowArea);
    // The caret on a module's line focuses that module; a module focused elsewhere selects its line.
    connect(&codePane_->pane(), &CodePaneModel::selectedChanged, this, [this] {
        if (const auto& id = codePane_->pane().selected()) state_.setFocusNode(id->toStdString());
    });
    connect(&state_, &MainWindowState::focusNodeChanged, this, [this] {
        const auto& id = state_.focusNode();
        codePane_->pane().setSelected(id ? std::optional<QString>(QString::fromStdString(*id)) : std::nullopt);
    });
    codePane_->setObjectName(QStringLiteral("codePane"));
    codePane_->setMinimumWidth(codeWidths[0]);
    codePane_->setMaximumWidth(codeWidths[2]);
    codePane_->setFixedWidth(codeWidths[1]);
    flowRow->addWidget(canvas_, 1);
    flowRow->addWidget(codeDivider_);
    flowRow->addWidget(codePane_);
    new LessonAnchorModifier(flowArea, QStringLiteral("flow"));
    // While a lesson shows the song's rings they lie over the flow area.
    songRings_ = new SongRingsLayer(session, *flowArea, ticker);
    stack->addWidget(flowArea, 1);
    // The sound assistant's bar, over the model settings: "Set up the AI" until a server and model
    // are set, its alert opening Settings.
    assistant_ = &session.assistant();
    connect(&session.assistant(), &AIAssistant::pendingDisclosureChanged, this, [this] { askConsent(); });
    community_ = new StoreSettingsCommunity(session.community(), this);
    promptBar_ = new PromptBar(*assistant_, detail_);
    connect(promptBar_, &PromptBar::openSettingsRequested, this, [this] { openSettings(); });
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

    // The breadcrumbs over the flow area and the rack name the open song; its crumb, after going
    // back to the sound's top level, brings the columns back (the sidebar lists the songs).
    const auto followSong = [this] {
        const std::string song = state_.songName();
        breadcrumb_->setSong(song);
        inspector_->rack()->setSong(song, [this] { state_.revealColumns(); });
    };
    breadcrumb_->state().onSong = [this] { state_.revealColumns(); };
    followSong();
    connect(&session.transport().song(), &SongModel::songChanged, this, followSong);

    columns_->addWidget(sidebar_);
    columns_->addWidget(detail_);
    columns_->addWidget(inspector_);
    columns_->setStretchFactor(0, 0);
    columns_->setStretchFactor(1, 1);
    columns_->setStretchFactor(2, 0);
    columns_->setSizes({sidebarWidths[1], defaultWindowSize.width() - sidebarWidths[1] - inspectorWidths[1], inspectorWidths[1]});
    // On a screen smaller than the columns' minimum the window scrolls them rather than cutting
    // them; elsewhere the columns fill it and no scroll bar shows.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("columnsScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    scroller->setWidget(columns_);
    setCentralWidget(scroller);
    // The plug-in pickers as sheets while the model asks for them, and a plug-in's own window over
    // the columns: over the part of them the window shows, never one of them (a splitter takes every
    // child widget as a column of its own), and over the cards that float over them.
    new PluginSheets(model, this);
    pluginLayer_ = new PluginPanelLayer(model, scroller, this);

    buildToolbar();
    buildMenus();

    badge_ = new ListenAsBadge(session.audio(), this);
    connect(&session.audio(), &AudioHost::listenAsChanged, this, &MainWindow::placeBadge);
    // The layer raises itself as a panel opens; the pointer and the badge stay over it.
    connect(&model, &SynthModel::pluginWindowChanged, this, &MainWindow::restack);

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
    router_->setContent(QStringLiteral("visuals"), [&model](QWidget* window) { return new VisualsWindow(model, window); });
    // The manual: its links go to the session (a tutorial link starts that tutorial, the others act
    // on the editing model), its Ask boxes hand their prompt to the prompt bar's assistant and are
    // off, with its reason, while the assistant cannot take one.
    router_->setContent(QStringLiteral("manual"), [this](QWidget* window) -> QWidget* {
        const Manual* manual = Manual::shared();
        if (manual == nullptr)
            return new StandInPane(QStringLiteral("Vellora Manual"),
                                   QStringLiteral("The manual is missing from this installation."), window);
        ManualWindow::Actions actions;
        actions.ask = [this](const std::string& prompt) {
            assistant_->setPrompt(QString::fromStdString(prompt));
            assistant_->send();
        };
        actions.perform = [this](const ManualLink& link) { session_.performLink(link); };
        actions.didAct = [this] {
            raise();
            activateWindow();
        };
        actions.close = [window] { window->close(); };
        auto* view = new ManualWindow(*manual, std::move(actions), {}, window);
        view->setAskUnavailable(assistant_->unavailableReason());
        connect(assistant_, &PromptAssistant::readinessChanged, view,
                [this, view] { view->setAskUnavailable(assistant_->unavailableReason()); });
        return view;
    });
    // The community: its window over the session's one store, which outlives the window.
    router_->setContent(QStringLiteral("community"), [this](QWidget* window) -> QWidget* {
        return new CommunityView(session_.community(), false, window);
    });
    // A place in the manual asked for (a module card's book menu, the Help menu): its window opens there.
    connect(&session, &AppSession::manualRequestChanged, this, [this] {
        const std::optional<ManualRequest>& request = session_.manualRequest();
        if (!request) return;
        if (QWidget* window = router_->open(QStringLiteral("manual")))
            if (auto* view = window->findChild<ManualWindow*>()) view->open(*request);
    });
    // The model's way to the manual (the module cards' book menus): the request is stored in the
    // session, which opens the window there.
    model.openManual = [this](const ManualRequest& request) { session_.setManualRequest(request); };
    refresh();
    // The window opens with the canvas holding the keyboard, so that the computer keys play at once;
    // the search and prompt fields take it when clicked or tabbed to.
    canvas_->topCanvas()->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow() {
    session_.model().openManual = nullptr;
    qApp->removeEventFilter(this);
    delete settings_.data();
}

QWidget* MainWindow::sidebar() const { return sidebar_; }

SettingsWindow* MainWindow::settingsWindow() const { return settings_.data(); }

ConsentDialog* MainWindow::consentDialog() const { return static_cast<ConsentDialog*>(consent_.data()); }

void MainWindow::askConsent() {
    AIAssistant& assistant = session_.assistant();
    const std::optional<OpenAICompatibleEndpoint> endpoint = assistant.pendingDisclosure();
    if (!endpoint || consent_) return;
    auto* dialog = new ConsentDialog(session_.aiSettings(), *endpoint, this);
    consent_ = dialog;
    consent_->setObjectName(QStringLiteral("consentDialog"));
    consent_->setAttribute(Qt::WA_DeleteOnClose);
    connect(consent_, &QDialog::finished, this, [this](int result) {
        AIAssistant& asked = session_.assistant();
        asked.setPendingDisclosure(std::nullopt);
        if (result == QDialog::Accepted) asked.send();
    });
    consent_->open();
}

SettingsWindow* MainWindow::openSettings() {
    if (!settings_) {
        settings_ = new SettingsWindow(*assistant_, session_.aiSettings(), *community_);
        settings_->setObjectName(QStringLiteral("settings"));
        settings_->setAttribute(Qt::WA_DeleteOnClose);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return settings_;
}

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
    communityButton_ = new ShellButton(Icon::bubbleLeftAndBubbleRight, QStringLiteral("Community"), true, bar);
    communityButton_->setToolTip(QStringLiteral("Ask the developer and chat with other Vellora players"));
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
    connect(communityButton_, &QAbstractButton::clicked, this, [this] { router_->open(QStringLiteral("community")); });
    connect(visuals_, &QAbstractButton::clicked, this, [this] { router_->open(QStringLiteral("visuals")); });
    connect(code_, &QAbstractButton::clicked, this, [this] { state_.toggleCode(); });
    connect(modules_, &QAbstractButton::clicked, this, [this] { state_.toggleInspector(); });
    for (QWidget* button : std::initializer_list<QWidget*>{undo_, redo_}) bar->addWidget(button);
    bar->addSeparator();
    for (QWidget* button : std::initializer_list<QWidget*>{communityButton_, visuals_, code_, modules_}) bar->addWidget(button);
    addToolBar(Qt::TopToolBarArea, bar);
}

void MainWindow::buildMenus() {
    QMenuBar& bar = *menuBar();
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    QAction* settings = file->addAction(QStringLiteral("Settings…"), this, [this] { openSettings(); });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("Close Window"), this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit Vellora"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The commands fill these in; made here so that Help stays last.
    for (const QString& title : {QStringLiteral("&Edit"), QStringLiteral("&View"), QStringLiteral("&Song"), QStringLiteral("&Help")})
        bar.addMenu(title);

    SynthModel& model = session_.model();
    MenuHooks hooks = modelMenuHooks(
        model,
        [this]() -> CommandLessonPhase {
            const LessonRunner* lesson = session_.lesson();
            if (lesson == nullptr) return CommandLessonPhase::none;
            switch (lesson->phase()) {
            case LessonRunner::Phase::playing: return CommandLessonPhase::playing;
            case LessonRunner::Phase::paused: return CommandLessonPhase::paused;
            case LessonRunner::Phase::yourTurn: return CommandLessonPhase::yourTurn;
            case LessonRunner::Phase::done: return CommandLessonPhase::done;
            case LessonRunner::Phase::stopped: return CommandLessonPhase::stopped;
            }
            return CommandLessonPhase::none;
        },
        [this] { return session_.transport().isPlaying(); });
    hooks.undo = [this] { state_.undo(); };
    hooks.redo = [this] { state_.redo(); };
    // A pasted sound joins the library before it opens.
    hooks.importSharedSound = [this](const std::string& pasted) { session_.importSharedSound(pasted); };
    // New Sound from Description… is on while the assistant has a model to ask.
    hooks.inputs = [this, base = hooks.inputs] {
        CommandInputs inputs = base();
        inputs.assistantReady = !assistant_->unavailableReason().has_value();
        return inputs;
    };
    hooks.newSoundFromDescription = [this] {
        auto* sheet = new NewSoundSheet(session_.model(), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    };
    hooks.playStop = [this] { state_.playOrStop(); };
    hooks.stopAllSound = [this] { session_.transport().stop(); };
    hooks.newSongWithTrack = [this] { session_.transport().song().newSongWithTrack(); };
    hooks.openWindow = [this](const QString& id) { router_->open(id); };
    hooks.lessons = [this] {
        std::vector<CatalogueItem> items;
        for (const LessonEntry& lesson : session_.lessonCatalogue().lessons())
            items.push_back({lesson.id, lesson.menuTitle, false});
        return items;
    };
    hooks.tutorials = [this] {
        std::vector<CatalogueItem> items;
        for (const TutorialEntry& tutorial : session_.lessonCatalogue().tutorials())
            items.push_back({tutorial.id, tutorial.title, tutorial.finished});
        return items;
    };
    hooks.startLesson = [this](const std::string& id) {
        for (const LessonEntry& lesson : session_.lessonCatalogue().lessons())
            if (lesson.id == id) return session_.startLesson(lesson, false);
    };
    hooks.startTutorial = [this](const std::string& id) { session_.startTutorial(id); };
    menus_ = &installMenus(bar, std::move(hooks));
    for (auto signal : {&SynthModel::undoVersionChanged, &SynthModel::isApplyingRequestChanged,
                        &SynthModel::flowSelectionChanged, &SynthModel::openModulesChanged, &SynthModel::patchChanged})
        connect(&model, signal, menus_, &MenuCommands::refresh);
    for (auto signal : {&AppSession::lessonChanged, &AppSession::lessonPhaseChanged})
        connect(&session_, signal, menus_, &MenuCommands::refresh);
    connect(&session_.transport(), &Transport::isPlayingChanged, menus_, &MenuCommands::refresh);
    connect(assistant_, &PromptAssistant::readinessChanged, menus_, &MenuCommands::refresh);
    new LessonNoticeView(session_, *this);
    new MakeModulePrompt(model, *this);
    // The tutorial card follows the session's tutorial and gives way to a running lesson.
    for (auto signal : {&AppSession::tutorialChanged, &AppSession::lessonChanged})
        connect(&session_, signal, this, &MainWindow::showTutorialCard);
    showTutorialCard();
    // The running lesson's pointer over the whole window.
    lessonPointer_ = new LessonPointerOverlay(*this, nullptr);
    connect(&session_, &AppSession::lessonChanged, this, [this] {
        lessonPointer_->setPointer(session_.lesson() != nullptr ? session_.lesson()->pointer() : nullptr);
    });
    // The lesson's card and locks follow the session's lesson.
    connect(&session_, &AppSession::lessonChanged, this, &MainWindow::showLessonViews);
    connect(columns_, &QSplitter::splitterMoved, this, &MainWindow::placeLessonCard);
    showLessonViews();
}

QWidget* MainWindow::lessonCard() const { return lessonCard_.data(); }
QWidget* MainWindow::sidebarLock() const { return sidebarLock_.data(); }
QWidget* MainWindow::inspectorLock() const { return inspectorLock_.data(); }

void MainWindow::showLessonViews() {
    LessonRunner* lesson = session_.lesson();
    if (lesson == lessonShown_ && (lesson == nullptr || sidebarLock_)) return;
    lessonShown_ = lesson;
    for (QWidget* view : {lessonCard_.data(), sidebarLock_.data(), inspectorLock_.data()})
        if (view != nullptr) {
            view->hide();
            view->deleteLater();
        }
    lessonCard_.clear();
    sidebarLock_.clear();
    inspectorLock_.clear();
    const LessonViewMakers& makers = lessonViewMakers();
    if (lesson == nullptr) return;
    if (makers.lock) {
        sidebarLock_ = makers.lock(*lesson, sidebar_);
        inspectorLock_ = makers.lock(*lesson, inspector_);
    }
    if (!makers.card) return;
    // Closing the card stops the lesson and clears it, which takes the card and the locks away.
    QPointer<MainWindow> window(this);
    lessonCard_ = makers.card(
        *lesson, [session = &session_] { session->endLesson(); },
        [window] {
            if (window) window->placeLessonCard();
        },
        this);
    if (!lessonCard_) return;
    lessonCard_->show();
    placeLessonCard();
}

QRect MainWindow::cardArea() const {
    if (!detail_->isVisibleTo(this)) return centralWidget()->geometry();
    QRect area(detail_->mapTo(this, QPoint(0, 0)), detail_->size());
    // Below the line that says no sound device plays, whose words the cards must not cover.
    if (deviceNotice_->isVisibleTo(this)) area.setTop(deviceNotice_->mapTo(this, QPoint(0, deviceNotice_->height())).y());
    return area;
}

void MainWindow::placeLessonCard() {
    if (!lessonCard_) return;
    const QRect area = cardArea();
    const int width = std::min(area.width(), lessonCard_->sizeHint().width());
    lessonCard_->resize(width, lessonCard_->height() > 0 ? lessonCard_->height() : 10);
    const int height = lessonCard_->heightForWidth(width);
    lessonCard_->setGeometry(area.left(), area.top() + 10, width, height);
    restack();
}

void MainWindow::restack() {
    for (QWidget* layer : std::initializer_list<QWidget*>{tutorialCard_.data(), lessonCard_.data(), pluginLayer_, lessonPointer_, badge_})
        if (layer != nullptr) layer->raise();
}

TutorialCard* MainWindow::tutorialCard() const { return tutorialCard_.data(); }

void MainWindow::showTutorialCard() {
    auto* runner = dynamic_cast<BuiltInTutorialRunner*>(session_.tutorial());
    if (runner == nullptr || session_.lesson() != nullptr) {
        if (tutorialCard_) {
            tutorialCard_->hide();
            tutorialCard_->deleteLater();
            tutorialCard_.clear();
        }
        return;
    }
    if (tutorialCard_ && tutorialCard_->runner() == runner) return;
    if (tutorialCard_) {
        tutorialCard_->hide();
        tutorialCard_->deleteLater();
    }
    // The window's screens: the flow of modules, the rack and the library stand side by side.
    TutorialContext context{[](ManualLink::Screen screen) {
                                return screen == ManualLink::Screen::rack || screen == ManualLink::Screen::flow ||
                                       screen == ManualLink::Screen::library;
                            },
                            [audio = &session_.audio()] { return audio->notesPlayed(); },
                            [transport = &session_.transport()] { return transport->isPlaying(); }};
    AppSession* session = &session_;
    tutorialCard_ = new TutorialCard(
        *runner, std::move(context),
        [session] {
            if (session->tutorial() != nullptr) session->tutorial()->stopListening();
            session->setTutorial(nullptr);
        },
        [session](const std::string& id) { session->startTutorial(id); }, session_.clock(), this);
    tutorialCard_->show();
    placeTutorialCard();
}

void MainWindow::placeTutorialCard() {
    if (!tutorialCard_) return;
    const QRect area = cardArea();
    const int width = std::min(area.width(), TutorialCard::maximumCardWidth + 2 * TutorialCard::sideMargin);
    tutorialCard_->resize(width, 10);
    const int height = tutorialCard_->heightForWidth(width);
    tutorialCard_->setGeometry(area.left() + (area.width() - width) / 2, area.top() + 10, width, height);
    restack();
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
    menus_->refresh();
    code_->setChecked(state_.showsCode());
    modules_->setChecked(state_.showInspector());
    codeDivider_->setVisible(state_.showsCode());
    codePane_->setVisible(state_.showsCode());
    inspector_->setVisible(state_.showInspector());
    sidebar_->setVisible(state_.showSidebar());
    const LessonRunner* lesson = session_.lesson();
    keyboard_->setLit(lesson != nullptr ? lesson->keys() : NoteSet{});
    placeBadge();
    placeTutorialCard();
    placeLessonCard();
}

void MainWindow::placeBadge() {
    if (badge_ == nullptr) return;
    const bool shown = !badge_->isHidden();
    const QSize size = badge_->sizeHint();
    // The column under the badge (the inspector, else the code pane) keeps a strip at its top as
    // tall as the badge with its gap above and below, so that the badge never covers the first card
    // or the pane's buttons. Over the canvas alone it floats.
    QWidget* under = inspector_->isVisibleTo(this) ? static_cast<QWidget*>(inspector_)
                     : codePane_->isVisibleTo(this) ? static_cast<QWidget*>(codePane_)
                                                     : nullptr;
    const int strip = shown ? 2 * badgeInset.y() + size.height() : 0;
    for (QWidget* column : std::initializer_list<QWidget*>{inspector_, codePane_}) {
        const int inset = column == under ? strip : 0;
        if (column->layout()->contentsMargins().top() != inset) column->layout()->setContentsMargins(0, inset, 0, 0);
    }
    if (!shown) return;
    badge_->setGeometry(width() - badgeInset.x() - size.width(), centralWidget()->geometry().top() + badgeInset.y(),
                        size.width(), size.height());
    restack();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // The audio first, at once; then the session's start work, which nothing waits for.
    if (!session_.audio().isRunning()) session_.audio().start();
    QTimer::singleShot(0, &session_, [session = &session_] { session->start(); });
    // The first launch offers the tour.
    session_.offerFirstTutorial();
    placeTutorialCard();
    placeLessonCard();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (isVisible())
        session_.settings().set(SettingsKey::windowGeometry, windowGeometryText(normalGeometry()));
    state_.windowClosed();
    router_->closeAll();
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeBadge();
    placeTutorialCard();
    placeLessonCard();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The cards stand below the no-device line while it shows, where it is.
    if (watched == deviceNotice_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                     event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeTutorialCard();
        placeLessonCard();
    }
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
