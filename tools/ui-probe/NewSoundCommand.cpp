// ui-probe new-sound [--type TEXT] [--make [--fail SENTENCE]] -o OUT.png [--scale N] [--a11y]: the sheet
// of New Sound from Description… over the default sound, with no model behind it: TEXT typed into its
// field; --make presses Make, and the request either stays under way (the spinner) or, with --fail,
// ends in that sentence. Prints the field's text, whether Make is on, the state and the line under the
// field.
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/commands/NewSoundFromDescription.h"
#include "app/commands/NewSoundSheet.h"
#include "app/designs/SoundDesign.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <string>

namespace uiprobe {

namespace {

const char* newSoundStateName(vl::NewSoundFromDescription::State state) {
    switch (state) {
    case vl::NewSoundFromDescription::State::editing: return "editing";
    case vl::NewSoundFromDescription::State::working: return "working";
    case vl::NewSoundFromDescription::State::failed: return "failed";
    }
    return "?";
}

} // namespace

int newSoundCommand(Args args) {
    std::string typed, failure, out;
    bool make = false, accessibility = false;
    double scale = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--type" && i + 1 < args.size()) typed = std::string(args[++i]);
        else if (args[i] == "--fail" && i + 1 < args.size()) failure = std::string(args[++i]);
        else if (args[i] == "--make") make = true;
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else return 2;
    }
    if (out.empty() || (!failure.empty() && !make)) return 2;

    vl::installAccessibility();
    std::unique_ptr<ProbeModel> probe = ProbeModel::open(vl::Patch::defaultPatch(), "default");
    if (!probe) return 1;
    // No model: the request stays under way, or ends in the sentence given.
    probe->model->inventSound = [failure](const std::string&, vl::SynthModel::InventSoundDone done) {
        if (!failure.empty()) done(vl::InventedSound{vl::AIFailure{failure}});
        return std::function<void()>([] {});
    };
    vl::NewSoundSheet sheet(*probe->model);
    if (!vl::harness::show(sheet)) {
        std::fprintf(stderr, "ui-probe: the sheet did not come up\n");
        return 1;
    }
    if (!typed.empty()) QTest::keyClicks(&sheet.field(), QString::fromStdString(typed));
    if (make) sheet.makeButton().click();
    std::printf("title: %s\n", qPrintable(sheet.windowTitle()));
    std::printf("field: \"%s\"\n", qPrintable(sheet.field().text()));
    std::printf("make: %s\n", sheet.makeButton().isEnabled() ? "on" : "off");
    std::printf("state: %s\n", newSoundStateName(sheet.request().state()));
    std::printf("line: %s\n", qPrintable(sheet.messageLabel().text()));
    return finishWindow(sheet, sheet.width(), sheet.height(), scale, out, accessibility);
}

} // namespace uiprobe
