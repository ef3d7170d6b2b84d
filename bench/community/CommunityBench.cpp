// The community client's costs:
// - BM_ChatMerge: one live message merged into a chat of 10,000 (the budget is 1 ms);
// - BM_DecodeQuestions: 100 question rows with their authors read into records, against
//   BM_ParseQuestionsTree, the same bytes parsed into a JSON tree alone (the budget is 3 times that).
#include "app/community/CommunityStore.h"
#include "platform/foundation/MemorySettings.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

// A backend that is never called: the merge and the decoding need none.
class CommunityBenchBackend final : public vl::CommunityBackend {
public:
    // Each override returns this task, whose body completes with a default-constructed
    // CommunityError in place of a T, so a call that does happen ends in an error, never a value;
    // the benchmarks below call no backend method themselves.
    template <typename T>
    static vl::CommunityTask<T> never() {
        co_return vl::CommunityError{};
    }
    vl::CommunityTask<std::optional<vl::CommunityAccount>> loadAccount() override { return never<std::optional<vl::CommunityAccount>>(); }
    vl::CommunityTask<vl::CommunityDone> signOut() override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityProfile> setHandle(QString) override { return never<vl::CommunityProfile>(); }
    vl::CommunityTask<vl::CommunityDone> acceptRules(std::int64_t) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<std::vector<vl::CommunityQuestion>> loadQuestions(bool) override { return never<std::vector<vl::CommunityQuestion>>(); }
    vl::CommunityTask<std::vector<vl::CommunityAnswer>> loadAnswers(QUuid) override { return never<std::vector<vl::CommunityAnswer>>(); }
    vl::CommunityTask<vl::CommunityDone> postQuestion(QString, QString) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityDone> postAnswer(QUuid, QString) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<std::vector<vl::ChatMessage>> loadChat() override { return never<std::vector<vl::ChatMessage>>(); }
    vl::CommunityTask<vl::CommunityDone> postMessage(QString, QUuid) override { return never<vl::CommunityDone>(); }
    // Keeps only the first of the pair that ChatStream::make returns.
    vl::ChatStream liveChat() override { return vl::ChatStream::make().first; }
    vl::CommunityTask<vl::CommunityDone> deletePost(vl::PostRef) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityDone> report(vl::PostRef, vl::ReportReason, QString) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityDone> block(QUuid) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityDone> unblock(QUuid) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<std::vector<vl::CommunityAuthor>> loadBlocked() override { return never<std::vector<vl::CommunityAuthor>>(); }
    vl::CommunityTask<std::vector<vl::CommunityReport>> loadOpenReports() override { return never<std::vector<vl::CommunityReport>>(); }
    vl::CommunityTask<vl::CommunityDone> moderatePost(vl::PostRef, vl::ModerationState) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityDone> closeReport(QUuid, bool) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityDone> ban(QUuid, QString) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<vl::CommunityDone> unban(QUuid) override { return never<vl::CommunityDone>(); }
    vl::CommunityTask<std::vector<vl::BannedAccount>> loadBanned() override { return never<std::vector<vl::BannedAccount>>(); }
    vl::CommunityTask<bool> deleteAccount(std::optional<QString>) override { return never<bool>(); }
};

// Fixed origin for every message and question time, so the chat order and the rows are the same on
// each run.
const vl::CommunityDate benchStart = vl::CommunityDate(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1));

// Each call makes new random ids. Handles repeat every 300 minutes, so minute 610 and minute 10
// both give member_10.
vl::ChatMessage benchMessage(int minute) {
    const QUuid author = QUuid::createUuid();
    return vl::ChatMessage{QUuid::createUuid(), author, QStringLiteral("A chat message of ordinary length, number %1").arg(minute),
                           vl::ModerationState::visible, benchStart + std::chrono::minutes(minute),
                           vl::CommunityAuthor{author, QStringLiteral("member_%1").arg(minute % 300), false}};
}

