// The community store over a recording backend in front of the in-memory community: the stage, the
// chat merge, the launch record, loading and the account, the failure rule, the operations on posts,
// and change notifications.
#include "CommunityFixtures.h"

#include "platform/foundation/SettingsKeys.h"

#include <QSignalSpy>

namespace vl {
namespace {

using namespace community_test;

// Builds a visible chat message with no author and no last field, its time being
// communityTime(minute); the id text must be a readable uuid, since the parsed optional is
// dereferenced without a check.
ChatMessage storeTestMessage(const char* id, int minute, const char* body = "hi") {
    return ChatMessage{*uuidFromText(QString::fromLatin1(id)), QUuid(), QString::fromLatin1(body), ModerationState::visible,
                       communityTime(minute), std::nullopt};
}

// Renders the store's chat in its held order as "body@minute" items joined by single spaces, the
// minute being whole minutes after communityTime(0); a message "hi" at communityTime(5) gives
// "hi@5", and an empty chat gives an empty string.
QString storeTestChat(const CommunityStore& store) {
    QStringList rows;
    for (const ChatMessage& message : store.messages()) rows << QStringLiteral("%1@%2").arg(message.body).arg(
        std::chrono::duration_cast<std::chrono::minutes>(message.createdAt - communityTime(0)).count());
    return rows.join(QLatin1Char(' '));
}

// One store is reused for every case, so each expectation shows the stage is read from the account
// just set and not from the one before; the table also steps back from ready to needsRules.
TEST(CommunityStore, StageFollowsTheAccount) {
    StoreFixture f;
    struct Case {
        std::optional<CommunityAccount> account;
        CommunityStore::Stage stage;
    };
    // The table expects needsName for this account as given, so it carries no profile; every later
    // signed-in case adds one.
    CommunityAccount account = f.world.ann.account();
    // Copies the base account and gives it a profile with the handle "ann" and the given rules
    // version as its last field.
    const auto withRules = [&](std::int64_t version) {
        CommunityAccount a = account;
        a.profile = CommunityProfile{a.userId, QStringLiteral("ann"), false, version};
        return a;
    };
    // Versions 0 and -1 both give needsRules while 1 and 2 both give ready.
    const std::vector<Case> cases = {{std::nullopt, CommunityStore::Stage::signedOut},
                                     {account, CommunityStore::Stage::needsName},
                                     {withRules(0), CommunityStore::Stage::needsRules},
                                     {withRules(-1), CommunityStore::Stage::needsRules},
                                     {withRules(1), CommunityStore::Stage::ready},
                                     {withRules(2), CommunityStore::Stage::ready}};
    for (const Case& test : cases) {
        f.store.setAccount(test.account);
        EXPECT_EQ(f.store.stage(), test.stage);
    }
}

// Under a full page (second argument true), held messages strictly older than the page's oldest
// time are kept unless the page carries their id, and everything else is replaced by the page;
// under a live batch (false), each incoming message is placed by time, replacing any held copy of
// its id.
TEST(CommunityStore, MergeMessagesKeepsTheWindowRule) {
    // Held: a@1 b@2 c@3 d@4. Ids: a < b < c < d < e < f as texts.
    const char* a = "0A000000-0000-4000-8000-000000000000";
    const char* b = "0B000000-0000-4000-8000-000000000000";
    const char* c = "0C000000-0000-4000-8000-000000000000";
    const char* d = "0D000000-0000-4000-8000-000000000000";
    const char* e = "0E000000-0000-4000-8000-000000000000";
    // Its text is lower case; upper-cased it reads "F0…", which sorts after "0A…" and "0E…"
    // because digits come before letters, so on equal times it goes last.
    const char* lowerCaseLast = "f0000000-0000-4000-8000-000000000000";
    struct Case {
        const char* name;
        std::vector<ChatMessage> incoming;
        bool fullPage;
        const char* expected;
    };
    // Worked window: the page C@3, hi@5 starts at minute 3, so a@1 and b@2 stay, c takes the
    // page's copy C@3, and d@4, inside the window but absent from the page, is dropped. In the D@2
    // case the window starts at 2, so b@2 and c@3 go as well.
    const std::vector<Case> cases = {
        {"an empty page empties the list", {}, true, ""},
        {"older than the page stays, the page's window is the page's",
         {storeTestMessage(c, 3, "C"), storeTestMessage(e, 5)}, true, "a@1 b@2 C@3 hi@5"},
        {"a held message inside the window goes when the page lacks it", {storeTestMessage(d, 2, "D")}, true, "a@1 D@2"},
        {"a held message in the page moves to the page's time", {storeTestMessage(a, 6, "A")}, true, "b@2 c@3 d@4 A@6"},
        {"the page's later copy of an id wins", {storeTestMessage(e, 5, "first"), storeTestMessage(e, 5, "second")}, true,
         "a@1 b@2 c@3 d@4 second@5"},
        {"a live message is put in its place", {storeTestMessage(e, 2, "E")}, false, "a@1 b@2 E@2 c@3 d@4"},
        {"a live message replaces its id and moves", {storeTestMessage(b, 9, "B")}, false, "a@1 c@3 d@4 B@9"},
        {"equal times go by the ids' upper-case texts", {storeTestMessage(lowerCaseLast, 1, "F"), storeTestMessage(e, 1, "E")},
         false, "a@1 E@1 F@1 b@2 c@3 d@4"},
        {"an empty live batch changes nothing", {}, false, "a@1 b@2 c@3 d@4"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new fixture for each case, so every case starts from the same four held messages.
        StoreFixture f;
        f.store.setMessages({storeTestMessage(a, 1, "a"), storeTestMessage(b, 2, "b"), storeTestMessage(c, 3, "c"),
                             storeTestMessage(d, 4, "d")});
        f.store.mergeMessages(test.incoming, test.fullPage);
        EXPECT_EQ(storeTestChat(f.store), test.expected);
    }
}

// Only a plain number above zero, with at most a leading plus, is sent: a fraction, zero, empty
// text, a negative, a trailing blank or the twenty-digit value send nothing, while "+42" goes out
// as 42.
TEST(CommunityStore, RecordLaunchSendsOnlyABuildNumberAboveZero) {
    struct Case {
        const char* build;
        QVariant storedId;
        bool sends;
    };
    // Already upper case, so keeping it must leave the text unchanged; the lower-case copy in the
    // last case must come back upper-cased.
    const QString kept = QStringLiteral("0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69");
    const std::vector<Case> cases = {{"42", kept, true},      {"+42", QVariant(), true}, {"1.2", kept, false},
                                     {"0", QVariant(), false}, {"", kept, false},         {"-3", kept, false},
                                     {"42 ", kept, false},     {"99999999999999999999", kept, false},
                                     {"42", QStringLiteral("not a uuid"), true},
                                     {"42", QStringLiteral("0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69"), true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.build);
        CommunityWorld world;
        auto backend = std::make_shared<RecordingBackend>(world.community);
        MemorySettings settings;
        // Without a stored id the store has to make one, since every case expects a readable id
        // afterwards.
        if (test.storedId.isValid()) settings.set(SettingsKey::installID, test.storedId);
        CommunityStore store(backend, settings, QString::fromLatin1(test.build));
        finish(store.recordLaunch());
        // The id is written in every case, upper case; a readable stored id is kept.
        const std::optional<QString> written = settings.string(SettingsKey::installID);
        ASSERT_TRUE(written);
        ASSERT_TRUE(uuidFromText(*written));
        EXPECT_EQ(*written, written->toUpper());
        // An unreadable stored id sets no expectation on the value; the checks above show a
        // readable upper-case id replaced it.
        const std::optional<QUuid> stored = test.storedId.isValid() ? uuidFromText(test.storedId.toString()) : std::nullopt;
        if (stored) {
            EXPECT_EQ(*written, uuidText(*stored));
        }
        // The sent line carries the written id and 42 in both sending cases; a refused build
        // leaves the call log empty even though the id was still written.
        const QStringList expected =
            test.sends ? QStringList{QStringLiteral("recordLaunch %1 linux-direct 42").arg(*written)} : QStringList();
        EXPECT_EQ(backend->calls, expected);
    }
    // toLongLong gives 0 for text it cannot read, so this checks the program's own build text is a
    // readable number above zero.
    EXPECT_GT(CommunityStore::applicationBuildText().toLongLong(), 0);
}

// A failing call whose error has an empty message leaves the store with the unreachable message
// instead.
TEST(CommunityStore, TheFailureRuleSetsTheErrorsOwnMessageElseTheUnreachableOne) {
    StoreFixture f;
    f.backend->failing = {QStringLiteral("loadBlocked")};
    f.backend->failure = CommunityError{QString()};
    // A failed list load hands the caller an empty list.
    EXPECT_TRUE(finish(f.store.loadBlocked()).empty());
    EXPECT_EQ(f.store.error(), communityUnreachableMessage());
    // A later failure replaces the message; a success leaves it.
    f.backend->failure = CommunityError{QStringLiteral("No.")};
    f.backend->failing.insert(QStringLiteral("acceptRules"));
    EXPECT_FALSE(finish(f.store.acceptRules()));
    EXPECT_EQ(f.store.error(), "No.");
    // None of refresh's loads is in the failing set, so it succeeds and the earlier "No." must
    // survive.
    finish(f.store.refresh());
    EXPECT_EQ(f.store.error(), "No.");
    // The in-memory community refuses with its own messages: signed out, no browser sign-in.
    EXPECT_FALSE(finish(f.store.signInOnWeb(WebSignInProvider::google)));
    EXPECT_EQ(f.store.error(), communityUnreachableMessage());
    f.backend->failing.clear();
    // Nothing fails in the recording layer now, so the refusal is the in-memory community's own:
    // accepting rules while signed out is not allowed.
    EXPECT_FALSE(finish(f.store.acceptRules()));
    EXPECT_EQ(f.store.error(), CommunityError::notAllowed().message);
}

// For the developer a refresh loads the account, all questions, the chat, the open reports and the
// bans, in that order, as the joined log shows.
TEST(CommunityStore, RefreshKeepsTheAccountWhenItCannotLoadIt) {
    StoreFixture f;
    f.world.signIn(f.world.dev);
    finish(f.store.refresh());
    ASSERT_EQ(f.store.stage(), CommunityStore::Stage::ready);
    EXPECT_EQ(f.backend->calls.join(QLatin1Char(',')), "loadAccount,loadQuestions all,loadChat,loadOpenReports,loadBanned");
    // Unreachable: the account stays; the posts' failure is the message.
    f.backend->failing = {QStringLiteral("loadAccount"), QStringLiteral("loadQuestions")};
    f.backend->failure = CommunityError{communityUnreachableMessage()};
    // The community is now signed out, so a load that worked would have cleared the account.
    f.world.signOut();
    finish(f.store.refresh());
    EXPECT_TRUE(f.store.account());
    EXPECT_EQ(f.store.error(), communityUnreachableMessage());
}

// The lists load one after another and the first failure stops the rest: questions and chat
// reload, the reports fail, and the hand-set ban shows loadBanned was not reached.
TEST(CommunityStore, LoadPostsKeepsWhatLoadedBeforeAFailure) {
    StoreFixture f;
    f.world.signIn(f.world.dev);
    finish(f.store.refresh());
    ASSERT_TRUE(finish(f.store.sendChat(QStringLiteral("first"))));
    finish(f.store.refresh());
    const std::vector<CommunityReport> reportsBefore = f.store.reports();
    // A ban the in-memory community does not hold, so a loadBanned that ran would have removed it.
    f.store.setBans({BannedAccount{QUuid::createUuid(), std::nullopt, QString(), communityTime(0)}});
    ASSERT_TRUE(finish(f.store.ask(QStringLiteral("A new question"), QString())));
    // Emptied by hand so the one question seen afterwards can only come from the reload inside
    // loadPosts.
    f.store.setQuestions({});
    f.backend->failing = {QStringLiteral("loadOpenReports")};
    const CommunityResult<CommunityDone> result = finish(f.store.loadPosts());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(f.store.questions().size(), 1u);
    EXPECT_EQ(f.store.messages().size(), 1u);
    EXPECT_EQ(f.store.bans().size(), 1u);
    // Not the developer: emptied without a call.
    f.world.signIn(f.world.ann);
    f.backend->failing.clear();
    finish(f.store.refresh());
    f.backend->calls.clear();
    finish(f.store.loadPosts());
    EXPECT_TRUE(f.store.bans().empty());
    EXPECT_EQ(f.backend->count(QStringLiteral("loadOpenReports")), 0);
}

TEST(CommunityStore, JoiningStepByStep) {
    StoreFixture f;
    // A person with an empty handle; the refresh is expected to leave the store at needsName.
    Person newcomer{QUuid::createUuid(), QString()};
    f.world.signIn(newcomer);
    finish(f.store.refresh());
    EXPECT_EQ(f.store.stage(), CommunityStore::Stage::needsName);
    // Lower-cased and trimmed of blanks; the community's rules refuse what is left when it is no name.
    EXPECT_FALSE(finish(f.store.chooseHandle(QStringLiteral("  Night Owl "))));
    EXPECT_EQ(f.store.error(), FakeCommunity::badNameMessage());
    // The tab and outer spaces go and the letters are lowered, so the backend is sent "setHandle
    // night_owl".
    EXPECT_TRUE(finish(f.store.chooseHandle(QStringLiteral("  Night_Owl\t "))));
    EXPECT_TRUE(f.backend->calls.contains(QStringLiteral("setHandle night_owl")));
    EXPECT_EQ(f.store.stage(), CommunityStore::Stage::needsRules);
    EXPECT_TRUE(finish(f.store.acceptRules()));
    // Accepting sends rules version 1, which the stage table counts as ready.
    EXPECT_TRUE(f.backend->calls.contains(QStringLiteral("acceptRules 1")));
    EXPECT_EQ(f.store.stage(), CommunityStore::Stage::ready);
    EXPECT_EQ(f.store.account()->profile->handle, "night_owl");
}

// With no account loaded, the choice still reports success, yet the store does not take up an
// account from it.
TEST(CommunityStore, ChooseHandleWithoutAnAccountStoresNothing) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    // The community has the sign-in; the store has not loaded it.
    f.world.community->edit([](FakeCommunity::State& state) { state.profiles.clear(); });
    EXPECT_TRUE(finish(f.store.chooseHandle(QStringLiteral("annie"))));
    EXPECT_FALSE(f.store.account());
}

// A failing signOut still sets the store's error and still refreshes, with loadAccount as the very
// next call.
TEST(CommunityStore, SignOutClearsTheAccountAndRefreshesEvenWhenTheCallFails) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    finish(f.store.refresh());
    f.backend->failing = {QStringLiteral("signOut")};
    finish(f.store.signOut());
    // The recording backend's message when no failure text was set, as other tests also expect.
    EXPECT_EQ(f.store.error(), "The server said no.");
    // The refresh that follows loads the account the server still has.
    EXPECT_EQ(f.store.account()->userId, f.world.ann.id);
    EXPECT_EQ(f.backend->calls.mid(f.backend->calls.indexOf(QStringLiteral("signOut"))).first(2),
              (QStringList{QStringLiteral("signOut"), QStringLiteral("loadAccount")}));
    f.backend->failing.clear();
    finish(f.store.signOut());
    // A signOut that succeeds leaves the following refresh with no account.
    EXPECT_FALSE(f.store.account());
}

// The account passed to deleteAccount must match the store's loaded one; with none loaded or a
// different one, the result is nullopt and no deleteAccount call is made.
TEST(CommunityStore, DeleteAccountChecksItIsTheSameAccount) {
    StoreFixture f;
    f.world.signIn(f.world.ann, true);
    f.world.community->edit([](FakeCommunity::State& state) { state.appleRevokes = true; });
    const CommunityAccount other = f.world.bob.account();
    EXPECT_EQ(finish(f.store.deleteAccount(std::nullopt, other)), std::nullopt);
    EXPECT_EQ(f.store.error(), CommunityStore::differentAccountMessage());
    EXPECT_EQ(f.backend->count(QStringLiteral("deleteAccount")), 0);
    finish(f.store.refresh());
    f.store.setError(std::nullopt);
    EXPECT_EQ(finish(f.store.deleteAccount(std::nullopt, other)), std::nullopt);
    EXPECT_EQ(f.backend->count(QStringLiteral("deleteAccount")), 0);
    f.backend->failing = {QStringLiteral("deleteAccount")};
    // A failed deletion returns nullopt and keeps the account loaded.
    EXPECT_EQ(finish(f.store.deleteAccount(QStringLiteral("code"), *f.store.account())), std::nullopt);
    EXPECT_TRUE(f.store.account());
    f.backend->failing.clear();
    // A successful deletion returns true here and drops the account, so the stage falls back to
    // signedOut.
    EXPECT_EQ(finish(f.store.deleteAccount(QStringLiteral("code"), *f.store.account())), true);
    EXPECT_FALSE(f.store.account());
    EXPECT_EQ(f.store.stage(), CommunityStore::Stage::signedOut);
}

TEST(CommunityStore, PostingTrimsAndReloads) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    finish(f.store.refresh());
    f.backend->calls.clear();
    // The store checks no lengths: an empty title reaches the community, which refuses it.
    EXPECT_FALSE(finish(f.store.ask(QString(), QString())));
    // The log shows the empty title and body in brackets, so the refusal comes from the community
    // and the store passes its message on as the error.
    EXPECT_EQ(f.backend->calls, QStringList{QStringLiteral("postQuestion [] []")});
    EXPECT_EQ(f.store.error(), FakeCommunity::noTitleMessage());
    EXPECT_TRUE(finish(f.store.ask(QStringLiteral(" \n How do I glide?\u2029"), QStringLiteral("\tDetails \n"))));
    EXPECT_TRUE(f.backend->calls.contains(QStringLiteral("postQuestion [How do I glide?] [Details]")));
    ASSERT_EQ(f.store.questions().size(), 1u);
    const CommunityQuestion question = f.store.questions().front();
    // A reload that fails after a post is dropped.
    f.backend->failing = {QStringLiteral("loadAnswers")};
    f.store.setError(std::nullopt);
    // The reply succeeds and its failed answer reload sets no error; the question's count already
    // reads 1, but no answer list is stored for it.
    EXPECT_TRUE(finish(f.store.reply(question, QStringLiteral("  Use the glide knob.\n"))));
    EXPECT_FALSE(f.store.error());
    EXPECT_EQ(f.store.questions().front().answersCount, 1);
    EXPECT_EQ(f.store.answers().count(question.id), 0u);
    f.backend->failing.clear();
    // This overload takes the question's id; with loading restored both answers are stored, oldest
    // first and trimmed.
    EXPECT_TRUE(finish(f.store.reply(question.id, QStringLiteral("And the time."))));
    EXPECT_EQ(f.store.answers().at(question.id).size(), 2u);
    EXPECT_EQ(f.store.answers().at(question.id).front().body, "Use the glide knob.");
    // currentQuestion gives the store's latest copy, or the one given when it is gone.
    EXPECT_EQ(f.store.currentQuestion(question).answersCount, 2);
    CommunityQuestion gone = question;
    gone.id = QUuid::createUuid();
    EXPECT_EQ(f.store.currentQuestion(gone), gone);
}

