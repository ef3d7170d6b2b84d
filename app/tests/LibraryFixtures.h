// A library folder in a temporary folder, a store over it on a manual clock with settings in memory
// and a lifecycle of its own, and small helpers that write sound files and set their dates.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/library/PatchStore.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"

#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vltest {

using namespace std::chrono_literals;

// 2030-01-01 00:00:00 UTC: the store's clock starts here, later than any file the tests write
// without a date of their own.
inline constexpr vl::Clock::WallTime storeWallStart{std::chrono::seconds(1893456000)};

// A date some seconds after 2020-01-01 00:00:00 UTC, for files.
inline vl::Clock::WallTime fileDate(int seconds) {
    return vl::Clock::WallTime(std::chrono::seconds(1577836800 + seconds));
}

// The default sound under another id and name.
inline vl::Patch sound(std::string id, std::string name = "Sound") {
    vl::Patch patch = vl::Patch::defaultPatch();
    patch.id = std::move(id);
    patch.name = std::move(name);
    return patch;
}

// The names of a list of items, in order.
inline std::vector<std::string> names(const std::vector<vl::LibraryItem>& items) {
    std::vector<std::string> out;
    for (const vl::LibraryItem& item : items) out.push_back(item.patch().name);
    return out;
}

inline std::vector<std::string> ids(const std::vector<vl::LibraryItem>& items) {
    std::vector<std::string> out;
    for (const vl::LibraryItem& item : items) out.push_back(item.id());
    return out;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() : folder_(std::filesystem::path(temporary_.path().toStdString()) / "Patches") {}

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    // Writes bytes to a file of the folder (made when missing), dated `modified` when given.
    void writeFile(const std::string& name, const std::string& bytes,
                   std::optional<vl::Clock::WallTime> modified = std::nullopt) {
        std::filesystem::create_directories(folder_);
        std::ofstream(file(name), std::ios::binary) << bytes;
        if (modified) setModified(name, *modified);
    }
    void writeSound(const std::string& name, const vl::Patch& patch,
                    std::optional<vl::Clock::WallTime> modified = std::nullopt) {
        writeFile(name, patch.encoded(), modified);
    }
    void setModified(const std::string& name, vl::Clock::WallTime date) {
        const auto since = date.time_since_epoch();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
        const timespec stamp{seconds.count(), long((since - seconds).count())};
        const timespec times[2] = {stamp, stamp};
        ASSERT_EQ(::utimensat(AT_FDCWD, file(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    }

    // Makes the store over the folder (a new one in place of any before).
    vl::PatchStore& open(vl::Clock::Duration delay = 500ms) {
        store_.reset();
        store_ = std::make_unique<vl::PatchStore>(folder_, settings_, delay, clock_, lifecycle_);
        return *store_;
    }
    vl::PatchStore& store() { return *store_; }
    void close() { store_.reset(); }

    QTemporaryDir temporary_;
    std::filesystem::path folder_;
    vl::ManualClock clock_{vl::Clock::Instant{}, storeWallStart};
    vl::MemorySettings settings_;
    vl::AppLifecycle lifecycle_;
    std::unique_ptr<vl::PatchStore> store_;
};

} // namespace vltest
