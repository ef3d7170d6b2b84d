/*
 * Runs a line-by-line script of community actions against either an in-process fake community or a
 * hosted server, and prints what each step finds. runFile reads each line, splits it shell-style
 * with communityWords, skips blank lines and # comments, echoes the line, clears the store's error
 * and passes the words to run. run checks the word count, resolves handles and post texts to ids
 * through findUser and findPost, and blocks on the store's coroutine for the action. After each
 * step settle drains queued events and any error the store recorded is printed; the first bad line
 * stops the file and reports its path and line number on stderr. The constructor used decides the
 * backend: community_ is set for the fake, hosted_ for the server, and the lookups branch on which
 * one is set.
 */
#include "CommunityScript.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

namespace communityscript {

namespace {

// Blocks until the task completes by letting QCoro::waitFor run an event loop, then returns its
// value; the overload below serves tasks that return nothing.
template <typename T>
T wait(QCoro::Task<T> task) {
        return QCoro::waitFor(std::move(task));
    }
void wait(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

} // namespace

// Decodes the bytes as UTF-8 using the view's own length, so the view needs no terminating null.
QString communityText(std::string_view view) { return QString::fromUtf8(view.data(), qsizetype(view.size())); }

// The words of a line as a shell splits them: blanks between words, 'single' and "double" quotes,
// a backslash keeping the next character. None when a quote is left open.
std::optional<std::vector<QString>> communityWords(const std::string& line) {
    std::vector<QString> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) word += line[++i];
            else word += c;
        } else if (c == '\'' || c == '"') {
            // Opening a quote marks a word started even if nothing follows, so say "" yields the
            // two words say and an empty string; a'b c' joins into the one word ab c.
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            // A backslash outside quotes keeps the next character literally; a backslash ending
            // the line falls to the last branch and is kept itself.
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(QString::fromStdString(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote yields no words at all, which runFile reports as an error rather than
    // running a partial line.
    if (quote != 0) return std::nullopt;
    if (inWord) words.push_back(QString::fromStdString(word));
    return words;
}

const char* communityStageName(vl::CommunityStore::Stage stage) {
    switch (stage) {
    case vl::CommunityStore::Stage::signedOut: return "signedOut";
    case vl::CommunityStore::Stage::needsName: return "needsName";
    case vl::CommunityStore::Stage::needsRules: return "needsRules";
    case vl::CommunityStore::Stage::ready: return "ready";
    }
    // A value outside the four named stages prints as "?".
    return "?";
}

QString communityHandle(const std::optional<vl::CommunityAuthor>& author) {
    // An absent author prints as "@?".
    return author ? QStringLiteral("@") + author->handle : QStringLiteral("@?");
}

// Rows are indented two spaces so they sit beneath the echoed script line.
void communityRow(const QString& row) { std::printf("  %s\n", qPrintable(row)); }

// store_ is built from community_ and settings_, so those must be declared ahead of it in the
// class, because members initialise in declaration order.
CommunityScript::CommunityScript(std::shared_ptr<vl::FakeCommunity> community, std::optional<QString> developer)
    : community_(std::move(community)), developer_(std::move(developer)),
      store_(community_, settings_, vl::CommunityStore::applicationBuildText()) {}

// pendingEmail_ points at a string the caller owns; the as step writes the email there before the
// web sign-in, so the caller must keep that string alive.
CommunityScript::CommunityScript(std::shared_ptr<vl::HostedCommunity> hosted, QString* pendingEmail)
    : hosted_(std::move(hosted)), pendingEmail_(pendingEmail),
      store_(hosted_, settings_, vl::CommunityStore::applicationBuildText()) {}

// w must hold at least one word; runFile never passes an empty line.
bool CommunityScript::run(const std::vector<QString>& w, QString& problem) {
        const QString step = w[0];
        // need accepts between least and most words; otherwise it puts the usage text in problem
        // and the step returns false.
        const auto need = [&](std::size_t least, std::size_t most, const char* usage) {
            if (w.size() >= least && w.size() <= most) return true;
            problem = QString::fromUtf8(usage);
            return false;
        };
        if (step == "as") {
            if (!need(2, 2, "as EMAIL")) return false;
            // On a server the email is handed over through pendingEmail_ for the browser to use,
            // while the fake edits its state directly; both then refresh so the stage and account
            // reflect the sign-in.
            if (hosted_) {
                *pendingEmail_ = w[1];
                wait(store_.signInOnWeb(vl::WebSignInProvider::google));
            } else {
                signIn(w[1]);
            }
            wait(store_.refresh());
        } else if (step == "account") {
            if (!need(1, 1, "account")) return false;
            wait(store_.refresh());
            // The first arg call fills %1–%3 with strings, and the following calls fill %4 with
            // the rules version and %5 with the developer mark.
            if (const std::optional<vl::CommunityAccount>& account = store_.account())
                communityRow(QStringLiteral("%1  %2  @%3  rules %4%5")
                                 .arg(account->email.value_or(QStringLiteral("(no email)")), account->name.value_or(QStringLiteral("(no name)")),
                                      account->profile ? account->profile->handle : QStringLiteral("?"))
                                 .arg(account->profile ? account->profile->rulesVersion : 0)
                                 .arg(account->profile && account->profile->isDeveloper ? QStringLiteral("  developer") : QString()));
            else
                communityRow(QStringLiteral("signed out"));
        } else if (step == "launch") {
            if (!need(1, 1, "launch")) return false;
            wait(store_.recordLaunch());
        } else if (step == "sign-out") {
            if (!need(1, 1, "sign-out")) return false;
            wait(store_.signOut());
        } else if (step == "handle") {
            if (!need(2, 2, "handle NAME")) return false;
            wait(store_.chooseHandle(w[1]));
        } else if (step == "rules") {
            if (!need(1, 1, "rules")) return false;
            wait(store_.acceptRules());
        } else if (step == "ask") {
            if (!need(2, 3, "ask TITLE [DETAILS]")) return false;
            // DETAILS is optional and defaults to an empty string.
            wait(store_.ask(w[1], w.size() > 2 ? w[2] : QString()));
        } else if (step == "reply") {
            if (!need(3, 3, "reply TITLE TEXT")) return false;
            // The question is matched by its title or body, and the newest match is used.
            const std::optional<vl::PostRef> question = findPost(vl::PostRef::Kind::question, w[1], problem);
            if (!question) return false;
            wait(store_.reply(question->id, w[2]));
        } else if (step == "say") {
            if (!need(2, 2, "say TEXT")) return false;
            wait(store_.sendChat(w[1]));
        } else if (step == "delete") {
            if (!need(3, 3, "delete KIND TEXT")) return false;
            const std::optional<vl::PostRef> post = findPost(w[1], w[2], problem);
            if (!post) return false;
            wait(store_.deletePost(*post));
        } else if (step == "report") {
            if (!need(4, 5, "report KIND TEXT REASON [DETAILS]")) return false;
            const std::optional<vl::PostRef> post = findPost(w[1], w[2], problem);
            // Both lookups run before either is checked, so when both fail the missing post is
            // what gets reported.
            const std::optional<vl::ReportReason> reason = vl::reportReasonFromText(w[3]);
            if (!post) return false;
            // The comma expression sets problem and then returns false.
            if (!reason) return problem = QStringLiteral("no reason \"%1\"").arg(w[3]), false;
            wait(store_.report(*post, *reason, w.size() > 4 ? w[4] : QString()));
        } else if (step == "block" || step == "unblock" || step == "ban" || step == "unban") {
            if (!need(2, 2, "block|unblock|ban|unban @HANDLE")) return false;
            const std::optional<QUuid> user = findUser(w[1], problem);
            if (!user) return false;
            if (step == "block") wait(store_.block(*user));
            else if (step == "unblock") wait(store_.unblock(*user));
            else if (step == "ban") wait(store_.ban(*user));
            else wait(store_.unban(*user));
        } else if (step == "moderate") {
            if (!need(4, 4, "moderate KIND TEXT STATE")) return false;
            const std::optional<vl::PostRef> post = findPost(w[1], w[2], problem);
            const std::optional<vl::ModerationState> state = vl::moderationStateFromText(w[3]);
            if (!post) return false;
            if (!state) return problem = QStringLiteral("no moderation state \"%1\"").arg(w[3]), false;
            wait(store_.moderate(*post, *state));
        } else if (step == "close-report") {
            if (!need(3, 3, "close-report N yes|no")) return false;
            bool number = false;
            // N counts from 1, so 2 becomes index 1; text that isn't a number sets number to false
            // and is rejected with the same usage message.
            const qsizetype index = w[1].toLongLong(&number) - 1;
            if (!number || index < 0 || index >= qsizetype(store_.reports().size()) || (w[2] != "yes" && w[2] != "no"))
                return problem = QStringLiteral("close-report N yes|no: N counts the reports listed, from 1"), false;
            // The index refers to the reports the store holds now, as a reports step lists them;
            // yes and no become true and false.
            wait(store_.closeReport(store_.reports()[std::size_t(index)].id, w[2] == "yes"));
        } else if (step == "delete-account") {
            if (!need(1, 1, "delete-account")) return false;
            vl::CommunityAccount someoneElse;
            someoneElse.userId = QUuid::createUuid();
            // With nobody signed in, the call is given an account with a fresh random id that
            // matches no existing user.
            const vl::CommunityAccount account = store_.account().value_or(someoneElse);
            const std::optional<bool> revoked = wait(store_.deleteAccount(std::nullopt, account));
            // deleted is printed only when the result holds a value.
            if (revoked) std::printf("  deleted\n");
        } else if (step == "stage") {
            if (!need(1, 1, "stage")) return false;
            std::printf("  %s\n", communityStageName(store_.stage()));
        } else if (step == "questions") {
            if (!need(1, 2, "questions [waiting]")) return false;
            if (w.size() == 2 && w[1] != "waiting") return problem = QStringLiteral("questions [waiting]"), false;
            // The single optional word must be waiting, and it switches the store to waiting
            // questions only; without it the filter is turned off again.
            wait(store_.setWaitingOnly(w.size() == 2));
            for (const vl::CommunityQuestion& q : store_.questions())
                communityRow(QStringLiteral("%1  %2  %3  %4 answers%5")
                                 .arg(q.title, communityHandle(q.author), vl::moderationStateText(q.moderationState))
                                 .arg(q.answersCount)
                                 .arg(q.answeredAt ? QStringLiteral("  answered") : QString()));
        } else if (step == "answers") {
            if (!need(2, 2, "answers TITLE")) return false;
            const std::optional<vl::PostRef> question = findPost(vl::PostRef::Kind::question, w[1], problem);
            if (!question) return false;
            wait(store_.loadAnswers(question->id));
            const auto found = store_.answers().find(question->id);
            // Answers are kept per question id; when the question has no entry, nothing is
            // printed.
            if (found != store_.answers().end())
                for (const vl::CommunityAnswer& a : found->second)
                    communityRow(QStringLiteral("%1  %2  %3").arg(a.body, communityHandle(a.author),
                                                                  vl::moderationStateText(a.moderationState)));
        } else if (step == "live") {
            // The next N events of a live chat of its own: "connected", "message TEXT", "removed".
            if (!need(2, 3, "live N [SECONDS]")) return false;
            bool countOk = false, secondsOk = true;
            const int count = w[1].toInt(&countOk);
            const double seconds = w.size() == 3 ? w[2].toDouble(&secondsOk) : 10.0;
            // N must be a whole number of 1 or more, and SECONDS, which defaults to 10, must lie
            // in (0, 3600].
            if (!countOk || count < 1 || !secondsOk || seconds <= 0 || seconds > 3600)
                return problem = QStringLiteral("live N [SECONDS]: N events (1 or more) within SECONDS"), false;
            // The stream is taken straight from whichever backend this script was built with, not
            // through the store.
            vl::CommunityBackend& backend = hosted_ ? static_cast<vl::CommunityBackend&>(*hosted_) : *community_;
            // Shared by the listening coroutine and the waiting loop below, through a shared_ptr,
            // so each can read it for as long as it runs.
            struct Heard {
                int printed = 0;
                bool ended = false;
                vl::Cancellation stop;
            };
            auto heard = std::make_shared<Heard>();
            // The lambda captures nothing and is called at once, so the stream, state and count
            // reach the coroutine as parameters kept in its frame rather than as captures.
            auto listening = [](vl::ChatStream stream, std::shared_ptr<Heard> into, int count) -> QCoro::Task<> {
                while (into->printed < count) {
                    // An empty event, because the stream ended or stop was cancelled, ends the
                    // loop.
                    std::optional<vl::ChatEvent> event = co_await stream.next(into->stop);
                    if (!event) break;
                    ++into->printed;
                    if (event->kind == vl::ChatEvent::Kind::connected) communityRow(QStringLiteral("connected"));
                    else if (event->kind == vl::ChatEvent::Kind::message) communityRow(QStringLiteral("message ") + event->message.body);
                    else communityRow(QStringLiteral("removed"));
                }
                into->ended = true;
            }(backend.liveChat(), heard, count);
            QElapsedTimer clock;
            clock.start();
            // Events are processed in slices of up to 20 ms until the coroutine ends or the time
            // runs out.
            while (!heard->ended && clock.elapsed() < qint64(seconds * 1000))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // A shortfall is printed as a row and is not an error; for example, 2 of 3 events
            // heard within 10 s.
            if (heard->printed < count) communityRow(QStringLiteral("(%1 of %2 events within %3 s)").arg(heard->printed).arg(count).arg(seconds));
            // Cancelling stop ends the coroutine's pending wait, and settle gives it the chance to
            // finish.
            heard->stop.cancel();
            settle();
        } else if (step == "chat") {
            if (!need(1, 1, "chat")) return false;
            // On a server the chat is not kept live here: its newest messages are read first.
            if (hosted_) {
                // A failed read is recorded in the store's error, which runFile prints after the
                // step, and the messages already held are still listed.
                const vl::CommunityResult<std::vector<vl::ChatMessage>> page = wait(hosted_->loadChat());
                if (page.ok()) store_.mergeMessages(page.value(), true);
                else store_.setError(page.error().message);
            }
            for (const vl::ChatMessage& m : store_.messages())
                communityRow(QStringLiteral("%1  %2  %3").arg(m.body, communityHandle(m.author),
                                                              vl::moderationStateText(m.moderationState)));
        } else if (step == "blocked") {
            if (!need(1, 1, "blocked")) return false;
            // The blocked people are printed straight from the task's result.
            for (const vl::CommunityAuthor& author : wait(store_.loadBlocked())) communityRow(QStringLiteral("@") + author.handle);
        } else if (step == "reports") {
            if (!need(1, 1, "reports")) return false;
            wait(store_.refresh());
            // Numbering starts at 1 to match the N that close-report takes; newlines in a report's
            // text become spaces so each report stays on one line, and (deleted) marks a report
            // whose post is gone.
            int number = 0;
            for (const vl::CommunityReport& r : store_.reports())
                communityRow(QStringLiteral("%1. %2  @%3  %4  %5%6")
                                 .arg(++number)
                                 .arg(QString(r.text).replace(QLatin1Char('\n'), QLatin1Char(' ')), r.authorHandle.value_or(QStringLiteral("?")),
                                      r.kind, vl::reportReasonText(r.reason))
                                 .arg(r.post ? QString() : QStringLiteral("  (deleted)")));
        } else if (step == "banned") {
            if (!need(1, 1, "banned")) return false;
            wait(store_.refresh());
            // Bans with an empty reason print (no reason).
            for (const vl::BannedAccount& banned : store_.bans())
                communityRow(QStringLiteral("@%1  %2").arg(banned.handle.value_or(QStringLiteral("?")),
                                                           banned.reason.isEmpty() ? QStringLiteral("(no reason)") : banned.reason));
        } else {
            // Any other first word stops the script with this message.
            problem = QStringLiteral("unknown step \"%1\"").arg(step);
            return false;
        }
        // Events queued by the step are run before the next line, so its effects are visible to
        // that line.
        settle();
        return true;
    }


bool CommunityScript::runFile(const std::string& path) {
    std::ifstream file{path};
    if (!file) {
        std::fprintf(stderr, "%s: can't be read\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // Removes a carriage return left by CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::optional<std::vector<QString>> lineWords = communityWords(line);
        // A line whose first word starts with # is a comment; a line with an unclosed quote is not
        // skipped, so it reaches the error below.
        if (lineWords && (lineWords->empty() || lineWords->front().startsWith(QLatin1Char('#')))) continue;
        std::printf("%s\n", line.c_str());
        // This preset message is reported only when splitting failed; run replaces it with its own
        // reason when it fails.
        QString problem = QStringLiteral("a quote is left open");
        // Clearing the error first means any error printed afterwards belongs to this line.
        store_.setError(std::nullopt);
        if (!lineWords || !run(*lineWords, problem)) {
            // stdout is flushed first so the echoed line appears ahead of the message on stderr.
            std::fflush(stdout);
            std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, qPrintable(problem));
            return false;
        }
        // Errors the store records do not stop the script; they are printed and the next line
        // runs.
        if (const std::optional<QString>& error = store_.error()) std::printf("error: %s\n", qPrintable(*error));
    }
    std::fflush(stdout);
    return true;
}

void CommunityScript::settle() {
        // Ten passes handle events that earlier passes posted, up to ten rounds deep; none of them
        // waits for new events to arrive.
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Signs the person in, making them on first use; the developer starts named and with the rules
    // accepted.
void CommunityScript::signIn(const QString& email) {
        community_->edit([&](vl::FakeCommunity::State& state) {
            auto known = state.emailAccounts.find(email);
            // The first sign-in with an email gives it a new id; later sign-ins reuse that id.
            if (known == state.emailAccounts.end()) {
                const QUuid id = QUuid::createUuid();
                known = state.emailAccounts.insert({email, id}).first;
                if (developer_ && email == *developer_) {
                    state.developerId = id;
                    // The developer's handle is the part of the email before the @, so x@y gets
                    // the handle x.
                    state.profiles.insert({id, vl::CommunityProfile{id, email.section(QLatin1Char('@'), 0, 0), true, 1}});
                }
            }
            state.signedIn = vl::CommunityAccount{known->second, email, false, std::nullopt, std::nullopt};
        });
    }

std::optional<QUuid> CommunityScript::findUser(const QString& handle, QString& problem) const {
        // A leading @ is optional: @name and name find the same person.
        const QString bare = handle.startsWith(QLatin1Char('@')) ? handle.mid(1) : handle;
        if (community_) {
            for (const auto& [id, profile] : community_->state().profiles)
                if (profile.handle == bare) return id;
        } else {
            // The server's public profiles, by name.
            const QByteArray get = QByteArrayLiteral("GET");
            const vl::ClientReply reply = wait(hosted_->client().rest(
                get, QStringLiteral("profiles?select=id,handle,is_developer&handle=eq.%1")
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(bare)))));
            if (!reply.ok()) return problem = QStringLiteral("the people could not be read: %1").arg(reply.failure->message), std::nullopt;
            // Each returned row's handle is compared again, and a row that can't be read as an
            // author is skipped.
            for (const QJsonValue& row : QJsonDocument::fromJson(reply.body).array())
                if (const std::optional<vl::CommunityAuthor> author = vl::readCommunityAuthor(row.toObject()); author && author->handle == bare)
                    return author->id;
        }
        // Reached when no profile matched, which includes an empty result.
        problem = QStringLiteral("nobody is called @%1").arg(bare);
        return std::nullopt;
    }

std::optional<vl::PostRef> CommunityScript::findPost(const QString& kind, const QString& text, QString& problem) const {
        for (const vl::PostRef::Kind candidate : {vl::PostRef::Kind::question, vl::PostRef::Kind::answer, vl::PostRef::Kind::message})
            if (kind == vl::postKindText(candidate)) return findPost(candidate, text, problem);
        problem = QStringLiteral("a post is a question, an answer or a message, not \"%1\"").arg(kind);
        return std::nullopt;
    }
    // The newest post of the kind whose title or text is the one given.
std::optional<vl::PostRef> CommunityScript::findPost(vl::PostRef::Kind kind, const QString& text, QString& problem) const {
        if (community_) {
            const std::vector<vl::FakeCommunity::Post>& posts = community_->state().posts;
            // Posts are scanned from the end, so the last one stored that matches is the one
            // returned.
            for (auto post = posts.rbegin(); post != posts.rend(); ++post)
                if (post->ref.kind == kind && (post->title == text || post->body == text)) return post->ref;
        } else if (const std::optional<vl::PostRef> found = findServerPost(kind, text, problem)) {
            return found;
        } else if (!problem.isEmpty()) {
            return std::nullopt;
        }
        problem = QStringLiteral("no %1 \"%2\"").arg(vl::postKindText(kind), text);
        return std::nullopt;
    }

// The newest post of the kind with that title or text that the server lets the person signed in now
// read; none (with the problem when a read failed).
std::optional<vl::PostRef> CommunityScript::findServerPost(vl::PostRef::Kind kind, const QString& text, QString& problem) const {
    // Records the failed read's message and returns an empty result, which each return below
    // converts to an empty PostRef.
    const auto failed = [&](const vl::CommunityError& error) {
        problem = QStringLiteral("the posts could not be read: %1").arg(error.message);
        return std::nullopt;
    };
    if (kind == vl::PostRef::Kind::message) {
        const vl::CommunityResult<std::vector<vl::ChatMessage>> chat = wait(hosted_->loadChat());
        if (!chat.ok()) return failed(chat.error());
        // Messages are scanned from the end of the loaded page, and the first one whose body
        // matches is returned.
        for (auto m = chat.value().rbegin(); m != chat.value().rend(); ++m)
            if (m->body == text) return vl::PostRef::message(m->id);
        return std::nullopt;
    }
    const vl::CommunityResult<std::vector<vl::CommunityQuestion>> questions = wait(hosted_->loadQuestions(false));
    if (!questions.ok()) return failed(questions.error());
    if (kind == vl::PostRef::Kind::question) {
        for (const vl::CommunityQuestion& q : questions.value()) // newest first
            if (q.title == text || q.body == text) return vl::PostRef::question(q.id);
        return std::nullopt;
    }
    // Every question's answers are loaded, one request per question; the answer with the latest
    // createdAt wins, and any failed read ends the whole search.
    std::optional<vl::CommunityAnswer> newest;
    for (const vl::CommunityQuestion& q : questions.value()) {
        const vl::CommunityResult<std::vector<vl::CommunityAnswer>> answers = wait(hosted_->loadAnswers(q.id));
        if (!answers.ok()) return failed(answers.error());
        for (const vl::CommunityAnswer& a : answers.value())
            if (a.body == text && (!newest || newest->createdAt < a.createdAt)) newest = a;
    }
    if (newest) return vl::PostRef::answer(newest->id);
    return std::nullopt;
}


// The probe's browser: asks the sign-in page for the address of "as EMAIL" and hands the address it
// redirects to back to the client, as the desktop would.
std::function<bool(const QUrl&)> probeBrowser(QNetworkAccessManager& network, vl::CommunityClient*& client,
                                               const QString& email) {
    // network, client and email are captured by reference, so they must outlive the returned
    // function and any reply still in flight.
    return [&network, &client, &email](QUrl page) {
        QUrlQuery query(page);
        // login_hint carries the email from the as step to the sign-in page.
        query.addQueryItem(QStringLiteral("login_hint"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
        page.setQuery(query);
        QNetworkRequest request(page);
        // With manual redirects the reply keeps the Location header instead of following it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        // The reply is the connection's context, so the handler goes away together with it.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &client] {
            const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            // client is read when the reply finishes, through the captured reference, so a client
            // cleared meanwhile receives nothing.
            if (client == nullptr) return;
            // A page that does not send the person back ends the sign-in with its words.
            if (location.isValid() && !location.isEmpty()) client->handleRedirect(location);
            else client->handleRedirect(QUrl(QStringLiteral("vellora://auth?error=refused&error_description=") +
                                             QString::fromLatin1(QUrl::toPercentEncoding(
                                                 QJsonDocument::fromJson(body).object().value(QStringLiteral("msg")).toString(
                                                     QStringLiteral("The sign-in page did not send you back."))))));
        });
        // The page counts as opened at once; the outcome reaches the client later through
        // handleRedirect.
        return true;
    };
}

} // namespace communityscript