TEST(CommunityStore, SendChatSkipsBlankTextAndReloadsOnlyWhenTheLiveCopyIsMissing) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    finish(f.store.refresh());
    f.backend->calls.clear();
    f.store.setError(QStringLiteral("earlier"));
    // Only whitespace: returns false, makes no backend call and leaves the earlier error as it
    // was.
    EXPECT_FALSE(finish(f.store.sendChat(QStringLiteral(" \n\t "))));
    EXPECT_TRUE(f.backend->calls.isEmpty());
    EXPECT_EQ(f.store.error(), "earlier");
    // Without the live chat: one load, merged.
    EXPECT_TRUE(finish(f.store.sendChat(QStringLiteral(" hello "))));
    EXPECT_EQ(f.backend->calls, (QStringList{QStringLiteral("postMessage [hello]"), QStringLiteral("loadChat")}));
    // With the live chat delivering the message before the post returns: no load.
    f.store.startChat();
    settle();
    ASSERT_TRUE(f.store.chatLive());
    f.backend->calls.clear();
    EXPECT_TRUE(finish(f.store.sendChat(QStringLiteral("again"))));
    EXPECT_EQ(f.backend->calls, QStringList{QStringLiteral("postMessage [again]")});
    settle();
    // Ordered by time: "hello" at minute 1, "again" at minute 2.
    EXPECT_EQ(storeTestChat(f.store), "hello@1 again@2");
    f.store.stopChat();
}

