// Atomic writes: the new content whole, nothing left beside it, the old file whole when a write
// fails (a file where a folder should be, a file-size limit), and old or new, byte for byte, when the
// writing process is killed at any point of a large write.
#include "ChildVersions.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/FileError.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using vl::FileError;
using vl::writeAtomically;

// Read in binary so the comparison with a version is byte for byte.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void plainWrite(const fs::path& path, const std::string& bytes) {
    // A plain, in-place write that sets up the old file; the unnamed stream is flushed and closed
    // at the end of the statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

class AtomicWrite : public testing::Test {
protected:
    // The names in the folder, hidden ones included.
    std::set<std::string> entries() const {
        // A set, so comparisons ignore the directory's order; the iterator skips "." and "..".
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    QTemporaryDir temporary;
    // Declared after the temporary folder, so it is built from a folder that already exists.
    fs::path folder = temporary.path().toStdString();
};

// The old file of 10000 bytes is longer than the new content, so any leftover of it would show;
// the set of entries shows that no temporary file stays beside the target.
TEST_F(AtomicWrite, ReplacesTheFileWholeAndLeavesNothingBesideIt) {
    const fs::path target = folder / "lead.vlpatch";
    plainWrite(target, std::string(10000, 'o'));
    writeAtomically(target, "{\"id\": \"lead\"}\n");
    EXPECT_EQ(readFile(target), "{\"id\": \"lead\"}\n");
    EXPECT_EQ(entries(), std::set<std::string>{"lead.vlpatch"});

    // An empty content still makes a file, of zero bytes.
    writeAtomically(folder / "new.vlpatch", "");
    EXPECT_TRUE(fs::exists(folder / "new.vlpatch"));
    EXPECT_EQ(fs::file_size(folder / "new.vlpatch"), 0u);
}

// The mode is set to owner read and write plus group read, and the replacement must end with the
// same mode rather than a default one.
TEST_F(AtomicWrite, KeepsTheTargetsPermissions) {
    const fs::path target = folder / "private.vlpatch";
    plainWrite(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeAtomically(target, "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The new content reaches the real file, the link stays a link, and the top folder holds nothing
// new.
TEST_F(AtomicWrite, WritesThroughASymbolicLinkAndKeepsTheLink) {
    fs::create_directory(folder / "real");
    plainWrite(folder / "real" / "lead.vlpatch", "old");
    fs::create_symlink(folder / "real" / "lead.vlpatch", folder / "lead.vlpatch");
    writeAtomically(folder / "lead.vlpatch", "new");
    EXPECT_TRUE(fs::is_symlink(folder / "lead.vlpatch"));
    EXPECT_EQ(readFile(folder / "real" / "lead.vlpatch"), "new");
    EXPECT_EQ(entries(), (std::set<std::string>{"lead.vlpatch", "real"}));
}

struct FailureCase {
    const char* name;
    void (*prepare)(const fs::path& folder); // what stands in the way
    const char* target;                      // inside the folder
    const char* message;                     // the system's text
    int error;                               // errno
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class AtomicWriteFailures : public AtomicWrite, public testing::WithParamInterface<FailureCase> {};

TEST_P(AtomicWriteFailures, ThrowTheSystemsTextAndLeaveTheFolderAsItWas) {
    // Each case snapshots the folder after its obstacle is prepared, so only what the write itself
    // leaves is compared.
    const FailureCase& c = GetParam();
    plainWrite(folder / "keep.vlpatch", "old content");
    c.prepare(folder);
    const auto before = entries();

    try {
        writeAtomically(folder / c.target, "new content");
        // Reached only when no FileError was thrown.
        FAIL() << "the write succeeded";
    } catch (const FileError& error) {
        // The message is the system's text for the errno, and the path is the target as given.
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.code().value(), c.error);
        EXPECT_EQ(error.path(), folder / c.target);
    }
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readFile(folder / "keep.vlpatch"), "old content");
}

// A file named Patches gives ENOTDIR; no Patches at all gives ENOENT, so missing folders are not
// created; a folder with a file in it at the target's name gives EISDIR.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicWriteFailures,
    testing::Values(
        FailureCase{"FileWhereAFolderShouldBe", [](const fs::path& folder) { plainWrite(folder / "Patches", "a file"); },
                    "Patches/lead.vlpatch", "Not a directory", ENOTDIR},
        FailureCase{"MissingFolder", [](const fs::path&) {}, "Patches/lead.vlpatch", "No such file or directory", ENOENT},
        FailureCase{"FolderWhereTheFileShouldBe",
                    [](const fs::path& folder) {
                        fs::create_directory(folder / "lead.vlpatch");
                        plainWrite(folder / "lead.vlpatch" / "inside", "x");
                    },
                    "lead.vlpatch", "Is a directory", EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the child program and returns what it printed; the exit status must be 0.
std::string runChild(const QStringList& arguments) {
    QProcess child;
    child.start(FOUNDATION_CHILD, arguments);
    EXPECT_TRUE(child.waitForFinished(30000)) << "the child did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    return child.readAllStandardOutput().toStdString();
}

// The limit of 65536 bytes is far below the 1000000 to be written; the child ignores SIGXFSZ, so
// the write fails with EFBIG and prints its text.
TEST_F(AtomicWrite, AFileSizeLimitFailsTheWriteAndTheOldFileStaysWhole) {
    const fs::path target = folder / "lead.vlpatch";
    plainWrite(target, "old content");
    const std::string printed =
        runChild({"write-limited", QString::fromStdString(target.string()), "65536", "1000000"});
    EXPECT_EQ(printed, "error: File too large\n");
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_EQ(entries(), std::set<std::string>{"lead.vlpatch"});
}

TEST_F(AtomicWrite, AWriterKilledAtAnyPointLeavesTheOldFileOrTheNewByteForByte) {
    // 4 << 20 is 4194304 bytes for version 0; version 1 is 2097159 bytes.
    constexpr std::size_t size = 4 << 20;
    const std::string versions[] = {vltest::childVersion(0, size), vltest::childVersion(1, size)};
    const fs::path target = folder / "large.vlpatch";
    // How long one write takes here, so that the kills fall all over the child's first two writes
    // (it writes version 1 over version 0, then version 0 over version 1).
    const auto start = std::chrono::steady_clock::now();
    // Measured with version 1, the same size as the child's first write.
    writeAtomically(target, versions[1]);
    const auto oneWrite = std::chrono::steady_clock::now() - start;

    // Kill k sleeps oneWrite * k / 15, so the kills run from no delay up to 29/15 of one write,
    // spread over the child's first two writes.
    constexpr int kills = 30;
    int newVersions = 0;
    for (int kill = 0; kill < kills; ++kill) {
        // Every round starts from version 0 in place.
        plainWrite(target, versions[0]);
        QProcess child;
        child.start(FOUNDATION_CHILD, {"write-loop", QString::fromStdString(target.string()), QString::number(size)});
        // The child prints "writing" just before its first write, so the sleep counts from there.
        ASSERT_TRUE(child.waitForReadyRead(30000)) << "the child did not start writing";
        std::this_thread::sleep_for(oneWrite * kill / (kills / 2));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        // A crash exit confirms that SIGKILL ended the child.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        const std::string content = readFile(target);
        // Anything but a whole version, such as a cut-off write, fails here with the size it
        // found.
        ASSERT_TRUE(content == versions[0] || content == versions[1])
            << "kill " << kill << ": " << content.size() << " bytes of neither version";
        // Counts the rounds that found the child's write already complete.
        newVersions += content == versions[1] ? 1 : 0;
        // Whatever the kill left beside the file is hidden and never ends in the file's extension,
        // so the library's folder scan passes it by.
        for (const std::string& name : entries()) {
            if (name == "large.vlpatch") continue;
            EXPECT_EQ(name.front(), '.') << name;
            EXPECT_FALSE(name.ends_with(".vlpatch")) << name;
        }
    }
    // Recorded in the test report, so the spread of the kills can be read from it alongside the
    // measured write time.
    RecordProperty("killsAfterTheFirstWrite", newVersions);
    RecordProperty("oneWriteUs", int(std::chrono::duration_cast<std::chrono::microseconds>(oneWrite).count()));
}

} // namespace
