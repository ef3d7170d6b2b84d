// The look of the whole application, put in place once at start: the bundled font, the theme's
// palette on Qt's own widgets in the same style on every machine (tool tips too), and the
// accessibility of painted views.
//
// Threads: main thread, once the QApplication exists.
#pragma once

#include <QString>

namespace vl {

// Empty when everything is in place; else why the font did not load.
QString applyApplicationLook();

} // namespace vl
