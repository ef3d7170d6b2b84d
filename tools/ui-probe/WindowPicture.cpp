/*
 * Ends a window command: renders the window at the scale into the output picture, prints its size
 * and, if asked, its accessibility tree.
 */
#include "WindowPicture.h"

#include "ProbeSupport.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <cstdio>

namespace uiprobe {

int finishWindow(QWidget& window, int width, int height, double scale, const std::string& out, bool accessibility) {
    if (!savePicture(vl::harness::render(window, scale), out)) return 1;
    // The size printed is the width and height passed in, not measured from the rendered picture.
    std::printf("%d × %d points at scale %s\n", width, height, QString::number(scale).toStdString().c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&window)));
    return 0;
}

} // namespace uiprobe
