// The in-memory community's rules: names, the writer check and its refused words, the clock, what
// each viewer sees, answered questions, reports and automatic review, moderation, bans, blocks and
// deletion.
#include "CommunityFixtures.h"

namespace vl {
namespace {

using namespace community_test;

// Collapses a result into one comparable string: "ok" on success, otherwise the error's message,
// so a test can check a refusal and a success with the same assertion.
QString fakeTestError(const CommunityResult<CommunityDone>& result) { return result.ok() ? QStringLiteral("ok") : result.error().message; }

// Posts as the person, returning the new post's reference.
PostRef fakeTestAsk(CommunityWorld& world, const Person& person, const QString& title) {
    // The post is made as whoever is signed in, so the helper signs the person in first and leaves
    // them signed in for the calls that follow; the returned ref is read from world.lastPost(), so
    // it is the new post only if the call just made stored it last.
    world.signIn(person);
    EXPECT_TRUE(finish(world.community->postQuestion(title, QString())).ok());
    return world.lastPost().ref;
}
// Same pattern as fakeTestAsk, answering the question by its id; the answer is returned by its own
// ref, not the question's.
PostRef fakeTestAnswer(CommunityWorld& world, const Person& person, const PostRef& question, const QString& body) {
    world.signIn(person);
    EXPECT_TRUE(finish(world.community->postAnswer(question.id, body)).ok());
    return world.lastPost().ref;
}
// Each message gets a fresh QUuid as its second argument, so no two calls in a test ever pass the
// same one.
PostRef fakeTestSay(CommunityWorld& world, const Person& person, const QString& body) {
    world.signIn(person);
    EXPECT_TRUE(finish(world.community->postMessage(body, QUuid::createUuid())).ok());
    return world.lastPost().ref;
}
// Scans every stored post for a matching ref, kind and id alike; an unknown ref records a
// non-fatal failure and returns visible so the rest of the test still runs.
ModerationState fakeTestState(const CommunityWorld& world, const PostRef& ref) {
    for (const FakeCommunity::Post& post : world.community->state().posts)
        if (post.ref == ref) return post.state;
    ADD_FAILURE() << "no such post";
    return ModerationState::visible;
}

// Each case tries one handle as the same user: "ab" is too short, "Abc" has a capital, "a-b" a
// hyphen, 25 letters is one too many, " abc" a leading space and "abç" a letter outside ASCII;
// "abc" and 24 letters pass, and both another's name and one's own current name count as taken.
TEST(FakeCommunity, HandlesFollowTheNameRules) {
    const QString taken = FakeCommunity::nameTakenMessage(), bad = FakeCommunity::badNameMessage();
    struct Case {
        QString handle;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("ab"), bad},       {QStringLiteral("Abc"), bad},          {QStringLiteral("a-b"), bad},
        {QString(25, QLatin1Char('a')), bad}, {QStringLiteral(" abc"), bad},      {QStringLiteral("abç"), bad},
        {QStringLiteral("abc"), QStringLiteral("ok")}, {QString(24, QLatin1Char('z')), QStringLiteral("ok")},
        {QStringLiteral("bob"), taken},    {QStringLiteral("newbie"), taken}, // the user's own current name
    };
    CommunityWorld world;
    Person newbie{QUuid::createUuid(), QStringLiteral("newbie"), false, 1};
    // Newbie's profile is stored directly in state, so the first case starts from a named profile
    // without going through setHandle.
    world.community->edit([&](FakeCommunity::State& state) { state.profiles.insert({newbie.id, newbie.profile()}); });
    for (const Case& test : cases) {
        SCOPED_TRACE(test.handle.toStdString());
        // Each case signs in again, so every attempt starts from the same sign-in whatever the
        // case before it did.
        world.signIn(newbie);
        const CommunityResult<CommunityProfile> result = finish(world.community->setHandle(test.handle));
        EXPECT_EQ(result.ok() ? QStringLiteral("ok") : result.error().message, test.expected);
        if (result.ok()) {
            // A new name replaces the profile: rules again, never the developer.
            EXPECT_EQ(result.value().rulesVersion, 0);
            EXPECT_FALSE(result.value().isDeveloper);
            // After a success the stored profile is put back to "newbie". Without this, "abc"
            // would become the current name, and the later "newbie" case would expect "taken"
            // against a name that no longer exists.
            world.community->edit([&](FakeCommunity::State& state) { state.profiles.insert_or_assign(newbie.id, newbie.profile()); });
        }
    }
    world.signOut();
    // With nobody signed in the call fails with notAllowed before any name rule is checked.
    EXPECT_EQ(finish(world.community->setHandle(QStringLiteral("abcd"))).error(), CommunityError::notAllowed());
    // Accepting the rules needs a name first.
    Person nameless{QUuid::createUuid(), QString()};
    world.signIn(nameless);
    // A sign-in with an empty handle cannot accept any rules version; noNameMessage comes back
    // instead.
    EXPECT_EQ(fakeTestError(finish(world.community->acceptRules(1))), FakeCommunity::noNameMessage());
    ASSERT_TRUE(finish(world.community->setHandle(QStringLiteral("nameless"))).ok());
    // The sign-in's own copy waits for the next account load.
    EXPECT_FALSE(world.community->state().signedIn->profile);
    EXPECT_EQ(finish(world.community->loadAccount()).value()->profile->handle, "nameless");
}

// Four people who may not write (signed out, without a profile, with rules version 0, banned) each
// try all four writing calls; every call must fail with notAllowed and leave the post count and
// the clock untouched, so the refusal comes before anything is stored or the clock moves.
TEST(FakeCommunity, TheWriterCheckRefusesWhoMayNotWrite) {
    CommunityWorld world;
    Person unruled{QUuid::createUuid(), QStringLiteral("unruled"), false, 0};
    Person nameless{QUuid::createUuid(), QString()};
    world.community->edit([&](FakeCommunity::State& state) {
        state.profiles.insert({unruled.id, unruled.profile()});
        // Eve is banned only in this world; later tests build their own worlds, where she is not
        // banned.
        state.bans.insert(world.eve.id);
    });
    // Ann's question exists before the cases run, so postAnswer and report have a real target and
    // any failure comes from the writer check, not from a missing post.
    const PostRef question = fakeTestAsk(world, world.ann, QStringLiteral("A question"));
    const QString notAllowed = CommunityError::notAllowed().message;
    struct Case {
        const char* who;
        std::function<void()> signIn;
    };
    const std::vector<Case> cases = {{"signed out", [&] { world.signOut(); }},
                                     {"no profile", [&] { world.signIn(nameless); }},
                                     {"rules version 0", [&] { world.signIn(unruled); }},
                                     {"banned", [&] { world.signIn(world.eve); }}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.who);
        test.signIn();
        // Snapshots taken after signing in and before the four calls, so a partial write by any
        // one of them would show.
        const std::size_t posts = world.community->state().posts.size();
        const CommunityDate clock = world.community->state().clock;
        EXPECT_EQ(fakeTestError(finish(world.community->postQuestion(QStringLiteral("Title"), QString()))), notAllowed);
        EXPECT_EQ(fakeTestError(finish(world.community->postAnswer(question.id, QStringLiteral("x")))), notAllowed);
        EXPECT_EQ(fakeTestError(finish(world.community->postMessage(QStringLiteral("x"), QUuid::createUuid()))), notAllowed);
        EXPECT_EQ(fakeTestError(finish(world.community->report(question, ReportReason::spam, QString()))), notAllowed);
        EXPECT_EQ(world.community->state().posts.size(), posts);
        EXPECT_EQ(world.community->state().clock, clock);
    }
}

