// Stored secrets: the same table of cases over the memory store and the private file (absent until
// written, a second write replacing the first, deletes that find nothing, non-ASCII and invalid
// UTF-8), the private file's modes and its failures, and the desktop keyring where a Secret Service
// answers (under scripts/with-test-keyring, which starts one; skipped with a message elsewhere).
#include "platform/secrets/DesktopSecretStore.h"
#include "platform/secrets/FileSecretStore.h"
#include "platform/secrets/LibsecretSecretStore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

// Creates a folder with a unique name under /tmp when constructed and removes it with everything
// inside when destroyed, so files from one test never meet another's.
struct SecretScratchFolder {
    SecretScratchFolder() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/vl-secrets-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    // remove_all takes the whole tree, including the nested folders that the file store creates
    // under it.
    ~SecretScratchFolder() { fs::remove_all(path); }
    fs::path path;
};

// Returns only the nine permission bits, e.g. 0600 for owner read and write, and drops the
// file-type bits that st_mode also carries.
unsigned modeOf(const fs::path& path) {
    // Zero-initialised, so a path that stat cannot reach gives mode 0 and not leftover bytes.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// One parameter of the shared suite: a name to print and a factory that builds a store from the
// scratch folder and a service name. The memory kind ignores both arguments.
struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<vl::SecretStore>(const fs::path& folder, const std::string& service)> make;
};

// Lets googletest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const StoreKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Each TEST_P below runs once per StoreKind. googletest builds a new fixture for every test, so
// each run gets a fresh scratch folder.
class SecretStores : public testing::TestWithParam<StoreKind> {
protected:
    // Every store made from one fixture uses the same folder, so for the file kind they share one
    // file and only the service name keeps them apart.
    std::unique_ptr<vl::SecretStore> make(const std::string& service = "com.example.test") {
        return GetParam().make(folder_.path, service);
    }
    SecretScratchFolder folder_;
};

TEST_P(SecretStores, ReadWriteAndDeleteByAccount) {
    const auto store = make();
    // Each step is done in order on one store; `expected` is what reading "a" gives afterwards.
    const struct {
        const char* step;
        std::function<void(vl::SecretStore&)> act;
        std::optional<std::string> expected;
    } steps[] = {
        {"never written", [](vl::SecretStore&) {}, std::nullopt},
        {"deleting what is not there", [](vl::SecretStore& s) { s.deleteSecret("a"); }, std::nullopt},
        {"written", [](vl::SecretStore& s) { s.writeSecret("sk-first", "a"); }, "sk-first"},
        {"written again", [](vl::SecretStore& s) { s.writeSecret("sk-second", "a"); }, "sk-second"},
        {"another account", [](vl::SecretStore& s) { s.writeSecret("sk-other", "b"); }, "sk-second"},
        {"non-ASCII", [](vl::SecretStore& s) { s.writeSecret("ключ-ü-🎹", "a"); }, "ключ-ü-🎹"},
        {"deleted", [](vl::SecretStore& s) { s.deleteSecret("a"); }, std::nullopt},
        {"deleted twice", [](vl::SecretStore& s) { s.deleteSecret("a"); }, std::nullopt},
    };
    // The steps run in order on one store, and each expectation holds only after all the earlier
    // steps. For example, "written again" expects "sk-second" because that write replaced
    // "sk-first" under account "a".
    for (const auto& step : steps) {
        step.act(*store);
        EXPECT_EQ(store->readSecret("a"), step.expected) << step.step;
    }
    // "b" was written once in the middle and never deleted, so it must survive both deletes of
    // "a".
    EXPECT_EQ(store->readSecret("b"), "sk-other") << "the other account is untouched";
}

// For the file kind both stores write one file, so this checks that entries are kept per service
// inside it. For the memory kind the two stores are separate objects.
TEST_P(SecretStores, ServicesDoNotSeeEachOthersSecrets) {
    const auto first = make("com.example.one");
    const auto second = make("com.example.two");
    first->writeSecret("one", "account");
    EXPECT_EQ(second->readSecret("account"), std::nullopt);
    second->writeSecret("two", "account");
    EXPECT_EQ(first->readSecret("account"), "one");
    // Deleting the first service's entry must leave the second service's entry under the same
    // account name.
    first->deleteSecret("account");
    EXPECT_EQ(second->readSecret("account"), "two");
}

