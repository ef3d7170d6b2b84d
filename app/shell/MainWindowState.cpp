/*
 * Turns signals from the session's model, transport, song and lesson into one changed() signal,
 * and answers the window's questions by reading the session on each call rather than caching. The
 * class stores only three things: the focus node, the inspector flag and the sidebar flag. Their
 * setters emit their own signal and then changed(), but only when the value really differs. Each
 * action checks the same enabled rule the matching button shows, so a call made while the button
 * is disabled does nothing. lastLesson_ lets lessonChanged tell a new runner from a repeated
 * notification.
 */
#include "app/shell/MainWindowState.h"

#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/values/PatchKind.h"
#include "app/model/SynthModel.h"
#include "app/shell/AppSession.h"
#include "app/shell/ShellText.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <cmath>

namespace vl {

MainWindowState::MainWindowState(AppSession& session, QObject* parent) : QObject(parent), session_(session) {
    SynthModel& model = session.model();
    Transport& transport = session.transport();
    // Every connection below goes to this one lambda, so a view only has to follow changed() to
    // stay current.
    const auto tell = [this] { Q_EMIT changed(); };
    for (auto signal : {&SynthModel::patchChanged, &SynthModel::clipChanged, &SynthModel::undoVersionChanged,
                        &SynthModel::openedChanged, &SynthModel::isApplyingRequestChanged})
        connect(&model, signal, this, tell);
    connect(&model.code(), &CodeEditorState::isOpenChanged, this, tell);
    connect(&transport, &Transport::isPlayingChanged, this, tell);
    connect(&transport, &Transport::isLoopingChanged, this, tell);
    connect(&transport.song(), &SongModel::songChanged, this, tell);
    connect(&transport.song(), &SongModel::selectedChanged, this, tell);
    connect(&session, &AppSession::lessonPhaseChanged, this, tell);
    // This goes through the member, not tell, so that it can compare the new lesson with
    // lastLesson_ before it emits changed().
    connect(&session, &AppSession::lessonChanged, this, &MainWindowState::lessonChanged);
    // The lesson's focus is followed only when a lesson exists and offers a focus; a lesson
    // without one leaves the current focus node unchanged.
    connect(&session, &AppSession::lessonFocusChanged, this, [this] {
        if (const LessonRunner* lesson = session_.lesson())
            if (auto focus = lesson->focus()) setFocusNode(std::move(focus));
    });
    // A lesson that turns a knob brings the rack back; the flow canvas is always there.
    connect(&session, &AppSession::lessonWantsKnobs, this, [this] { setShowInspector(true); });
    // Set here so that a lesson present at construction does not count as new at the first
    // lessonChanged and reopen the sidebar.
    lastLesson_ = session.lesson();
}

MainWindowState::~MainWindowState() = default;

void MainWindowState::lessonChanged() {
    const LessonRunner* lesson = session_.lesson();
    // Only a switch to a different, non-null runner that uses the song reopens the sidebar. An
    // ended lesson (null) or a repeated notice for the same runner leaves the sidebar as it is.
    if (lesson != lastLesson_ && lesson != nullptr && lesson->usesSong()) revealColumns();
    lastLesson_ = lesson;
    Q_EMIT changed();
}

void MainWindowState::setFocusNode(std::optional<std::string> id) {
    // Two empty optionals are equal, and so are two holding the same id, so picking the same
    // module again emits nothing.
    if (id == focusNode_) return;
    focusNode_ = std::move(id);
    Q_EMIT focusNodeChanged();
    Q_EMIT changed();
}

void MainWindowState::setShowInspector(bool show) {
    if (show == showInspector_) return;
    showInspector_ = show;
    Q_EMIT showInspectorChanged();
    Q_EMIT changed();
}

void MainWindowState::setShowSidebar(bool show) {
    if (show == showSidebar_) return;
    showSidebar_ = show;
    Q_EMIT showSidebarChanged();
    Q_EMIT changed();
}

bool MainWindowState::lessonIsRunning() const { return session_.lessonHoldsControls(); }

std::string MainWindowState::songName() const { return session_.transport().song().song().name; }

std::string MainWindowState::subtitle() const {
    const SongModel& song = session_.transport().song();
    return windowSubtitle(PatchKind::guess(session_.model().patch()), song.liveSong(), song.selected(), songName());
}

QString MainWindowState::title() const { return windowTitle(session_.model().patch().name, subtitle()); }

MainWindowState::Button MainWindowState::undoButton() const {
    const SynthModel& model = session_.model();
    const UndoManager& undo = model.undoManager();
    const bool applying = model.isApplyingRequest();
    // The tip does not look at the lesson, so with a step named "Tempo 122" and a lesson running,
    // the button is disabled but its tip still reads "Undo Tempo 122".
    return {!applying && undo.canUndo() && !lessonIsRunning(),
            undoTip(QStringLiteral("Undo"), applying, undo.canUndo(), undo.undoActionName())};
}

MainWindowState::Button MainWindowState::redoButton() const {
    const SynthModel& model = session_.model();
    const UndoManager& undo = model.undoManager();
    const bool applying = model.isApplyingRequest();
    return {!applying && undo.canRedo() && !lessonIsRunning(),
            undoTip(QStringLiteral("Redo"), applying, undo.canRedo(), undo.redoActionName())};
}

bool MainWindowState::isPlaying() const { return session_.transport().isPlaying(); }

bool MainWindowState::playEnabled() const {
    if (lessonIsRunning()) return false;
    // A lesson disables Play even while the song plays; otherwise a playing song always stays
    // stoppable, even when liveSong reports it cannot play.
    return isPlaying() || session_.transport().song().liveSong().canPlay();
}

bool MainWindowState::isLooping() const { return session_.transport().isLooping(); }

double MainWindowState::tempo() const { return session_.model().clip().tempo; }

QString MainWindowState::tempoReadout() const { return tempoText(tempo()); }

bool MainWindowState::showsCode() const { return session_.model().code().isOpen(); }

void MainWindowState::focusModule(const std::string& id) {
    setFocusNode(id);
    setShowInspector(true);
}

void MainWindowState::toggleCode() {
    CodeEditorState& code = session_.model().code();
    code.setIsOpen(!code.isOpen());
}

void MainWindowState::undo() {
    // Undo checks the button's rule again, so callers other than the button cannot undo during a
    // request or a running lesson.
    if (undoButton().enabled) session_.model().undo();
}

void MainWindowState::redo() {
    if (redoButton().enabled) session_.model().redo();
}

void MainWindowState::playOrStop() {
    if (!playEnabled()) return;
    Transport& transport = session_.transport();
    if (transport.isPlaying())
        transport.stop();
    else
        transport.playSong();
}

void MainWindowState::stepTempo(int delta) {
    // Example: at tempo 299, a delta of +5 gives 304, which is clamped to 300.
    if (!transportEnabled()) return;
    // The transport rounds to whole beats, keeps 20 … 300 and stores nothing when the tempo stays.
    session_.transport().setTempo(std::clamp(tempo() + delta, minimumTempo, maximumTempo));
}

void MainWindowState::setLooping(bool looping) {
    if (transportEnabled()) session_.transport().setLooping(looping);
}

void MainWindowState::windowClosed() { session_.endLesson(); }

} // namespace vl