// An entry refuses text case-insensitively where it stands as a whole word or with the endings
// shown: "word" refuses "WORDS!", "wording", "worded." and "wordin", but not "wordy", "sword" or
// "crossword". A space in an entry matches any run of whitespace, as with "Bad\n\n  idea".
TEST(FakeCommunity, BlockedWordsRefuseWholeWordsAndTheirEndings) {
    // The world is built with this blocked-word list, and every post below is checked against it.
    CommunityWorld world({QStringLiteral("word"), QStringLiteral("bad idea"), QStringLiteral("(unclosed"),
                          QStringLiteral("straße"), QStringLiteral("c++")});
    world.signIn(world.ann);
    const QString refused = FakeCommunity::wordingMessage();
    struct Case {
        QString text;
        bool refuses;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Word"), true},           {QStringLiteral("WORDS!"), true},
        {QStringLiteral("the wording"), true},    {QStringLiteral("worded."), true},
        {QStringLiteral("a word"), true},         {QStringLiteral("wordin"), true},
        {QStringLiteral("sword"), false},         {QStringLiteral("wordy"), false},
        {QStringLiteral("crossword"), false},     {QStringLiteral("passwords"), false},
        {QStringLiteral("Bad\n\n  idea"), true},  {QStringLiteral("badidea"), false},
        {QStringLiteral("(unclosed"), false},     // an entry that does not compile refuses nothing
        {QStringLiteral("STRASSE"), false},       {QStringLiteral("Straße!"), true},
        {QStringLiteral("éword"), false},         // letters beyond ASCII count as letters
        {QStringLiteral("cc"), true},             // an entry is a regular expression, not escaped
        {QStringLiteral("hello there"), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        EXPECT_EQ(fakeTestError(finish(world.community->postMessage(test.text, QUuid::createUuid()))),
                  test.refuses ? refused : QStringLiteral("ok"));
    }
    // In a question the words are looked for in the title and body joined, before the title's length.
    EXPECT_EQ(fakeTestError(finish(world.community->postQuestion(QStringLiteral(" ab "), QStringLiteral("a word")))), refused);
}

// A title is trimmed and must keep at least three characters, counted by character rather than
// UTF-16 unit. "\t🎹🎹 " trims to two emoji, four UTF-16 units, and is refused, while three emoji
// pass.
TEST(FakeCommunity, QuestionTitlesNeedThreeCharactersAndTheClockMovesAMinuteAPost) {
    CommunityWorld world;
    world.signIn(world.ann);
    struct Case {
        QString title;
        bool accepted;
    };
    const std::vector<Case> cases = {{QStringLiteral(" ab "), false},  {QStringLiteral("   "), false},
                                     {QStringLiteral("\t🎹🎹 "), false}, {QStringLiteral("abc"), true},
                                     {QStringLiteral("🎹🎹🎹"), true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title.toStdString());
        EXPECT_EQ(fakeTestError(finish(world.community->postQuestion(test.title, QString()))),
                  test.accepted ? QStringLiteral("ok") : FakeCommunity::noTitleMessage());
    }
    // Only the two accepted titles were stored. Their times 1 and 2 show that the three refusals
    // before them never moved the clock, and that each stored post moves it one step.
    ASSERT_EQ(world.community->state().posts.size(), 2u);
    EXPECT_EQ(world.post(0).createdAt, communityTime(1));
    EXPECT_EQ(world.post(1).createdAt, communityTime(2));
}

// Ann's question gets a developer answer and Bob's; Cat's question is put under review by editing
// state; Dan's stays unanswered. A question counts as answered only while a developer answer on it
// is visible.
TEST(FakeCommunity, AnsweredCountsOnlyAVisibleDeveloperAnswer) {
    CommunityWorld world;
    const PostRef question = fakeTestAsk(world, world.ann, QStringLiteral("Question"));
    const PostRef devAnswer = fakeTestAnswer(world, world.dev, question, QStringLiteral("dev"));
    fakeTestAnswer(world, world.bob, question, QStringLiteral("bob"));
    const PostRef underReview = fakeTestAsk(world, world.cat, QStringLiteral("Under review"));
    world.community->edit([&](FakeCommunity::State& state) {
        // The moderation state is set directly in state, with no report or moderatePost call
        // involved.
        for (FakeCommunity::Post& post : state.posts)
            if (post.ref == underReview) post.state = ModerationState::underReview;
    });
    fakeTestAsk(world, world.dan, QStringLiteral("Waiting"));
    world.signOut();
    // Signed out, the list runs newest first: "Waiting", then Ann's question. Cat's question is
    // left out because it is under review.
    std::vector<CommunityQuestion> all = finish(world.community->loadQuestions(false)).value();
    ASSERT_EQ(all.size(), 2u); // the one under review is its author's and the developer's
    EXPECT_EQ(all[0].title, "Waiting");
    EXPECT_EQ(all[1].answersCount, 2);
    // post(1) is the developer's answer, the second post made; answeredAt takes its time, not the
    // time of Bob's later answer.
    EXPECT_EQ(all[1].answeredAt, world.post(1).createdAt);
    // With true, only questions without a visible developer answer come back, which here is Dan's
    // alone.
    std::vector<CommunityQuestion> waiting = finish(world.community->loadQuestions(true)).value();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].title, "Waiting");
    world.signIn(world.dev);
    EXPECT_EQ(finish(world.community->loadQuestions(true)).value().size(), 1u);
    ASSERT_TRUE(finish(world.community->moderatePost(devAnswer, ModerationState::hidden)).ok());
    // Once the developer's answer is hidden, Ann's question, the oldest and so last, counts only
    // Bob's answer and has no answeredAt, since a non-developer answer does not mark it answered.
    all = finish(world.community->loadQuestions(false)).value();
    EXPECT_EQ(all.back().answersCount, 1);
    EXPECT_FALSE(all.back().answeredAt);
}