// Instantiates the suite twice, named "memory" and "file" by the last lambda, so names read like
// Kinds/SecretStores.ReadWriteAndDeleteByAccount/file.
INSTANTIATE_TEST_SUITE_P(Kinds, SecretStores,
                         testing::Values(StoreKind{"memory",
                                                   [](const fs::path&, const std::string&) {
                                                       return std::unique_ptr<vl::SecretStore>(
                                                           std::make_unique<vl::InMemorySecretStore>());
                                                   }},
                                         StoreKind{"file",
                                                   [](const fs::path& folder, const std::string& service) {
                                                       // The Vellora subfolder does not exist yet, so the
                                                       // first write has to create it.
                                                       return std::unique_ptr<vl::SecretStore>(
                                                           std::make_unique<vl::FileSecretStore>(
                                                               folder / "Vellora" / "secrets.json", service));
                                                   }}),
                         [](const testing::TestParamInfo<StoreKind>& info) {
                             return std::string(info.param.name);
                         });

// A fresh scratch folder with two missing levels, so the first write creates both the folders and
// the file.
TEST(FileSecretStore, TheFileIsPrivateAndWholeAfterEveryChange) {
    SecretScratchFolder scratch;
    const fs::path file = scratch.path / "data" / "Vellora" / "secrets.json";
    vl::FileSecretStore store(file, "com.korbent.vellora.ai");
    store.writeSecret("sk-1", "endpoint.default");
    // Owner-only access: 0600 lets only the owner read and write the file, and 0700 lets only the
    // owner enter the folder.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // A file made readable by others, or a folder opened up, is closed again by the next write.
    fs::permissions(file, fs::perms(0644));
    fs::permissions(file.parent_path(), fs::perms(0755));
    store.writeSecret("sk-2", "endpoint.default");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // The folder exists only for this store, so the secrets file must be its only entry.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left beside it";
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The service name and the secret both appear as quoted JSON strings in the file's text.
    EXPECT_NE(text.find("\"com.korbent.vellora.ai\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"sk-2\""), std::string::npos) << text;
}

TEST(FileSecretStore, InvalidUtf8AndBrokenFiles) {
    SecretScratchFolder scratch;
    const fs::path file = scratch.path / "secrets.json";
    vl::FileSecretStore store(file, "s");
    // The literal is split so that the escape \xff ends before 'b'. Written as one, "\xffb" would
    // be read as a single escape.
    store.writeSecret(std::string("a\xff"
                                  "b"),
                      "x");
    // The stored text is JSON, so the invalid byte comes back as EF BF BD, the UTF-8 form of
    // U+FFFD.
    EXPECT_EQ(store.readSecret("x"), "a\xef\xbf\xbd"
                                     "b")
        << "U+FFFD in place of the invalid byte";

    // Three contents that are not a JSON object: unparsable text, a valid array and an empty file.
    // All three give the same message.
    const struct { const char* content; } broken[] = {{"not json"}, {"[1, 2]"}, {""}};
    for (const auto& each : broken) {
        // The temporary stream truncates, writes and closes at the end of this statement, before
        // the read.
        std::ofstream(file, std::ios::trunc) << each.content;
        try {
            (void)store.readSecret("x");
            // Reached only when the read did not throw.
            ADD_FAILURE() << "read '" << each.content << "'";
        } catch (const vl::KeyringError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Keyring read failed: The secrets file " + file.string() + " is not a JSON object.");
            // The error carries the operation apart from its text, so callers can tell a failed
            // read from a failed write.
            EXPECT_EQ(error.operation(), "read");
        }
        // A write does not replace a file it cannot read: the other secrets in it would be lost.
        EXPECT_THROW(store.writeSecret("y", "x"), vl::KeyringError);
    }
    fs::remove(file);
    // A folder where the file should be makes the read fail in another way, so only the message's
    // prefix is checked.
    fs::create_directory(file); // a folder where the file should be
    try {
        (void)store.readSecret("x");
        ADD_FAILURE();
    } catch (const vl::KeyringError& error) {
        EXPECT_EQ(error.operation(), "read");
        EXPECT_EQ(std::string(error.what()).rfind("Keyring read failed: ", 0), 0u) << error.what();
    }
}

