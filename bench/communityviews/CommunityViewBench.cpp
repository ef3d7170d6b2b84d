// The community window's costs, offscreen, in a window of the community's size (520 × 760):
// - BM_ChatViewLive: one live message (as the live chat merges it into the store) into a shown chat
//   of 2,000 messages, until the window is painted again; to stay within 8 ms;
// - BM_QuestionListReload: the questions tab's 100 rows rebuilt from a new list of 100 questions (none
//   of them shown before), until the window is painted again; to stay within 8 ms.
#include "../ViewBenchMain.h"
#include "app/community/CommunityStore.h"
#include "app/community/FakeCommunity.h"
#include "app/communityviews/ChatView.h"
#include "app/communityviews/QuestionsView.h"
#include "platform/foundation/MemorySettings.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>

namespace {

vl::CommunityDate at(int minutes) {
    return vl::CommunityDate(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)) + std::chrono::minutes(minutes);
}

void paint(QWidget& window) {
    QApplication::processEvents();
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    window.render(&painter);
}

std::shared_ptr<vl::FakeCommunity> emptyCommunity() {
    vl::FakeCommunity::State state;
    state.clock = at(0);
    return vl::FakeCommunity::make(std::move(state));
}

vl::ChatMessage message(int minute) {
    const QUuid author = QUuid::createUuid();
    return vl::ChatMessage{QUuid::createUuid(), author,
                           QStringLiteral("Message %1: the filter sweep sounds best with a slow attack and a little resonance.").arg(minute),
                           vl::ModerationState::visible, at(minute), vl::CommunityAuthor{author, QStringLiteral("player%1").arg(minute % 37), minute % 50 == 0}};
}

void BM_ChatViewLive(benchmark::State& state) {
    vl::MemorySettings settings;
    vl::CommunityStore store(emptyCommunity(), settings);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new vl::ChatView(store, [] {}));
    window.resize(520, 760);
    window.show();
    // The live chat connects (and loads the empty room) first; then the room fills as it would live.
    for (int turn = 0; turn < 20; ++turn) QApplication::processEvents();
    std::vector<vl::ChatMessage> messages;
    for (int i = 0; i < 2000; ++i) messages.push_back(message(i));
    store.mergeMessages(messages, false);
    paint(window);
    int minute = 2000;
    for (auto _ : state) {
        store.mergeMessages({message(minute++)}, false);
        paint(window);
    }
    state.counters["messages"] = double(store.messages().size());
    store.stopChat();
}
BENCHMARK(BM_ChatViewLive)->Unit(benchmark::kMillisecond);

void BM_QuestionListReload(benchmark::State& state) {
    vl::MemorySettings settings;
    vl::CommunityStore store(emptyCommunity(), settings);
    const auto questions = [](int round) {
        std::vector<vl::CommunityQuestion> list;
        for (int i = 0; i < 100; ++i) {
            const QUuid author = QUuid::createUuid();
            vl::CommunityQuestion q;
            q.id = QUuid::createUuid();
            q.authorId = author;
            q.title = QStringLiteral("Question %1 of round %2: how do I make the bass sit under the kick?").arg(i).arg(round);
            q.answersCount = i % 4;
            if (i % 5 == 0) q.answeredAt = at(i);
            q.createdAt = at(i);
            q.author = vl::CommunityAuthor{author, QStringLiteral("asker%1").arg(i), false};
            list.push_back(std::move(q));
        }
        return list;
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new vl::QuestionsView(store, [] {}));
    window.resize(520, 760);
    window.show();
    store.setLoaded(true);
    store.setQuestions(questions(0));
    paint(window);
    int round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<vl::CommunityQuestion> next = questions(round++);
        state.ResumeTiming();
        store.setQuestions(std::move(next));
        paint(window);
    }
}
BENCHMARK(BM_QuestionListReload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "community_view_bench"); }
