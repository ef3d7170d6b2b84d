/*
 * Thin wrappers over QTest and QImage for view tests. Widgets are shown and waited for, rendered
 * into ARGB pictures at a chosen device pixel ratio, read pixel by pixel in logical coordinates,
 * and driven with synthesized mouse and key events. No state is kept between calls, and the review
 * folder is read from the environment again on every call.
 */
#include "app/ui/UiHarness.h"

#include "app/ui/ApplicationLook.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace vl::harness {

QString prepareApplication() {
    return applyApplicationLook();
}

bool show(QWidget& widget, QSize size) {
    // On a real display a busy machine may take seconds to map and activate a window; offscreen
    // both happen at once.
    constexpr int patience = 60000;
    widget.resize(size.isEmpty() ? widget.sizeHint() : size);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget, patience)) return false;
    widget.activateWindow();
    QApplication::setActiveWindow(&widget);
    const bool active = QTest::qWaitForWindowActive(&widget, patience);
    // Lets layout and paint events that were posted while showing run before the caller renders.
    QApplication::processEvents();
    return active;
}

QImage render(QWidget& widget, qreal devicePixelRatio) {
    const QSize size = widget.size();
    // Rounded up so a fractional ratio never cuts off a partial pixel: a widget 101 wide at 1.5
    // needs 151.5, which gives 152.
    QImage picture(QSize(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(devicePixelRatio);
    // Areas the widget leaves unpainted read as alpha 0.
    picture.fill(Qt::transparent);
    widget.render(&picture);
    return picture;
}

QString reviewFolder() {
    const QString fromEnvironment = qEnvironmentVariable("VL_UI_REVIEW_DIR");
    return fromEnvironment.isEmpty() ? QDir::temp().filePath(QStringLiteral("vellora-ui-review")) : fromEnvironment;
}

QString save(const QImage& picture, const QString& name) {
    const QString folder = reviewFolder();
    // mkpath also succeeds when the folder already exists. A failure gives the empty path, as does
    // a failed write.
    if (!QDir().mkpath(folder)) return {};
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return picture.save(path, "PNG") ? path : QString();
}

QColor colourAt(const QImage& picture, QPointF logical) {
    const QPointF device = logical * picture.devicePixelRatio();
    // int() truncates toward zero, so logical (10.6, 3.2) at ratio 2 reads pixel (21, 6). A point
    // outside the picture gives an invalid QColor.
    const QPoint pixel(int(device.x()), int(device.y()));
    if (!picture.rect().contains(pixel)) return {};
    return picture.pixelColor(pixel);
}

int inkCount(const QImage& picture, const QRectF& logical, const QColor& background, int tolerance) {
    const qreal ratio = picture.devicePixelRatio();
    // toAlignedRect widens to whole pixels, and the & clips to the picture, so the loops never
    // index past its edges.
    const QRect device = QRectF(logical.topLeft() * ratio, logical.size() * ratio).toAlignedRect() & picture.rect();
    // Unpremultiplied, so each colour channel compares with the background's channel as written
    // rather than one scaled down by alpha.
    const QImage plain = picture.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
        for (int x = device.left(); x <= device.right(); ++x) {
            const QRgb p = line[x];
            // The largest single-channel difference decides: a pixel off by 30 in red alone counts
            // at the default tolerance of 24.
            const int difference = std::max({std::abs(qRed(p) - background.red()), std::abs(qGreen(p) - background.green()),
                                             std::abs(qBlue(p) - background.blue()),
                                             std::abs(qAlpha(p) - background.alpha())});
            if (difference > tolerance) ++count;
        }
    }
    return count;
}

void click(QWidget& widget, QPointF at, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(&widget, Qt::LeftButton, modifiers, at.toPoint());
}

void doubleClick(QWidget& widget, QPointF at) {
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, at.toPoint());
}

void drag(QWidget& widget, QPointF from, QPointF to, int steps, Qt::KeyboardModifiers modifiers) {
    QTest::mousePress(&widget, Qt::LeftButton, modifiers, from.toPoint());
    // A steps value below 1 acts as 1, a single move straight to `to`. The last move lands exactly
    // on `to` because i then equals steps.
    for (int i = 1; i <= std::max(steps, 1); ++i) {
        const QPointF at = from + (to - from) * (qreal(i) / std::max(steps, 1));
        QTest::mouseMove(&widget, at.toPoint());
    }
    QTest::mouseRelease(&widget, Qt::LeftButton, modifiers, to.toPoint());
}

void press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&widget, key, modifiers);
}

QStringList tabOrder(QWidget& window) {
    QStringList visited;
    // Starts from whatever has focus; with none, one Tab on the window lets Qt pick the first
    // widget.
    QWidget* first = QApplication::focusWidget();
    if (first == nullptr) {
        QTest::keyClick(&window, Qt::Key_Tab);
        first = QApplication::focusWidget();
    }
    if (first == nullptr) return visited;
    QWidget* current = first;
    do {
        visited << current->objectName();
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    } while (current != nullptr && current != first && visited.size() < 500);
    return visited;
}

} // namespace vl::harness
