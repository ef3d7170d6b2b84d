// Posting to the hosted community against the stand-in server, under the database's rules:
// questions, answers and chat messages, refused words and lengths, the rate limit, blocking, reports,
// moderation and bans, deleting an account with everything it posted, and the live chat bringing each
// change as the listener may see it. The cases share one server and run in this order: the first
// ones read a chat that the later ones fill.
#include "HostedCommunityFixture.h"
#include "app/community/CommunityErrorMessage.h"
#include "platform/foundation/MemorySettings.h"
#include "tools/community-server/Postgres.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>

namespace vl {
namespace {

// A person with a name and the rules accepted, on a client of their own.
class HostedPostingTest : public HostedCommunityTest {
protected:
    // Each person gets a fresh secret store, so their sign-in does not replace anyone else's. The
    // email is made from the handle. Their user id goes into ids_ for block, ban and author
    // checks. The handle is set, and the rules are accepted unless asked not to. EXPECT rather
    // than ASSERT is used because ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<HostedCommunity> person(const QString& handle, bool acceptRules = true) {
        secrets_ = std::make_shared<InMemorySecretStore>();
        auto community = launch();
        const CommunityAccount account = signIn(*community, handle + QStringLiteral("@example.com"));
        ids_[handle] = account.userId;
        EXPECT_TRUE(finish(community->setHandle(handle)).ok());
        if (acceptRules) { EXPECT_TRUE(finish(community->acceptRules(1)).ok()); }
        return community;
    }
    // Gathers the message texts in the order the chat gave them.
    static std::vector<QString> bodies(const std::vector<ChatMessage>& messages) {
        std::vector<QString> texts;
        for (const ChatMessage& message : messages) texts.push_back(message.body);
        return texts;
    }
    // Maps each handle made by person() to its user id. It is filled only by person(), and only
    // for this test's fixture object.
    std::map<QString, QUuid> ids_;
};

TEST_F(HostedPostingTest, PostsAreWrittenAndReadUnderTheDatabasesRules) {
    auto asker = person(QStringLiteral("asker_one"));
    auto helper = person(QStringLiteral("helper_one"));
    auto newcomer = person(QStringLiteral("newcomer_one"), false);

    // Writing needs the rules accepted; refused words and lengths are the database's.
    struct Case { const char* what; CommunityResult<CommunityDone> result; QString expected; };
    // Each refusal is sent while the array is built, so the calls reach the server in this order.
    // The 501-character body uses a character that takes two bytes in UTF-8. The same character
    // 500 times is accepted later. The answer goes to a random id that matches no question.
    const Case refusals[] = {
        {"without the rules", finish(newcomer->postMessage(QStringLiteral("hello"), QUuid::createUuid())),
         CommunityError::notAllowed().message},
        {"a refused word", finish(asker->postMessage(QStringLiteral("you IDIOTS"), QUuid::createUuid())),
         QStringLiteral("Please keep it friendly: that wording isn't allowed here.")},
        {"501 characters", finish(asker->postMessage(QString(501, QChar(0x00e9)), QUuid::createUuid())),
         communityTooLongMessage()},
        {"a title too short", finish(asker->postQuestion(QStringLiteral("  a "), QString())),
         QStringLiteral("Give your question a title.")},
        {"an answer to no question", finish(asker->postAnswer(QUuid::createUuid(), QStringLiteral("hm"))),
         QStringLiteral("No such question")},
    };
    // The case's label is streamed with each assertion, so a failure names the refusal that went
    // wrong.
    for (const Case& c : refusals) {
        ASSERT_FALSE(c.result.ok()) << c.what;
        EXPECT_EQ(c.result.error().message, c.expected) << c.what;
    }

    // This is the first test on the shared server and its first question, so front() of the
    // helper's list is expected to be it.
    ASSERT_TRUE(finish(asker->postQuestion(QStringLiteral("How do filters sweep?"), QStringLiteral("Slowly?"))).ok());
    const auto questions = finish(helper->loadQuestions(true));
    ASSERT_TRUE(questions.ok());
    ASSERT_FALSE(questions.value().empty());
    const CommunityQuestion question = questions.value().front();
    EXPECT_EQ(question.title, "How do filters sweep?");
    ASSERT_TRUE(question.author);
    EXPECT_EQ(question.author->handle, "asker_one");
    ASSERT_TRUE(finish(helper->postAnswer(question.id, QStringLiteral("With an envelope."))).ok());
    const auto answers = finish(asker->loadAnswers(question.id));
    ASSERT_TRUE(answers.ok());
    ASSERT_EQ(answers.value().size(), 1u);
    EXPECT_EQ(answers.value()[0].author->handle, "helper_one");
    // answersCount went from none to 1 after the helper's answer. That count comes from the
    // server, not from the client counting loaded answers.
    EXPECT_EQ(finish(asker->loadQuestions(false)).value().front().answersCount, 1) << "counted by the server";

    // Another person's post cannot be deleted: the row stays. One's own goes.
    const QUuid mine = QUuid::createUuid();
    // Five hundred of the two-byte character are accepted, one fewer than the refused case above.
    ASSERT_TRUE(finish(asker->postMessage(QString(500, QChar(0x00e9)), mine)).ok()) << "500 characters are fine";
    // The helper's delete of someone else's message reports success. The chat read right after
    // still ends with that message, newest last.
    EXPECT_TRUE(finish(helper->deletePost(PostRef::message(mine))).ok());
    const auto afterOthers = finish(helper->loadChat());
    ASSERT_TRUE(afterOthers.ok());
    ASSERT_FALSE(afterOthers.value().empty());
    EXPECT_EQ(afterOthers.value().back().id, mine);

    // Blocking hides everything of the person, for the blocker only.
    ASSERT_TRUE(finish(helper->block(ids_["asker_one"])).ok());
    // The chat and questions are now empty for the helper, because everything in them so far was
    // posted by asker_one.
    EXPECT_TRUE(finish(helper->loadChat()).value().empty());
    EXPECT_TRUE(finish(helper->loadQuestions(false)).value().empty());
    const auto blocked = finish(helper->loadBlocked());
    ASSERT_TRUE(blocked.ok());
    ASSERT_EQ(blocked.value().size(), 1u);
    EXPECT_EQ(blocked.value()[0].handle, "asker_one");
    EXPECT_TRUE(finish(helper->block(ids_["asker_one"])).ok()) << "a second block changes nothing";
    EXPECT_EQ(finish(helper->loadBlocked()).value().size(), 1u);
    // The newcomer, who blocked no one, still sees the one message.
    EXPECT_EQ(finish(newcomer->loadChat()).value().size(), 1u);
    ASSERT_TRUE(finish(helper->unblock(ids_["asker_one"])).ok());
    EXPECT_EQ(finish(helper->loadChat()).value().size(), 1u);

    // The author's own delete removes the row for every reader, so the helper's chat is empty
    // again.
    ASSERT_TRUE(finish(asker->deletePost(PostRef::message(mine))).ok());
    EXPECT_TRUE(finish(helper->loadChat()).value().empty());
}

// Ten messages from one person pass within the limit, and the eleventh is refused. The shared chat
// holds other tests' messages too, so this person's are picked out by authorId before counting and
// checking their order.
TEST_F(HostedPostingTest, TheEleventhMessageInAMinuteIsRefusedAndTheFirstTenStay) {
    auto talker = person(QStringLiteral("talker_one"));
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(finish(talker->postMessage(QStringLiteral("message %1").arg(i), QUuid::createUuid())).ok()) << i;
    const auto eleventh = finish(talker->postMessage(QStringLiteral("message 11"), QUuid::createUuid()));
    ASSERT_FALSE(eleventh.ok());
    EXPECT_EQ(eleventh.error().message, "You're posting too fast. Wait a minute and try again.");
    const auto chat = finish(talker->loadChat());
    ASSERT_TRUE(chat.ok());
    std::vector<QString> mine;
    for (const ChatMessage& message : chat.value())
        if (message.authorId == ids_["talker_one"]) mine.push_back(message.body);
    ASSERT_EQ(mine.size(), 10u);
    EXPECT_EQ(mine.front(), "message 1") << "oldest first";
    EXPECT_EQ(mine.back(), "message 10");
}

TEST_F(HostedPostingTest, ReportsModerationAndBansAreTheDevelopersAndTheDatabaseKeepsThem) {
    auto author = person(QStringLiteral("author_two"));
    auto moderator = person(QStringLiteral("moderator_one"));
    std::vector<std::shared_ptr<HostedCommunity>> reporters{person(QStringLiteral("reporter_a")), person(QStringLiteral("reporter_b")),
                                                            person(QStringLiteral("reporter_c"))};
    const QUuid message = QUuid::createUuid();
    ASSERT_TRUE(finish(author->postMessage(QStringLiteral("buy my presets"), message)).ok());
    // seenBy reloads the viewer's own chat, so it reflects what that viewer may see, and it looks
    // for the message by id.
    const auto seenBy = [&](HostedCommunity& viewer) {
        const auto chat = finish(viewer.loadChat());
        for (const ChatMessage& m : chat.value())
            if (m.id == message) return true;
        return false;
    };
    ASSERT_TRUE(finish(reporters[0]->report(PostRef::message(message), ReportReason::spam, QStringLiteral("ads"))).ok());
    // A second report from the same reporter on the same post is refused as already done.
    const auto again = finish(reporters[0]->report(PostRef::message(message), ReportReason::spam, QString()));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, communityAlreadyDoneMessage());
    EXPECT_TRUE(seenBy(*reporters[1])) << "one report hides nothing";
    // Reporters b and c make three distinct reports. After that the post is gone for other readers
    // but still shown to its author and to moderator_one.
    for (int i = 1; i < 3; ++i)
        ASSERT_TRUE(finish(reporters[i]->report(PostRef::message(message), ReportReason::spam, QString())).ok());
    EXPECT_FALSE(seenBy(*reporters[1])) << "three people put it under review";
    EXPECT_TRUE(seenBy(*author)) << "its author still sees it";
    EXPECT_TRUE(seenBy(*moderator));

