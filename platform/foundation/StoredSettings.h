// The application's settings, kept across launches by QSettings under the organisation "Vellora" and
// the application "Vellora": on Linux the file Vellora/Vellora.conf in $XDG_CONFIG_HOME (~/.config).
// Every change is written to the file at once. The application's launch arguments override keys for
// the run.
//
// A run that must leave the user's settings as they were (a screenshot) reads the file the same way
// but keeps what it writes in memory, for this object only.
//
// Threads: main thread. Several objects (also in several processes) may share the file; each reads
// the others' changes when it next writes.
#pragma once

#include "platform/foundation/Settings.h"

#include <QHash>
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

    // Where what is set goes: to the file, or kept in memory over what the file holds.
    enum class Writes { toFile, thisRunOnly };
    StoredSettings(LaunchArguments overrides, Writes writes, QObject* parent = nullptr);

    // Where the values are kept.
    QString fileName() const { return settings_.fileName(); }

private:
    QVariant storedValue(const QString& key) const override;
    void store(const QString& key, const QVariant& value) override;
    void erase(const QString& key) override;

    QSettings settings_;
    Writes writes_ = Writes::toFile;
    // What this run wrote, with thisRunOnly: a value, or an invalid one for a key it removed.
    QHash<QString, QVariant> written_;
};

} // namespace vl
