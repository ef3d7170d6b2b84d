// The user's settings: small values kept across launches under named keys (SettingsKeys.h). A key
// given as a launch argument ("-Key value", see LaunchArguments) reads as that value for the whole
// run, whatever is stored; writing such a key stores the new value for later runs without changing
// what this run reads. StoredSettings keeps the values in the application's settings file;
// MemorySettings keeps them in memory, for tests.
//
// Threads: main thread.
#pragma once

#include "platform/foundation/LaunchArguments.h"

#include <QAnyStringView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace vl {

class Settings : public QObject {
    Q_OBJECT

public:
    ~Settings() override;

    // The key's value: the launch argument's, else the stored one; invalid when there is neither.
    QVariant value(QAnyStringView key) const;
    // Whether the key has a value.
    bool contains(QAnyStringView key) const;
    // The value as text: a text as it is, a number or a boolean written out ("0.5", "true"); none
    // when there is no value, or one of another kind (a list, a map).
    std::optional<QString> string(QAnyStringView key) const;
    // The value as a boolean: true for true, a number other than 0, or the texts "true" and "yes" in
    // any case and whole numbers other than 0; false otherwise, also when there is no value.
    bool boolean(QAnyStringView key) const;
    // The value as a list of texts: a list of texts, or a single text as a list of one; empty when
    // there is no value or one of another kind.
    QStringList stringList(QAnyStringView key) const;
    // Whether a launch argument gives the key's value for this run.
    bool isOverridden(QAnyStringView key) const;

    // Stores the value (texts, numbers, booleans, lists and maps of them); an invalid QVariant
    // removes the key. Tells `changed` when the stored value differs.
    void set(QAnyStringView key, const QVariant& value);
    // Removes the stored value; tells `changed` when there was one.
    void remove(QAnyStringView key);

Q_SIGNALS:
    // The stored value of the key changed.
    void changed(const QString& key);

protected:
    explicit Settings(LaunchArguments overrides, QObject* parent = nullptr);

    // The store: the value under the key, invalid when there is none.
    virtual QVariant storedValue(const QString& key) const = 0;
    virtual void store(const QString& key, const QVariant& value) = 0;
    virtual void erase(const QString& key) = 0;

private:
    LaunchArguments overrides_;
};

} // namespace vl
