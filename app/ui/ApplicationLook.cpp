#include "app/ui/ApplicationLook.h"

#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace vl {

QString applyApplicationLook() {
    installAccessibility();
    // Fusion is drawn by Qt itself: the same on every desktop and in offscreen windows.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    QApplication::setPalette(Theme::palette());
    return Theme::loadFonts();
}

} // namespace vl
