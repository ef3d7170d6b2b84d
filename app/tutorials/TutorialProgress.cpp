/*
 * Keeps the set of finished tutorial ids and each unfinished tutorial's step index in memory. Both
 * are read once from the settings in the constructor and written back by save, which setStep and
 * finish call. setFinished and setSteps replace a field and emit changed only when the new value
 * differs; the other mutators edit a copy and pass it through them, so that comparison is kept.
 * Without a store nothing is read or written.
 */
#include "app/tutorials/TutorialProgress.h"

#include "platform/foundation/Settings.h"
#include "platform/foundation/SettingsKeys.h"

#include <QStringList>
#include <QVariantMap>
#include <cmath>
#include <memory>

namespace vl {

namespace {

// A whole number held by a stored value: an integer, a float without a fraction, or the text of an
// integer (the settings file keeps numbers inside maps as text).
std::optional<int> wholeNumber(const QVariant& value) {
    // Integers must fit in 32 bits; doubles must be finite and whole; text is trimmed and read in
    // base 10. So 3.0 gives 3, 3.5 gives none and " 7 " gives 7.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        if (!ok || number < INT32_MIN || number > INT32_MAX) return std::nullopt;
        return int(number);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > INT32_MAX) return std::nullopt;
        return int(number);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok, 10);
        if (!ok) return std::nullopt;
        return number;
    }
    default: return std::nullopt;
    }
}

} // namespace

TutorialProgress::TutorialProgress(Settings* store, QObject* parent) : QObject(parent), store_(store) {
    // With no store, both fields stay empty.
    if (store_ == nullptr) return;
    // A list of texts; the settings file gives a list of one back as a single text.
    for (const QString& id : store_->stringList(SettingsKey::tutorialFinished)) finished_.insert(id.toStdString());
    const QVariant map = store_->value(SettingsKey::tutorialSteps);
    if (map.typeId() == QMetaType::QVariantMap) {
        std::map<std::string, int> steps;
        const QVariantMap stored = map.toMap();
        for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
            const std::optional<int> index = wholeNumber(entry.value());
            // Returning here leaves steps_ empty; finished_ has already been read and is kept.
            if (!index) return; // one bad value: the whole map is ignored
            steps[entry.key().toStdString()] = *index;
        }
        steps_ = std::move(steps);
    }
}

std::unique_ptr<TutorialProgress> TutorialProgress::forApplication(Settings& settings) {
    // When the library directory setting is overridden, the progress gets no store and lives in
    // memory only.
    const bool ownLibrary = settings.isOverridden(SettingsKey::libraryDirectory);
    return std::make_unique<TutorialProgress>(ownLibrary ? nullptr : &settings);
}

void TutorialProgress::setFinished(std::set<std::string> finished) {
    if (finished == finished_) return;
    finished_ = std::move(finished);
    Q_EMIT changed();
}

void TutorialProgress::setSteps(std::map<std::string, int> steps) {
    if (steps == steps_) return;
    steps_ = std::move(steps);
    Q_EMIT changed();
}

std::optional<int> TutorialProgress::savedStep(std::string_view id) const {
    const auto found = steps_.find(std::string(id));
    // A step of 0 or below reports none, the same as a missing entry.
    if (found == steps_.end() || found->second < 1) return std::nullopt;
    return found->second;
}

void TutorialProgress::setStep(int index, const std::string& id) {
    std::map<std::string, int> steps = steps_;
    steps[id] = index;
    setSteps(std::move(steps));
    save();
}

// This can emit changed twice, once for each field, before saving once.
void TutorialProgress::finish(const std::string& id) {
    std::set<std::string> finished = finished_;
    finished.insert(id);
    setFinished(std::move(finished));
    std::map<std::string, int> steps = steps_;
    steps.erase(id);
    setSteps(std::move(steps));
    save();
}

void TutorialProgress::save() {
    if (store_ == nullptr) return;
    QStringList list;
    for (const std::string& id : finished_) list.append(QString::fromStdString(id)); // a std::set is sorted
    store_->set(SettingsKey::tutorialFinished, list);
    QVariantMap map;
    // Step indices are written as integers; wholeNumber also accepts them when they are read back
    // as text.
    for (const auto& [id, index] : steps_) map.insert(QString::fromStdString(id), index);
    store_->set(SettingsKey::tutorialSteps, map);
}

} // namespace vl
