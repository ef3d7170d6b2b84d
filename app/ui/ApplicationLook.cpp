#include "app/ui/ApplicationLook.h"

#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

namespace vl {

QString applyApplicationLook() {
    installAccessibility();
    // Fusion is drawn by Qt itself: the same on every desktop and in offscreen windows.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    const QPalette palette = Theme::palette();
    QApplication::setPalette(palette);
    // A desktop theme gives some kinds of widget palettes of their own (light ones on most desktops),
    // which win over the application's: fields, labels, buttons, menus, lists. Those kinds wear the
    // theme's too, and so do tool tips, which keep a palette apart from every widget's.
    for (const char* kind :
         {"QToolButton", "QAbstractButton", "QCheckBox", "QRadioButton", "QHeaderView", "QAbstractItemView",
          "QMessageBoxLabel", "QTabBar", "QLabel", "QGroupBox", "QMenu", "QMenuBar", "QTextEdit",
          "QTextControl", "QPlainTextEdit", "QLineEdit", "QComboBox"})
        QApplication::setPalette(palette, kind);
    QToolTip::setPalette(palette);
    const QString fonts = Theme::loadFonts();
    QToolTip::setFont(Theme::font(TextStyle::footnote));
    return fonts;
}

} // namespace vl
