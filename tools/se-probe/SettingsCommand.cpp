#include <cstdio>
#include <optional>

#include <QString>
#include <QVariant>

#include "Commands.h"
#include "platform/foundation/StoredSettings.h"

namespace probe {
namespace {

QString text(std::string_view view) { return QString::fromUtf8(view.data(), qsizetype(view.size())); }

// A value as one line, or a line per item of a list and per key of a map ("key=value").
void printValue(const vl::Settings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (const std::optional<QString> line = settings.string(key)) {
        std::printf("%s\n", qPrintable(*line));
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto item = map.begin(); item != map.end(); ++item)
            std::printf("%s=%s\n", qPrintable(item.key()), qPrintable(item.value().toString()));
    } else {
        for (const QString& item : value.toStringList()) std::printf("%s\n", qPrintable(item));
    }
}

} // namespace

// The application's stored settings, without launch arguments over them.
int settingsCommand(Args args) {
    if (args.size() < 2) return 2;
    vl::StoredSettings settings(vl::LaunchArguments({}));
    const QString key = text(args[1]);
    if (args[0] == "get" && args.size() == 2) {
        if (!settings.contains(key)) return 1;
        printValue(settings, key);
        return 0;
    }
    if (args[0] == "set" && args.size() == 3) {
        settings.set(key, text(args[2]));
        return 0;
    }
    if (args[0] == "remove" && args.size() == 2) {
        settings.remove(key);
        return 0;
    }
    return 2;
}

} // namespace probe
