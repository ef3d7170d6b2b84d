/*
 * Turns an argument list into key/value pairs, skipping the program name and any text that is not
 * a key; a key takes the next argument as its value unless that argument is itself a key.
 */
#include "platform/foundation/LaunchArguments.h"

#include <QCoreApplication>

namespace vl {

namespace {

// "-Key": a dash and a letter; "-5" is a value, "--" and "-" are neither.
bool isKey(const QString& argument) {
    return argument.size() >= 2 && argument[0] == u'-' && argument[1].isLetter();
}

} // namespace

LaunchArguments::LaunchArguments(const QStringList& arguments) {
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        if (!isKey(arguments[at])) continue;
        const QString key = arguments[at].mid(1);
        if (at + 1 < arguments.size() && !isKey(arguments[at + 1])) {
            // The ++at uses up the value, so "-A -5" gives A = "-5" and scanning goes on after it.
            values_.insert(key, arguments[++at]);
        } else {
            values_.insert(key, true);
        }
    }
}

LaunchArguments LaunchArguments::ofApplication() {
    return LaunchArguments(QCoreApplication::instance() != nullptr ? QCoreApplication::arguments() : QStringList());
}

} // namespace vl