    // Only the developer moderates.
    EXPECT_EQ(finish(reporters[0]->loadOpenReports()).value().size(), 0u) << "others' reports are not shown";
    const auto refused = finish(reporters[0]->moderatePost(PostRef::message(message), ModerationState::visible));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, CommunityError::notAllowed().message);
    const auto reports = finish(moderator->loadOpenReports());
    ASSERT_TRUE(reports.ok()) << reports.error().message.toStdString();
    ASSERT_EQ(reports.value().size(), 3u);
    // Reports come back oldest first, so the first holds reporter a's details, "ads".
    EXPECT_EQ(reports.value()[0].details, "ads");
    EXPECT_EQ(reports.value()[0].post, PostRef::message(message));
    // Setting the post visible closes all three open reports, and the post shows again for
    // reporter b.
    ASSERT_TRUE(finish(moderator->moderatePost(PostRef::message(message), ModerationState::visible)).ok());
    EXPECT_TRUE(finish(moderator->loadOpenReports()).value().empty()) << "moderating closes every open report";
    EXPECT_TRUE(seenBy(*reporters[1]));
    // Moderating a random id that names no post is refused with its own wording.
    const auto nothing = finish(moderator->moderatePost(PostRef::message(QUuid::createUuid()), ModerationState::hidden));
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().message, "Nothing to moderate");

    // A ban hides every post and stops writing; lifting it lets the person write again.
    ASSERT_TRUE(finish(moderator->ban(ids_["author_two"], QStringLiteral("spam"))).ok());
    // Once author_two is banned, their message is gone for reporter b, and their next post is
    // refused. The ban list holds one entry with handle and reason. Asked by the banned person,
    // the list is refused. The unban, again by user id, lets them post again.
    EXPECT_FALSE(seenBy(*reporters[1]));
    EXPECT_FALSE(finish(author->postMessage(QStringLiteral("again"), QUuid::createUuid())).ok());
    const auto banned = finish(moderator->loadBanned());
    ASSERT_TRUE(banned.ok());
    ASSERT_EQ(banned.value().size(), 1u);
    EXPECT_EQ(banned.value()[0].handle, "author_two");
    EXPECT_EQ(banned.value()[0].reason, "spam");
    EXPECT_FALSE(finish(author->loadBanned()).ok()) << "only the developer lists bans";
    ASSERT_TRUE(finish(moderator->unban(ids_["author_two"])).ok());
    EXPECT_TRUE(finish(author->postMessage(QStringLiteral("sorry"), QUuid::createUuid())).ok());
}

