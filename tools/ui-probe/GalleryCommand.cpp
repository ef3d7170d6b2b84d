// ui-probe gallery -o OUT.png [--scale N] [--a11y]: the interface's gallery rendered to a PNG; a line
// that counts what it shows and says whether every symbol has ink (exit status 1, naming the blank
// ones, when one has none); with --a11y the accessibility tree after it.
#include "Commands.h"
#include "Gallery.h"
#include "ProbeSupport.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QStringList>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string>

namespace uiprobe {

int galleryCommand(Args args) {
    std::string out;
    double scale = 1;
    bool accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--scale" && i + 1 < args.size()) {
            const std::string_view text = args[++i];
            const auto result = std::from_chars(text.data(), text.data() + text.size(), scale);
            if (result.ec != std::errc() || !(scale >= 1 && scale <= 4)) return 2;
        } else {
            return 2;
        }
    }
    if (out.empty()) return 2;

    Gallery gallery;
    if (!vl::harness::show(gallery)) {
        std::fprintf(stderr, "ui-probe: the gallery's window did not come up\n");
        return 1;
    }
    const QImage picture = vl::harness::render(gallery, scale);
    if (!savePicture(picture, out)) return 1;

    QStringList blank;
    for (const vl::Icon icon : vl::allIcons())
        if (vl::harness::inkCount(picture, gallery.symbolBox(icon), vl::Theme::windowBackground(), 40) < 20)
            blank << QString::fromLatin1(vl::iconName(icon));
    std::printf("%zu symbols, %zu text styles, %d × %d points at scale %g: ", vl::allIcons().size(),
                std::size(vl::Theme::allTextStyles), gallery.width(), gallery.height(), scale);
    if (blank.isEmpty()) std::printf("every symbol has ink\n");
    else std::printf("no ink in %s\n", qPrintable(blank.join(QStringLiteral(", "))));
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&gallery)));
    return blank.isEmpty() ? 0 : 1;
}

} // namespace uiprobe
