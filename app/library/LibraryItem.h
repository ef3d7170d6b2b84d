// One sound of the library as the sidebar lists it: the sound, when its file last changed, and
// whether it is a factory sound. A value: copies share the sound, which never changes once made.
// Any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "platform/foundation/Clock.h"

#include <memory>
#include <string>

namespace vl {

class LibraryItem {
public:
    // The earliest date: the date of every factory sound and of a file without one.
    static constexpr Clock::WallTime distantPast = Clock::WallTime::min();

    LibraryItem(Patch patch, Clock::WallTime modified, bool isFactory)
        : LibraryItem(std::make_shared<const Patch>(std::move(patch)), modified, isFactory) {}
    // The sound shared with other holders; never null.
    LibraryItem(std::shared_ptr<const Patch> patch, Clock::WallTime modified, bool isFactory)
        : patch_(std::move(patch)), modified_(modified), isFactory_(isFactory) {}

    const Patch& patch() const { return *patch_; }
    const std::shared_ptr<const Patch>& sharedPatch() const { return patch_; }
    // The item's identity: its sound's id.
    const std::string& id() const { return patch_->id; }
    // For a sound read from a file, the file's modification date at the scan; after each write of
    // the sound, the time of that write; distantPast for factory sounds.
    Clock::WallTime modified() const { return modified_; }
    bool isFactory() const { return isFactory_; }

    // The same sound (field by field), date and flag.
    friend bool operator==(const LibraryItem& a, const LibraryItem& b) {
        return a.modified_ == b.modified_ && a.isFactory_ == b.isFactory_ &&
               (a.patch_ == b.patch_ || *a.patch_ == *b.patch_);
    }

private:
    std::shared_ptr<const Patch> patch_;
    Clock::WallTime modified_;
    bool isFactory_;
};

} // namespace vl