// Ann's second question is hidden while Cat's answer to it stays visible. Each viewer's string
// shows the rule: strangers see only visible posts, an author also sees their own hidden ones, and
// the developer sees everything.
TEST(FakeCommunity, ViewersSeeByTheViewingRule) {
    CommunityWorld world;
    const PostRef question = fakeTestAsk(world, world.ann, QStringLiteral("Visible question"));
    const PostRef bobsAnswer = fakeTestAnswer(world, world.bob, question, QStringLiteral("bob's answer"));
    const PostRef hiddenQuestion = fakeTestAsk(world, world.ann, QStringLiteral("Hidden question"));
    const PostRef orphan = fakeTestAnswer(world, world.cat, hiddenQuestion, QStringLiteral("cat's answer"));
    fakeTestSay(world, world.bob, QStringLiteral("bob says"));
    world.signIn(world.dev);
    ASSERT_TRUE(finish(world.community->moderatePost(hiddenQuestion, ModerationState::hidden)).ok());
    // Signs the viewer in, or signs out for nullopt, then gathers question titles, the answers to
    // both questions and the chat bodies in that order. Joining them with '|' lets one comparison
    // check both what is seen and its order.
    const auto view = [&](std::optional<Person> viewer) {
        if (viewer) world.signIn(*viewer);
        else world.signOut();
        QStringList seen;
        const CommunityResult<std::vector<CommunityQuestion>> questions = finish(world.community->loadQuestions(false));
        for (const CommunityQuestion& q : questions.value()) seen << q.title;
        for (const PostRef& q : {question, hiddenQuestion}) {
            const CommunityResult<std::vector<CommunityAnswer>> answers = finish(world.community->loadAnswers(q.id));
            for (const CommunityAnswer& a : answers.value()) seen << a.body;
        }
        const CommunityResult<std::vector<ChatMessage>> chat = finish(world.community->loadChat());
        for (const ChatMessage& m : chat.value()) seen << m.body;
        return seen.join(QLatin1Char('|'));
    };
    EXPECT_EQ(view(std::nullopt), "Visible question|bob's answer|bob says");
    // Cat sees her own answer under the hidden question but not the question itself; Ann sees her
    // hidden question but not Cat's answer beneath it.
    EXPECT_EQ(view(world.cat), "Visible question|bob's answer|cat's answer|bob says");
    EXPECT_EQ(view(world.dev), "Hidden question|Visible question|bob's answer|cat's answer|bob says");
    EXPECT_EQ(view(world.ann), "Hidden question|Visible question|bob's answer|bob says");
    // Ann blocks Bob: she sees none of his posts, but his answer still counts; Bob still sees hers.
    world.signIn(world.ann);
    ASSERT_TRUE(finish(world.community->block(world.bob.id)).ok());
    // Blocking removes Bob's answer and message from Ann's view only; the count below still
    // includes his answer, and Bob's own view keeps Ann's visible question.
    EXPECT_EQ(view(world.ann), "Hidden question|Visible question");
    world.signIn(world.ann);
    EXPECT_EQ(finish(world.community->loadQuestions(false)).value().back().answersCount, 1);
    EXPECT_EQ(view(world.bob), "Visible question|bob's answer|bob says");
    (void)bobsAnswer;
    (void)orphan;
}

