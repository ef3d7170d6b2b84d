// The engine runtime a run uses (chosen by the launch argument or the setting, or left to what the
// launcher set, matched exactly), and the listening mode: stored and told only when it changes, but
// given to the mixer every time it is chosen.
#include "HostFixtures.h"
#include "testsupport/SignalMeasures.h"

#include <cstdlib>
#include <optional>

namespace vl {
namespace {

using namespace fixtures;

TEST(AudioHostRuntime, TheRunUsesTheClassicRuntimeOnlyForExactlyClassic) {
    struct Row {
        const char* name;
        std::optional<const char*> launcher; // SYNTHENGINE_RUNTIME as the process found it
        QStringList arguments;
        std::optional<bool> setting;
        bool classic;         // usesClassicRuntime once the host is made
        const char* variable; // SYNTHENGINE_RUNTIME then
    };
    const std::vector<Row> rows{
        {"launch argument", std::nullopt, {"vellora", "-VLClassicRuntime"}, std::nullopt, true, "classic"},
        {"setting", std::nullopt, {"vellora"}, true, true, "classic"},
        {"neither", std::nullopt, {"vellora"}, false, false, nullptr},
        {"capital C from the launcher", "Classic", {"vellora"}, std::nullopt, false, "Classic"},
        {"capital C replaced by the argument", "Classic", {"vellora", "-VLClassicRuntime"}, std::nullopt,
         true, "classic"},
        {"classic from the launcher, setting off", "classic", {"vellora"}, false, true, "classic"},
        {"another runtime from the launcher", "lanes", {"vellora"}, std::nullopt, false, "lanes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.launcher)
            setenv(AudioHost::runtimeVariable, *row.launcher, 1);
        else
            unsetenv(AudioHost::runtimeVariable);
        launchHost(row.arguments, row.setting ? std::optional<QVariant>(*row.setting) : std::nullopt);
        const char* variable = std::getenv(AudioHost::runtimeVariable);
        EXPECT_EQ(AudioHost::usesClassicRuntime(), row.classic);
        EXPECT_EQ(variable == nullptr ? std::string("(none)") : std::string(variable),
                  row.variable == nullptr ? std::string("(none)") : std::string(row.variable));
    }
    unsetenv(AudioHost::runtimeVariable);
}

// The level of A2 (110 Hz) from part 0's default sound, rendered offline through the mixer.
double lowNoteLevel(AudioHost& host) {
    host.control().syncPart(0, [](SynthEngine& engine) { engine.noteOn(45, 1.0f); });
    host.mixer()->render(4800); // the note and the filter settle
    const StereoSamples sound = host.mixer()->render(9600);
    host.control().syncPart(0, [](SynthEngine& engine) { engine.noteOff(45); });
    host.mixer()->render(4800);
    return vltest::toneAmplitude(sound.left, 110, 48000);
}

TEST(AudioHostListening, ChoosingTheCurrentModeAgainReachesTheMixerAndTellsNoOne) {
    TestHost test;
    AudioHost& host = *test.host; // not started: this thread renders the mixer
    host.load(Patch::defaultPatch(), 0);
    SignalCount changes(host, &AudioHost::listenAsChanged);
    const double unfiltered = lowNoteLevel(host);
    EXPECT_NEAR(unfiltered, 0.25, 0.01);

    host.setListenAs(EngineMixer::Monitor::phone);
    EXPECT_EQ(host.listenAs(), EngineMixer::Monitor::phone);
    EXPECT_EQ(changes.count(), 1);
    const double phone = lowNoteLevel(host);
    EXPECT_LT(phone, unfiltered * 0.3) << "a phone's speaker hardly plays 110 Hz";

    // The mixer lost the mode behind the host's back; choosing it again gives it back.
    host.mixer()->setMonitor(EngineMixer::Monitor::off);
    EXPECT_NEAR(lowNoteLevel(host), unfiltered, 0.01);
    host.setListenAs(EngineMixer::Monitor::phone);
    EXPECT_EQ(changes.count(), 1) << "the same mode again is no change";
    EXPECT_NEAR(lowNoteLevel(host), phone, phone * 0.01);

    host.setListenAs(EngineMixer::Monitor::off);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_NEAR(lowNoteLevel(host), unfiltered, 0.01);
}

} // namespace
} // namespace vl