TEST_F(HostedPostingTest, DeletingTheAccountRemovesEverythingItPostedAndSignsOut) {
    auto leaver = person(QStringLiteral("leaver_one"));
    auto reader = person(QStringLiteral("reader_one"));
    ASSERT_TRUE(finish(leaver->postQuestion(QStringLiteral("Goodbye question"), QString())).ok());
    ASSERT_TRUE(finish(leaver->postMessage(QStringLiteral("goodbye"), QUuid::createUuid())).ok());
    // The deletion succeeds with a false value and leaves nobody signed in on that client.
    const auto deleted = finish(leaver->deleteAccount(std::nullopt));
    ASSERT_TRUE(deleted.ok()) << deleted.error().message.toStdString();
    EXPECT_FALSE(deleted.value());
    EXPECT_EQ(finish(leaver->loadAccount()).value(), std::nullopt) << "signed out";
    // The results are held by name: a loop over value() of a temporary would read it after it went.
    const auto chat = finish(reader->loadChat());
    for (const ChatMessage& m : chat.value()) EXPECT_NE(m.authorId, ids_["leaver_one"]);
    const auto questions = finish(reader->loadQuestions(false));
    for (const CommunityQuestion& q : questions.value()) EXPECT_NE(q.authorId, ids_["leaver_one"]);
    // With no sign-in left, a second deletion is refused.
    const auto again = finish(leaver->deleteAccount(std::nullopt));
    EXPECT_FALSE(again.ok()) << "nobody is signed in any more";
}

