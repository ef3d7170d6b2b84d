// What the application shell's tests share: a session over a library folder of its own, user
// defaults in memory, an audio host on the null output with a settings file of its own, and a
// manual clock with its frame ticker; fake lesson and tutorial runners.
#pragma once

#include "platform/secrets/SecretStore.h"
#include "app/shell/AppSession.h"
#include "app/shell/LessonRunner.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/LaunchArguments.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "app/ui/FrameTicker.h"

#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vltest {

struct SessionFixture {
    explicit SessionFixture(QStringList arguments = {})
        : settings(vl::LaunchArguments(QStringList{QStringLiteral("vellora")} + arguments)),
          audioSettings(folder.filePath("audio.ini"), QSettings::IniFormat) {}

    // Makes the session (the library folder "Patches" in the temporary folder unless the arguments
    // name one).
    vl::AppSession& make(bool folderFromArguments = false) {
        vl::AppSession::Options options;
        options.lessons = catalogue;
        options.hasSynthPlugin = [this] { return hasSynthPlugin; };
        options.settings = &settings;
        if (!folderFromArguments) options.libraryDirectory = library();
        auto output = std::make_unique<vl::NullAudioOutput>(48000);
        null = output.get();
        options.audio.output = std::move(output);
        options.audio.arguments = QStringList{};
        options.audio.settings = &audioSettings;
        options.clock = &clock;
        options.secrets = secrets;
        if (adjust) adjust(options);
        session = vl::AppSession::make(std::move(options));
        return *session;
    }
    std::filesystem::path library() const { return std::filesystem::path(folder.filePath("Patches").toStdString()); }

    QTemporaryDir folder;
    vl::MemorySettings settings;
    QSettings audioSettings;
    vl::ManualClock clock;
    vl::FrameTicker ticker{clock};
    vl::NullAudioOutput* null = nullptr;
    // The assistant's API key: in memory, never the user's keyring.
    std::shared_ptr<vl::SecretStore> secrets = std::make_shared<vl::InMemorySecretStore>();
    // The session's lessons and tutorials (none unless a test lists some), and whether this
    // "computer" has a synth plug-in.
    std::shared_ptr<vl::LessonCatalogue> catalogue;
    bool hasSynthPlugin = true;
    // Changes the session's options last, before the session is made (another audio output, say).
    std::function<void(vl::AppSession::Options&)> adjust;
    std::unique_ptr<vl::AppSession> session;
};

// A lesson whose phase, focus and keys the test sets.
class FakeLesson : public vl::LessonRunner {
public:
    Phase phase() const override { return phase_; }
    vl::NoteSet keys() const override { return keys_; }
    std::optional<std::string> focus() const override { return focus_; }
    bool recording() const override { return false; }
    bool usesSong() const override { return usesSong_; }
    void start(const vl::Patch& patch) override {
        startedWith.push_back(patch);
        if (onStart) onStart(patch);
    }
    void stop() override {
        ++stops;
        setPhase(Phase::stopped);
    }
    void setPhase(Phase phase) {
        phase_ = phase;
        Q_EMIT phaseChanged();
    }
    void setFocus(std::optional<std::string> focus) {
        focus_ = std::move(focus);
        Q_EMIT focusChanged();
    }
    void setKeys(vl::NoteSet keys) {
        keys_ = keys;
        Q_EMIT keysChanged();
    }
    bool showsRings() const override { return showsRings_; }
    void setShowsRings(bool shows) {
        showsRings_ = shows;
        Q_EMIT showsRingsChanged();
    }
    bool usesSong_ = false;
    bool showsRings_ = false;
    int stops = 0;
    std::vector<vl::Patch> startedWith;
    std::function<void(const vl::Patch&)> onStart;

private:
    Phase phase_ = Phase::playing;
    vl::NoteSet keys_;
    std::optional<std::string> focus_;
};

class FakeTutorial : public vl::TutorialRunner {
public:
    explicit FakeTutorial(std::string id = "first-steps") : id_(std::move(id)) {}
    std::string tutorialID() const override { return id_; }
    void open() override { ++opens; }
    void stopListening() override { ++stopsListening; }
    int opens = 0;
    int stopsListening = 0;

private:
    std::string id_;
};

// A catalogue of the lessons and tutorials a test lists, making fakes and keeping what it gave them.
class FakeCatalogue : public vl::LessonCatalogue {
public:
    std::vector<vl::LessonEntry> lessons() const override { return lessonList; }
    std::vector<vl::TutorialEntry> tutorials() const override { return tutorialList; }
    std::shared_ptr<vl::LessonRunner> makeLesson(const vl::LessonEntry&, vl::LessonSetup setup) override {
        lastLesson = std::make_shared<FakeLesson>();
        lastLesson->onStart = onLessonStart;
        lessonSetup.emplace(std::move(setup));
        return lastLesson;
    }
    std::shared_ptr<vl::TutorialRunner> makeTutorial(std::string_view id, vl::TutorialSetup setup) override {
        for (const vl::TutorialEntry& entry : tutorialList)
            if (entry.id == id) {
                lastTutorial = std::make_shared<FakeTutorial>(entry.id);
                tutorialSetup.emplace(std::move(setup));
                return lastTutorial;
            }
        return nullptr;
    }

    std::vector<vl::LessonEntry> lessonList;
    std::vector<vl::TutorialEntry> tutorialList;
    std::function<void(const vl::Patch&)> onLessonStart; // given to every lesson made
    std::shared_ptr<FakeLesson> lastLesson;
    std::shared_ptr<FakeTutorial> lastTutorial;
    std::optional<vl::LessonSetup> lessonSetup;
    std::optional<vl::TutorialSetup> tutorialSetup;
};

} // namespace vltest
