// What the application shell's tests share: a session over a library folder of its own, user
// defaults in memory, an audio host on the null output with a settings file of its own, and a
// manual clock with its frame ticker; fake lesson and tutorial runners.
#pragma once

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
#include <memory>

namespace vltest {

struct SessionFixture {
    explicit SessionFixture(QStringList arguments = {})
        : settings(vl::LaunchArguments(QStringList{QStringLiteral("vellora")} + arguments)),
          audioSettings(folder.filePath("audio.ini"), QSettings::IniFormat) {}

    // Makes the session (the library folder "Patches" in the temporary folder unless the arguments
    // name one).
    vl::AppSession& make(bool folderFromArguments = false) {
        vl::AppSession::Options options;
        options.settings = &settings;
        if (!folderFromArguments) options.libraryDirectory = library();
        auto output = std::make_unique<vl::NullAudioOutput>(48000);
        null = output.get();
        options.audio.output = std::move(output);
        options.audio.arguments = QStringList{};
        options.audio.settings = &audioSettings;
        options.clock = &clock;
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
    bool usesSong_ = false;
    int stops = 0;

private:
    Phase phase_ = Phase::playing;
    vl::NoteSet keys_;
    std::optional<std::string> focus_;
};

class FakeTutorial : public vl::TutorialRunner {
public:
    std::string tutorialID() const override { return "first-steps"; }
    void stopListening() override { ++stopsListening; }
    int stopsListening = 0;
};

} // namespace vltest