// A post goes under review on its third report from distinct reporters whose reports are still
// open; a repeat report from one person is refused with alreadyDoneMessage.
TEST(FakeCommunity, ThreeDifferentReportersPutAPostUnderReview) {
    CommunityWorld world;
    const PostRef message = fakeTestSay(world, world.ann, QStringLiteral("hello all"));
    const PostRef devMessage = fakeTestSay(world, world.dev, QStringLiteral("from the developer"));
    const auto reportAs = [&](const Person& person, const PostRef& post) {
        world.signIn(person);
        return fakeTestError(finish(world.community->report(post, ReportReason::spam, QStringLiteral("details"))));
    };
    EXPECT_EQ(reportAs(world.bob, message), "ok");
    EXPECT_EQ(reportAs(world.bob, message), FakeCommunity::alreadyDoneMessage());
    EXPECT_EQ(reportAs(world.cat, message), "ok");
    EXPECT_EQ(fakeTestState(world, message), ModerationState::visible);
    EXPECT_EQ(reportAs(world.dan, message), "ok");
    EXPECT_EQ(fakeTestState(world, message), ModerationState::underReview);
    // The developer's post stays visible however many report it.
    for (const Person* person : {&world.ann, &world.bob, &world.cat, &world.dan}) EXPECT_EQ(reportAs(*person, devMessage), "ok");
    EXPECT_EQ(fakeTestState(world, devMessage), ModerationState::visible);

    // Keeping the post closes every report on it; the earlier reporters cannot report again, and three
    // new reporters are needed.
    world.signIn(world.dev);
    // The seven open reports are three on Ann's message and four on the developer's; the first is
    // one of those on Ann's message, carrying its kind, text, author and ref.
    std::vector<CommunityReport> open = finish(world.community->loadOpenReports()).value();
    ASSERT_EQ(open.size(), 7u);
    EXPECT_EQ(open[0].kind, "message");
    EXPECT_EQ(open[0].text, "hello all");
    EXPECT_EQ(open[0].authorHandle, "ann");
    EXPECT_EQ(open[0].post, message);
    // Keeping the post closes its three reports, leaving 7 - 3 = 4 open, and Bob's earlier report
    // still blocks him from reporting again.
    ASSERT_TRUE(finish(world.community->moderatePost(message, ModerationState::visible)).ok());
    EXPECT_EQ(finish(world.community->loadOpenReports()).value().size(), 4u);
    EXPECT_EQ(fakeTestState(world, message), ModerationState::visible);
    EXPECT_EQ(reportAs(world.bob, message), FakeCommunity::alreadyDoneMessage());
    // Eve and the developer make two new open reports, still short of three; Fay, a fresh profile
    // added just below, makes the third and puts the post under review.
    EXPECT_EQ(reportAs(world.eve, message), "ok");
    EXPECT_EQ(reportAs(world.dev, message), "ok");
    EXPECT_EQ(fakeTestState(world, message), ModerationState::visible);
    Person fay{QUuid::createUuid(), QStringLiteral("fay")};
    world.community->edit([&](FakeCommunity::State& state) { state.profiles.insert({fay.id, fay.profile()}); });
    EXPECT_EQ(reportAs(fay, message), "ok");
    EXPECT_EQ(fakeTestState(world, message), ModerationState::underReview);
    // A hidden post stays hidden; a report closed by hand still counts against its reporter.
    world.signIn(world.dev);
    ASSERT_TRUE(finish(world.community->moderatePost(message, ModerationState::hidden)).ok());
    EXPECT_EQ(fakeTestState(world, message), ModerationState::hidden);
    const QUuid devReport = finish(world.community->loadOpenReports()).value().front().id;
    // Closing a report by hand succeeds once; a second close of the same id finds no open report.
    EXPECT_EQ(fakeTestError(finish(world.community->closeReport(devReport, false))), "ok");
    EXPECT_EQ(fakeTestError(finish(world.community->closeReport(devReport, true))), FakeCommunity::noOpenReportMessage());
    EXPECT_EQ(reportAs(world.ann, devMessage), FakeCommunity::alreadyDoneMessage());
    // Moderating or reporting what is not there.
    world.signIn(world.dev);
    // Message's id with the answer kind names no post, so moderating it gives
    // nothingToModerateMessage; a report on that id with the question kind is refused with
    // notAllowed.
    EXPECT_EQ(fakeTestError(finish(world.community->moderatePost(PostRef::answer(message.id), ModerationState::visible))),
              FakeCommunity::nothingToModerateMessage());
    EXPECT_EQ(reportAs(world.cat, PostRef::question(message.id)), CommunityError::notAllowed().message);
}

