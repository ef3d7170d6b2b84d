// The store's creation, folder scan, listing order, lookup, last opened sound and saving. The
// operations on whole sounds are in PatchStoreOperations.cpp.
#include "app/library/PatchStore.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/library/FactoryPatches.h"
#include "app/library/LibraryFolder.h"
#include "app/library/LibraryMessages.h"
#include "app/values/SoundID.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/FileError.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/SettingsKeys.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <numeric>
#include <set>

namespace vl {

namespace {

namespace text = libraryMessages;

// Names in the order of a file browser: without regard to case, runs of digits by their value, in
// the user's language. The C locale has no collation (it would compare code units and ignore
// numbers), so English stands in for it.
QCollator nameCollator() {
    // A default-built QLocale is the application's default locale; only when its language is C is
    // English substituted.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Numeric mode compares digit runs by value, so "Pad 2" sorts before "Pad 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

PatchStore::PatchStore(std::filesystem::path directory, Settings& defaults, Clock::Duration autosaveDelay,
                       Clock& clock, AppLifecycle& lifecycle, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), defaults_(defaults), autosaveDelay_(autosaveDelay),
      clock_(clock) {
    Q_ASSERT(mayActAsMainThread());
    // A stored id is taken as it is; lastOpenedPatch gives none when no sound has it.
    if (const std::optional<QString> stored = defaults_.string(SettingsKey::lastOpenedPatchID))
        lastOpenedPatchID_ = stored->toStdString();

    // Factory items carry distantPast as their date and true as the third argument, where folder
    // items get false.
    for (const Patch& factory : vl::factoryPatches())
        factoryPatches_.emplace_back(std::make_shared<const Patch>(factory), LibraryItem::distantPast, true);

    // The scan runs before the observers exist, so no lifecycle flush can reach a store that is
    // still half built.
    reload();

    // The token of each observer lives in the store, so an observer never outlives it.
    resignObservation_ = lifecycle.observe(AppLifecycle::Event::willResignActive, [this] { flush(); });
    terminateObservation_ = lifecycle.observe(AppLifecycle::Event::willTerminate, [this] { flush(); });
}

PatchStore::~PatchStore() {
    // The task is cancelled first: its body reaches the store through owner() and calls flush().
    autosaveTask_.cancel();
    resignObservation_.reset();
    terminateObservation_.reset();
}

// ---- Observable values ----------------------------------------------------------------------

void PatchStore::setPatches(std::vector<LibraryItem> patches) {
    // An equal list is still taken over, but emits no signal.
    if (patches == patches_) {
        patches_ = std::move(patches);
        return;
    }
    patches_ = std::move(patches);
    Q_EMIT patchesChanged();
}

void PatchStore::setProblems(std::vector<LibraryProblem> problems) {
    if (problems == problems_) return;
    problems_ = std::move(problems);
    Q_EMIT problemsChanged();
}

void PatchStore::setLastSaveError(std::optional<std::string> message) {
    if (message == lastSaveError_) return;
    lastSaveError_ = std::move(message);
    Q_EMIT lastSaveErrorChanged();
}

void PatchStore::setLastOpenedPatchID(std::optional<std::string> id) {
    // Compared before the move, since the move empties id.
    const bool changed = id != lastOpenedPatchID_;
    lastOpenedPatchID_ = std::move(id);
    // The settings are written even when the id is unchanged.
    if (lastOpenedPatchID_)
        defaults_.set(SettingsKey::lastOpenedPatchID, QString::fromStdString(*lastOpenedPatchID_));
    else
        defaults_.remove(SettingsKey::lastOpenedPatchID);
    if (changed) Q_EMIT lastOpenedPatchIDChanged();
}

std::vector<std::string> PatchStore::pendingIDs() const {
    std::vector<std::string> ids;
    // pending_ is an ordered map, so the ids come out ascending.
    for (const auto& entry : pending_) ids.push_back(entry.first);
    return ids;
}

// ---- Listing --------------------------------------------------------------------------------

void PatchStore::sortItems(std::vector<LibraryItem>& items) const {
    const QCollator collator = nameCollator();
    std::vector<QString> names;
    names.reserve(items.size());
    // Names are converted to QString once, rather than twice per comparison.
    for (const LibraryItem& item : items) names.push_back(QString::fromStdString(item.patch().name));
    // Indices are sorted and then the items moved: for dates {t1, t2, t2} with t2 newer, the order
    // becomes 1, 2 (by name), 0.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // The newer date comes first; equal dates fall back to the collator, and stable_sort keeps
        // the scan's order when the names compare equal.
        if (items[a].modified() != items[b].modified()) return items[a].modified() > items[b].modified();
        return collator.compare(names[a], names[b]) < 0;
    });
    std::vector<LibraryItem> sorted;
    sorted.reserve(items.size());
    for (const std::size_t index : order) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

void PatchStore::reload() {
    LibraryFolder folder = LibraryFolder::read(directory_, ModuleCatalog::shared());

    // Files named after the sound they hold take their id first; then the file-name order.
    std::stable_partition(folder.files.begin(), folder.files.end(), [](const LibraryFolder::File& file) {
        // With no dot, rfind gives npos and substr keeps the whole name. "Abc.vlpatch" holding id
        // "Abc" moves ahead of "Other.vlpatch" holding "Abc", so it keeps the id.
        const std::size_t dot = file.fileName.rfind('.');
        return std::string_view(file.fileName).substr(0, dot) == file.patch.id;
    });

    // The views point into factoryPatches_, which is not changed while the set is used.
    std::set<std::string_view> factoryIDs;
    for (const LibraryItem& item : factoryPatches_) factoryIDs.insert(item.id());

    std::map<std::string, std::filesystem::path, std::less<>> urls;
    std::map<std::string, std::string, std::less<>> holders; // id to the name of the file that holds it
    std::vector<LibraryItem> items;
    std::vector<LibraryProblem> problems = std::move(folder.problems);
    for (LibraryFolder::File& file : folder.files) {
        const std::string& id = file.patch.id;
        // The first file to claim an id keeps it; every later file becomes a duplicateID problem
        // naming that first file.
        if (const auto holder = holders.find(id); holder != holders.end()) {
            problems.push_back({file.fileName, LibraryProblem::Reason::duplicateID(holder->second)});
            continue;
        }
        // A file with a factory sound's id is never listed, so the factory sound cannot be
        // shadowed.
        if (factoryIDs.contains(id)) {
            problems.push_back({file.fileName, LibraryProblem::Reason::duplicateID(
                                                   std::string(text::factoryPatch) + file.patch.name)});
            continue;
        }
        urls.emplace(id, file.path);
        holders.emplace(id, file.fileName);
        // A pending version replaces the file's content, but the item keeps the file's date.
        const auto pending = pending_.find(id);
        if (pending != pending_.end())
            items.emplace_back(pending->second, file.modified, false);
        else
            items.emplace_back(std::move(file.patch), file.modified, false);
    }

    // Each problem's key is computed once and paired with it, so the comparator does not recompute
    // keys.
    std::vector<std::pair<std::u32string, LibraryProblem>> keyed;
    for (LibraryProblem& problem : problems)
        keyed.emplace_back(LibraryFolder::fileNameKey(problem.fileName), std::move(problem));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    problems.clear();
    for (auto& entry : keyed) problems.push_back(std::move(entry.second));

    // The file map is rebuilt only from files that were listed, so duplicates and problem files
    // have no entry.
    fileURLs_ = std::move(urls);
    sortItems(items);
    setPatches(std::move(items));
    setProblems(std::move(problems));
}

// ---- Lookup ---------------------------------------------------------------------------------

std::shared_ptr<const Patch> PatchStore::find(std::string_view id) const {
    // The pending version is looked up first, then the listed sounds, then the factory sounds.
    if (const auto pending = pending_.find(id); pending != pending_.end()) return pending->second;
    for (const LibraryItem& item : patches_)
        if (item.id() == id) return item.sharedPatch();
    for (const LibraryItem& item : factoryPatches_)
        if (item.id() == id) return item.sharedPatch();
    return nullptr;
}

std::optional<Patch> PatchStore::patch(std::string_view id) const {
    // The shared sound is copied into the returned value.
    if (const std::shared_ptr<const Patch> found = find(id)) return *found;
    return std::nullopt;
}

std::optional<Patch> PatchStore::lastOpenedPatch() const {
    if (!lastOpenedPatchID_) return std::nullopt;
    return patch(*lastOpenedPatchID_);
}

void PatchStore::noteOpened(const Patch& patch) {
    setLastOpenedPatchID(patch.id);
}

bool PatchStore::isFactory(std::string_view id) const {
    return std::any_of(factoryPatches_.begin(), factoryPatches_.end(),
                       [&](const LibraryItem& item) { return item.id() == id; });
}

// ---- Saving ---------------------------------------------------------------------------------

void PatchStore::save(Patch patch) {
    save(std::make_shared<const Patch>(std::move(patch)));
}

void PatchStore::save(std::shared_ptr<const Patch> shared) {
    // The refusal touches neither pending_ nor the list.
    if (isFactory(shared->id)) {
        setLastSaveError(std::string(text::openQuote) + shared->name + std::string(text::factorySoundEnd));
        return;
    }
    // A later save replaces the earlier pending version of the same id, so only the latest one is
    // written.
    pending_.insert_or_assign(shared->id, shared);

    const auto item = std::find_if(patches_.begin(), patches_.end(),
                                   [&](const LibraryItem& listed) { return listed.id() == shared->id; });
    // The listed item is replaced in place with its old date, so it keeps its list position. A
    // sound that is not listed yet appears only after its write.
    if (item != patches_.end() && item->sharedPatch() != shared) {
        *item = LibraryItem(shared, item->modified(), false);
        Q_EMIT patchesChanged();
    }
    scheduleAutosave();
}

void PatchStore::scheduleAutosave() {
    // Every save moves the write to a delay after it. One task waits for the last deadline instead of a
    // task a save: a knob drag saves many times a second.
    autosaveDeadline_ = clock_.now() + autosaveDelay_;
    // A running task rereads autosaveDeadline_ after waking, so it picks up the new deadline.
    if (autosaveTask_.isRunning()) return;
    autosaveTask_ = Task::start(
        this,
        [](TaskContext<PatchStore> task) -> QCoro::Task<> {
            // The loop checks again after each sleep, because saves during the sleep move the
            // deadline further out.
            while (task.clock().now() < task.owner().autosaveDeadline_)
                co_await task.sleepUntil(task.owner().autosaveDeadline_);
            task.owner().flush();
        },
        clock_);
}

void PatchStore::flush() {
    // Cancelled so that a flush from the lifecycle does not leave a task that writes again.
    autosaveTask_.cancel();
    autosaveTask_ = Task();

    // In ascending order of id, compared byte by byte: the order of Unicode scalars in UTF-8.
    const auto sounds = pending_;
    for (const auto& [id, sound] : sounds) {
        try {
            writeShared(sound);
        } catch (const std::exception& error) {
            // The failed sound stays pending for the next flush; the loop goes on with the other
            // ids.
            pending_.insert_or_assign(id, sound);
            setLastSaveError(std::string(text::couldNotSave) + sound->name +
                             std::string(text::couldNotSaveReason) + error.what());
            qCWarning(libraryLog, "Library: could not save %s: %s", id.c_str(), error.what());
        }
    }
}

void PatchStore::write(const Patch& patch) {
    writeShared(std::make_shared<const Patch>(patch));
}

void PatchStore::writeShared(std::shared_ptr<const Patch> patch) {
    // fileURL may throw for an invalid new id before anything is written or changed.
    const std::filesystem::path url = fileURL(patch->id);
    const std::string bytes = patch->encoded();
    createDirectory();
    writeAtomically(url, bytes);

    // This bookkeeping runs only after writeAtomically returned, so a failed write changes
    // nothing.
    ++writeCount_;
    pending_.erase(patch->id);
    fileURLs_.insert_or_assign(patch->id, url);
    setLastSaveError(std::nullopt);

    std::vector<LibraryItem> items;
    items.reserve(patches_.size() + 1);
    for (const LibraryItem& item : patches_)
        if (item.id() != patch->id) items.push_back(item);
    // The written item takes the wall-clock time, so sortItems normally puts it first.
    items.emplace_back(patch, clock_.wallNow(), false);
    sortItems(items);
    setPatches(std::move(items));
}

std::filesystem::path PatchStore::fileURL(std::string_view id) const {
    // A sound listed from a file of another name is written back to that same file.
    if (const auto known = fileURLs_.find(id); known != fileURLs_.end()) return known->second;
    // The id is checked only when a new file must be named after it.
    if (!isValidSoundID(id)) throw LibraryError::invalidID(std::string(id));
    return directory_ / (std::string(id) + "." + std::string(LibraryFolder::extension));
}

void PatchStore::createDirectory() const {
    std::error_code error;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(directory_, error);
    if (error) throw FileError(error.value(), directory_);
    // The path may exist as something other than a folder; without an error code this reports
    // ENOTDIR.
    if (!std::filesystem::is_directory(directory_, error))
        throw FileError(error ? error.value() : ENOTDIR, directory_);
}

std::chrono::sys_seconds PatchStore::nowToTheSecond() const {
    // Rounds down: 12:00:05.9 becomes 12:00:05.
    return std::chrono::floor<std::chrono::seconds>(clock_.wallNow());
}

} // namespace vl