// The events of a live chat, gathered as they come until cancelled.
struct Gathered {
    // The running gather appends to events and sets ended when the stream stops. The test reads
    // both while it spins the event loop.
    std::vector<ChatEvent> events;
    bool ended = false;
    // Cancelling stop makes stream.next return nothing, which ends gather's loop.
    Cancellation stop;
    int count(ChatEvent::Kind kind) const {
        return int(std::count_if(events.begin(), events.end(), [kind](const ChatEvent& e) { return e.kind == kind; }));
    }
};
// Events are pulled one at a time until next gives an empty optional, whether from cancellation or
// from the stream ending. Only then is ended set, and tests wait on it before finishing.
QCoro::Task<> gather(ChatStream stream, std::shared_ptr<Gathered> into) {
    while (std::optional<ChatEvent> event = co_await stream.next(into->stop)) into->events.push_back(std::move(*event));
    into->ended = true;
}
// The running gather holds its own shared_ptr to the state, and the test reads the same object
// through the one returned.
std::shared_ptr<Gathered> listen(HostedCommunity& community) {
    auto gathered = std::make_shared<Gathered>();
    auto running = gather(community.liveChat(), gathered);
    return gathered;
}
// Runs the event loop until the condition holds or the time is up; whether it holds.
bool spinUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    // The clock bounds the wait. The condition is checked again on every pass.
    QElapsedTimer clock;
    clock.start();
    // The 5 ms timer wakes the WaitForMoreEvents call, so the time limit is noticed even when
    // nothing else happens.
    QTimer tick;
    tick.start(5);
    while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The condition is checked once more, so a change made in the last pass still counts.
    return done();
}

TEST_F(HostedPostingTest, TheLiveChatBringsEachChangeAsTheListenerMaySeeIt) {
    auto poster = person(QStringLiteral("live_poster"));
    auto listener = person(QStringLiteral("live_listener"));
    auto blocker = person(QStringLiteral("live_blocker"));
    // The block is in place before anyone listens, so the blocker's stream never has the poster's
    // message to show.
    ASSERT_TRUE(finish(blocker->block(ids_["live_poster"])).ok());
    auto heard = listen(*listener);
    auto notHeard = listen(*blocker);
    // Each stream's connected event is awaited before posting, so the message cannot come before a
    // listener is attached.
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1 && notHeard->count(ChatEvent::Kind::connected) == 1; }));
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(finish(poster->postMessage(QStringLiteral("live now"), id)).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::message) == 1; }));
    EXPECT_EQ(heard->events.back().message.body, "live now");
    EXPECT_EQ(heard->events.back().message.author->handle, "live_poster");
    // The author's delete reaches the listener as a removed event carrying the message id.
    ASSERT_TRUE(finish(poster->deletePost(PostRef::message(id))).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::removed) == 1; }));
    EXPECT_EQ(heard->events.back().removedId, id);
    EXPECT_EQ(notHeard->count(ChatEvent::Kind::message), 0) << "nothing by people one blocked";
    // Both streams are cancelled, and the test waits for both gather loops to set ended.
    heard->stop.cancel();
    notHeard->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended && notHeard->ended; }));
}