// Being named in developerId is not enough: without the developer flag on his profile, Bob is
// refused every developer call. Signed out, the account calls that need no rules (block, unblock,
// delete, loadBlocked, deleteAccount) are refused too.
TEST(FakeCommunity, DeveloperOperationsNeedTheDevelopersProfile) {
    CommunityWorld world;
    const PostRef message = fakeTestSay(world, world.ann, QStringLiteral("hi"));
    // Bob is named the developer but his profile lacks the flag.
    world.community->edit([&](FakeCommunity::State& state) { state.developerId = world.bob.id; });
    world.signIn(world.bob);
    const QString notAllowed = CommunityError::notAllowed().message;
    EXPECT_EQ(finish(world.community->loadOpenReports()).error().message, notAllowed);
    EXPECT_EQ(fakeTestError(finish(world.community->moderatePost(message, ModerationState::hidden))), notAllowed);
    EXPECT_EQ(fakeTestError(finish(world.community->closeReport(QUuid::createUuid(), true))), notAllowed);
    EXPECT_EQ(fakeTestError(finish(world.community->ban(world.ann.id, QString()))), notAllowed);
    EXPECT_EQ(fakeTestError(finish(world.community->unban(world.ann.id))), notAllowed);
    EXPECT_EQ(finish(world.community->loadBanned()).error().message, notAllowed);
    world.signOut();
    EXPECT_EQ(fakeTestError(finish(world.community->block(world.ann.id))), notAllowed);
    EXPECT_EQ(fakeTestError(finish(world.community->unblock(world.ann.id))), notAllowed);
    EXPECT_EQ(fakeTestError(finish(world.community->deletePost(message))), notAllowed);
    EXPECT_EQ(finish(world.community->loadBlocked()).error().message, notAllowed);
    EXPECT_EQ(finish(world.community->deleteAccount(std::nullopt)).error().message, notAllowed);
}