// Runs under scripts/with-test-keyring, which starts a Secret Service of its own; without one the
// test fails and says so.
TEST(Keyring, ReadWriteDeleteAsSecretToolSeesIt) {
    std::string why;
    // answers fills why with the reason when no Secret Service responds.
    ASSERT_TRUE(vl::LibsecretSecretStore::answers(&why))
        << "no Secret Service answers (" << why << "); run this test under scripts/with-test-keyring";
    vl::LibsecretSecretStore store(vl::aiSecretService);
    // A second service on the same keyring checks that items are keyed by service as well as by
    // account.
    vl::LibsecretSecretStore other("com.korbent.vellora.other");
    // The keyring outlives the test, so any item left by an earlier run is deleted first.
    store.deleteSecret(vl::aiSecretAccount);
    EXPECT_EQ(store.readSecret(vl::aiSecretAccount), std::nullopt);
    store.writeSecret("sk-first", vl::aiSecretAccount);
    // The second write has to replace the first item, not add another one. The item count below
    // checks this.
    store.writeSecret("sk-ключ", vl::aiSecretAccount);
    EXPECT_EQ(store.readSecret(vl::aiSecretAccount), "sk-ключ");
    EXPECT_EQ(other.readSecret(vl::aiSecretAccount), std::nullopt);

    // As another program finds it: one item, holding the second key.
    const auto run = [](const std::string& command) {
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
            ::pclose(pipe);
        }
        return output;
    };
    // The expectation requires the tool's output to be exactly the key, with nothing after it.
    EXPECT_EQ(run("secret-tool lookup service com.korbent.vellora.ai account endpoint.default"), "sk-ключ");
    const std::string items =
        run("secret-tool search --all service com.korbent.vellora.ai account endpoint.default 2>&1");
    std::size_t count = 0;
    // Each item's block starts with a line beginning with "[". Counting each "\n[" and adding one
    // for a "[" at offset 0 gives the number of items; for example, "[/1]...\n[/2]..." counts 2.
    for (std::size_t at = items.find("\n["); at != std::string::npos; at = items.find("\n[", at + 1)) ++count;
    if (items.rfind("[", 0) == 0) ++count;
    EXPECT_EQ(count, 1u) << items;

    // An item another program stored under the two attributes is read and removed too.
    run("printf sk-outside | secret-tool store --label=outside service com.korbent.vellora.ai account "
        "endpoint.default");
    EXPECT_EQ(store.readSecret(vl::aiSecretAccount), "sk-outside");
    store.deleteSecret(vl::aiSecretAccount);
    // A delete that finds nothing must not throw.
    store.deleteSecret(vl::aiSecretAccount);
    EXPECT_EQ(store.readSecret(vl::aiSecretAccount), std::nullopt);
    EXPECT_EQ(run("secret-tool lookup service com.korbent.vellora.ai account endpoint.default"), "");
}

// The expected location is chosen by the same answers() check the store uses, so the test passes
// on machines with or without a keyring.
TEST(DesktopSecretStore, TheKeyringWhereOneAnswersElseThePrivateFile) {
    SecretScratchFolder scratch;
    const fs::path file = scratch.path / "Vellora" / "secrets.json";
    vl::DesktopSecretStore store("com.korbent.vellora.desktoptest", file);
    const bool keyring = vl::LibsecretSecretStore::answers();
    EXPECT_EQ(store.location(), keyring ? vl::SecretLocation::keyring : vl::SecretLocation::file);
    store.writeSecret("sk-desk", "endpoint.default");
    EXPECT_EQ(store.readSecret("endpoint.default"), "sk-desk");
    // The file appears only when the store fell back to it.
    EXPECT_EQ(fs::exists(file), !keyring);
    if (!keyring) {
        EXPECT_EQ(modeOf(file), 0600u);
    }
    store.deleteSecret("endpoint.default");
    EXPECT_EQ(store.readSecret("endpoint.default"), std::nullopt);
}

} // namespace