TEST(CommunityStore, DeleteAndBlockChangeTheListsWithoutAReload) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    finish(f.store.refresh());
    ASSERT_TRUE(finish(f.store.ask(QStringLiteral("Ann's question"), QString())));
    const CommunityQuestion annsQuestion = f.store.questions().front();
    ASSERT_TRUE(finish(f.store.sendChat(QStringLiteral("ann says"))));
    f.world.signIn(f.world.bob);
    ASSERT_TRUE(finish(f.store.reply(annsQuestion, QStringLiteral("bob answers"))));
    ASSERT_TRUE(finish(f.store.ask(QStringLiteral("Bob's question"), QString())));
    // questions().front() is the newest question, which is why it gives Bob's here.
    const CommunityQuestion bobsQuestion = f.store.questions().front();
    ASSERT_TRUE(finish(f.store.reply(bobsQuestion, QStringLiteral("bob answers himself"))));
    ASSERT_TRUE(finish(f.store.sendChat(QStringLiteral("bob says"))));
    ASSERT_TRUE(finish(f.store.reply(annsQuestion, QStringLiteral("bob again"))));
    // Ann's question holds two of Bob's answers: "bob answers" and "bob again".
    ASSERT_EQ(f.store.answers().at(annsQuestion.id).size(), 2u);

    // Deleting an answer leaves the question's count until the next load.
    f.backend->calls.clear();
    // front() is the older of the two, so "bob again" is what remains.
    const CommunityAnswer bobsAnswer = f.store.answers().at(annsQuestion.id).front();
    finish(f.store.deletePost(PostRef::answer(bobsAnswer.id)));
    // Only deletePost is sent; the answer list is changed locally with no reload.
    EXPECT_EQ(f.backend->calls, QStringList{QStringLiteral("deletePost")});
    EXPECT_EQ(f.store.answers().at(annsQuestion.id).size(), 1u);
    EXPECT_EQ(f.store.currentQuestion(annsQuestion).answersCount, 2);
    // Deleting a question drops its answers' entry.
    finish(f.store.deletePost(PostRef::question(bobsQuestion.id)));
    EXPECT_EQ(f.store.answers().count(bobsQuestion.id), 0u);
    EXPECT_EQ(f.store.questions().size(), 1u);
    // A failed delete removes nothing.
    f.backend->failing = {QStringLiteral("deletePost")};
    // back() is the newest message, Bob's.
    const ChatMessage bobsMessage = f.store.messages().back();
    finish(f.store.deletePost(PostRef::message(bobsMessage.id)));
    EXPECT_EQ(f.store.messages().size(), 2u);
    f.backend->failing.clear();

    // Ann blocks Bob: his posts leave every list at once.
    f.world.signIn(f.world.ann);
    f.backend->calls.clear();
    // Only block is sent; the chat keeps just Ann's message at minute 2, and her question's
    // answers empty because the one left was Bob's.
    finish(f.store.block(CommunityAuthor{f.world.bob.id, QStringLiteral("bob"), false}));
    EXPECT_EQ(f.backend->calls, QStringList{QStringLiteral("block")});
    EXPECT_EQ(storeTestChat(f.store), "ann says@2");
    EXPECT_TRUE(f.store.answers().at(annsQuestion.id).empty());
    // Unblocking refreshes, also when the call fails; removed answers stay removed until loaded again.
    f.backend->failing = {QStringLiteral("unblock")};
    finish(f.store.unblock(f.world.bob.id));
    EXPECT_EQ(f.store.error(), "The server said no.");
    EXPECT_TRUE(f.backend->calls.contains(QStringLiteral("loadChat")));
    f.backend->failing.clear();
    finish(f.store.unblock(f.world.bob.id));
    EXPECT_EQ(f.store.messages().size(), 2u);
    EXPECT_TRUE(f.store.answers().at(annsQuestion.id).empty());
}

