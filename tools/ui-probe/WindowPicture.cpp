#include "WindowPicture.h"

#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <cstdio>

namespace uiprobe {
namespace {

template <class Number>
bool number(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

bool readWindowSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    return x != std::string_view::npos && number(text.substr(0, x), width) && number(text.substr(x + 1), height) &&
           width >= 200 && height >= 200 && width <= 4000 && height <= 4000;
}

bool readScale(std::string_view text, double& scale) { return number(text, scale) && scale >= 1 && scale <= 4; }

int finishWindow(QWidget& window, int width, int height, double scale, const std::string& out, bool accessibility) {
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
