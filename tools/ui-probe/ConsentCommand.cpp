// ui-probe consent URL -o OUT.png [--scale N] [--agree] [--a11y]: the question asked before requests
// first go to the server at URL, over settings of its own (nothing of the user's is read or written).
// Prints its title, message and buttons; --agree presses Send and prints the addresses agreed to.
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/assistant/AISettings.h"
#include "app/promptbar/ConsentDialog.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/secrets/SecretStore.h"

#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <string>

namespace uiprobe {

int consentCommand(Args args) {
    std::string url, out;
    double scale = 1;
    bool agree = false, accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            out = std::string(args[++i]);
        else if (args[i] == "--agree")
            agree = true;
        else if (args[i] == "--a11y")
            accessibility = true;
        else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (url.empty() && !args[i].starts_with("-"))
            url = std::string(args[i]);
        else
            return 2;
    }
    if (url.empty() || out.empty()) return 2;

    vl::installAccessibility();
    vl::MemorySettings settings;
    settings.set(vl::SettingsKey::aiEndpointURL, QString::fromStdString(url));
    vl::AISettings ai(settings, std::make_shared<vl::InMemorySecretStore>());
    const auto endpoint = ai.endpointAwaitingDisclosure();
    if (!endpoint) {
        std::fprintf(stderr, "ui-probe: %s is not a server address\n", url.c_str());
        return 1;
    }
    vl::ConsentDialog dialog(ai, *endpoint);
    if (!vl::harness::show(dialog)) {
        std::fprintf(stderr, "ui-probe: the question did not come up\n");
        return 1;
    }
    std::printf("title: %s\n", qPrintable(dialog.windowTitle()));
    std::printf("message: %s\n", qPrintable(dialog.message().text()));
    std::printf("buttons: %s, %s (default)\n", qPrintable(dialog.cancelButton().text()),
                qPrintable(dialog.sendButton().text()));
    const int status = finishWindow(dialog, dialog.width(), dialog.height(), scale, out, accessibility);
    if (agree) {
        dialog.sendButton().click();
        std::printf("agreed: %s\n", dialog.result() == QDialog::Accepted ? "yes" : "no");
        for (const QString& each : ai.disclosedURLs()) std::printf("disclosed: %s\n", qPrintable(each));
        std::printf("awaiting disclosure: %s\n", ai.endpointAwaitingDisclosure() ? "yes" : "no");
    }
    return status;
}

} // namespace uiprobe
