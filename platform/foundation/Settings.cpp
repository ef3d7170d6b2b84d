/*
 * Implements reads and writes over an abstract store. Reads take the launch argument first, then
 * the subclass's stored value, and the typed getters convert that single value. Writes go only to
 * the store, and `changed` is sent by comparing against the stored value, never the overridden
 * one.
 */
#include "platform/foundation/Settings.h"

#include "platform/foundation/MainThread.h"

namespace vl {

namespace {

// Only these numeric types count as numbers for the getters; other types, such as short or char,
// do not.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

Settings::Settings(LaunchArguments overrides, QObject* parent) : QObject(parent), overrides_(std::move(overrides)) {}

Settings::~Settings() = default;

QVariant Settings::value(QAnyStringView key) const {
    Q_ASSERT_X(mayActAsMainThread(), "Settings", "main thread only");
    const QString name = key.toString();
    // A launch argument wins over whatever is stored, including a bare "-Key", which holds bool
    // true.
    if (overrides_.contains(name)) return overrides_.value(name);
    return storedValue(name);
}

bool Settings::contains(QAnyStringView key) const { return value(key).isValid(); }

std::optional<QString> Settings::string(QAnyStringView key) const {
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString) return stored.toString();
    // A bare launch argument holds bool true, so string() gives "true" for it.
    if (stored.typeId() == QMetaType::Bool || isNumber(stored)) return stored.toString();
    return std::nullopt;
}

bool Settings::boolean(QAnyStringView key) const {
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    if (isNumber(stored)) return stored.toDouble() != 0;
    if (stored.typeId() != QMetaType::QString) return false;
    const QString text = stored.toString().trimmed();
    bool whole = false;
    // Whole numbers are tried first: " 2 " after trimming gives true and "0" gives false. "1.5" is
    // not whole and is neither word, so it gives false.
    const qlonglong number = text.toLongLong(&whole);
    if (whole) return number != 0;
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text.compare(u"yes", Qt::CaseInsensitive) == 0;
}

QStringList Settings::stringList(QAnyStringView key) const {
    const QVariant stored = value(key);
    // Launch arguments are always texts, so "-Key a" reads as the list ["a"].
    if (stored.typeId() == QMetaType::QString) return {stored.toString()};
    if (stored.typeId() == QMetaType::QStringList) return stored.toStringList();
    if (stored.typeId() != QMetaType::QVariantList) return {};
    QStringList texts;
    for (const QVariant& item : stored.toList()) {
        // A single item that is not a text makes the whole list read as empty rather than partial.
        if (item.typeId() != QMetaType::QString) return {};
        texts.push_back(item.toString());
    }
    return texts;
}

bool Settings::isOverridden(QAnyStringView key) const { return overrides_.contains(key.toString()); }

void Settings::set(QAnyStringView key, const QVariant& value) {
    Q_ASSERT_X(mayActAsMainThread(), "Settings", "main thread only");
    // Goes through remove, so its own absence check and signal apply.
    if (!value.isValid()) return remove(key);
    const QString name = key.toString();
    // Compares with the stored value, not value(), so an overridden key still signals when its
    // stored value changes, even though what this run reads stays the same.
    const QVariant before = storedValue(name);
    store(name, value);
    if (before != value) Q_EMIT changed(name);
}

void Settings::remove(QAnyStringView key) {
    Q_ASSERT_X(mayActAsMainThread(), "Settings", "main thread only");
    const QString name = key.toString();
    // Removing an absent key neither erases anything nor signals.
    if (!storedValue(name).isValid()) return;
    erase(name);
    Q_EMIT changed(name);
}

} // namespace vl
