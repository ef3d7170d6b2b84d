#include "platform/foundation/StoredSettings.h"

namespace vl {

StoredSettings::StoredSettings(QObject* parent) : StoredSettings(LaunchArguments::ofApplication(), parent) {}

StoredSettings::StoredSettings(LaunchArguments overrides, QObject* parent)
    : Settings(std::move(overrides), parent), settings_(organization, application) {}

void StoredSettings::store(const QString& key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

void StoredSettings::erase(const QString& key) {
    settings_.remove(key);
    settings_.sync();
}

} // namespace vl
