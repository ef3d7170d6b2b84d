// The operations on whole sounds: add, untitled, rename, duplicate, delete and the editable copy of
// a factory sound. Each writes at once.
#include "app/library/LibraryMessages.h"
#include "app/library/PatchStore.h"
#include "app/values/SoundID.h"
#include "app/visuals/VisualFile.h"
#include "platform/foundation/FileError.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <cerrno>
#include <set>
#include <unistd.h>

namespace vl {

namespace {

namespace text = libraryMessages;


} // namespace

// Names are compared lower-cased. With "pad" and "Pad 2" taken, uniqueName("Pad", false) tries
// "Pad 2", then returns "Pad 3".
std::string PatchStore::uniqueName(std::string_view base, bool alwaysNumber) const {
    std::set<std::string, std::less<>> taken;
    for (const LibraryItem& item : patches_) taken.insert(toLowerUnicode(item.patch().name));
    if (!alwaysNumber && !taken.contains(toLowerUnicode(base))) return std::string(base);
    // The count only grows until a free name turns up; there are finitely many listed names, so
    // the loop ends.
    for (long long count = alwaysNumber ? 1 : 2;; ++count) {
        std::string candidate = std::string(base) + " " + std::to_string(count);
        if (!taken.contains(toLowerUnicode(candidate))) return candidate;
    }
}

Patch PatchStore::add(const Patch& patch) {
    Patch copy = patch;
    copy.id = newSoundID();
    copy.name = uniqueName(patch.name, false);
    copy.meta.created = nowToTheSecond();
    // The check runs on the fresh id, before any write.
    if (isFactory(copy.id)) throw LibraryError::readOnly(copy.id);
    write(copy);
    return copy;
}

Patch PatchStore::createUntitled() {
    Patch patch = Patch::defaultPatch();
    patch.id = newSoundID();
    patch.name = uniqueName(text::untitled, true);
    patch.meta = Patch::Meta{};
    patch.meta.created = nowToTheSecond();
    if (isFactory(patch.id)) throw LibraryError::readOnly(patch.id);
    write(patch);
    return patch;
}

void PatchStore::rename(std::string_view id, std::string_view name) {
    // Trimming goes through QString, so leading and trailing Unicode whitespace is removed as well
    // as spaces.
    const std::string trimmed =
        QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed().toStdString();
    if (trimmed.empty()) throw LibraryError::emptyName();
    if (isFactory(id)) throw LibraryError::readOnly(std::string(id));
    const std::shared_ptr<const Patch> found = find(id);
    if (found == nullptr) throw LibraryError::notFound(std::string(id));
    // An unchanged name writes nothing and does not call onRename.
    if (found->name == trimmed) return;

    Patch renamed = *found;
    renamed.name = trimmed;
    // If the write throws, onRename is not called.
    write(renamed);
    if (onRename) onRename(renamed.id, trimmed);
}

Patch PatchStore::storeCopy(Patch copy, const std::string& from) {
    if (isFactory(copy.id)) throw LibraryError::readOnly(copy.id);
    write(copy);
    // The visual goes with the sound; a missing visual, or one that cannot be written, stays behind.
    if (const std::optional<Visual> visual = VisualFile::load(from, directory_)) {
        try {
            VisualFile::save(*visual, copy.id, directory_);
        } catch (const std::exception&) {
        }
    }
    return copy;
}

Patch PatchStore::duplicate(std::string_view id) {
    const std::shared_ptr<const Patch> source = find(id);
    if (source == nullptr) throw LibraryError::notFound(std::string(id));
    Patch copy = *source;
    // Duplicating "Bass" gives "Bass copy", or "Bass copy 2" when that name is taken.
    copy.name = uniqueName(source->name + std::string(text::copySuffix), false);
    copy.id = newSoundID();
    copy.meta.created = nowToTheSecond();
    return storeCopy(std::move(copy), source->id);
}

Patch PatchStore::editableCopy(const Patch& patch) {
    // Non-factory sounds come back as they are, with no id change and no write.
    if (!isFactory(patch.id)) return patch;
    Patch copy = patch;
    copy.id = newSoundID();
    copy.name = uniqueName(patch.name, false);
    copy.meta.created = nowToTheSecond();
    copy.meta.remixOf = patch.id;
    return storeCopy(std::move(copy), patch.id);
}

void PatchStore::remove(std::string_view id) {
    if (isFactory(id)) throw LibraryError::readOnly(std::string(id));
    // The pending version is written first; if that write throws, nothing is removed.
    if (const auto pending = pending_.find(id); pending != pending_.end()) writeShared(pending->second);

    const auto url = fileURLs_.find(id);
    const bool listed = std::any_of(patches_.begin(), patches_.end(),
                                    [&](const LibraryItem& item) { return item.id() == id; });
    // Without a file and a listed item there is nothing to delete, so notFound is thrown.
    if (url == fileURLs_.end() || !listed) throw LibraryError::notFound(std::string(id));
    // If unlink fails, the errno is thrown before the map or the list changes.
    if (::unlink(url->second.c_str()) != 0) throw FileError(errno, url->second);

    fileURLs_.erase(url);
    std::vector<LibraryItem> items;
    for (const LibraryItem& item : patches_)
        if (item.id() != id) items.push_back(item);
    setPatches(std::move(items));
    // The last opened id is cleared, so it never names a deleted sound.
    if (lastOpenedPatchID_ == id) setLastOpenedPatchID(std::nullopt);
}

} // namespace vl
