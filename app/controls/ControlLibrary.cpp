/*
 * Keeps the user's control sets in memory as a name-sorted list read from one folder of
 * ".vlcontrols" files, merges them with the built-in sets, and writes new or imported sets back.
 * Reading runs readFolder, then readControlsFile (stat, open, fstat, bounded read), then
 * checkControlsFile, and drops any file that fails along the way. Names sort in a browser-like
 * order built on QCollator. Each way in (save, both importFile overloads, importStrips) ends in
 * save, which changes sets_ and emits setsChanged only after the file was written. The free
 * functions resolve "set/control" references against a list of built-in sets.
 */
#include "app/controls/ControlLibrary.h"

#include "app/controls/ControlResources.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/OpenFile.h"

#include <QCollator>
#include <QStandardPaths>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

using Control = ControlSet::Control;

// Passes the view's length explicitly, so the text needs no terminating NUL.
QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The control id a strip's name gives: lower case, every character (as people count them) that is
// neither a letter nor a number a hyphen.
std::string stripIdBase(std::string_view name, Control::Kind kind) {
    // Lower-casing comes first, so every kept character is already lower case. For example, "Big
    // Knob!" walks b, i, g, space, k, n, o, b, ! and gives "big-knob-".
    const QString lower = qtext(name).toLower();
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    for (qsizetype end; (end = finder.toNextBoundary()) != -1; start = end) {
        const QString character = lower.mid(start, end - start);
        // A cluster is judged by its first code point, so a letter followed by a combining accent
        // is kept whole. value(0) yields 0 for an empty cluster, which is not a letter and becomes
        // a hyphen.
        const char32_t first = character.toUcs4().value(0);
        const bool keep = QChar::isLetterOrNumber(first);
        out += keep ? character : QStringLiteral("-");
    }
    // Every cluster adds at least one character, so this happens only for an empty name; the
    // kind's text then serves as the id base.
    if (out.isEmpty()) return std::string(controlKindText(kind));
    return out.toStdString();
}

} // namespace

// Only the pointer to the built-in list is kept, so that vector must outlive the library. load
// runs before any caller can connect, so its first setsChanged reaches no one.
ControlLibrary::ControlLibrary(std::optional<std::filesystem::path> directory, const std::vector<ControlSet>* builtIn,
                               QObject* parent)
    : QObject(parent), directory_(directory ? std::move(*directory) : defaultDirectory()),
      builtIn_(builtIn ? builtIn : &builtInControlSets()) {
    load();
}

ControlLibrary& ControlLibrary::shared() {
    // Function-local statics are initialised once, even when several threads call at the same
    // time.
    static ControlLibrary* library = new ControlLibrary(); // lives as long as the process
    return *library;
}

std::filesystem::path ControlLibrary::defaultDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(data.toStdString()) / "Vellora" / "Controls";
}

bool ControlLibrary::isBuiltIn(std::string_view setId) const {
    return std::any_of(builtIn_->begin(), builtIn_->end(), [&](const ControlSet& set) { return set.id == setId; });
}

void ControlLibrary::load() {
    std::vector<ControlSet> read = readFolder(directory_);
    // Relies on ControlSet equality, so a reload that finds the same sets emits nothing.
    if (read == sets_) return;
    sets_ = std::move(read);
    Q_EMIT setsChanged();
}

std::vector<ControlSet> ControlLibrary::allSets() const {
    // User sets come first, and a built-in set is added only when no user set has its id, so a
    // user set hides the built-in set of the same id.
    std::vector<ControlSet> all = sets_;
    for (const ControlSet& set : *builtIn_)
        if (std::none_of(sets_.begin(), sets_.end(), [&](const ControlSet& own) { return own.id == set.id; }))
            all.push_back(set);
    return all;
}