// Details go to the backend exactly as typed, blanks and newline included, and reporting emits no
// change signal since it alters none of the store's lists.
TEST(CommunityStore, ReportSendsDetailsUntrimmedAndChangesNoList) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    finish(f.store.refresh());
    ASSERT_TRUE(finish(f.store.sendChat(QStringLiteral("spam spam"))));
    f.world.signIn(f.world.bob);
    QSignalSpy changes(&f.store, &CommunityStore::changed);
    EXPECT_TRUE(finish(f.store.report(PostRef::message(f.store.messages().front().id), ReportReason::spam,
                                      QStringLiteral("  see above \n"))));
    EXPECT_TRUE(f.backend->calls.contains(QStringLiteral("report spam [  see above \n]")));
    EXPECT_EQ(changes.count(), 0);
    // Bob already reported this message, so the community refuses and the store passes on its
    // already-done message.
    EXPECT_FALSE(finish(f.store.report(PostRef::message(f.store.messages().front().id), ReportReason::spam, QString())));
    EXPECT_EQ(f.store.error(), FakeCommunity::alreadyDoneMessage());
}

// Each developer operation is followed by the full refresh; moderation and bans also reload answer
// lists, chosen from those the store already holds.
TEST(CommunityStore, DeveloperOperationsRefreshAndReloadAnswers) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    finish(f.store.refresh());
    ASSERT_TRUE(finish(f.store.ask(QStringLiteral("Question one"), QString())));
    const CommunityQuestion question = f.store.questions().front();
    ASSERT_TRUE(finish(f.store.reply(question, QStringLiteral("an answer"))));
    ASSERT_TRUE(finish(f.store.sendChat(QStringLiteral("a message"))));
    f.world.signIn(f.world.dev);
    finish(f.store.refresh());
    // Ann's answer as the store holds it; the answer cases use it to reach the list that contains
    // it.
    const CommunityAnswer answer = f.store.answers().at(question.id).front();

    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> run;
        QStringList calls;
    };
    const QString q = uuidText(question.id);
    const QStringList refresh = {QStringLiteral("loadAccount"), QStringLiteral("loadQuestions all"), QStringLiteral("loadChat"),
                                 QStringLiteral("loadOpenReports"), QStringLiteral("loadBanned")};
    // The cases share one fixture and run in order, so the ban case bans Ann before the unban case
    // lifts it, and each lambda reads the store only when it runs.
    const std::vector<Case> cases = {
        {"moderating a question reloads its answers",
         [&] { return f.store.moderate(PostRef::question(question.id), ModerationState::visible); },
         QStringList{QStringLiteral("moderatePost visible")} + refresh + QStringList{QStringLiteral("loadAnswers ") + q}},
        {"moderating an answer reloads the answers that hold it",
         [&] { return f.store.moderate(PostRef::answer(answer.id), ModerationState::hidden); },
         QStringList{QStringLiteral("moderatePost hidden")} + refresh + QStringList{QStringLiteral("loadAnswers ") + q}},
        {"moderating an answer never loaded only refreshes",
         [&] { return f.store.moderate(PostRef::answer(QUuid::createUuid()), ModerationState::hidden); },
         QStringList{QStringLiteral("moderatePost hidden")} + refresh},
        {"moderating a message only refreshes",
         [&] { return f.store.moderate(PostRef::message(f.store.messages().front().id), ModerationState::hidden); },
         QStringList{QStringLiteral("moderatePost hidden")} + refresh},
        {"closing a report as actioned", [&] { return f.store.closeReport(QUuid::createUuid(), true); },
         QStringList{QStringLiteral("closeReport actioned")} + refresh},
        {"closing a report as dismissed", [&] { return f.store.closeReport(QUuid::createUuid(), false); },
         QStringList{QStringLiteral("closeReport dismissed")} + refresh},
        {"banning sends an empty reason and reloads every loaded answer list", [&] { return f.store.ban(f.world.ann.id); },
         QStringList{QStringLiteral("ban []")} + refresh + QStringList{QStringLiteral("loadAnswers ") + q}},
        {"unbanning refreshes", [&] { return f.store.unban(f.world.ann.id); }, QStringList{QStringLiteral("unban")} + refresh},
    };
    // Clearing the log before each case makes each expected list the complete set of calls of that
    // one operation.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        f.backend->calls.clear();
        finish(test.run());
        EXPECT_EQ(f.backend->calls, test.calls);
    }
    // The ban hid Ann's posts; the developer still sees them, hidden.
    EXPECT_EQ(f.store.answers().at(question.id).front().moderationState, ModerationState::hidden);
    // The unban case ran last, so the developer's list of bans is empty again.
    EXPECT_EQ(f.store.bans().size(), 0u);
    // A failed call still refreshes, and the refresh's own failure replaces the message.
    f.backend->failing = {QStringLiteral("closeReport"), QStringLiteral("loadQuestions")};
    f.backend->failure = CommunityError{QStringLiteral("first")};
    f.backend->calls.clear();
    f.store.setError(std::nullopt);
    finish(f.store.closeReport(QUuid::createUuid(), true));
    EXPECT_EQ(f.backend->calls, (QStringList{QStringLiteral("closeReport actioned"), QStringLiteral("loadAccount"),
                                             QStringLiteral("loadQuestions all")}));
    EXPECT_EQ(f.store.error(), "first");
    // In the ban's reload loop each failure sets the message.
    f.backend->failing = {QStringLiteral("loadAnswers")};
    f.backend->failure = CommunityError{QStringLiteral("answers failed")};
    finish(f.store.ban(f.world.bob.id));
    EXPECT_EQ(f.store.error(), "answers failed");
}

