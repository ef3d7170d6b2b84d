// Settings kept in memory, for tests: they start empty (or with the values given) and go with the
// object. Launch arguments override them as they do the stored settings.
//
// Threads: main thread.
#pragma once

#include "platform/foundation/Settings.h"

#include <QHash>

namespace vl {

class MemorySettings final : public Settings {
    Q_OBJECT

public:
    // Empty settings, with the launch arguments' values over them (none by default).
    explicit MemorySettings(LaunchArguments overrides = LaunchArguments({}), QObject* parent = nullptr);

private:
    QVariant storedValue(const QString& key) const override { return values_.value(key); }
    void store(const QString& key, const QVariant& value) override { values_.insert(key, value); }
    void erase(const QString& key) override { values_.remove(key); }

    QHash<QString, QVariant> values_;
};

} // namespace vl