bool ControlLibrary::isValidSetId(std::string_view id) {
    if (id.empty()) return false;
    // The check goes byte by byte, so any non-ASCII byte, dot, slash or space is refused before
    // the id becomes part of a file name.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

namespace {

// Names compared as a file browser does: runs of digits by their value, the text between them by the
// locale's collation with letter case folded away. Names that differ only in case compare equal.
class NameOrder {
public:
    NameOrder() { collator_.setCaseSensitivity(Qt::CaseInsensitive); }

    // Compares run by run. For example, "Knob 10" against "Knob 9": the runs "Knob " are equal by
    // the collator, then the digit runs 10 and 9 differ in length, so the result is positive and 9
    // sorts first.
    int compare(const QString& a, const QString& b) const {
        qsizetype i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
            const qsizetype endA = runEnd(a, i, digitA), endB = runEnd(b, j, digitB);
            int order = 0;
            if (digitA && digitB) {
                order = compareNumbers(QStringView(a).mid(i, endA - i), QStringView(b).mid(j, endB - j));
            } else if (digitA != digitB) {
                // A digit run met against a non-digit run at the same point sorts first.
                order = digitA ? -1 : 1; // digits before letters, as in the collation
            } else {
                order = collator_.compare(a.mid(i, endA - i).toCaseFolded(), b.mid(j, endB - j).toCaseFolded());
            }
            if (order != 0) return order;
            i = endA;
            j = endB;
        }
        // Runs until one name is exhausted. If the other still has text, the shorter name sorts
        // first, so "Knob" precedes "Knob 2". The result is 0 only when both are used up.
        return (i < a.size()) - (j < b.size());
    }

private:
    static qsizetype runEnd(const QString& text, qsizetype from, bool digits) {
        while (from < text.size() && text[from].isDigit() == digits) ++from;
        return from;
    }
    static int compareNumbers(QStringView a, QStringView b) {
        const auto strip = [](QStringView digits) {
            while (digits.size() > 1 && digits.front().digitValue() == 0) digits = digits.mid(1);
            return digits;
        };
        a = strip(a);
        b = strip(b);
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        for (qsizetype k = 0; k < a.size(); ++k)
            if (a[k].digitValue() != b[k].digitValue()) return a[k].digitValue() < b[k].digitValue() ? -1 : 1;
        return 0;
    }

    QCollator collator_;
};

} // namespace

void ControlLibrary::sortByName(std::vector<ControlSet>& sets) {
    const NameOrder order;
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(sets.size());
    // Each name is converted once, not inside every comparison. The index then moves each set out
    // of the input into sorted order.
    for (std::size_t index = 0; index < sets.size(); ++index) keys.emplace_back(qtext(sets[index].name), index);
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const auto& a, const auto& b) { return order.compare(a.first, b.first) < 0; });
    std::vector<ControlSet> sorted;
    sorted.reserve(sets.size());
    for (const auto& key : keys) sorted.push_back(std::move(sets[key.second]));
    sets = std::move(sorted);
}

std::optional<std::string> ControlLibrary::readControlsFile(const std::filesystem::path& path,
                                                            std::optional<PatchOperationError>* tooLarge) {
    // Stat first, following links: only a regular file is opened, so a pipe never blocks the reader.
    struct stat status {};
    // stat follows links, so a link to a device or pipe is refused here as well.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (auto refusal = checkControlsFileSize(std::int64_t(status.st_size))) {
        if (tooLarge) *tooLarge = std::move(refusal);
        return std::nullopt;
    }
    // O_NONBLOCK keeps the open from waiting if a FIFO was swapped in after the stat. O_CLOEXEC
    // keeps the descriptor out of child processes, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd() < 0) return std::nullopt;
    // The file may have been swapped between stat and open: ask the open file again.
    if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (auto refusal = checkControlsFileSize(std::int64_t(status.st_size))) {
        if (tooLarge) *tooLarge = std::move(refusal);
        return std::nullopt;
    }
    // Read at most one byte past the limit, so a file that grew since is refused by its size.
    std::string bytes(std::size_t(status.st_size) + 1, '\0');
    std::size_t got = 0;
    const std::size_t cap = std::size_t(ControlSetLimits::fileBytes) + 1;
    while (got < cap) {
        // The buffer doubles up to the cap. For example, with st_size 100 the buffer starts at
        // 101, then grows to 202 and so on, never past limit + 1.
        if (got == bytes.size()) bytes.resize(std::min(cap, bytes.size() * 2));
        const ssize_t read = ::read(file.fd(), bytes.data() + got, bytes.size() - got);
        if (read < 0) {
            // A read interrupted by a signal is retried rather than failing the file.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (read == 0) break;
        got += std::size_t(read);
    }
    bytes.resize(got);
    // got can reach fileBytes + 1 only when the file is larger than the limit, so this check
    // refuses a file that grew after fstat.
    if (auto refusal = checkControlsFileSize(std::int64_t(got))) {
        if (tooLarge) *tooLarge = std::move(refusal);
        return std::nullopt;
    }
    return bytes;
}

std::vector<ControlSet> ControlLibrary::readFolder(const std::filesystem::path& folder) {
    std::vector<ControlSet> sets;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // The error_code form turns a missing or unreadable folder into an empty list instead of an
    // exception.
    if (error) return sets;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::filesystem::path& path = entry.path();
        // The extension must match exactly, case included.
        if (path.extension() != ".vlcontrols") continue;
        const std::optional<std::string> bytes = readControlsFile(path);
        if (!bytes) continue;
        // A file that checkControlsFile refuses is skipped, and the rest of the folder is still
        // read.
        try {
            sets.push_back(checkControlsFile(*bytes));
        } catch (const PatchOperationError&) {
        }
    }
    sortByName(sets);
    return sets;
}

