/*
 * Builds the session's models in dependency order and installs the model's callbacks that reach
 * the assistant, the transport and the catalogue. It keeps at most one lesson runner and one
 * tutorial runner, with Qt signals forwarded from the lesson. The AI settings and the assistant
 * are made lazily on first use. The destructor tears things down in a set order, so that runners
 * and the assistant finish while the model, transport and audio host still exist.
 */
#include "app/shell/AppSession.h"
#include "app/shell/AppCatalogue.h"
#include "SynthAI/HTTPTransport.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "app/community/CommunityStore.h"
#include "app/community/HostedCommunity.h"
#include "platform/foundation/Task.h"
#include "platform/secrets/DesktopSecretStore.h"
#include "platform/secrets/FileSecretStore.h"

#include "app/clips/ClipStore.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/foundation/StoredSettings.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <set>

namespace vl {

// Each call makes a fresh UUID, so two notices for the same lesson compare unequal and
// setLessonNotice emits again when a refused lesson is tried twice.
LessonNotice missingSynthNotice(const LessonEntry& lesson) {
    LessonNotice notice;
    notice.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    notice.title = "No LV2 synth on this computer";
    notice.message = lesson.title +
                     " plays a synth from another app, and there isn't one installed yet. Install any LV2 "
                     "synth from your system's packages";
    // A plug-in is found as soon as its package is installed: there is nothing to open once.
    if (!lesson.synthName.empty()) {
        // With synthName "N" and synthMaker "M", the message ends "...from your system's packages
        // (N by M is the one in the lesson, and many are free), then start the lesson again.";
        // without a name it ends "...packages, then start the lesson again."
        notice.message += " (" + lesson.synthName;
        if (!lesson.synthMaker.empty()) notice.message += " by " + lesson.synthMaker;
        notice.message += " is the one in the lesson, and many are free),";
    } else {
        notice.message += ",";
    }
    notice.message += " then start the lesson again.";
    return notice;
}

std::filesystem::path AppSession::libraryDirectory(const Settings& settings) {
    // The setting counts only when it is marked overridden and non-empty; a stored but not
    // overridden value is ignored.
    if (settings.isOverridden(SettingsKey::libraryDirectory))
        if (const auto folder = settings.string(SettingsKey::libraryDirectory); folder && !folder->isEmpty())
            return std::filesystem::path(folder->toStdString());
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt may report no documents location, so the home folder's "Documents" is used in its place.
    if (documents.isEmpty()) documents = QDir::home().filePath("Documents");
    return std::filesystem::path(QDir(documents).filePath("Patches").toStdString());
}

std::unique_ptr<AppSession> AppSession::make(Options options) {
    std::unique_ptr<AppSession> session(new AppSession);
    Clock& clock = options.clock != nullptr ? *options.clock : Clock::current();
    // Settings are owned here only when none are given; settings_ then points at either the
    // caller's or the owned object, and every later step reads it.
    if (options.settings == nullptr) session->ownSettings_ = std::make_unique<StoredSettings>();
    session->settings_ = options.settings != nullptr ? options.settings : session->ownSettings_.get();
    const std::filesystem::path folder = options.libraryDirectory.value_or(libraryDirectory(*session->settings_));
    // The library needs the settings and the folder; the model needs the audio host and the
    // library; the transport needs the model and the clip store. That is why the steps run in this
    // order.
    session->library_ =
        std::make_unique<PatchStore>(folder, *session->settings_, PatchStore::standardAutosaveDelay, clock);
    session->audio_ = std::make_unique<AudioHost>(std::move(options.audio));
    session->preview_ = std::make_unique<SoundPreview>(*session->audio_);
    session->model_ = std::make_unique<SynthModel>(*session->audio_, SynthModel::soundToOpen(session->library_.get()),
                                                   session->library_.get(), clock);
    session->clipStore_ = std::make_unique<ClipStore>(clipsDirectory(folder), clock);
    session->transport_ = std::make_unique<Transport>(*session->model_, session->clipStore_.get(), nullptr, clock);
    session->clock_ = &clock;
    session->secrets_ = std::move(options.secrets);
    {
        CommunityClient::Options community;
        community.url = QUrl(session->settings_->string(SettingsKey::communityURL).value_or(QString()).trimmed());
        community.key = session->settings_->string(SettingsKey::communityKey).value_or(QString()).trimmed().toUtf8();
        // Community secrets come from communitySecrets, else the shared secrets store, else a
        // desktop store under communitySecretService.
        community.secrets = options.communitySecrets ? options.communitySecrets : session->secrets_;
        if (!community.secrets)
            community.secrets = std::make_shared<DesktopSecretStore>(communitySecretService, FileSecretStore::defaultPath());
        community.openBrowser = std::move(options.openBrowser);
        session->communityClient_ = std::make_shared<CommunityClient>(std::move(community));
        session->community_ = std::make_unique<CommunityStore>(
            std::make_shared<HostedCommunity>(session->communityClient_), *session->settings_);
    }
    // An explicit catalogue wins over builtInTutorials; every branch stores a non-null catalogue,
    // so catalogue_ is never null afterwards.
    if (options.lessons) session->catalogue_ = std::move(options.lessons);
    else if (options.builtInTutorials)
        session->catalogue_ = std::make_shared<AppCatalogue>(*session->settings_, std::move(options.builtInLessons));
    else session->catalogue_ = std::make_shared<EmptyLessonCatalogue>();
    // The default asks the plug-in host on every call, so a synth installed while the app runs is
    // seen on the next lesson start.
    session->hasSynthPlugin_ = options.hasSynthPlugin
                                   ? std::move(options.hasSynthPlugin)
                                   : std::function<bool()>([] { return !PluginHost::installedInstruments().empty(); });
    // Asking the assistant on the user's behalf (the assistant made on first use); dropped while a
    // request works.
    session->model_->askAI = [session = session.get()](const std::string& text, AISkill skill) {
        session->assistant().ask(text, skill);
    };
    // Inventing a sound from a description goes to the assistant (made on first use).
    session->model_->inventSound = [session = session.get()](const std::string& description,
                                                             SynthModel::InventSoundDone done) {
        return session->assistant().inventSound(description, std::move(done));
    };
    // A lesson's sound gets a track of its own: the track of that name, else one a lesson or a
    // tutorial made earlier, else a new one.
    session->model_->newTrackForTutorial = [transport = QPointer<Transport>(session->transport_.get()),
                                            catalogue = session->catalogue_](const std::string& name) {
        if (!transport) return;
        std::set<std::string> placeholders = SongModel::placeholderTrackNames();
        // Every lesson's patch name counts as a placeholder, so a track left by one lesson may be
        // taken over by another.
        for (const LessonEntry& lesson : catalogue->lessons()) placeholders.insert(lesson.patchName);
        transport->song().openTrack(name, placeholders);
    };
    // A manual link that plays a song opens it at its first track, keeping the current one, and plays.
    session->model_->playSong = [transport = QPointer<Transport>(session->transport_.get())](const Song& song) {
        if (!transport) return;
        transport->song().loadSong(song, 0, true);
        // Playback starts only when the transport is not already playing.
        if (!transport->isPlaying()) transport->playSong();
    };
    return session;
}

std::unique_ptr<AppSession> AppSession::make() { return make(Options()); }

AISettings& AppSession::aiSettings() {
    if (!aiSettings_) {
        // A secrets store is created here only when the options gave none, and it then stays in
        // secrets_.
        if (!secrets_) secrets_ = std::make_shared<DesktopSecretStore>(aiSecretService, FileSecretStore::defaultPath());
        aiTransport_ = makeQtHTTPTransport();
        aiSettings_ = std::make_unique<AISettings>(*settings_, secrets_, aiTransport_.get());
    }
    return *aiSettings_;
}

AIAssistant& AppSession::assistant() {
    // The assistant needs the AI settings, so the first call to assistant() makes the settings,
    // HTTP transport and secrets store too.
    if (!assistant_) assistant_ = std::make_unique<AIAssistant>(*model_, aiSettings(), assistantTimeLimit, *clock_);
    return *assistant_;
}

AppSession::~AppSession() {
    // A lesson never outlives the session; a tutorial is cancelled as any replaced one is.
    if (lesson_) lesson_->stop();
    lesson_.reset();
    // The tutorial is cancelled while model_ still exists, so setTutorial can cancel the spotlight
    // timer and clear the spotlight on it.
    setTutorial(nullptr);
    // The assistant ends its request (closing its undo step) while the model is still there.
    assistant_.reset();
    // The transport and the model go before the clips folder, the audio host and the library they use.
    transport_.reset();
    model_.reset();
}

void AppSession::start() {
    // A second call returns before touching communityStart_, so the running community task is not
    // replaced.
    if (started_) return;
    started_ = true;
    // The account and the posts, then this launch: in the background, the window never waits.
    communityStart_ = std::make_unique<Task>(Task::start(community_.get(), [](TaskContext<CommunityStore> task) -> QCoro::Task<> {
        co_await task.owner().refresh();
        if (task.isCancelled()) co_return;
        co_await task.owner().recordLaunch();
    }));
}

std::string AppSession::importSharedSound(std::string_view text) {
    return importPastedSound(*model_, text);
}

void AppSession::previewSound(const Patch& patch) {
    preview_->preview(patch);
}

bool AppSession::refuseLessonWithoutSynth(const LessonEntry& lesson) {
    // Lessons that need no plug-in never call hasSynthPlugin_.
    if (!lesson.needsInstrumentPlugin || hasSynthPlugin_()) return false;
    setLessonNotice(missingSynthNotice(lesson));
    return true;
}

void AppSession::startLesson(const LessonEntry& lesson, bool recording) {
    // The refusal check comes first, so a refused lesson leaves the running lesson and tutorial
    // untouched.
    if (refuseLessonWithoutSynth(lesson)) return;
    endLesson();
    setTutorial(nullptr);
    // The song stops before the lesson's first step: its player at once, after the engine work
    // queued before; the preview too.
    transport_->stopSong();
    audio_->stopPreview();

    // The duck holds the audio host, which the session owns for as long as any runner lives.
    AudioHost* audio = audio_.get();
    std::shared_ptr<LessonRunner> runner =
        catalogue_->makeLesson(lesson, LessonSetup{*model_, *transport_, *audio_, recording,
                                                   [audio](float decibels, double seconds) { audio->duck(decibels, seconds); }});
    // A catalogue that returns no runner leaves nothing running, since the old lesson and tutorial
    // were already ended above.
    if (!runner) return;

    Patch sound = lesson.startPatch;
    sound.name = lesson.patchName;
    // A sound the library cannot keep still starts the lesson, outside the library.
    try {
        // The library's returned sound replaces the copy; when adding throws, the renamed copy is
        // used as it is.
        sound = library_->add(sound);
    } catch (const std::exception&) {
    }
    // The runner is set, and its signals connected, before start(), so signals sent during start
    // reach the session.
    setLesson(runner);
    // A new track is asked for only when the lesson neither uses the song nor records.
    if (!lesson.usesSong && !recording && model_->newTrackForTutorial) model_->newTrackForTutorial(lesson.patchName);
    runner->start(sound);
}

TutorialSetup AppSession::tutorialSetup(bool offer) {
    // The link callback may outlive the session, so it holds a QPointer and does nothing once the
    // session is gone.
    QPointer<AppSession> session(this);
    // The flow of modules and the rack stand side by side in this window: the side-by-side
    // variants of steps always apply.
    return TutorialSetup{*model_,
                         [session](const ManualLink& link) {
                             if (session) session->performLink(link);
                         },
                         [] { return true; }, clock_->wallNow(), clock_, offer};
}

void AppSession::offerFirstTutorial() {
    // Any one of these conditions (a tutorial already set, an overridden library folder, the
    // offered flag) skips the offer.
    if (tutorial_ || settings_->isOverridden(SettingsKey::libraryDirectory) ||
        settings_->boolean(SettingsKey::tutorialOffered))
        return;
    const std::vector<TutorialEntry> tutorials = catalogue_->tutorials();
    if (tutorials.empty()) return;
    std::shared_ptr<TutorialRunner> runner = catalogue_->makeTutorial(tutorials.front().id, tutorialSetup(true));
    if (!runner) return;
    // The offered flag is written only after a runner exists, so a failed make leaves the offer
    // for a later call.
    settings_->set(SettingsKey::tutorialOffered, true);
    setTutorial(runner);
}

void AppSession::startTutorial(std::string_view id) {
    // The runner is made before ending the lesson, so an unknown id leaves the lesson running.
    std::shared_ptr<TutorialRunner> runner = catalogue_->makeTutorial(id, tutorialSetup(false));
    if (!runner) return;
    endLesson();
    setTutorial(runner);
    // open() runs after setTutorial, so tutorial_ already holds this runner when it opens.
    runner->open();
}

void AppSession::performLink(const ManualLink& link) {
    // A tutorial id takes precedence; otherwise the link performer, then the model, and with
    // neither the link is dropped.
    if (const std::string* tutorial = link.tutorialID()) startTutorial(*tutorial);
    else if (linkPerformer_) linkPerformer_(link);
    else if (model_) model_->performManualLink(link);
}

ManualLink::TutorialLookup AppSession::tutorialLookup() const {
    // The lookup copies the shared catalogue pointer, so it stays usable after the session is
    // destroyed.
    std::shared_ptr<LessonCatalogue> catalogue = catalogue_;
    return [catalogue](std::string_view id) {
        if (!catalogue) return false;
        for (const TutorialEntry& tutorial : catalogue->tutorials())
            if (tutorial.id == id) return true;
        return false;
    };
}

void AppSession::setLesson(std::shared_ptr<LessonRunner> lesson) {
    // Setting the same runner again returns early, which avoids connecting its signals twice.
    if (lesson == lesson_) return;
    if (lesson_) disconnect(lesson_.get(), nullptr, this, nullptr);
    // The old rings state is read before the swap: a lesson showing rings replaced by nullptr
    // gives true then false, so lessonShowsRingsChanged is emitted.
    const bool showedRings = lessonShowsRings();
    lesson_ = std::move(lesson);
    if (lesson_) {
        connect(lesson_.get(), &LessonRunner::phaseChanged, this, &AppSession::lessonPhaseChanged);
        connect(lesson_.get(), &LessonRunner::focusChanged, this, &AppSession::lessonFocusChanged);
        connect(lesson_.get(), &LessonRunner::keysChanged, this, &AppSession::lessonKeysChanged);
        connect(lesson_.get(), &LessonRunner::showsRingsChanged, this, &AppSession::lessonShowsRingsChanged);
        connect(lesson_.get(), &LessonRunner::knobsWanted, this, &AppSession::lessonWantsKnobs);
    }
    Q_EMIT lessonChanged();
    if (showedRings != lessonShowsRings()) Q_EMIT lessonShowsRingsChanged();
}

void AppSession::endLesson() {
    if (lesson_) lesson_->stop();
    setLesson(nullptr);
}

void AppSession::setTutorial(std::shared_ptr<TutorialRunner> tutorial) {
    if (tutorial == tutorial_) return;
    // tutorial_ already holds the new runner when the previous one is cancelled, so anything the
    // cancel triggers sees the new state.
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

void AppSession::setManualRequest(std::optional<ManualRequest> request) {
    // Equal requests emit nothing; each ManualRequest differs by id, so a repeated request still
    // emits.
    if (request == manualRequest_) return;
    manualRequest_ = std::move(request);
    Q_EMIT manualRequestChanged();
}

void AppSession::setLessonNotice(std::optional<LessonNotice> notice) {
    // Equality includes the id, so two missingSynthNotice results for the same lesson still change
    // the notice and emit.
    if (notice == lessonNotice_) return;
    lessonNotice_ = std::move(notice);
    Q_EMIT lessonNoticeChanged();
}

} // namespace vl