// One new live message, landing in the middle of a chat of 10,000; the chat is put back between runs.
void BM_ChatMerge(benchmark::State& state) {
    vl::MemorySettings settings;
    vl::CommunityStore store(std::make_shared<CommunityBenchBackend>(), settings, QStringLiteral("1"));
    std::vector<vl::ChatMessage> chat;
    chat.reserve(10000);
    // Messages sit at even minutes, 0, 2, up to 19,998.
    for (int minute = 0; minute < 10000; ++minute) chat.push_back(benchMessage(minute * 2));
    // The live message's minute is odd, so it falls between minutes 10,000 and 10,002, the middle
    // of the chat, and matches no stored time.
    const vl::ChatMessage live = benchMessage(10001);
    for (auto _ : state) {
        // The store is emptied and refilled with the same 10,000 messages outside the timing, so
        // each timed merge meets the same chat rather than one already holding the live message.
        state.PauseTiming();
        store.setMessages({});
        store.setMessages(chat);
        state.ResumeTiming();
        // Only this merge is timed.
        store.mergeMessages({live}, false);
        benchmark::DoNotOptimize(store.messages().data());
    }
    // Reports the size after the last merge, as a check on what the merge left in the store.
    state.counters["messages"] = double(store.messages().size());
}
BENCHMARK(BM_ChatMerge)->Unit(benchmark::kMicrosecond);

// 100 rows as the server sends them: every key, an author object, an answered date on every third.
QByteArray benchQuestionRows() {
    // The rows are joined into one JSON array text, with a comma before every row but the first.
    QByteArray rows = "[";
    for (int i = 0; i < 100; ++i) {
        vl::CommunityQuestion question;
        question.id = QUuid::createUuid();
        question.authorId = QUuid::createUuid();
        question.title = QStringLiteral("How do I make the filter sweep follow the envelope, question %1?").arg(i);
        question.body = QStringLiteral("I have a saw through the ladder filter and want the cutoff to open on every note "
                                       "and close again slowly. Which knob does that? (%1)").arg(i);
        // Rows 0, 3, …, 99 carry an answered date: 34 of the 100.
        if (i % 3 == 0) question.answeredAt = benchStart + std::chrono::minutes(i + 5);
        // Answer counts cycle from 0 to 6.
        question.answersCount = i % 7;
        question.createdAt = benchStart + std::chrono::minutes(i);
        // Only the first author has the third field set, so both of its values occur in the data.
        question.author = vl::CommunityAuthor{question.authorId, QStringLiteral("member_%1").arg(i), i == 0};
        if (i > 0) rows += ',';
        // The row text comes from the app's own encoder, so the decoder reads the shape the
        // encoder writes.
        rows += vl::communityRowJson(question);
    }
    rows += ']';
    return rows;
}

void BM_DecodeQuestions(benchmark::State& state) {
    const QByteArray rows = benchQuestionRows();
    for (auto _ : state) {
        const std::optional<std::vector<vl::CommunityQuestion>> questions = vl::readCommunityQuestions(rows);
        // Both a failed read and a wrong count end the run as an error instead of timing a partial
        // decode.
        if (!questions || questions->size() != 100) state.SkipWithError("the rows did not read");
        benchmark::DoNotOptimize(questions);
    }
    // The same byte count is reported by BM_ParseQuestionsTree, so the two throughputs compare
    // directly, against the budget of 3 times.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * rows.size());
}
BENCHMARK(BM_DecodeQuestions)->Unit(benchmark::kMicrosecond);

void BM_ParseQuestionsTree(benchmark::State& state) {
    const QByteArray rows = benchQuestionRows();
    for (auto _ : state) {
        // Builds the JSON tree alone, with no records made from it.
        const QJsonDocument tree = QJsonDocument::fromJson(rows);
        // The whole text must parse to one array, or the run ends with an error.
        if (!tree.isArray()) state.SkipWithError("the rows did not parse");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * rows.size());
}
BENCHMARK(BM_ParseQuestionsTree)->Unit(benchmark::kMicrosecond);

} // namespace

// The library's main runs every registered benchmark; this file needs no application object,
// unlike the other bench programs.
BENCHMARK_MAIN();