// The server's own connection to the database for chat changes ends (as when PostgreSQL restarts):
// the live chat says it is connected again, so that the store reads what it may have missed, and
// goes on bringing changes.
TEST_F(HostedPostingTest, TheLiveChatReadsAgainWhenTheServerMayHaveMissedChanges) {
    // The realtime link is broken by ending, through PostgreSQL, the backend named
    // community-realtime. A second connected event then marks the reconnection, and a message
    // posted after it is still heard.
    auto poster = person(QStringLiteral("relisten_poster"));
    auto listener = person(QStringLiteral("relisten_ear"));
    auto heard = listen(*listener);
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1; }));
    community_server::Connection database;
    // open gives nothing on success. The host is the server's data folder, which libpq takes as a
    // socket directory when it is a path.
    ASSERT_FALSE(database.open("host='" + server_->dataFolder().toUtf8() + "' user=postgres dbname=postgres"));
    ASSERT_TRUE(database.run("select pg_terminate_backend(pid) from pg_stat_activity "
                             "where application_name = 'community-realtime'").ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 2; }));
    ASSERT_TRUE(finish(poster->postMessage(QStringLiteral("heard after the restart"), QUuid::createUuid())).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::message) == 1; }));
    EXPECT_EQ(heard->events.back().message.body, "heard after the restart");
    heard->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended; }));
}

// 50 people send 5 messages each at once while 3 people listen: every listener hears every message
// exactly once, and all 250 are kept.
TEST_F(HostedPostingTest, UnderLoadEveryListenerHearsEveryMessageOnce) {
    // Each talker posts one message per round, five in all, under the ten-a-minute limit seen
    // earlier. That makes 50 × 5 = 250 posts in flight at once.
    std::vector<std::shared_ptr<HostedCommunity>> listeners, talkers;
    for (int i = 0; i < 3; ++i) listeners.push_back(person(QStringLiteral("load_ear_%1").arg(i)));
    for (int i = 0; i < 50; ++i) talkers.push_back(person(QStringLiteral("load_talker_%1").arg(i)));
    std::vector<std::shared_ptr<Gathered>> heard;
    for (auto& listener : listeners) heard.push_back(listen(*listener));
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(heard.begin(), heard.end(), [](const auto& g) { return g->count(ChatEvent::Kind::connected) == 1; });
    }));
    std::set<QString> sent;
    int done = 0, failed = 0;
    std::vector<QCoro::Task<>> posting;
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 50; ++i) {
            const QString body = QStringLiteral("load %1 %2").arg(i).arg(round);
            sent.insert(body);
            // The coroutine lambda captures nothing and takes its inputs as parameters, so they
            // are copied into the coroutine frame rather than living in a temporary lambda object.
            // done and failed refer to locals that outlive the spin below.
            posting.push_back([](std::shared_ptr<HostedCommunity> talker, QString text, int& done, int& failed) -> QCoro::Task<> {
                const CommunityResult<CommunityDone> result = co_await talker->postMessage(text, QUuid::createUuid());
                ++(result.ok() ? done : failed);
            }(talkers[std::size_t(i)], body, done, failed));
        }
    ASSERT_TRUE(spinUntil([&] { return done + failed == 250; }, 60000));
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(spinUntil([&] {
        // The wait is for at least 250 message events, so repeats still end the wait and then show
        // up in the multiset check.
        return std::all_of(heard.begin(), heard.end(), [](const auto& g) { return g->count(ChatEvent::Kind::message) >= 250; });
    }, 60000));
    spinUntil([] { return false; }, 300); // anything repeated would come now
    for (const auto& gathered : heard) {
        std::multiset<QString> bodies;
        for (const ChatEvent& event : gathered->events)
            if (event.kind == ChatEvent::Kind::message && event.message.body.startsWith(QLatin1String("load "))) bodies.insert(event.message.body);
        // A multiset of 250 bodies whose distinct set equals the 250 sent means each body arrived
        // exactly once.
        EXPECT_EQ(bodies.size(), 250u) << "none lost or repeated";
        EXPECT_EQ(std::set<QString>(bodies.begin(), bodies.end()), sent);
        gathered->stop.cancel();
    }
    // Waits for the gather loops to stop after cancellation. The result is not asserted.
    spinUntil([&] { return std::all_of(heard.begin(), heard.end(), [](const auto& g) { return g->ended; }); });
}

