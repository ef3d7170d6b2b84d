// ui-probe settings -o OUT.png [--size WxH] [--scale N] [--open CREDIT] [--a11y]: the settings window as
// the application shows it in a fresh home with no community server set: the assistant's model over
// settings and a key store of its own, the runtime switch over a settings file of its own (nothing of
// the user's is read or written); --open unfolds a credit's licence. Prints the sections and the
// credits; --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/assistant/AISettings.h"
#include "app/community/CommunityStore.h"
#include "app/community/HostedCommunity.h"
#include "app/promptbar/ModelSetupAssistant.h"
#include "app/settings/AIModelSection.h"
#include "app/settings/Acknowledgements.h"
#include "app/settings/EngineRuntimeSection.h"
#include "app/settings/SettingsCommunity.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/StoreSettingsCommunity.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/secrets/SecretStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <string>

namespace uiprobe {
int settingsCommand(Args args) {
    std::string out, open;
    int width = 500, height = 900;
    double scale = 1;
    bool accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--open" && i + 1 < args.size()) open = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 200, 4000)) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else {
            return 2;
        }
    }
    if (out.empty()) return 2;

    vl::installAccessibility();
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    vl::MemorySettings aiStore;
    vl::AISettings ai(aiStore, std::make_shared<vl::InMemorySecretStore>());
    vl::ModelSetupAssistant assistant(ai);
    // The account section over the application's community store, with no community server set.
    vl::MemorySettings communitySettings;
    vl::CommunityStore communityStore(
        std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(vl::CommunityClient::Options{})), communitySettings);
    vl::StoreSettingsCommunity community(communityStore);
    vl::SettingsWindow window(assistant, ai, community, &settings);
    if (!open.empty()) {
        auto* licence = window.findChild<QToolButton*>(QString::fromStdString("acknowledgement." + open + ".licence"));
        if (licence == nullptr) {
            std::fprintf(stderr, "ui-probe: no credit %s\n", open.c_str());
            return 1;
        }
        licence->setChecked(true);
    }
    if (!vl::harness::show(window, {width, height})) {
        std::fprintf(stderr, "ui-probe: the settings window did not come up\n");
        return 1;
    }
    if (!open.empty()) {
        // Scroll the opened licence into view.
        if (auto* row = window.findChild<QWidget*>(QString::fromStdString("acknowledgement." + open)))
            if (auto* area = window.findChild<QScrollArea*>()) area->ensureWidgetVisible(row, 0, 20);
    }
    const vl::AIModelSection& model = *window.aiModel();
    std::printf("AI model: %s · %s · %s\n", qPrintable(model.address().text()),
                qPrintable(model.model().currentText().isEmpty() ? QStringLiteral("no model") : model.model().currentText()),
                qPrintable(model.privacy().text()));
    std::printf("AI problem: %s\n", qPrintable(window.assistantLine().text()));
    std::printf("Account: %s\n", qPrintable(window.findChild<QLabel*>("account.purpose")->text()));
    std::printf("Advanced: %s %s\n", qPrintable(window.engine().toggle().text()),
                window.engine().toggle().isChecked() ? "on" : "off");
    std::string credits;
    for (const auto& credit : vl::Acknowledgements::all()) credits += (credits.empty() ? "" : ", ") + credit.id;
    std::printf("Acknowledgements: %s\n", credits.c_str());

    return finishWindow(window, width, height, scale, out, accessibility);
}

} // namespace uiprobe
