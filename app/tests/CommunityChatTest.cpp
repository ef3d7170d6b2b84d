// The live chat: the store's task over the backend's stream, its states, stopping and retrying; the
// in-memory community's streams; and two stores on one community.
#include "CommunityFixtures.h"

namespace vl {
namespace {

using namespace community_test;

ChatMessage chatTestMessage(const QUuid& id, int minute, const QString& body) {
    return ChatMessage{id, QUuid(), body, ModerationState::visible, communityTime(minute), std::nullopt};
}

struct ChatState {
    bool task, live, interrupted;
    bool operator==(const ChatState&) const = default;
};
ChatState chatState(const CommunityStore& store) { return {store.hasChatTask(), store.chatLive(), store.chatInterrupted()}; }
std::ostream& operator<<(std::ostream& out, const ChatState& s) {
    return out << "task " << s.task << " live " << s.live << " interrupted " << s.interrupted;
}

TEST(CommunityChat, StatesFromConnectingToInterruptedAndStopped) {
    StoreFixture f;
    f.backend->manualChat = true;
    f.store.startChat();
    f.store.startChat();
    EXPECT_EQ(f.backend->count(QStringLiteral("liveChat")), 1);
    EXPECT_EQ(chatState(f.store), (ChatState{true, false, false}));
    auto channel = f.backend->chatChannels.at(0);
    channel->send(ChatEvent::connection());
    settle();
    EXPECT_EQ(chatState(f.store), (ChatState{true, true, false}));
    EXPECT_EQ(f.backend->count(QStringLiteral("loadChat")), 1);
    // The stream ends by itself: interrupted; a retry clears it and opens a new stream.
    channel->finish();
    settle();
    EXPECT_EQ(chatState(f.store), (ChatState{false, false, true}));
    f.store.startChat();
    EXPECT_EQ(chatState(f.store), (ChatState{true, false, false}));
    EXPECT_EQ(f.backend->count(QStringLiteral("liveChat")), 2);
    // Stopping: the stream is released and its end leaves `chatInterrupted` as it was.
    f.backend->chatChannels.at(1)->send(ChatEvent::connection());
    settle();
    f.store.stopChat();
    EXPECT_EQ(chatState(f.store), (ChatState{false, false, false}));
    EXPECT_TRUE(f.backend->chatChannels.at(1)->hasEnded());
    settle();
    EXPECT_EQ(chatState(f.store), (ChatState{false, false, false}));
}

TEST(CommunityChat, StopWithoutATaskOnlyClearsLiveness) {
    StoreFixture f;
    f.backend->manualChat = true;
    f.store.startChat();
    f.backend->chatChannels.at(0)->finish();
    settle();
    ASSERT_TRUE(f.store.chatInterrupted());
    f.store.stopChat();
    EXPECT_EQ(chatState(f.store), (ChatState{false, false, true}));
}

TEST(CommunityChat, AnEndingTaskClearsOnlyItsOwnHandle) {
    StoreFixture f;
    f.backend->manualChat = true;
    f.store.startChat();
    // Stopped and started again before the first task has run its end.
    f.store.stopChat();
    f.store.startChat();
    settle();
    EXPECT_TRUE(f.store.hasChatTask());
    f.store.stopChat();
    EXPECT_TRUE(f.backend->chatChannels.at(1)->hasEnded());
}

TEST(CommunityChat, EventsMergeReplaceAndRemove) {
    StoreFixture f;
    f.backend->manualChat = true;
    const QUuid one = QUuid::createUuid(), two = QUuid::createUuid();
    f.store.startChat();
    auto channel = f.backend->chatChannels.at(0);
    channel->send(ChatEvent::added(chatTestMessage(one, 5, QStringLiteral("one"))));
    channel->send(ChatEvent::added(chatTestMessage(two, 3, QStringLiteral("two"))));
    channel->send(ChatEvent::added(chatTestMessage(one, 6, QStringLiteral("one, edited"))));
    channel->send(ChatEvent::removal(QUuid::createUuid()));
    settle();
    ASSERT_EQ(f.store.messages().size(), 2u);
    EXPECT_EQ(f.store.messages().at(0).body, "two");
    EXPECT_EQ(f.store.messages().at(1).body, "one, edited");
    channel->send(ChatEvent::removal(two));
    settle();
    ASSERT_EQ(f.store.messages().size(), 1u);
    // Every `connected` reloads and merges the newest page: messages deleted meanwhile go.
    channel->send(ChatEvent::connection());
    settle();
    EXPECT_TRUE(f.store.messages().empty());
    // A failed reload is dropped; live events go on.
    f.backend->failing = {QStringLiteral("loadChat")};
    channel->send(ChatEvent::connection());
    channel->send(ChatEvent::added(chatTestMessage(two, 3, QStringLiteral("two"))));
    settle();
    EXPECT_EQ(f.store.messages().size(), 1u);
    EXPECT_FALSE(f.store.error());
    f.store.stopChat();
}

TEST(CommunityChat, AStoreThatGoesEndsItsTaskWithoutTouchingIt) {
    CommunityWorld world;
    auto backend = std::make_shared<RecordingBackend>(world.community);
    backend->manualChat = true;
    MemorySettings settings;
    {
        CommunityStore store(backend, settings, QStringLiteral("1"));
        store.startChat();
    }
    settle();
    EXPECT_TRUE(backend->chatChannels.at(0)->hasEnded());
}

// A consumer is woken on a later turn of the event loop. When no turn comes (the application goes
// first, dropping what was posted), the consumer still finishes, with the stream ended, rather than
// staying suspended with its coroutine frames for ever.
TEST(CommunityChat, AConsumerWhoseWakeIsDroppedStillFinishes) {
    for (const bool byCancelling : {true, false}) {
        SCOPED_TRACE(byCancelling ? "cancelled" : "finished by the producer");
        auto [stream, channel] = ChatStream::make();
        Cancellation cancellation;
        int events = -1;
        const auto consume = [](ChatStream chat, Cancellation cancelled, int& count) -> QCoro::Task<> {
            int seen = 0;
            while (co_await chat.next(cancelled)) ++seen;
            count = seen;
        };
        QCoro::Task<> consumer = consume(std::move(stream), cancellation, events);
        channel->send(ChatEvent::connection());
        if (byCancelling) cancellation.cancel();
        else channel->finish();
        EXPECT_EQ(events, -1) << "never inside the call that woke it";
        QCoreApplication::removePostedEvents(QCoreApplication::instance());
        EXPECT_EQ(events, 0) << "what was queued is dropped with the wake";
        EXPECT_TRUE(channel->hasEnded());
    }
}

TEST(CommunityChat, CancellingTheConsumerReleasesTheCommunitysListener) {
    StoreFixture f;
    f.store.startChat();
    settle();
    EXPECT_EQ(f.world.community->listenerCount(), 1u);
    EXPECT_TRUE(f.store.chatLive());
    f.store.stopChat();
    settle();
    EXPECT_EQ(f.world.community->listenerCount(), 0u);
    // Later messages reach no one.
    f.world.signIn(f.world.ann);
    EXPECT_TRUE(finish(f.store.sendChat(QStringLiteral("after"))));
    EXPECT_EQ(f.world.community->listenerCount(), 0u);
}

TEST(CommunityChat, TwoStoresOnOneCommunitySeeEachOthersChatLive) {
    CommunityWorld world;
    MemorySettings settingsA, settingsB;
    auto backendA = std::make_shared<RecordingBackend>(world.community);
    auto backendB = std::make_shared<RecordingBackend>(world.community);
    CommunityStore storeA(backendA, settingsA, QStringLiteral("1")), storeB(backendB, settingsB, QStringLiteral("1"));
    storeA.startChat();
    storeB.startChat();
    settle();
    ASSERT_TRUE(storeA.chatLive() && storeB.chatLive());
    world.signIn(world.ann);
    EXPECT_TRUE(finish(storeA.sendChat(QStringLiteral("from ann"))));
    world.signIn(world.bob);
    EXPECT_TRUE(finish(storeB.sendChat(QStringLiteral("from bob"))));
    settle();
    for (const CommunityStore* store : {&storeA, &storeB}) {
        ASSERT_EQ(store->messages().size(), 2u);
        EXPECT_EQ(store->messages().at(0).body, "from ann");
        EXPECT_EQ(store->messages().at(1).body, "from bob");
        EXPECT_EQ(store->messages().at(1).author->handle, "bob");
    }
    // The senders' own messages came live: neither store loaded the chat after posting.
    EXPECT_EQ(backendA->count(QStringLiteral("loadChat")), 1);
    EXPECT_EQ(backendB->count(QStringLiteral("loadChat")), 1);
    // Deleting one's own message removes it live from both.
    const QUuid bobs = storeB.messages().at(1).id;
    finish(storeB.deletePost(PostRef::message(bobs)));
    settle();
    EXPECT_EQ(storeA.messages().size(), 1u);
    EXPECT_EQ(storeB.messages().size(), 1u);
    storeA.stopChat();
    storeB.stopChat();
}

TEST(CommunityChat, AMessageSentAndDeliveredLiveIsListedOnce) {
    StoreFixture f;
    f.world.signIn(f.world.ann);
    f.store.startChat();
    settle();
    // The post and the live delivery race: the live copy lands first, then the send finds it.
    EXPECT_TRUE(finish(f.store.sendChat(QStringLiteral("once"))));
    settle();
    ASSERT_EQ(f.store.messages().size(), 1u);
    // Without the live chat the send loads the page; a live copy arriving after it replaces it.
    f.store.stopChat();
    EXPECT_TRUE(finish(f.store.sendChat(QStringLiteral("twice?"))));
    const FakeCommunity::Post& post = f.world.lastPost();
    f.store.mergeMessages({ChatMessage{post.ref.id, post.authorId, post.body, post.state, post.createdAt, std::nullopt}}, false);
    EXPECT_EQ(f.store.messages().size(), 2u);
}

TEST(CommunityChat, ANewStreamHearsConnectedFirstThenEveryMessage) {
    CommunityWorld world;
    ChatStream stream = world.community->liveChat();
    world.signIn(world.ann);
    std::vector<ChatEvent> events;
    auto consume = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 2; ++i)
            if (std::optional<ChatEvent> event = co_await stream.next()) events.push_back(*event);
    };
    auto consuming = consume();
    settle();
    finish(world.community->postMessage(QStringLiteral("hello"), QUuid::createUuid()));
    QCoro::waitFor(consuming);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ChatEvent::Kind::connected);
    EXPECT_EQ(events[1].kind, ChatEvent::Kind::message);
    EXPECT_EQ(events[1].message.body, "hello");
}

} // namespace
} // namespace vl
