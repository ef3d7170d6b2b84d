// The community window's account screen when the network is slow, and the window of a copy with no
// community server set.
#include "CommunityViewFixture.h"

namespace vl {
namespace {

// The sign-in again of a deletion waits on the network (the launch record) after the account has
// changed: the section stays, and when the sign-in ends the deletion goes on, for the same account
// to the deleted state and for another to the different-account sentence.
TEST(CommunityDeletionTest, TheDeletionGoesOnWhenTheSignInAgainWaitsOnTheNetwork) {
    struct Case {
        const char* name;
        bool sameAccount;
        const char* state;
    };
    for (const Case& c : {Case{"the same account", true, "deleted"}, Case{"another account", false, "account"}}) {
        SCOPED_TRACE(c.name);
        CommunityWorld world;
        Window w{world.community};
        w.backend->holdLaunches = true;
        w.open();
        world.signIn(world.ann);
        w.refresh();
        w.view->openAccount();
        AccountView* account = w.view->accountSheet();
        ASSERT_TRUE(account);
        account->deleteButton()->click();
        account->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("community.confirmDelete"))->click();
        pump();
        ASSERT_EQ(account->state(), "signingIn");
        SignInSection* section = account->signInSection();
        ASSERT_TRUE(section);
        world.community->edit([&](FakeCommunity::State& state) { state.browserAccount = (c.sameAccount ? world.ann : world.bob).account(); });
        section->button(WebSignInProvider::google).click();
        // Signed in: the account changed, and the store now waits on the launch record.
        ASSERT_TRUE(until([&] { return w.backend->launchGates.size() == 1; }));
        pump();
        EXPECT_EQ(account->state(), "signingIn");
        ASSERT_EQ(account->signInSection(), section) << "the section whose sign-in runs stays";
        EXPECT_FALSE(section->button(WebSignInProvider::google).isEnabled());
        w.backend->releaseLaunches();
        ASSERT_TRUE(until([&] { return account->state() == c.state; })) << account->state().toStdString();
        pump();
        EXPECT_EQ(w.backend->count(QStringLiteral("deleteAccount")), c.sameAccount ? 1 : 0);
        if (c.sameAccount) {
            EXPECT_FALSE(w.store.account());
        } else {
            EXPECT_EQ(account->errorLabel().text(), CommunityStore::differentAccountMessage());
            EXPECT_TRUE(account->errorLabel().isVisible());
        }
    }
}

// With no community server set the window says so, and where to set one, in place of the tabs: no
// lists that look quiet, no account button, no alert; nothing is loaded and the chat never starts.
TEST(CommunityNoServerTest, TheWindowSaysNoServerIsSetInsteadOfShowingEmptyLists) {
    Window w{std::make_shared<HostedCommunity>(std::make_shared<CommunityClient>(CommunityClient::Options{}))};
    w.store.setShowsChat(true);
    w.open();
    EXPECT_TRUE(w.view->noServerPanel().isVisible());
    EXPECT_FALSE(w.view->tabs().isVisible());
    EXPECT_FALSE(w.view->questions().isVisible());
    EXPECT_FALSE(w.view->chat().isVisible());
    EXPECT_FALSE(w.view->accountButton().isVisible());
    EXPECT_FALSE(w.view->reportsButton().isVisible());
    EXPECT_FALSE(w.view->alert()) << w.store.error().value_or(QString()).toStdString();
    EXPECT_FALSE(w.store.hasChatTask());
    EXPECT_FALSE(w.store.chatInterrupted());
    auto* title = w.view->findChild<QLabel*>(QStringLiteral("community.noServerTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "No community server is set");
    QStringList shown;
    for (QLabel* line : w.view->findChildren<QLabel*>(QStringLiteral("community.noServerText"))) shown << line->text();
    const QString all = shown.join(QLatin1Char(' '));
    EXPECT_TRUE(all.contains("community.url")) << all.toStdString();
    EXPECT_TRUE(all.contains("tools/community-server")) << all.toStdString();
    EXPECT_TRUE(all.contains("README")) << all.toStdString();
    const QString tree = accessibilityTree(w.view);
    EXPECT_FALSE(tree.contains("No messages yet")) << tree.toStdString();
    EXPECT_FALSE(tree.contains("No questions yet")) << tree.toStdString();
    EXPECT_EQ(w.backend->calls, QStringList{}) << "nothing is asked of a server that is not there";
    w.picture("no-server");
}

} // namespace
} // namespace vl