TEST_F(HostedPostingTest, OfManyMessagesTheChatLoadsTheNewestHundredOldestFirst) {
    std::vector<std::shared_ptr<HostedCommunity>> talkers;
    for (int i = 0; i < 15; ++i) talkers.push_back(person(QStringLiteral("many_%1").arg(i)));
    // Fifteen talkers post ten each, which keeps every one within the limit. n / 10 picks the
    // talker, so messages 0–9 come from many_0. The number is zero-padded to three digits, so 7
    // becomes "many 007".
    for (int n = 0; n < 150; ++n)
        ASSERT_TRUE(finish(talkers[std::size_t(n / 10)]->postMessage(QStringLiteral("many %1").arg(n, 3, 10, QLatin1Char('0')),
                                                                    QUuid::createUuid())).ok()) << n;
    const auto chat = finish(talkers[0]->loadChat());
    ASSERT_TRUE(chat.ok());
    // Of the 150 new messages, plus the older ones from earlier tests, only the newest 100 come
    // back, oldest first. That gives "many 050" through "many 149".
    ASSERT_EQ(chat.value().size(), 100u);
    EXPECT_EQ(chat.value().front().body, "many 050");
    EXPECT_EQ(chat.value().back().body, "many 149");
}

// Looks for a message id among messages, such as the store's current chat.
bool holds(const std::vector<ChatMessage>& messages, const QUuid& id) {
    return std::any_of(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.id == id; });
}

// A reader who is not signed in watches the chat: the channel is joined without a token, every change
// arrives with its author, and the store's chat is live rather than paused.
TEST_F(HostedPostingTest, AReaderWhoIsNotSignedInWatchesTheChatLive) {
    auto poster = person(QStringLiteral("open_poster"));
    secrets_ = std::make_shared<InMemorySecretStore>();
    // A fresh secret store makes this a reader with no sign-in. The same reader drives both a raw
    // stream and a store, so the store's chat can be checked as live.
    auto reader = launch();
    ASSERT_EQ(finish(reader->loadAccount()).value(), std::nullopt) << "nobody is signed in";
    auto heard = listen(*reader);
    MemorySettings settings;
    CommunityStore store(reader, settings);
    store.startChat();
    // If the wait fails, the message reports whether the stream ended and whether the store's chat
    // was interrupted.
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1 && store.chatLive(); }))
        << "the stream ended: " << heard->ended << ", paused: " << store.chatInterrupted();
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(finish(poster->postMessage(QStringLiteral("for everyone"), id)).ok());
    // The wait ends only when both the stream and the store's message list have the new message.
    // After the delete, the wait ends when the stream has the removal and the store no longer
    // holds the message.
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::message) == 1 && holds(store.messages(), id); }));
    EXPECT_EQ(heard->events.back().message.body, "for everyone");
    ASSERT_TRUE(heard->events.back().message.author);
    EXPECT_EQ(heard->events.back().message.author->handle, "open_poster");
    ASSERT_TRUE(finish(poster->deletePost(PostRef::message(id))).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::removed) == 1 && !holds(store.messages(), id); }));
    EXPECT_TRUE(store.chatLive());
    EXPECT_FALSE(store.chatInterrupted());
    EXPECT_FALSE(store.error());
    // stopChat ends the store's task and cancel ends the stream. Both must be done before the test
    // returns.
    store.stopChat();
    heard->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended && !store.hasChatTask(); }));
}

