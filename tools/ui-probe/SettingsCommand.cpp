// ui-probe settings -o OUT.png [--size WxH] [--scale N] [--open CREDIT] [--a11y]: the settings window as
// the application shows it before the assistant and the community exist, its runtime switch over a
// settings file of its own (nothing of the user's is read or written); --open unfolds a credit's
// licence. Prints the sections and the credits; --a11y prints the accessibility tree.
#include "Commands.h"
#include "app/promptbar/PromptAssistant.h"
#include "app/settings/Acknowledgements.h"
#include "app/settings/EngineRuntimeSection.h"
#include "app/settings/SettingsCommunity.h"
#include "app/settings/SettingsWindow.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <charconv>
#include <cstdio>
#include <string>

namespace uiprobe {
namespace {

bool readSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    const auto first = std::from_chars(text.data(), text.data() + x, width);
    const auto second = std::from_chars(text.data() + x + 1, text.data() + text.size(), height);
    return first.ec == std::errc() && first.ptr == text.data() + x && second.ec == std::errc() &&
           second.ptr == text.data() + text.size() && width >= 200 && height >= 200 && width <= 4000 && height <= 8000;
}

} // namespace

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
            if (!readSize(args[++i], width, height)) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            const std::string_view text = args[++i];
            const auto read = std::from_chars(text.data(), text.data() + text.size(), scale);
            if (read.ec != std::errc() || read.ptr != text.data() + text.size() || !(scale >= 1 && scale <= 4)) return 2;
        } else {
            return 2;
        }
    }
    if (out.empty()) return 2;

    vl::installAccessibility();
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    vl::UnavailableAssistant assistant;
    vl::UnavailableCommunity community;
    vl::SettingsWindow window(assistant, community, &settings);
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
    std::printf("AI model: %s\n", qPrintable(window.assistantLine().text()));
    std::printf("Account: %s\n", qPrintable(window.findChild<QLabel*>("account.purpose")->text()));
    std::printf("Advanced: %s %s\n", qPrintable(window.engine().toggle().text()),
                window.engine().toggle().isChecked() ? "on" : "off");
    std::string credits;
    for (const auto& credit : vl::Acknowledgements::all()) credits += (credits.empty() ? "" : ", ") + credit.id;
    std::printf("Acknowledgements: %s\n", credits.c_str());

    const QImage picture = vl::harness::render(window, scale);
    const QString path = QString::fromStdString(out);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%d × %d points at scale %s\n", width, height, QString::number(scale).toStdString().c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&window)));
    return 0;
}

} // namespace uiprobe
