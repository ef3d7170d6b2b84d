#include "app/values/SoundID.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace vl {

bool isValidSoundID(std::string_view id) {
    if (id.empty()) return false;
    const QString text = QString::fromUtf8(id.data(), qsizetype(id.size()));
    // Bytes that are not UTF-8 come back as U+FFFD, a symbol, which the rule below refuses.
    for (const char32_t scalar : text.toUcs4()) {
        if (scalar == U'-' || scalar == U'_') continue;
        if (!QChar::isLetterOrNumber(scalar) && !QChar::isMark(scalar)) return false;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int length = 0;
    while (graphemes.toNextBoundary() != -1)
        if (++length > maxSoundIDLength) return false;
    return length >= 1;
}

std::string newSoundID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace vl