// The waiting-only flag stays set although its load failed; the question already held remains and
// the error is the failure's message.
TEST(CommunityStore, SetWaitingOnlyKeepsTheFlagWhenTheLoadFails) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    finish(f.store.refresh());
    ASSERT_TRUE(finish(f.store.ask(QStringLiteral("Waiting question"), QString())));
    f.backend->failing = {QStringLiteral("loadQuestions")};
    finish(f.store.setWaitingOnly(true));
    EXPECT_TRUE(f.store.waitingOnly());
    EXPECT_EQ(f.store.questions().size(), 1u);
    EXPECT_EQ(f.store.error(), "The server said no.");
}

// A setter emits changed only when the value differs: the draft and the error each change once,
// while a false waiting flag and an empty message list match the starting state.
TEST(CommunityStore, FieldsTellAChangeOnlyWhenTheValueDiffers) {
    StoreFixture f;
    QSignalSpy changes(&f.store, &CommunityStore::changed);
    f.store.setChatDraft(QStringLiteral("draft"));
    f.store.setChatDraft(QStringLiteral("draft"));
    f.store.setWaitingOnlyFlag(false);
    f.store.setMessages({});
    f.store.setError(QStringLiteral("e"));
    f.store.setError(QStringLiteral("e"));
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).value<CommunityStore::Field>(), CommunityStore::Field::chatDraft);
    EXPECT_EQ(changes.at(1).at(0).value<CommunityStore::Field>(), CommunityStore::Field::error);
    // Live messages already held as they are tell nothing.
    const ChatMessage message{QUuid::createUuid(), QUuid(), QStringLiteral("m"), ModerationState::visible, communityTime(1), std::nullopt};
    // A new live message is one change, taking the count to 3.
    f.store.mergeMessages({message}, false);
    f.store.mergeMessages({message}, false);
    EXPECT_EQ(changes.count(), 3);
    // A change in place always tells: the same answers loaded twice.
    f.world.signIn(f.world.ann);
    // Posted straight to the community, not through the store, so it emits no store signal.
    ASSERT_TRUE(finish(f.world.community->postQuestion(QStringLiteral("Question"), QString())).ok());
    const QUuid question = f.world.lastPost().ref.id;
    // Two loads, two answers signals, taking the count from 3 to 5.
    finish(f.store.loadAnswers(question));
    finish(f.store.loadAnswers(question));
    EXPECT_EQ(changes.count(), 5);
    EXPECT_EQ(changes.at(4).at(0).value<CommunityStore::Field>(), CommunityStore::Field::answers);
}

// Each nonce's raw text is 64 lower-case hexadecimal characters, and two nonces made one after the
// other differ.
TEST(CommunityStore, AppleNonceIsSixtyFourHexDigits) {
    const AppleNonce first, second;
    EXPECT_EQ(first.raw.size(), 64);
    EXPECT_TRUE(std::all_of(first.raw.begin(), first.raw.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    }));
    EXPECT_NE(first.raw, second.raw);
}

} // namespace
} // namespace vl