// Banning hides all three of Ann's posts; unbanning lets her post again but leaves those three
// hidden.
TEST(FakeCommunity, ABanHidesEveryPostAndTheUnbanLeavesThemHidden) {
    CommunityWorld world;
    const PostRef question = fakeTestAsk(world, world.ann, QStringLiteral("Ann asks"));
    const PostRef answer = fakeTestAnswer(world, world.ann, question, QStringLiteral("Ann answers"));
    const PostRef message = fakeTestSay(world, world.ann, QStringLiteral("Ann says"));
    world.signIn(world.dev);
    ASSERT_TRUE(finish(world.community->ban(world.ann.id, QString())).ok());
    // A second ban of the same user still succeeds; the list below keeps one entry for Ann, with
    // the later reason.
    ASSERT_TRUE(finish(world.community->ban(world.ann.id, QStringLiteral("spam"))).ok());
    for (const PostRef& post : {question, answer, message}) EXPECT_EQ(fakeTestState(world, post), ModerationState::hidden);
    std::vector<BannedAccount> banned = finish(world.community->loadBanned()).value();
    ASSERT_EQ(banned.size(), 1u);
    EXPECT_EQ(banned[0].handle, "ann");
    EXPECT_EQ(banned[0].reason, "spam");
    world.signIn(world.ann);
    EXPECT_EQ(fakeTestError(finish(world.community->postMessage(QStringLiteral("let me"), QUuid::createUuid()))),
              CommunityError::notAllowed().message);
    // A banned user can still block and delete.
    EXPECT_TRUE(finish(world.community->block(world.bob.id)).ok());
    world.signIn(world.dev);
    ASSERT_TRUE(finish(world.community->unban(world.ann.id)).ok());
    EXPECT_TRUE(finish(world.community->loadBanned()).value().empty());
    world.signIn(world.ann);
    EXPECT_TRUE(finish(world.community->postMessage(QStringLiteral("back"), QUuid::createUuid())).ok());
    for (const PostRef& post : {question, answer, message}) EXPECT_EQ(fakeTestState(world, post), ModerationState::hidden);
}

