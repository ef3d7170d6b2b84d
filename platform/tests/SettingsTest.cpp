// Settings: typed reads of what is stored, launch arguments over the store for the run, change
// notices, and the settings file kept across objects (and so across launches).
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/foundation/StoredSettings.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using vl::LaunchArguments;
using vl::MemorySettings;

// One row: a stored value and what string(), boolean() and stringList() should return for it. No
// string at all is nullopt.
struct ReadCase {
    const char* name;
    QVariant stored;
    std::optional<QString> string;
    bool boolean;
    QStringList stringList;
};

// Lets googletest print a row by its name.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SettingsReads : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReads, ReadTheStoredValueAsEachKind) {
    const ReadCase& c = GetParam();
    MemorySettings settings;
    settings.set("key", c.stored);
    EXPECT_EQ(settings.string("key"), c.string);
    EXPECT_EQ(settings.boolean("key"), c.boolean);
    EXPECT_EQ(settings.stringList("key"), c.stringList);
    // contains follows stored.isValid(), so only the default QVariant of the "Absent" row counts
    // as nothing stored.
    EXPECT_EQ(settings.contains("key"), c.stored.isValid());
}

// Rules the rows fix: text reads as a one-element list, while booleans and numbers give an empty
// list. "YES", "1" and "true" read true, and "no", "0" and other text read false. The number 2
// reads true and 0.0 reads false. Lists and maps give no string, and a list holding a number is
// not a string list.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReads,
    testing::Values(ReadCase{"Text", QString("factory.acid-starter"), QString("factory.acid-starter"), false,
                             {"factory.acid-starter"}},
                    ReadCase{"True", true, QString("true"), true, {}},
                    ReadCase{"False", false, QString("false"), false, {}},
                    ReadCase{"TrueAsText", QString("true"), QString("true"), true, {"true"}},
                    ReadCase{"YesAsText", QString("YES"), QString("YES"), true, {"YES"}},
                    ReadCase{"NoAsText", QString("no"), QString("no"), false, {"no"}},
                    ReadCase{"OneAsText", QString("1"), QString("1"), true, {"1"}},
                    ReadCase{"ZeroAsText", QString("0"), QString("0"), false, {"0"}},
                    ReadCase{"Number", 2, QString("2"), true, {}},
                    ReadCase{"ZeroNumber", 0.0, QString("0"), false, {}},
                    ReadCase{"ListOfTexts", QStringList{"intro", "wiring"}, std::nullopt, false, {"intro", "wiring"}},
                    ReadCase{"ListWithANumber", QVariantList{QString("intro"), 3}, std::nullopt, false, {}},
                    ReadCase{"Map", QVariantMap{{"intro", 2}}, std::nullopt, false, {}},
                    ReadCase{"Absent", QVariant(), std::nullopt, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, ALaunchArgumentHoldsForTheRunAndAWriteStillReachesTheStore) {
    // The first element is the program's name. "-VLLibraryDirectory" takes the next element as its
    // value, and "-VLShowsCode" with no value reads as true.
    MemorySettings settings(LaunchArguments({"vellora", "-VLLibraryDirectory", "/tmp/Sounds", "-VLShowsCode"}));
    // The write reaches the store, but reads keep returning the launch argument for the whole run.
    settings.set(vl::SettingsKey::libraryDirectory, QString("/home/someone/Sounds"));
    EXPECT_EQ(settings.string(vl::SettingsKey::libraryDirectory), QString("/tmp/Sounds"));
    EXPECT_TRUE(settings.isOverridden(vl::SettingsKey::libraryDirectory));
    settings.set(vl::SettingsKey::showsCode, false);
    EXPECT_TRUE(settings.boolean(vl::SettingsKey::showsCode));
    // Removing the stored value does not remove the override.
    settings.remove(vl::SettingsKey::showsCode);
    EXPECT_TRUE(settings.boolean(vl::SettingsKey::showsCode));
    // Only keys named among the launch arguments are overridden.
    EXPECT_FALSE(settings.isOverridden(vl::SettingsKey::wireTypes));
}

TEST(Settings, TellsAChangeOfTheStoredValueOnly) {
    MemorySettings settings;
    QStringList changed;
    QObject::connect(&settings, &vl::Settings::changed, [&](const QString& key) { changed.push_back(key); });
    settings.set(vl::SettingsKey::lastOpenedPatchID, QString("lead"));
    // Setting the same value again sends no notice.
    settings.set(vl::SettingsKey::lastOpenedPatchID, QString("lead"));
    settings.set(vl::SettingsKey::lastOpenedPatchID, QString("bass"));
    settings.remove(vl::SettingsKey::lastOpenedPatchID);
    // A second remove finds nothing and sends no notice.
    settings.remove(vl::SettingsKey::lastOpenedPatchID);
    // Setting an invalid QVariant acts as a remove, and the key is absent, so no notice is sent.
    settings.set(vl::SettingsKey::wireTypes, QVariant()); // nothing stored: nothing to remove
    // Three notices: the first set, the change to "bass" and the first remove. Each notice carries
    // the key's full stored name.
    EXPECT_EQ(changed, QStringList(3, "Vellora.lastOpenedPatchID"));
    EXPECT_FALSE(settings.contains(vl::SettingsKey::lastOpenedPatchID));
}

// The first object is destroyed at the end of its scope before the second is built, so the values
// can only come back through the file.
TEST(StoredSettings, ValuesComeBackFromTheSettingsFileInAnotherObject) {
    const QVariantMap steps{{"intro", 3}, {"wiring", 0}};
    {
        vl::StoredSettings settings(LaunchArguments({}));
        settings.set(vl::SettingsKey::lastOpenedPatchID, QString("a0b1-ü"));
        settings.set(vl::SettingsKey::showsCode, true);
        settings.set(vl::SettingsKey::wireTypes, false);
        settings.set(vl::SettingsKey::tutorialFinished, QStringList{"intro", "wiring"});
        settings.set(vl::SettingsKey::aiEndpointDisclosed, QStringList{"http://127.0.0.1:1234/v1"});
        settings.set(vl::SettingsKey::tutorialSteps, steps);
        settings.set(vl::SettingsKey::installID, QString("gone"));
        // A key that was set and then removed must not reappear in the file.
        settings.remove(vl::SettingsKey::installID);
    }
    const vl::StoredSettings settings(LaunchArguments({}));
    const QString expectedFile =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Vellora/Vellora.conf";
    EXPECT_EQ(settings.fileName(), expectedFile);
    // The file lies under XDG_CONFIG_HOME, so the test's environment must set that variable. This
    // keeps the test's writes in that location.
    EXPECT_EQ(expectedFile, qEnvironmentVariable("XDG_CONFIG_HOME") + "/Vellora/Vellora.conf");
    EXPECT_TRUE(QFile::exists(expectedFile));

    EXPECT_EQ(settings.string(vl::SettingsKey::lastOpenedPatchID), QString("a0b1-ü"));
    EXPECT_TRUE(settings.boolean(vl::SettingsKey::showsCode));
    EXPECT_TRUE(settings.contains(vl::SettingsKey::wireTypes));
    EXPECT_FALSE(settings.boolean(vl::SettingsKey::wireTypes));
    EXPECT_EQ(settings.stringList(vl::SettingsKey::tutorialFinished), (QStringList{"intro", "wiring"}));
    EXPECT_EQ(settings.stringList(vl::SettingsKey::aiEndpointDisclosed), QStringList{"http://127.0.0.1:1234/v1"});
    // A map survives the round trip whole, as a value, with no typed reader.
    EXPECT_EQ(settings.value(vl::SettingsKey::tutorialSteps).toMap(), steps);
    EXPECT_FALSE(settings.contains(vl::SettingsKey::installID));
}

// A run that keeps its writes to itself reads the file, sees what it wrote itself, and leaves the
// file as it was for the next object (the next launch).
TEST(StoredSettings, ARunOfItsOwnReadsTheFileAndLeavesItAsItWas) {
    {
        vl::StoredSettings settings(LaunchArguments({}));
        // Seeds the file for the run below.
        settings.set(vl::SettingsKey::windowGeometry, QString("40 40 1500 950"));
        settings.set(vl::SettingsKey::showsCode, true);
        settings.remove(vl::SettingsKey::lastOpenedPatchID);
    }
    {
        // thisRunOnly reads the file but keeps its own writes in memory.
        vl::StoredSettings run(LaunchArguments({}), vl::StoredSettings::Writes::thisRunOnly);
        EXPECT_EQ(run.string(vl::SettingsKey::windowGeometry), QString("40 40 1500 950"));
        QStringList changed;
        QObject::connect(&run, &vl::Settings::changed, [&](const QString& key) { changed << key; });
        run.set(vl::SettingsKey::windowGeometry, QString("0 0 800 600"));
        run.remove(vl::SettingsKey::showsCode);
        run.set(vl::SettingsKey::lastOpenedPatchID, QString("bass"));
        EXPECT_EQ(run.string(vl::SettingsKey::windowGeometry), QString("0 0 800 600"));
        EXPECT_FALSE(run.contains(vl::SettingsKey::showsCode));
        EXPECT_EQ(run.string(vl::SettingsKey::lastOpenedPatchID), QString("bass"));
        // Every change is still notified, though none of them reaches the file.
        EXPECT_EQ(changed.size(), 3);
    }
    const vl::StoredSettings after(LaunchArguments({}));
    EXPECT_EQ(after.string(vl::SettingsKey::windowGeometry), QString("40 40 1500 950"));
    EXPECT_TRUE(after.boolean(vl::SettingsKey::showsCode));
    // This key was removed when the file was seeded and set only by the run, so it stays absent.
    EXPECT_FALSE(after.contains(vl::SettingsKey::lastOpenedPatchID));
}

} // namespace