// Each change is read again as the listener: a new message they may not see brings no event at all
// (changes come in order, so a later message they see shows nothing came before it), and one hidden
// from them after they saw it brings its removal.
TEST_F(HostedPostingTest, AChangedMessageIsReadAgainAsTheListenerMaySeeIt) {
    auto author = person(QStringLiteral("reread_author"));
    auto listener = person(QStringLiteral("reread_listener"));
    auto blocker = person(QStringLiteral("reread_blocker"));
    std::vector<std::shared_ptr<HostedCommunity>> reporters{person(QStringLiteral("reread_rep_a")), person(QStringLiteral("reread_rep_b")),
                                                            person(QStringLiteral("reread_rep_c"))};
    // The blocker blocks the author before either listener joins.
    ASSERT_TRUE(finish(blocker->block(ids_["reread_author"])).ok());
    auto heard = listen(*listener);
    auto blocked = listen(*blocker);
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1 && blocked->count(ChatEvent::Kind::connected) == 1; }));
    const QUuid id = QUuid::createUuid();
    // The listener's own marker message goes after the author's. The blocker sees the marker, so
    // an event for the blocked message, had there been one, would already have arrived.
    ASSERT_TRUE(finish(author->postMessage(QStringLiteral("read me again"), id)).ok());
    const QUuid marker = QUuid::createUuid();
    ASSERT_TRUE(finish(listener->postMessage(QStringLiteral("after it"), marker)).ok());
    // The listener hears two messages, the author's and the marker. The blocker hears only the
    // marker.
    ASSERT_TRUE(spinUntil([&] { return blocked->count(ChatEvent::Kind::message) == 1 && heard->count(ChatEvent::Kind::message) == 2; }));
    ASSERT_EQ(blocked->events.size(), 2u) << "connected, then the marker: nothing for the message they may not see";
    EXPECT_EQ(blocked->events[1].message.id, marker);
    // Three reports put it under review: the listener no longer sees it.
    for (auto& reporter : reporters) ASSERT_TRUE(finish(reporter->report(PostRef::message(id), ReportReason::spam, QString())).ok());
    // The wait is for at least one removal, and the last event is expected to name the reported
    // message.
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::removed) >= 1; }));
    EXPECT_EQ(heard->events.back().removedId, id);
    heard->stop.cancel();
    blocked->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended && blocked->ended; }));
}

// A banned person who deletes their account and signs in again with the same address gets a new
// account that cannot choose a name: a ban holds the sign-in identity. Lifted, it can.
TEST_F(HostedPostingTest, ABannedPersonsNewAccountCannotChooseAName) {
    auto evader = person(QStringLiteral("ban_evader"));
    secrets_ = std::make_shared<InMemorySecretStore>();
    auto moderator = launch();
    // This sign-in uses moderator_one's address, the same account whose moderation was accepted in
    // the earlier test on this shared server.
    const CommunityAccount developer = signIn(*moderator, QStringLiteral("moderator_one@example.com"));
    // That earlier test may already have given this account a name, so the name is set only when
    // none exists.
    if (!developer.profile) {
        ASSERT_TRUE(finish(moderator->setHandle(QStringLiteral("moderator_one"))).ok());
    }
    ASSERT_TRUE(finish(moderator->ban(ids_["ban_evader"], QStringLiteral("spam"))).ok());
    // The banned account's deletion still succeeds. A fresh secret store then lets the same
    // address sign in from scratch.
    ASSERT_TRUE(finish(evader->deleteAccount(std::nullopt)).ok());
    secrets_ = std::make_shared<InMemorySecretStore>();
    auto again = launch();
    const CommunityAccount fresh = signIn(*again, QStringLiteral("ban_evader@example.com"));
    EXPECT_NE(fresh.userId, ids_["ban_evader"]) << "a new account";
    EXPECT_FALSE(fresh.profile);
    const auto named = finish(again->setHandle(QStringLiteral("ban_evader_two")));
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error().message, CommunityError::notAllowed().message);
    // The refused setHandle made no profile: loadAccount still shows none.
    EXPECT_FALSE(finish(again->loadAccount()).value()->profile) << "no name was made";
    // The unban names the deleted account's old id, and after it the new account can take a name.
    ASSERT_TRUE(finish(moderator->unban(ids_["ban_evader"])).ok());
    const auto lifted = finish(again->setHandle(QStringLiteral("ban_evader_two")));
    EXPECT_TRUE(lifted.ok()) << lifted.error().message.toStdString();
}

} // namespace
} // namespace vl
