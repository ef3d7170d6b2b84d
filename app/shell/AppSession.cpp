#include "app/shell/AppSession.h"

#include "app/clips/ClipStore.h"
#include "app/clips/Transport.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/foundation/StoredSettings.h"

#include <QDir>
#include <QStandardPaths>

namespace vl {

std::filesystem::path AppSession::libraryDirectory(const Settings& settings) {
    if (settings.isOverridden(SettingsKey::libraryDirectory))
        if (const auto folder = settings.string(SettingsKey::libraryDirectory); folder && !folder->isEmpty())
            return std::filesystem::path(folder->toStdString());
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::home().filePath("Documents");
    return std::filesystem::path(QDir(documents).filePath("Patches").toStdString());
}

std::unique_ptr<AppSession> AppSession::make(Options options) {
    std::unique_ptr<AppSession> session(new AppSession);
    Clock& clock = options.clock != nullptr ? *options.clock : Clock::current();
    if (options.settings == nullptr) session->ownSettings_ = std::make_unique<StoredSettings>();
    session->settings_ = options.settings != nullptr ? options.settings : session->ownSettings_.get();
    const std::filesystem::path folder = options.libraryDirectory.value_or(libraryDirectory(*session->settings_));
    session->library_ =
        std::make_unique<PatchStore>(folder, *session->settings_, PatchStore::standardAutosaveDelay, clock);
    session->audio_ = std::make_unique<AudioHost>(std::move(options.audio));
    session->model_ = std::make_unique<SynthModel>(*session->audio_, SynthModel::soundToOpen(session->library_.get()),
                                                   session->library_.get(), clock);
    session->clipStore_ = std::make_unique<ClipStore>(clipsDirectory(folder), clock);
    session->transport_ = std::make_unique<Transport>(*session->model_, session->clipStore_.get(), nullptr, clock);
    return session;
}

std::unique_ptr<AppSession> AppSession::make() { return make(Options()); }

AppSession::~AppSession() {
    // A lesson never outlives the session; a tutorial is cancelled as any replaced one is.
    if (lesson_) lesson_->stop();
    lesson_.reset();
    setTutorial(nullptr);
    // The transport and the model go before the clips folder, the audio host and the library they use.
    transport_.reset();
    model_.reset();
}

void AppSession::start() {
    if (started_) return;
    started_ = true;
    // The community client comes later; its refresh and launch report will run here.
}

std::string AppSession::importSharedSound(std::string_view text) {
    return importPastedSound(*model_, text);
}

void AppSession::previewSound(const Patch&) {}

void AppSession::setLesson(std::shared_ptr<LessonRunner> lesson) {
    if (lesson == lesson_) return;
    if (lesson_) disconnect(lesson_.get(), nullptr, this, nullptr);
    lesson_ = std::move(lesson);
    if (lesson_) {
        connect(lesson_.get(), &LessonRunner::phaseChanged, this, &AppSession::lessonPhaseChanged);
        connect(lesson_.get(), &LessonRunner::focusChanged, this, &AppSession::lessonFocusChanged);
        connect(lesson_.get(), &LessonRunner::keysChanged, this, &AppSession::lessonKeysChanged);
    }
    Q_EMIT lessonChanged();
}

void AppSession::endLesson() {
    if (lesson_) lesson_->stop();
    setLesson(nullptr);
}

void AppSession::setTutorial(std::shared_ptr<TutorialRunner> tutorial) {
    if (tutorial == tutorial_) return;
    const std::shared_ptr<TutorialRunner> previous = std::exchange(tutorial_, std::move(tutorial));
    if (previous) {
        previous->cancel();
        if (model_) {
            model_->cancelSpotlightTimer();
            model_->setSpotlight(std::nullopt);
        }
    }
    Q_EMIT tutorialChanged();
}

void AppSession::setManualRequest(std::optional<std::string> request) {
    if (request == manualRequest_) return;
    manualRequest_ = std::move(request);
    Q_EMIT manualRequestChanged();
}

void AppSession::setLessonNotice(std::optional<LessonNotice> notice) {
    if (notice == lessonNotice_) return;
    lessonNotice_ = std::move(notice);
    Q_EMIT lessonNoticeChanged();
}

} // namespace vl
