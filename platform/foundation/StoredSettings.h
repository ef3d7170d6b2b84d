// The application's settings, kept across launches by QSettings under the organisation "Vellora" and
// the application "Vellora": on Linux the file Vellora/Vellora.conf in $XDG_CONFIG_HOME (~/.config).
// Every change is written to the file at once. The application's launch arguments override keys for
// the run.
//
// Threads: main thread. Several objects (also in several processes) may share the file; each reads
// the others' changes when it next writes.
#pragma once

#include "platform/foundation/Settings.h"

#include <QSettings>

namespace vl {

class StoredSettings final : public Settings {
    Q_OBJECT

public:
    static constexpr const char* organization = "Vellora";
    static constexpr const char* application = "Vellora";

    // The settings file, with the application's launch arguments over it.
    explicit StoredSettings(QObject* parent = nullptr);
    // The settings file, with these launch arguments over it.
    explicit StoredSettings(LaunchArguments overrides, QObject* parent = nullptr);

    // Where the values are kept.
    QString fileName() const { return settings_.fileName(); }

private:
    QVariant storedValue(const QString& key) const override { return settings_.value(key); }
    void store(const QString& key, const QVariant& value) override;
    void erase(const QString& key) override;

    QSettings settings_;
};

} // namespace vl
