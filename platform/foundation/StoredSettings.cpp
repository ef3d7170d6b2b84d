/*
 * Backs Settings with a QSettings file. In thisRunOnly mode, writes instead go into an in-memory
 * layer over the file: reads look at that layer first and fall through to the file, which is left
 * untouched.
 */
#include "platform/foundation/StoredSettings.h"

namespace vl {

StoredSettings::StoredSettings(QObject* parent) : StoredSettings(LaunchArguments::ofApplication(), parent) {}

StoredSettings::StoredSettings(LaunchArguments overrides, QObject* parent)
    : StoredSettings(std::move(overrides), Writes::toFile, parent) {}

StoredSettings::StoredSettings(LaunchArguments overrides, Writes writes, QObject* parent)
    : Settings(std::move(overrides), parent), settings_(organization, application), writes_(writes) {}

QVariant StoredSettings::storedValue(const QString& key) const {
    // An erased key is kept in the layer as an invalid value, so it hides the file's value instead
    // of falling through to it.
    if (const auto kept = written_.find(key); kept != written_.end()) return *kept;
    return settings_.value(key);
}

void StoredSettings::store(const QString& key, const QVariant& value) {
    if (writes_ == Writes::thisRunOnly) {
        written_.insert(key, value);
        return;
    }
    settings_.setValue(key, value);
    // Synced at once, so the file is written on every store rather than later.
    settings_.sync();
}

void StoredSettings::erase(const QString& key) {
    if (writes_ == Writes::thisRunOnly) {
        written_.insert(key, QVariant());
        return;
    }
    settings_.remove(key);
    settings_.sync();
}

} // namespace vl
