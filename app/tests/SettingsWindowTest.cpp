// The settings window in an offscreen window: the assistant's line, the account section over a fake
// community (names, fallbacks, sign out, the red error, a refresh each time it shows), the engine
// runtime switch written to the settings at once, and the credits with their sources and licences.
#include "app/assistant/PromptAssistant.h"
#include "app/community/CommunityStore.h"
#include "app/community/HostedCommunity.h"
#include "app/settings/AccountSection.h"
#include "app/settings/Acknowledgements.h"
#include "app/settings/EngineRuntimeSection.h"
#include "app/settings/SettingsCommunity.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/StoreSettingsCommunity.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/MemorySettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using vl::SettingsAccount;

// Always available, and account() and error() return whatever set() or signOut() stored last.
// refresh() only counts its calls, so a test can see how often the window asks. Each mutator emits
// changed(), and the window redraws from account() and error() only when that signal arrives.
class FakeCommunity final : public vl::SettingsCommunity {
public:
    bool isAvailable() const override { return true; }
    std::optional<SettingsAccount> account() const override { return account_; }
    std::optional<QString> error() const override { return error_; }
    void refresh() override { ++refreshes; }
    // Clears the account and stores a fixed error text. The test checks that the window shows this
    // exact text after its sign-out button is clicked, so the label's words come from the
    // community and not from the window.
    void signOut() override {
        account_.reset();
        error_ = "Couldn't reach the community. Check your connection and try again.";
        Q_EMIT changed();
    }
    // Replaces the account and the error together. Because the error defaults to none, a call that
    // gives no error also clears any earlier one.
    void set(std::optional<SettingsAccount> account, std::optional<QString> error = std::nullopt) {
        account_ = std::move(account);
        error_ = std::move(error);
        Q_EMIT changed();
    }
    int refreshes = 0;

private:
    std::optional<SettingsAccount> account_;
    std::optional<QString> error_;
};

// By the second case, the aggregate's fields run email, handle, name. The name falls back to the
// handle and then to a dash, and the email falls back to a dash. The last case shows that an empty
// string counts as missing, just as nullopt does.
TEST(AccountTexts, NamesFallBackToTheHandleThenADash) {
    const struct {
        SettingsAccount account;
        const char* name;
        const char* email;
    } cases[] = {
        {{}, "—", "—"},
        {{"a@b.c", "handle", "Ada"}, "Ada", "a@b.c"},
        {{std::nullopt, "handle", std::nullopt}, "handle", "—"},
        {{QString(), QString(), QString()}, "—", "—"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(vl::accountNameText(each.account), each.name);
        EXPECT_EQ(vl::accountEmailText(each.account), each.email);
    }
}

// A second id is caught when set::insert returns false. The 500-character floor and the absent
// placeholder phrase check that the full licence text is present.
TEST(Acknowledgements, EveryCreditHasAUniqueIdASourceAndItsWholeLicence) {
    std::set<std::string> ids;
    for (const auto& credit : vl::Acknowledgements::all()) {
        EXPECT_TRUE(ids.insert(credit.id).second) << credit.id;
        EXPECT_TRUE(credit.source.isValid() && credit.source.scheme() == "https") << credit.id;
        EXPECT_FALSE(credit.licence.contains("missing from this build")) << credit.id;
        EXPECT_GT(credit.licence.size(), 500) << credit.id;
    }
    // Pins the exact number of credits, so adding or removing one means changing this count.
    EXPECT_EQ(ids.size(), 10u);
    const struct {
        const char* address;
        const char* label;
    } cases[] = {
        {"https://github.com/nlohmann/json", "Source: github.com/nlohmann/json"},
        {"https://example.org/a%20b/c?x=1", "Source: example.org/a%20b/c"},
        {"mailto:someone", "Source"},
    };
    // The label is "Source: " followed by host and path. The query is dropped (x=1 goes) while
    // percent escapes stay encoded, and a URL with no host, such as mailto, gives "Source" alone.
    for (const auto& each : cases) EXPECT_EQ(vl::Acknowledgements::sourceLabel(QUrl(each.address)), each.label);
}

// The assistant while none is built, counting how often its readiness is asked for again.
class CountingAssistant final : public vl::PromptAssistant {
public:
    QString prompt() const override { return {}; }
    void setPrompt(const QString&) override {}
    Status status() const override { return Status::idle; }
    QString statusText() const override { return {}; }
    std::optional<QString> unavailableReason() const override { return QString(vl::assistantUnavailableText); }
    void send() override {}
    void refreshReadiness() override { ++refreshes; }
    int refreshes = 0;
};

// Members are built in declaration order, so folder_ exists before settings_ asks it for a file
// path. That INI file can be reopened later to see what was written.
class SettingsWindowTest : public testing::Test {
protected:
    SettingsWindowTest() : settings_(folder_.filePath("settings.ini"), QSettings::IniFormat) {}
    QTemporaryDir folder_;
    QSettings settings_;
    CountingAssistant assistant_;
    FakeCommunity community_;
};

// Showing the window refreshes both the community and the assistant once. With no account yet, the
// sign-in page is the one shown.
TEST_F(SettingsWindowTest, TheAccountFollowsTheCommunity) {
    vl::SettingsWindow window(assistant_, community_, &settings_);
    ASSERT_TRUE(vl::harness::show(window, {500, 760}));
    EXPECT_EQ(community_.refreshes, 1) << "refreshed when it came into view";
    EXPECT_EQ(assistant_.refreshes, 1) << "the assistant's readiness too";
    EXPECT_EQ(window.account().shown(), "signIn");

    // The window updates through the changed() signal alone, with no explicit refresh. With only a
    // handle set, the name shows the handle and the email shows a dash.
    community_.set(SettingsAccount{std::nullopt, "handle", std::nullopt}, "Something failed.");
    EXPECT_EQ(window.account().shown(), "account");
    EXPECT_EQ(window.findChild<QLabel*>("account.name")->text(), "handle");
    EXPECT_EQ(window.findChild<QLabel*>("account.email")->text(), "—");
    EXPECT_TRUE(window.account().errorLabel().isVisible());
    EXPECT_EQ(window.account().errorLabel().text(), "Something failed.");
    vl::harness::save(vl::harness::render(window), "settings-account");

    window.account().signOutButton()->click();
    EXPECT_EQ(window.account().shown(), "signIn");
    EXPECT_EQ(window.account().errorLabel().text(), "Couldn't reach the community. Check your connection and try again.");

    // Hiding and showing again refreshes once more, so refreshes happen on each show and not only
    // on construction.
    window.hide();
    window.show();
    EXPECT_EQ(community_.refreshes, 2) << "and again each time it shows";
    EXPECT_EQ(assistant_.refreshes, 2);
}

TEST_F(SettingsWindowTest, WithoutAnAssistantOrACommunityServerItSaysSo) {
    // The application's own community store over a hosted community whose address is not set.
    vl::MemorySettings communitySettings;
    // A CommunityClient built with default Options has no server address, so the store reports no
    // server. The window then shows the "unavailable" page with the no-server message and hides
    // the sign-in button.
    vl::CommunityStore store(std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(vl::CommunityClient::Options{})),
                             communitySettings);
    vl::StoreSettingsCommunity community(store);
    vl::SettingsWindow window(assistant_, community, &settings_);
    ASSERT_TRUE(vl::harness::show(window, {500, 760}));
    EXPECT_EQ(window.assistantLine().text(), "The sound assistant is not available yet.");
    EXPECT_TRUE(window.assistantLine().isVisible());
    EXPECT_EQ(window.account().shown(), "unavailable");
    EXPECT_EQ(window.findChild<QLabel*>("account.purpose")->text(), vl::communityNoServerMessage());
    EXPECT_TRUE(window.findChild<QLabel*>("account.purpose")->text().startsWith("No community server is set."));
    EXPECT_FALSE(window.account().signInButton("google")->isVisible());
    EXPECT_FALSE(window.account().errorLabel().isVisible()) << "nothing was tried, so nothing failed";
    vl::harness::save(vl::harness::render(window), "settings");
}

