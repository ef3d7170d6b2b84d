// Which tutorials the user has finished, and the step each unfinished one was last shown at, kept
// across launches in the user's settings: "tutorial.finished" holds the finished ids sorted, and
// "tutorial.steps" the map from id to the index (from 0) of the step last shown. Without a store
// the progress lives in memory only; a run with "-VLLibraryDirectory" reads and writes none, so
// that it never touches the user's saved progress.
//
// Reading is forgiving: a missing or malformed list reads as empty, and a steps map in which any
// one value is not a whole number is ignored whole (the next save replaces it).
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vl {

class Settings;

class TutorialProgress : public QObject {
    Q_OBJECT

public:
    // Reads both keys from the store (none: starts empty); writes nothing.
    explicit TutorialProgress(Settings* store, QObject* parent = nullptr);
    // The application's progress over its settings: with no store when the run was given
    // "-VLLibraryDirectory".
    static std::unique_ptr<TutorialProgress> forApplication(Settings& settings);

    const std::set<std::string>& finished() const { return finished_; }
    const std::map<std::string, int>& steps() const { return steps_; }
    // Replace the fields without saving; tells `changed` only when the value differs.
    void setFinished(std::set<std::string> finished);
    void setSteps(std::map<std::string, int> steps);
    bool hasStore() const { return store_ != nullptr; }

    // The saved step of a tutorial when it is 1 or more; none for none, 0 or below.
    std::optional<int> savedStep(std::string_view id) const;
    // Records the step being shown, then saves.
    void setStep(int index, const std::string& id);
    // Marks the tutorial finished and forgets its step, then saves.
    void finish(const std::string& id);
    // Writes both keys (nothing without a store).
    void save();

Q_SIGNALS:
    void changed();

private:
    Settings* store_ = nullptr;
    std::set<std::string> finished_;
    std::map<std::string, int> steps_;
};

} // namespace vl