void ControlLibrary::save(const ControlSet& set) {
    // The id is checked before anything touches the disk, because it becomes the file name.
    if (!isValidSetId(set.id)) throw PatchOperationError("The set's id isn't valid.");
    try {
        std::filesystem::create_directories(directory_);
        const std::string bytes = ControlSet::fileData(set);
        writeAtomically(directory_ / (set.id + ".vlcontrols"), bytes);
    } catch (const std::exception& failure) {
        std::string reason = failure.what();
        // The file system's errors name the path after a colon: people want the reason.
        if (const auto* system = dynamic_cast<const std::system_error*>(&failure))
            reason = system->code().message();
        throw PatchOperationError("The set couldn't be saved: " + reason);
    }
    // Reached only after the write succeeded, so a failed save leaves sets_ and listeners
    // untouched.
    std::erase_if(sets_, [&](const ControlSet& kept) { return kept.id == set.id; });
    sets_.push_back(set);
    sortByName(sets_);
    Q_EMIT setsChanged();
}

ControlSet ControlLibrary::importFile(std::string_view bytes) {
    ControlSet set = checkControlsFile(bytes);
    save(set);
    return set;
}

ControlSet ControlLibrary::importFile(const std::filesystem::path& path, std::string_view unreadable) {
    std::optional<PatchOperationError> tooLarge;
    const std::optional<std::string> bytes = readControlsFile(path, &tooLarge);
    if (tooLarge) throw std::move(*tooLarge);
    if (!bytes) throw PatchOperationError(std::string(unreadable));
    return importFile(*bytes);
}

std::pair<ControlSet, std::string> ControlLibrary::importStrips(const PanelImage& picture, Control::Kind kind) {
    if (kind == Control::Kind::image || picture.frames < 2)
        throw PatchOperationError("\u201C" + picture.name + "\u201D is one picture; a strip needs two frames or more.");
    ControlSet strips;
    // The user's strip set is the first one with the strip set's name and no author; otherwise a
    // new one is built.
    const auto found = std::find_if(sets_.begin(), sets_.end(), [](const ControlSet& set) {
        return set.name == stripSetName && !set.author;
    });
    if (found != sets_.end()) {
        strips = *found;
    } else {
        strips.schemaVersion = 1;
        // An upper-case UUID without braces holds only hex digits and hyphens, so it passes
        // isValidSetId.
        strips.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        strips.name = std::string(stripSetName);
    }
    // A picture already in the set returns its existing control without saving again.
    for (const Control& control : strips.controls)
        if (control.image.id == picture.id) return {strips, control.id};

    const std::string base = stripIdBase(picture.name, kind);
    std::string id = base;
    // Ids are made unique by suffixes: "knob", then "knob-2", "knob-3", and so on.
    for (int number = 2; strips.control(id); ++number) id = base + "-" + std::to_string(number);

    Control control;
    control.id = id;
    control.kind = kind;
    if (kind == Control::Kind::knob) control.sweep = 300.0f;
    control.image = picture;
    strips.controls.push_back(std::move(control));
    // The whole set is validated before save, so a set with an invalid control is never written.
    if (auto problem = validateControlSet(strips)) throw std::move(*problem);
    save(strips);
    return {strips, id};
}

const std::vector<ControlSet>& builtInControlSets() {
    static const std::vector<ControlSet> sets = [] {
        const auto folder = builtInControlsFolder();
        // Without a built-in folder the list stays empty for the rest of the process.
        return folder ? ControlLibrary::readFolder(*folder) : std::vector<ControlSet>{};
    }();
    return sets;
}

std::optional<std::pair<ControlSet, ControlSet::Control>> findBuiltInControl(std::string_view reference,
                                                                             const std::vector<ControlSet>& builtIn) {
    // For example, "Vintage/big" splits into the set part "Vintage" and the control part "big".
    const std::size_t slash = reference.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view setPart = reference.substr(0, slash);
    const std::string_view controlPart = reference.substr(slash + 1);
    if (setPart.empty() || controlPart.empty()) return std::nullopt;
    const QString setLower = qtext(setPart).toLower();
    for (const ControlSet& set : builtIn) {
        // A set matches by lower-cased name or by exact id.
        if (qtext(set.name).toLower() != setLower && set.id != setPart) continue;
        if (const Control* control = set.control(controlPart)) return std::pair(set, *control);
        // The first matching set decides: if it lacks the control, no later set is tried.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<PanelImage> builtInControlImage(std::string_view reference, const std::vector<ControlSet>& builtIn) {
    const auto found = findBuiltInControl(reference, builtIn);
    if (!found) return std::nullopt;
    return ControlSet::pictureWithOrigin(found->first, found->second);
}

} // namespace vl