TEST_F(SettingsWindowTest, TheRuntimeToggleIsStoredAtOnceAndTheFooterDescribesWhatRunsNow) {
    // Cleared first so that only the fresh settings file decides the starting state, where the
    // toggle is unchecked.
    qunsetenv("SYNTHENGINE_RUNTIME");
    vl::SettingsWindow window(assistant_, community_, &settings_);
    ASSERT_TRUE(vl::harness::show(window, {500, 760}));
    QCheckBox& toggle = window.engine().toggle();
    EXPECT_EQ(toggle.objectName(), "classicRuntimeToggle");
    EXPECT_FALSE(toggle.isChecked());
    const QString footer = window.engine().footer().text();
    EXPECT_TRUE(footer.startsWith("Gen 1, the previous engine, for comparing")) << footer.toStdString();
    toggle.click();
    // Read back through a second QSettings on the same file, so the click's value is already
    // stored without the window closing. The footer keeps its old text.
    EXPECT_TRUE(QSettings(folder_.filePath("settings.ini"), QSettings::IniFormat).value("VLClassicRuntime").toBool());
    EXPECT_EQ(window.engine().footer().text(), footer) << "the footer waits for the next start";

    // A new section reads the variable when it is built. With "classic", the footer reports the
    // old engine as running now. With "Classic", it gives the not-running wording, so the match is
    // case-sensitive.
    qputenv("SYNTHENGINE_RUNTIME", "classic");
    vl::EngineRuntimeSection classic(&settings_);
    EXPECT_TRUE(classic.toggle().isChecked());
    EXPECT_TRUE(classic.footer().text().startsWith("On now: Gen 1")) << classic.footer().text().toStdString();
    qputenv("SYNTHENGINE_RUNTIME", "Classic");
    EXPECT_TRUE(vl::EngineRuntimeSection(&settings_).footer().text().startsWith("Gen 1, the previous"));
    // Cleared so later tests in the same process do not inherit the variable.
    qunsetenv("SYNTHENGINE_RUNTIME");
}

TEST_F(SettingsWindowTest, OpeningOneLicenceLeavesTheOthersClosedAndItsTextCanBeSelected) {
    vl::SettingsWindow window(assistant_, community_, &settings_);
    ASSERT_TRUE(vl::harness::show(window, {500, 760}));
    // Object names follow "acknowledgement.<id>.<part>", and this is how the test reaches each
    // credit's button, text and source label.
    auto* zlib = window.findChild<QToolButton*>("acknowledgement.zlib.licence");
    ASSERT_NE(zlib, nullptr);
    EXPECT_EQ(zlib->text(), "zlib licence");
    zlib->click();
    const auto* text = window.findChild<QPlainTextEdit*>("acknowledgement.zlib.text");
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(text->toPlainText().contains("Jean-loup Gailly and Mark Adler"));
    // Opening one licence leaves the others' text boxes hidden.
    EXPECT_FALSE(window.findChild<QPlainTextEdit*>("acknowledgement.qt.text")->isVisible());
    EXPECT_EQ(window.findChild<QLabel*>("acknowledgement.qt.source")->text().contains("Source: code.qt.io/cgit/qt/qtbase.git"), true);
}

} // namespace