// Deleting a question also removes its answers. A report on it stays open without a post, and the
// deleted post cannot be reported again.
TEST(FakeCommunity, DeletionCascades) {
    CommunityWorld world;
    const PostRef question = fakeTestAsk(world, world.ann, QStringLiteral("Ann asks"));
    fakeTestAnswer(world, world.bob, question, QStringLiteral("Bob answers"));
    const PostRef message = fakeTestSay(world, world.ann, QStringLiteral("Ann says"));
    world.signIn(world.cat);
    ASSERT_TRUE(finish(world.community->report(question, ReportReason::hate, QString())).ok());
    // Someone else's post: nothing happens, and no failure.
    world.signIn(world.bob);
    // Bob deleting Ann's question succeeds but removes nothing; all three posts are still there.
    EXPECT_TRUE(finish(world.community->deletePost(question)).ok());
    EXPECT_EQ(world.community->state().posts.size(), 3u);
    // One's own question takes its answers with it; its report stays, without a post.
    world.signIn(world.ann);
    EXPECT_TRUE(finish(world.community->deletePost(question)).ok());
    // Ann's question and Bob's answer are gone, leaving only her message.
    EXPECT_EQ(world.community->state().posts.size(), 1u);
    world.signIn(world.dev);
    const std::vector<CommunityReport> reports = finish(world.community->loadOpenReports()).value();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].post);
    EXPECT_EQ(reports[0].kind, "question");
    // A deleted post cannot be reported.
    world.signIn(world.dan);
    EXPECT_EQ(fakeTestError(finish(world.community->report(question, ReportReason::spam, QString()))),
              CommunityError::notAllowed().message);

    // Deleting the account removes its posts and profile and signs out; blocks of it stay.
    world.signIn(world.bob);
    ASSERT_TRUE(finish(world.community->block(world.ann.id)).ok());
    // appleRevokes is set before both deletions. Ann, signed in without Apple and passing a code,
    // gets false; Cat, signed in with Apple and passing no code, gets true.
    world.community->edit([](FakeCommunity::State& state) { state.appleRevokes = true; });
    world.signIn(world.ann, /*usesApple*/ false);
    EXPECT_EQ(finish(world.community->deleteAccount(QStringLiteral("code"))).value(), false);
    // Ann's message was the last post left, so deleting her account empties the posts; loadAccount
    // then finds nobody signed in.
    EXPECT_TRUE(world.community->state().posts.empty());
    EXPECT_FALSE(finish(world.community->loadAccount()).value());
    // The block of a user without a profile lists nobody.
    world.signIn(world.bob);
    // Bob's block of Ann is still stored, but with her profile gone the block list shows no one.
    EXPECT_TRUE(finish(world.community->loadBlocked()).value().empty());
    world.signIn(world.cat, /*usesApple*/ true);
    EXPECT_EQ(finish(world.community->deleteAccount(std::nullopt)).value(), true);
    (void)message;
}

// Two live chat streams each get connected, then the new message, then its removal. Hiding the
// message and banning its author between those steps send no events, so deleting one's own message
// is the only step that reaches the streams.
TEST(FakeCommunity, DeletingOwnMessageTellsEveryStreamAndModerationTellsNone) {
    CommunityWorld world;
    ChatStream first = world.community->liveChat(), second = world.community->liveChat();
    // settle() runs before the post, so both streams are already connected when the message
    // arrives.
    settle();
    const PostRef message = fakeTestSay(world, world.ann, QStringLiteral("to go"));
    world.signIn(world.dev);
    ASSERT_TRUE(finish(world.community->moderatePost(message, ModerationState::hidden)).ok());
    ASSERT_TRUE(finish(world.community->ban(world.ann.id, QString())).ok());
    world.signIn(world.ann);
    ASSERT_TRUE(finish(world.community->deletePost(message)).ok());
    for (ChatStream* stream : {&first, &second}) {
        QStringList kinds;
        for (int i = 0; i < 3; ++i) {
            // The lambda turns next() into a coroutine task, since finish() awaits a task, and is
            // called at once on the current stream.
            const std::optional<ChatEvent> event = finish([](ChatStream& s) -> QCoro::Task<std::optional<ChatEvent>> {
                co_return co_await s.next();
            }(*stream));
            ASSERT_TRUE(event);
            kinds << QString::number(int(event->kind));
            if (event->kind == ChatEvent::Kind::removed) {
                EXPECT_EQ(event->removedId, message.id);
            }
        }
        EXPECT_EQ(kinds.join(QLatin1Char(' ')), "2 0 1"); // connected, message, removed
    }
    EXPECT_EQ(world.community->listenerCount(), 2u);
    // Assigning an empty ChatStream drops the first listener; settle() lets the community notice,
    // so the count falls from 2 to 1.
    first = ChatStream();
    settle();
    EXPECT_EQ(world.community->listenerCount(), 1u);
}

} // namespace
} // namespace vl
