// The one session of the application: it builds and wires the long-lived models (the user defaults,
// the sound library, the audio host, the sound editing model, the clips folder and the transport) and
// owns the running lesson and tutorial, the pending request to open the manual and the last notice
// about a lesson that could not start. Windows reach every model through it. It also opens shared
// sounds, previews sounds (an audition rendered offline on a worker thread), starts lessons and tutorials
// from its catalogue and carries out the links of the manual and of tutorials.
//
// Starting a lesson that needs a synth plug-in while this computer has none starts nothing and leaves
// a notice; otherwise it ends the running lesson and tutorial, stops the song and the preview, adds
// the lesson's sound to the library and starts the lesson's runner on it. Starting a tutorial ends
// the running lesson; an unknown tutorial changes nothing.
//
// At most one lesson and one tutorial run: replacing or clearing the tutorial cancels the one that
// was there (its generation goes up, it is cancelled, its phrase stops, the model's spotlight timer
// is cancelled and the spotlight cleared); writing the runner already there cancels nothing.
//
// Threads: main thread.
#pragma once

#include "app/shell/LessonRunner.h"
#include "app/manual/ManualRequest.h"
#include "app/audio/AudioHost.h"
#include "app/audio/SoundPreview.h"
#include "app/commands/PasteAsNewSound.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vl {

class AIAssistant;
class AISettings;
class CommunityClient;
class CommunityStore;
class Task;
class ClipStore;
class HTTPTransport;
class SecretStore;
class Patch;
class PatchStore;
class Settings;
class SynthModel;
class Transport;

// Pasted text that holds neither a share link nor a sound's text.
using SharedSoundError = PastedSoundError;

// A notice for the user about a lesson that could not start.
struct LessonNotice {
    std::string id;
    std::string title;
    std::string message;
    bool operator==(const LessonNotice&) const = default;
};

// The notice for a lesson that plays a synth plug-in when this computer has none (a new id).
LessonNotice missingSynthNotice(const LessonEntry& lesson);

class AppSession : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The user defaults (with the launch arguments over them); none: the application's.
        Settings* settings = nullptr;
        // The sound folder; none: the folder after "-VLLibraryDirectory", else Documents/Patches.
        std::optional<std::filesystem::path> libraryDirectory;
        // The audio host's options (its output, arguments and settings file).
        AudioHost::Options audio;
        // The clock of autosaves, retries and timers; none: the current one.
        Clock* clock = nullptr;
        // The lessons and tutorials and their runners; none: a catalogue without any.
        std::shared_ptr<LessonCatalogue> lessons;
        // Without a catalogue given: the application's (the built-in tutorials with the progress in
        // the settings) instead of one without any.
        bool builtInTutorials = false;
        // With the built-in tutorials: the lessons beside them and their runners (the program gives
        // the shipped lessons; the session cannot make lesson runners, which are built over it);
        // none: no lessons.
        std::shared_ptr<LessonCatalogue> builtInLessons;
        // Whether a synth plug-in is installed; none: asks the plug-in host (every call looks again).
        std::function<bool()> hasSynthPlugin;
        // Where the assistant's API key lies; none: the desktop keyring, or the private file where no
        // keyring answers.
        std::shared_ptr<SecretStore> secrets;
        // Where the community's sign-in lies; none: the store above when one is given, else the
        // desktop keyring (or the private file where no keyring answers).
        std::shared_ptr<SecretStore> communitySecrets;
        // Opens the community's sign-in page in the browser; none: sign-in cannot start.
        std::function<bool(const QUrl&)> openBrowser;
    };

    // The sound folder of a run: the value of "-VLLibraryDirectory" when the settings carry one,
    // else "Patches" in the user's Documents folder.
    static std::filesystem::path libraryDirectory(const Settings& settings);

    // Builds everything in order: the library over the sound folder (autosave after 0.5 s), the audio
    // host, the model over the sound to open (the last opened sound while the library finds it, else
    // the starter "factory.acid-starter"), the clips folder beside the library and the transport.
    // Starts no audio.
    static std::unique_ptr<AppSession> make(Options options);
    static std::unique_ptr<AppSession> make();
    ~AppSession() override;
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    Settings& settings() const { return *settings_; }
    PatchStore& library() const { return *library_; }
    AudioHost& audio() const { return *audio_; }
    SynthModel& model() const { return *model_; }
    Transport& transport() const { return *transport_; }
    ClipStore& clips() const { return *clipStore_; }
    // The clock of the session's models, timers and tutorials.
    Clock& clock() const { return *clock_; }
    // The sound assistant's model settings, made on first use (which starts reading whether an API
    // key is stored, off the main thread).
    AISettings& aiSettings();
    // The longest one answer of the sound assistant's model may take.
    static constexpr double assistantTimeLimit = 90;
    // The sound assistant, made on first use over the model and the AI settings; the prompt bar and
    // Settings read it, and the model's askAI reaches it.
    AIAssistant& assistant();

    // The community: its store over the hosted community at "community.url" with the key
    // "community.key" (launch arguments override both), and the client that carries its sign-in.
    CommunityStore& community() const { return *community_; }
    CommunityClient& communityClient() const { return *communityClient_; }

    // The start work, once a process: later calls do nothing. Nothing fails here. It starts the
    // community's refresh and then its launch record, without waiting for them.
    void start();
    bool hasStarted() const { return started_; }

    // Turns pasted text (a share link or a sound's text) into a new library sound and opens it; the
    // new sound's name. Throws SharedSoundError when the text holds no sound, the reader's problem
    // when it does not read, the check's PatchOperationError when the sound is refused (nothing is
    // added in these cases), and the library's or the model's error when adding or opening fails.
    std::string importSharedSound(std::string_view text);
    // Plays an audition of a sound without opening it: renders it offline in an engine of its own on
    // a worker thread, at the live engine's rate with the kind guessed from the sound, and plays it
    // once on the preview player back on the main thread. Returns at once. A newer call drops the
    // render of an older one that has not finished; a sound that does not load plays nothing and
    // says nothing.
    void previewSound(const Patch& patch);
    // Drops the previews still rendering, so that none plays once it is done (opening a sound).
    void dropPendingPreviews() { preview_->dropPending(); }
    // How many preview renders have come back to the main thread, played or dropped.
    std::uint64_t previewsFinished() const { return preview_->finished(); }
    // How many of them were handed to the preview player.
    std::uint64_t previewsPlayed() const { return preview_->played(); }

    // ---- Lessons, tutorials, the manual --------------------------------------------------------

    LessonRunner* lesson() const { return lesson_.get(); }
    // Whether the running lesson shows the song's rings.
    bool lessonShowsRings() const { return lesson_ && lesson_->showsRings(); }
    void setLesson(std::shared_ptr<LessonRunner> lesson);
    TutorialRunner* tutorial() const { return tutorial_.get(); }
    // Cancels the runner it replaces (see above).
    void setTutorial(std::shared_ptr<TutorialRunner> tutorial);
    // Stops the running lesson and clears it (the main window does when it closes).
    void endLesson();
    // Whether a lesson plays or is paused: the keyboard, the transport, Undo and Redo are its.
    bool lessonHoldsControls() const { return lesson_ && lesson_->holdsControls(); }

    LessonCatalogue& lessonCatalogue() const { return *catalogue_; }
    // Starts the lesson on a new library sound named for it (see above); refused lessons start nothing.
    void startLesson(const LessonEntry& lesson, bool recording);
    // Refuses a lesson that needs a synth plug-in while none is installed, posting the notice; whether
    // it refused.
    bool refuseLessonWithoutSynth(const LessonEntry& lesson);
    // Starts the built-in tutorial with the id, ending the running lesson; nothing for an unknown id.
    void startTutorial(std::string_view id);
    // The first launch's offer: when no tutorial is set, the run was not given "-VLLibraryDirectory"
    // and "tutorial.offered" is not yet true, sets it and sets a runner for the first tutorial of the
    // catalogue in its offer phase, not opened. Nothing when the catalogue has no tutorial.
    void offerFirstTutorial();
    // A tutorial link starts that tutorial; every other link goes to the layout's link performer when
    // one is set, else to the model (SynthModel::performManualLink).
    void performLink(const ManualLink& link);
    // Whether a tutorial id is one of the catalogue's tutorials: what manual links are read against.
    ManualLink::TutorialLookup tutorialLookup() const;
    // Carries out the links that are not tutorials in place of the model (a layout of its own);
    // none: the model does.
    void setLinkPerformer(std::function<void(const ManualLink&)> performer) { linkPerformer_ = std::move(performer); }

    // Where the manual window is asked to open (a module's chapter, the appendix, a search); each
    // request has a new id.
    const std::optional<ManualRequest>& manualRequest() const { return manualRequest_; }
    void setManualRequest(std::optional<ManualRequest> request);
    const std::optional<LessonNotice>& lessonNotice() const { return lessonNotice_; }
    void setLessonNotice(std::optional<LessonNotice> notice);

Q_SIGNALS:
    // The runner changed, or the phase, keys or focus of the lesson there.
    void lessonChanged();
    void lessonPhaseChanged();
    void lessonFocusChanged();
    void lessonKeysChanged();
    void lessonShowsRingsChanged();
    // The running lesson wants the rack on screen.
    void lessonWantsKnobs();
    void tutorialChanged();
    void manualRequestChanged();
    void lessonNoticeChanged();

private:
    AppSession() = default;
    TutorialSetup tutorialSetup(bool offer);

    std::unique_ptr<Settings> ownSettings_;
    Settings* settings_ = nullptr;
    std::unique_ptr<PatchStore> library_;
    std::unique_ptr<AudioHost> audio_;
    std::unique_ptr<SoundPreview> preview_;
    std::unique_ptr<SynthModel> model_;
    std::unique_ptr<ClipStore> clipStore_;
    std::unique_ptr<Transport> transport_;
    std::shared_ptr<SecretStore> secrets_;
    std::unique_ptr<HTTPTransport> aiTransport_;
    std::unique_ptr<AISettings> aiSettings_;
    std::shared_ptr<CommunityClient> communityClient_;
    std::unique_ptr<CommunityStore> community_;
    std::unique_ptr<Task> communityStart_;
    std::unique_ptr<AIAssistant> assistant_;
    Clock* clock_ = nullptr;
    std::shared_ptr<LessonCatalogue> catalogue_;
    std::function<bool()> hasSynthPlugin_;
    std::function<void(const ManualLink&)> linkPerformer_;

    std::shared_ptr<LessonRunner> lesson_;
    std::shared_ptr<TutorialRunner> tutorial_;
    std::optional<ManualRequest> manualRequest_;
    std::optional<LessonNotice> lessonNotice_;
    bool started_ = false;
};

} // namespace vl
