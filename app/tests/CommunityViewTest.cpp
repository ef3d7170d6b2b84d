// The community window over the in-memory community, in offscreen windows: the bar's buttons, the
// alert and the ban confirmation held back by the sheets, the questions tab and a question's detail,
// the ask sheet's limits, the chat with its paused banner, the post menus, the report form, the
// developer's reports screen, joining and the account screen's deletion; and two windows on one
// community, where a message sent in one appears in the other by itself.
#include "CommunityViewFixture.h"

namespace vl {
namespace {

// ---- The window ----------------------------------------------------------------------------------

TEST_F(CommunityViewTest, FirstOpeningSignedOutWithAFailingServer) {
    // Naming "loadQuestions" in the backend's failing set makes the first refresh fail. The store
    // still counts as loaded, which is all open() waits for, so the window comes up signed out
    // with an error pending.
    w.backend->failing = {QStringLiteral("loadQuestions")};
    w.open();
    // Tab 0 is the questions tab. With nobody signed in, the account button reads "Sign in" and
    // the reports button stays hidden.
    EXPECT_EQ(w.view->tabs().current(), 0);
    EXPECT_EQ(w.view->accountButton().text(), "Sign in");
    EXPECT_FALSE(w.view->reportsButton().isVisible());
    EXPECT_TRUE(w.store.loaded());
    // The failure shows in the "Community" alert; OK clears it.
    ASSERT_TRUE(w.view->alert());
    EXPECT_EQ(w.view->alert()->windowTitle(), "Community");
    // The alert's informative text is the failing backend's message word for word, under the
    // "Community" title.
    EXPECT_EQ(w.view->alert()->informativeText(), "The server said no.");
    w.picture("alert");
    w.view->alert()->button(QMessageBox::Ok)->click();
    // pump() gives the handling queued by the OK click a chance to run before the store's error is
    // checked.
    pump();
    EXPECT_FALSE(w.store.error());
    // "Sign in" opens the join sheet.
    w.view->accountButton().click();
    ASSERT_TRUE(w.view->joinSheet());
    // step() names the join sheet's current step as a string; "signIn" is the first of the three
    // steps the joining test walks through.
    EXPECT_EQ(w.view->joinSheet()->step(), "signIn");
}

TEST_F(CommunityViewTest, AccountButtonTitlesAndWhatTheyOpen) {
    w.open();
    // asNewcomer signs in an account with no handle. The button then reads "Account" and opens the
    // account sheet rather than the join sheet.
    asNewcomer();
    EXPECT_EQ(w.view->accountButton().text(), "Account");
    w.view->accountButton().click();
    pump();
    EXPECT_TRUE(w.view->accountSheet());
    EXPECT_FALSE(w.view->joinSheet());
    // The account sheet is closed before as() signs ann in, so the title that follows is read with
    // no sheet open.
    w.view->accountSheet()->reject();
    as(world.ann);
    // Once the account has a handle, the button shows "@" followed by it.
    EXPECT_EQ(w.view->accountButton().text(), "@ann");
}

TEST_F(CommunityViewTest, DevelopersReportsButtonCountsAndTints) {
    w.open();
    as(world.bob);
    // An ordinary member never gets the reports button; only the developer account below does.
    EXPECT_FALSE(w.view->reportsButton().isVisible());
    as(world.dev);
    EXPECT_TRUE(w.view->reportsButton().isVisible());
    // With no open reports, the button shows a zero count, the plain flag and the accent tint.
    EXPECT_EQ(w.view->reportsButton().text(), "Reports (0)");
    EXPECT_EQ(w.view->reportsButton().symbol(), Icon::flag);
    EXPECT_EQ(w.view->reportsButton().tint(), Theme::accent());
    // Two reports from members.
    world.signIn(world.ann);
    finish(w.store.sendChat(QStringLiteral("one")));
    finish(w.store.sendChat(QStringLiteral("two")));
    world.signIn(world.bob);
    // Every post in the fake community's state gets one spam report from bob, giving two open
    // reports.
    for (const FakeCommunity::Post& post : world.community->state().posts)
        finish(world.community->report(post.ref, ReportReason::spam, QString()));
    // as() refreshes the store, so the developer now sees a non-zero count (here 2). The button
    // switches to the filled flag and the orange tint.
    as(world.dev);
    EXPECT_EQ(w.view->reportsButton().text(), "Reports (2)");
    EXPECT_EQ(w.view->reportsButton().symbol(), Icon::flagFill);
    EXPECT_EQ(w.view->reportsButton().tint(), Theme::orange());
    w.picture("developer-bar");
    // Another member never sees it, whatever the store holds.
    world.signIn(world.cat);
    // Refreshing the store directly, without as(), shows that the button follows the signed-in
    // account alone.
    finish(w.store.refresh());
    EXPECT_FALSE(w.view->reportsButton().isVisible());
}

TEST_F(CommunityViewTest, TheAlertWaitsWhileASheetShowsErrorsItself) {
    w.open();
    as(world.ann);
    // A question is asked first because the report-form row reports the store's first question and
    // needs one to exist.
    finish(w.store.ask(QStringLiteral("A question?"), QString()));
    pump();
    using Opener = std::function<QDialog*(CommunityViewTest&)>;
    struct Row {
        const char* sheet;
        Opener open;
        bool holds;
    };
    // Each row names a sheet, says how to open it, and says whether that sheet takes the store's
    // error itself (holds) instead of letting the window raise its alert. The rules sheet is the
    // only one that doesn't.
    const Row rows[] = {
        {"join", [](CommunityViewTest& t) { t.w.view->join(); return (QDialog*)t.w.view->joinSheet(); }, true},
        {"account", [](CommunityViewTest& t) { t.w.view->openAccount(); return (QDialog*)t.w.view->accountSheet(); }, true},
        {"reports", [](CommunityViewTest& t) { t.w.view->openReports(); return (QDialog*)t.w.view->reportsSheet(); }, true},
        {"report form",
         [](CommunityViewTest& t) {
             // This opens the report form on the first question, which exists only because of the
             // ask above.
             t.w.view->questions().reportRow(t.w.store.questions().front());
             return (QDialog*)t.w.view->reportSheet();
         },
         true},
        {"ask", [](CommunityViewTest& t) { t.w.view->questions().askButton().click(); return (QDialog*)t.w.view->questions().askSheet(); }, true},
        {"rules", [](CommunityViewTest& t) { t.w.view->openRules(); return (QDialog*)t.w.view->rulesSheet(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sheet);
        QDialog* sheet = row.open(*this);
        ASSERT_TRUE(sheet);
        pump();
        // The error is set while the sheet is up. A sheet that holds errors keeps the alert away;
        // the rules sheet lets it appear at once.
        w.store.setError(QStringLiteral("Something failed."));
        pump();
        EXPECT_EQ(w.view->alert() != nullptr, !row.holds);
        // Closing a sheet that keeps the message leaves it for the alert (the join, account and
        // reports sheets clear it as they go).
        w.store.setError(QStringLiteral("Something failed."));
        if (row.holds) {
            sheet->reject();
            pump();
            // Whether the message survives the close depends on the sheet, so the alert is checked
            // only when the store still has an error. When it does, the alert must carry that same
            // text.
            if (w.store.error()) {
                ASSERT_TRUE(w.view->alert());
                EXPECT_EQ(w.view->alert()->informativeText(), "Something failed.");
            }
        }
        // Dismissing any alert, and only then closing the rules sheet, leaves no error and no open
        // sheet. The next row then starts clean.
        if (w.view->alert()) w.view->alert()->button(QMessageBox::Ok)->click();
        if (!row.holds) sheet->reject();
        pump();
        EXPECT_FALSE(w.store.error());
    }
}

TEST_F(CommunityViewTest, BanConfirmationWaitsForTheReportsSheetAndCancellingSendsNothing) {
    w.open();
    as(world.dev);
    w.view->openReports();
    pump();
    // Asking to ban bob while the reports sheet is open puts the confirmation inside that sheet.
    // The window itself shows none.
    w.store.setBanning(CommunityAuthor{world.bob.id, QStringLiteral("bob"), false});
    pump();
    EXPECT_FALSE(w.view->banConfirmation());
    ASSERT_TRUE(w.view->reportsSheet()->banConfirmation()); // the sheet's own
    EXPECT_EQ(w.view->reportsSheet()->banConfirmation()->text(), "Ban @bob?");
    // The sheet's confirmation cancelled: nothing sent, `banning` cleared.
    w.view->reportsSheet()->banConfirmation()->reject();
    pump();
    EXPECT_FALSE(w.store.banning());
    // count("ban") counts the recorded backend calls of that name. Zero proves that cancelling
    // sent nothing.
    EXPECT_EQ(w.backend->count(QStringLiteral("ban")), 0);
    // Set while the sheet is open, the window's confirmation shows once it closes.
    w.store.setBanning(CommunityAuthor{world.bob.id, QStringLiteral("bob"), false});
    pump();
    // Hiding the sheet's confirmation and then the sheet lets reject() close the sheet without
    // answering. banning stays set for the window to pick up.
    w.view->reportsSheet()->banConfirmation()->hide(); // out of the way without answering
    w.view->reportsSheet()->hide();
    w.view->reportsSheet()->reject();
    pump();
    // With the sheet gone, the window shows its own confirmation for the ban still pending, worded
    // the same.
    ASSERT_TRUE(w.view->banConfirmation());
    EXPECT_EQ(w.view->banConfirmation()->text(), "Ban @bob?");
    EXPECT_TRUE(w.view->banConfirmation()->informativeText().startsWith("They can no longer post"));
    w.picture("ban-confirmation");
    // The confirm button is found by its object name. The ban reaches the backend asynchronously,
    // hence the wait for exactly one "ban" call before banning is checked as cleared.
    w.view->banConfirmation()->findChild<QPushButton*>(QStringLiteral("community.confirmBan"))->click();
    ASSERT_TRUE(until([&] { return w.backend->count(QStringLiteral("ban")) == 1; }));
    EXPECT_FALSE(w.store.banning());
}

TEST_F(CommunityViewTest, CommandRRefreshesAndTheChatTabIsRemembered) {
    w.open();
    // Counting the loads first lets the wait look for exactly one more load, not just any load.
    const int before = w.backend->count(QStringLiteral("loadQuestions"));
    // Control+R on the view refreshes it. On macOS, Qt maps ControlModifier to the Command key,
    // which is the shortcut the test is named after.
    QTest::keyClick(w.view, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(until([&] { return w.backend->count(QStringLiteral("loadQuestions")) == before + 1; }));
    // Choosing Chat, closing the window and opening a new one shows the chat again.
    harness::click(w.view->tabs(), w.view->tabs().segmentRect(1).center());
    EXPECT_TRUE(w.store.showsChat());
    EXPECT_TRUE(until([&] { return w.store.hasChatTask(); }));
    // Hiding the frame ends the chat task, so the chat runs only while a window shows it.
    w.frame.hide();
    pump();
    EXPECT_FALSE(w.store.hasChatTask());
    QWidget again;
    auto* layout = new QVBoxLayout(&again);
    // A second view over the same store opens on Chat because the choice lives in the store.
    // Showing that view starts the chat task again.
    auto* second = new CommunityView(w.store, false, &again);
    layout->addWidget(second);
    ASSERT_TRUE(harness::show(again, {520, 760}));
    EXPECT_EQ(second->tabs().current(), 1);
    EXPECT_TRUE(until([&] { return w.store.hasChatTask(); }));
}

// ---- Questions -----------------------------------------------------------------------------------

TEST_F(CommunityViewTest, QuestionListEmptyTextsSwitchAndJoining) {
    // Before the first load, the empty label is not visible even in an empty community.
    EXPECT_FALSE(w.view->questions().emptyLabel().isVisibleTo(w.view));
    w.open();
    EXPECT_EQ(w.view->questions().emptyLabel().text(), "No questions yet. Be the first!");
    // The waiting switch is hidden from signed-out visitors and from members. Only the developer
    // gets it, as below.
    EXPECT_FALSE(w.view->questions().waitingSwitch().isVisibleTo(w.view));
    // Not ready: Ask opens the join sheet and nothing else.
    w.view->questions().askButton().click();
    EXPECT_TRUE(w.view->joinSheet());
    EXPECT_FALSE(w.view->questions().askSheet());
    w.view->joinSheet()->reject();
    // After rejecting the join sheet, ann is signed in, yet the switch stays hidden for her as a
    // plain member.
    as(world.ann);
    EXPECT_FALSE(w.view->questions().waitingSwitch().isVisibleTo(w.view));
    as(world.dev);
    ASSERT_TRUE(w.view->questions().waitingSwitch().isVisibleTo(w.view));
    // The click lands 20 pixels in from the switch's right end. Turning the switch on reloads the
    // questions filtered to waiting ones, which the backend records as "loadQuestions waiting".
    harness::click(w.view->questions().waitingSwitch(), QPointF(w.view->questions().waitingSwitch().width() - 20, 15));
    ASSERT_TRUE(until([&] { return w.backend->count(QStringLiteral("loadQuestions waiting")) == 1; }));
    pump();
    EXPECT_TRUE(w.store.waitingOnly());
    // With the filter on and nothing waiting, the empty label changes to its own text.
    EXPECT_EQ(w.view->questions().emptyLabel().text(), QString::fromUtf8("Nothing waiting. \U0001F389"));
}

TEST_F(CommunityViewTest, RowsCarryMarksReportButtonsAndFourMenus) {
    w.open();
    as(world.ann);
    // Ann asks, then bob asks and replies to ann's question. The list now holds two questions by
    // different authors, one of them with a reply.
    finish(w.store.ask(QStringLiteral("Ann asks"), QString()));
    as(world.bob);
    finish(w.store.ask(QStringLiteral("Bob asks"), QString()));
    finish(w.store.reply(question(QStringLiteral("Ann asks")), QStringLiteral("A reply")));
    w.refresh();
    // Rows come newest first: bob's question, then ann's with "1 reply" in its accessible
    // description.
    std::vector<QuestionRow*> rows = w.view->questions().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->question().title, "Bob asks");
    EXPECT_TRUE(rows[1]->accessibleDescription().contains("1 reply"));
    // Bob's own row offers no Report button; Ann's does, and it opens the report form.
    QTest::mouseMove(rows[0], QPoint(20, 10));
    pump();
    // Hovering bob's own row as bob leaves its Report button hidden.
    EXPECT_FALSE(rows[0]->reportButton().isVisible());
    // Hover is simulated by sending an enter event straight to ann's row. That shows the Report
    // button on someone else's post.
    QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), QPointF(20, 10));
    QApplication::sendEvent(rows[1], &enter);
    EXPECT_TRUE(rows[1]->reportButton().isVisible());
    w.picture("questions-hover");
    rows[1]->reportButton().click();
    pump();
    ASSERT_TRUE(w.view->reportSheet());
    // The form reports the row's question, identified as a question PostRef by its id.
    EXPECT_EQ(w.view->reportSheet()->post(), PostRef::question(rows[1]->question().id));
    w.view->reportSheet()->reject();
    pump();
    // Rejecting the form clears the store's reporting target.
    EXPECT_FALSE(w.store.reporting());
    // The four menus.
    EXPECT_EQ(menuTexts(w.view->questions().rowMenu(*rows[1])), (QStringList{"Report…", "Block @ann"}));
    EXPECT_EQ(menuTexts(w.view->questions().rowMenu(*rows[0])), (QStringList{"Delete"}));
    as(world.dev);
    // The rows are read again after each refresh instead of reusing the earlier pointers.
    rows = w.view->questions().rows();
    // For the developer, a separator and the moderation actions follow the member's two entries.
    EXPECT_EQ(menuTexts(w.view->questions().rowMenu(*rows[1])), (QStringList{"Report…", "Block @ann", "—", "Hide", "Ban @ann…"}));
    finish(w.store.ask(QStringLiteral("Dev asks"), QString()));
    finish(w.store.moderate(PostRef::question(question(QStringLiteral("Dev asks")).id), ModerationState::hidden));
    pump();
    rows = w.view->questions().rows();
    // The developer's own hidden question is newest, so it comes first. Its menu offers "Show
    // again" where a visible post offers Hide.
    EXPECT_EQ(menuTexts(w.view->questions().rowMenu(*rows[0])), (QStringList{"Delete", "—", "Show again"}));
    // Signed out: Report… asks to join.
    world.signOut();
    w.refresh();
    rows = w.view->questions().rows();
    QMenu& menu = w.view->questions().rowMenu(*rows[0]);
    // Signed out, Report… opens the join sheet and sets no report target.
    menuAction(menu, QStringLiteral("Report…"))->trigger();
    pump();
    EXPECT_TRUE(w.view->joinSheet());
    EXPECT_FALSE(w.store.reporting());
}

TEST_F(CommunityViewTest, QuestionDetailShowsRepliesAndKeepsItsDraft) {
    w.open();
    as(world.ann);
    // The empty body means the detail has no body label at all; bodyLabel() returns null.
    finish(w.store.ask(QStringLiteral("No body"), QString()));
    as(world.dev);
    finish(w.store.reply(question(QStringLiteral("No body")), QStringLiteral("From the developer")));
    as(world.bob);
    w.view->openQuestion(question(QStringLiteral("No body")));
    QuestionDetailView* detail = w.view->detail();
    ASSERT_TRUE(detail);
    // Replies load after the detail opens, hence the wait for the one reply row. The developer's
    // reply is marked by the row's "developer" property.
    ASSERT_TRUE(until([&] { return detail->answerRows().size() == 1; }));
    EXPECT_EQ(w.view->titleLabel().text(), "Question");
    EXPECT_EQ(detail->titleLabel().text(), "No body");
    EXPECT_FALSE(detail->bodyLabel());
    EXPECT_EQ(detail->composer().field().placeholderText(), "Write a reply");
    EXPECT_TRUE(detail->answerRows()[0]->property("developer").toBool());
    w.picture("question");
    // A failed reply keeps the text; a successful one empties the field.
    QTest::keyClicks(&detail->composer().field(), QStringLiteral("Thanks!"));
    // With "postAnswer" failing, the reply stays in the composer once sending ends. Any alert is
    // dismissed before the retry.
    w.backend->failing = {QStringLiteral("postAnswer")};
    detail->composer().sendButton().click();
    ASSERT_TRUE(until([&] { return !detail->sending(); }));
    EXPECT_EQ(detail->composer().text(), "Thanks!");
    if (w.view->alert()) w.view->alert()->button(QMessageBox::Ok)->click();
    w.backend->failing.clear();
    detail->composer().sendButton().click();
    ASSERT_TRUE(until([&] { return detail->answerRows().size() == 2 && !detail->sending(); }));
    EXPECT_EQ(detail->composer().text(), "");
    // A successful reply also drops the question's entry from the store's reply drafts, which are
    // keyed by question id.
    EXPECT_EQ(w.store.replyDrafts().count(detail->shown().id), 0u);
    // The developer answers as the developer.
    as(world.dev);
    // Signing the developer in while the detail is open changes the composer's placeholder in
    // place.
    EXPECT_EQ(detail->composer().field().placeholderText(), "Answer as the developer");
    w.view->back();
    pump();
    // back() returns to the list, after which the view holds no detail.
    EXPECT_FALSE(w.view->detail());
}

TEST_F(CommunityViewTest, DeletingTheQuestionReturnsToTheListEvenWhenItFails) {
    w.open();
    as(world.ann);
    finish(w.store.ask(QStringLiteral("Mine"), QStringLiteral("Body text")));
    pump();
    // The first round makes deletePost fail, the second lets it succeed. Either way the detail
    // closes; the list keeps the question only on failure (1 left versus 0).
    for (const bool fails : {true, false}) {
        w.view->openQuestion(question(QStringLiteral("Mine")));
        ASSERT_TRUE(w.view->detail());
        EXPECT_TRUE(w.view->detail()->bodyLabel());
        w.backend->failing = fails ? std::set<QString>{QStringLiteral("deletePost")} : std::set<QString>{};
        // As the question's author, ann gets a prepared menu whose single entry is Delete.
        QMenu& menu = w.view->detail()->questionMenu().preparedMenu();
        EXPECT_EQ(menuTexts(menu), (QStringList{"Delete"}));
        menu.actions().front()->trigger();
        ASSERT_TRUE(until([&] { return !w.view->detail(); }));
        EXPECT_EQ(w.store.questions().size(), fails ? 1u : 0u);
        if (fails) {
            // On failure the alert comes up after the detail has closed. It is dismissed so the
            // second round opens the question unobstructed.
            ASSERT_TRUE(until([&] { return w.view->alert() != nullptr; }));
            w.view->alert()->button(QMessageBox::Ok)->click();
            pump();
        }
    }
}

TEST_F(CommunityViewTest, AskSheetLimitsFailureAndDrafts) {
    w.open();
    as(world.ann);
    w.view->questions().askButton().click();
    AskView* ask = w.view->questions().askSheet();
    ASSERT_TRUE(ask);
    struct Row {
        QString title, details;
        bool enabled;
    };
    // Traced bounds: " ab " trims to 2 characters and stays off, "abc" (3) is on, titles of 120
    // are on and 121 off, details of 2000 are on and 2001 off. The title's minimum is therefore
    // counted after trimming.
    const Row rows[] = {
        {" ab ", "", false}, {"abc", "", true}, {QString(120, 'q'), "", true}, {QString(121, 'q'), "", false},
        {"Why?", QString(2000, 'd'), true}, {"Why?", QString(2001, 'd'), false},
    };
    for (const Row& row : rows) {
        ask->titleField().setPlainText(row.title);
        ask->detailsField().setPlainText(row.details);
        // The printed lengths identify which row failed.
        EXPECT_EQ(ask->postButton().isEnabled(), row.enabled) << row.title.size() << " " << row.details.size();
    }
    EXPECT_TRUE(ask->detailsCounter().isVisible());
    // The rows leave 2001 characters of details in the field, so the counter shows over the limit.
    EXPECT_EQ(ask->detailsCounter().text(), "2001 / 2000");
    // Refused: the message shows in red in the sheet, and the window shows no alert.
    ask->titleField().setPlainText(QStringLiteral("How do filters work?"));
    ask->detailsField().setPlainText(QStringLiteral("In short."));
    // With "postQuestion" failing, the refusal shows in the sheet's own error label. The store's
    // error stays empty and the window raises no alert.
    w.backend->failing = {QStringLiteral("postQuestion")};
    ask->postButton().click();
    ASSERT_TRUE(until([&] { return ask->error().has_value(); }));
    pump();
    EXPECT_EQ(ask->errorLabel().text(), "The server said no.");
    EXPECT_TRUE(ask->errorLabel().isVisible());
    EXPECT_FALSE(w.store.error());
    EXPECT_FALSE(w.view->alert());
    w.picture("ask-refused");
    // Cancel keeps the texts for the next time.
    ask->leadingButton().click();
    pump();
    w.view->questions().askButton().click();
    ask = w.view->questions().askSheet();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->titleField().toPlainText(), "How do filters work?");
    EXPECT_EQ(ask->detailsField().toPlainText(), "In short.");
    // Posted: the texts are emptied, the sheet closes and the list has the question.
    w.backend->failing.clear();
    ask->postButton().click();
    // asking() turns false once the question is posted and the sheet closed. The title draft is
    // then empty and the new question leads the list.
    ASSERT_TRUE(until([&] { return !w.view->questions().asking(); }));
    EXPECT_EQ(w.store.askTitleDraft(), "");
    EXPECT_EQ(w.store.questions().front().title, "How do filters work?");
}

// ---- Chat ----------------------------------------------------------------------------------------

TEST_F(CommunityViewTest, ChatEmptyTextPausedBannerAndRetry) {
    // Setting showsChat before open() makes the window open on the chat tab. manualChat leaves
    // each chat channel open until the test ends it by hand.
    w.store.setShowsChat(true);
    w.backend->manualChat = true;
    EXPECT_FALSE(w.view->chat().emptyLabel().isVisibleTo(w.view));
    w.open();
    EXPECT_EQ(w.view->chat().emptyLabel().text(), "No messages yet. Say hello!");
    EXPECT_TRUE(w.view->chat().emptyLabel().isVisibleTo(w.view));
    // Signed out: "Join to post" in place of the field.
    EXPECT_TRUE(w.view->chat().composer().joinButton().isVisible());
    EXPECT_FALSE(w.view->chat().composer().field().isVisible());
    // Opening starts exactly one channel. Finishing it ends the live chat, which makes the paused
    // banner appear.
    ASSERT_EQ(w.backend->chatChannels.size(), 1u);
    w.backend->chatChannels[0]->finish();
    ASSERT_TRUE(until([&] { return w.view->chat().banner().isVisible(); }));
    w.picture("chat-paused");
    // Retry hides the banner at once and opens a second channel.
    w.view->chat().retryButton().click();
    EXPECT_FALSE(w.view->chat().banner().isVisible());
    EXPECT_EQ(w.backend->chatChannels.size(), 2u);
}

TEST_F(CommunityViewTest, ChatSendKeepsTheDraftOnFailureAndShowsOwnMessagesOnTheRight) {
    w.store.setShowsChat(true);
    w.open();
    as(world.dev);
    ChatView& chat = w.view->chat();
    QTest::keyClicks(&chat.composer().field(), QStringLiteral("Hello from the developer"));
    // Typing updates the store's chat draft as the text changes.
    EXPECT_EQ(w.store.chatDraft(), "Hello from the developer");
    // With "postMessage" failing, the text stays in the field once sending ends, and an alert
    // follows. It is dismissed before the retry.
    w.backend->failing = {QStringLiteral("postMessage")};
    chat.composer().sendButton().click();
    ASSERT_TRUE(until([&] { return !chat.sending(); }));
    EXPECT_EQ(chat.composer().text(), "Hello from the developer");
    ASSERT_TRUE(until([&] { return w.view->alert() != nullptr; }));
    w.view->alert()->button(QMessageBox::Ok)->click();
    w.backend->failing.clear();
    // Return in the field sends just as the Send button does.
    QTest::keyClick(&chat.composer().field(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return chat.rows().size() == 1; }));
    EXPECT_EQ(chat.composer().text(), "");
    ChatMessageRow* row = chat.rows()[0];
    EXPECT_EQ(row->kind(), BubbleKind::own);
    // Own messages sit on the right. For a 480-pixel row, the bubble's left edge must lie beyond
    // 160.
    EXPECT_GT(row->bubbleRect().left(), row->width() / 3.0);
    // A message whose author's profile is gone reads "someone" in its menu.
    world.community->edit([&](FakeCommunity::State& state) { state.profiles.erase(world.dev.id); });
    as(world.ann);
    ASSERT_EQ(chat.rows().size(), 1u);
    EXPECT_EQ(chat.rows()[0]->kind(), BubbleKind::other);
    EXPECT_EQ(menuTexts(chat.rowMenu(*chat.rows()[0])), (QStringList{"Report…", "Block @someone"}));
}

TEST(CommunityTwoWindows, AMessageSentInOneAppearsInTheOther) {
    CommunityWorld world;
    // Each window has its own store, backend recorder and settings over one fake community, so
    // only the community links them.
    Window first(world.community), second(world.community);
    first.store.setShowsChat(true);
    second.store.setShowsChat(true);
    // Both stores read the one signed-in person; the first window's sends as ann.
    world.signIn(world.ann);
    first.open();
    second.open();
    // Both chats must be live before sending, so the message can only arrive through the live
    // channel, not a first load.
    ASSERT_TRUE(until([&] { return first.store.chatLive() && second.store.chatLive(); }));
    const int loads = second.backend->count(QStringLiteral("loadChat"));
    QTest::keyClicks(&first.view->chat().composer().field(), QStringLiteral("Is anyone here?"));
    first.view->chat().composer().sendButton().click();
    ASSERT_TRUE(until([&] { return second.view->chat().rows().size() == 1; }));
    EXPECT_EQ(second.view->chat().rows()[0]->message().body, "Is anyone here?");
    // An unchanged loadChat count on the second window shows that the message came over the live
    // chat, not a reload.
    EXPECT_EQ(second.backend->count(QStringLiteral("loadChat")), loads); // no refresh brought it
    second.picture("second-window");
}

// ---- Report form and reports screen --------------------------------------------------------------

TEST_F(CommunityViewTest, ReportFormSendsThanksAndKeepsItsTextsWhenRefused) {
    w.open();
    as(world.ann);
    finish(w.store.sendChat(QStringLiteral("Spam here")));
    as(world.bob);
    // Setting the reporting target to the first message opens the report form. Its reason starts
    // at spam.
    w.store.setReporting(PostRef::message(w.store.messages().front().id));
    pump();
    ReportView* form = w.view->reportSheet();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->reason(), ReportReason::spam);
    // 1001 characters of details are one over the limit, which turns Send off and shows the
    // counter. 1000 turns it back on.
    form->detailsField().setPlainText(QString(1001, 'x'));
    EXPECT_FALSE(form->sendButton().isEnabled());
    EXPECT_TRUE(form->counter().isVisible());
    form->detailsField().setPlainText(QString(1000, 'x'));
    EXPECT_TRUE(form->sendButton().isEnabled());
    form->setReason(ReportReason::harassment);
    form->detailsField().setPlainText(QStringLiteral("  rude  "));
    // With "report" failing, the form keeps its reason and text and shows the error itself. No
    // alert appears and no store error is set.
    w.backend->failing = {QStringLiteral("report")};
    form->sendButton().click();
    ASSERT_TRUE(until([&] { return form->error().has_value(); }));
    pump();
    EXPECT_EQ(form->reason(), ReportReason::harassment);
    EXPECT_EQ(form->detailsField().toPlainText(), "  rude  ");
    EXPECT_FALSE(w.view->alert());
    EXPECT_FALSE(w.store.error());
    w.backend->failing.clear();
    form->sendButton().click();
    ASSERT_TRUE(until([&] { return form->sent(); }));
    // The recorded call shows the details sent as typed, spaces included.
    EXPECT_TRUE(w.backend->calls.contains(QStringLiteral("report harassment [  rude  ]")));
    EXPECT_EQ(form->leadingButton().text(), "Done");
    EXPECT_FALSE(form->sendButton().isVisible());
    w.picture("report-thanks");
    // After sending, the leading button reads "Done" and Send is hidden. Done closes the form and
    // clears the reporting target.
    form->leadingButton().click();
    pump();
    EXPECT_FALSE(w.store.reporting());
}

TEST_F(CommunityViewTest, ReportsScreenRowsActionsAndErrors) {
    w.open();
    as(world.dev);
    w.view->openReports();
    ReportsView* reports = w.view->reportsSheet();
    ASSERT_TRUE(reports);
    // The empty sections show placeholder labels, found by object name.
    EXPECT_EQ(reports->reportsSection().findChild<QLabel*>(QStringLiteral("community.noReports"))->text(), "No open reports.");
    EXPECT_EQ(reports->bannedSection().findChild<QLabel*>(QStringLiteral("community.noBans"))->text(), "Nobody is banned.");
    // Two reports: one on a message whose author then deletes it.
    world.signIn(world.ann);
    // Posting and reporting go straight to the fake community, so the recording backend sees none
    // of it. Ann's message is the post deleted below.
    finish(world.community->postMessage(QStringLiteral("gone soon"), QUuid::createUuid()));
    finish(world.community->postQuestion(QStringLiteral("Stays"), QString()));
    world.signIn(world.bob);
    for (const FakeCommunity::Post& post : world.community->state().posts)
        finish(world.community->report(post.ref, ReportReason::spam, QString()));
    world.signIn(world.ann);
    finish(world.community->deletePost(world.post(0).ref));
    as(world.dev);
    // The report on the deleted message comes first. Its row notes the deletion and offers only
    // Done and Ban author….
    ASSERT_EQ(reports->reportRows().size(), 2u);
    QWidget* deleted = reports->reportRows()[0];
    QStringList texts;
    for (QLabel* label : deleted->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("The author has deleted it.")) << texts.join("|").toStdString();
    QStringList buttons;
    for (CommunityButton* button : deleted->findChildren<CommunityButton*>()) buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Done", "Ban author…"}));
    buttons.clear();
    for (CommunityButton* button : reports->reportRows()[1]->findChildren<CommunityButton*>()) buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Hide", "Keep", "Ban author…"}));
    w.picture("reports");
    // "Done" closes the report of the deleted post; "Hide" hides the other post and its report goes.
    deleted->findChildren<CommunityButton*>()[0]->click();
    ASSERT_TRUE(until([&] { return reports->reportRows().size() == 1; }));
    reports->reportRows()[0]->findChildren<CommunityButton*>()[0]->click();
    ASSERT_TRUE(until([&] { return reports->reportRows().empty(); }));
    // Ban author… asks first; the ban lists the account, "Lift ban" lifts it.
    w.store.setBanning(banCandidate(world.ann.id, QStringLiteral("ann")));
    pump();
    ASSERT_TRUE(reports->banConfirmation());
    reports->banConfirmation()->findChild<QPushButton*>(QStringLiteral("community.confirmBan"))->click();
    ASSERT_TRUE(until([&] { return reports->bannedRows().size() == 1; }));
    reports->bannedRows()[0]->findChildren<CommunityButton*>()[0]->click();
    ASSERT_TRUE(until([&] { return reports->bannedRows().empty(); }));
    // A failed action shows its message above the reports, the lists still reloaded.
    w.backend->failing = {QStringLiteral("unban")};
    const int reloads = w.backend->count(QStringLiteral("loadOpenReports"));
    finish(w.store.unban(world.ann.id));
    pump();
    EXPECT_TRUE(reports->errorSection().isVisible());
    EXPECT_GT(w.backend->count(QStringLiteral("loadOpenReports")), reloads);
    EXPECT_FALSE(w.view->alert());
    reports->trailingButton().click();
    pump();
    EXPECT_FALSE(w.store.error());
}

// ---- Joining and the account ---------------------------------------------------------------------

TEST_F(CommunityViewTest, JoiningTakesThreeStepsThroughTheBrowser) {
    // browserAccount is what the fake browser sign-in returns: here a new account with no handle.
    const QUuid newcomer = QUuid::createUuid();
    world.community->edit([&](FakeCommunity::State& state) {
        state.browserAccount = CommunityAccount{newcomer, QStringLiteral("zoe@example.com"), false, std::nullopt, std::nullopt};
    });
    w.open();
    w.view->join();
    JoinView* join = w.view->joinSheet();
    ASSERT_TRUE(join);
    EXPECT_EQ(join->step(), "signIn");
    w.picture("join-sign-in");
    // While the Apple sign-in runs, the Google button is off. Reaching the "name" step turns it
    // back on.
    join->signInSection().button(WebSignInProvider::apple).click();
    EXPECT_FALSE(join->signInSection().button(WebSignInProvider::google).isEnabled());
    ASSERT_TRUE(until([&] { return join->step() == "name"; }));
    EXPECT_TRUE(join->signInSection().button(WebSignInProvider::google).isEnabled());
    // Two characters: Continue off; "  Z" (three) on, sent as "z" and refused in red.
    join->handleField().setText(QStringLiteral("zo"));
    EXPECT_FALSE(join->continueButton().isEnabled());
    join->handleField().setText(QStringLiteral("  Z"));
    EXPECT_TRUE(join->continueButton().isEnabled());
    join->continueButton().click();
    // Continue turns off while the handle is being set.
    EXPECT_FALSE(join->continueButton().isEnabled());
    ASSERT_TRUE(until([&] { return w.store.error().has_value(); }));
    pump();
    // The refusal shows in the join sheet's error label, not the window's alert.
    EXPECT_EQ(join->errorLabel().text(), FakeCommunity::badNameMessage());
    EXPECT_FALSE(w.view->alert());
    EXPECT_TRUE(w.backend->calls.contains(QStringLiteral("setHandle z")));
    w.picture("join-name-refused");
    join->handleField().setText(QStringLiteral("Zoe"));
    join->continueButton().click();
    ASSERT_TRUE(until([&] { return join->step() == "rules"; }));
    // "Zoe" goes out as "zoe" and is accepted, moving the sheet to the rules step.
    EXPECT_TRUE(w.backend->calls.contains(QStringLiteral("setHandle zoe")));
    w.picture("join-rules");
    // A QPointer is used because the sheet may be deleted once it closes. The wait accepts the
    // sheet either deleted or hidden.
    QPointer<JoinView> watched(join);
    join->agreeButton().click();
    ASSERT_TRUE(until([&] { return !watched || !watched->isVisible(); }));
    // Agreeing to the rules makes the store ready with no error, and the window stays on the
    // questions tab.
    EXPECT_EQ(w.store.stage(), CommunityStore::Stage::ready);
    EXPECT_FALSE(w.store.error());
    // Ready: the ask button opens the ask sheet.
    EXPECT_EQ(w.view->tabs().current(), 0);
    w.view->questions().askButton().click();
    EXPECT_TRUE(w.view->questions().askSheet());
}

TEST_F(CommunityViewTest, JoinScreenOpenedWhenReadyShowsTheRulesAndStays) {
    w.open();
    as(world.ann);
    w.view->join();
    ASSERT_TRUE(w.view->joinSheet());
    // An account that is already ready opens straight at the rules step. After the pump the sheet
    // is still visible rather than closing itself.
    EXPECT_EQ(w.view->joinSheet()->step(), "rules");
    pump();
    EXPECT_TRUE(w.view->joinSheet()->isVisible());
}

TEST_F(CommunityViewTest, AccountScreenRowsBlockedAndDeletionStates) {
    w.open();
    // The second argument signs ann in through Apple, which the account row reports as "Apple".
    as(world.ann, true);
    // Blocking bob before opening the sheet gives it one blocked person to list once its load
    // finishes.
    finish(w.store.block(world.bob.id));
    w.view->openAccount();
    AccountView* account = w.view->accountSheet();
    ASSERT_TRUE(account);
    ASSERT_TRUE(until([&] { return account->blocked().size() == 1; }));
    pump();
    EXPECT_EQ(account->state(), "account");
    EXPECT_EQ(account->content().findChild<QLabel*>(QStringLiteral("community.accountName"))->text(), "@ann");
    EXPECT_EQ(account->content().findChild<QLabel*>(QStringLiteral("community.accountWith"))->text(), "Apple");
    EXPECT_TRUE(account->content().findChild<QWidget*>(QStringLiteral("community.blockedRow")));
    w.picture("account");
    // Unblocking the last one removes the section after the reload.
    account->content().findChild<QWidget*>(QStringLiteral("community.blockedRow"))->findChild<CommunityButton*>()->click();
    ASSERT_TRUE(until([&] { return account->blocked().empty(); }));
    pump();
    EXPECT_FALSE(account->content().findChild<QWidget*>(QStringLiteral("community.blockedRow")));
    // Delete account… asks; its Delete waits for the sign-in again.
    account->deleteButton()->click();
    ASSERT_TRUE(account->deleteConfirmation());
    EXPECT_EQ(account->deleteConfirmation()->text(), "Delete your account?");
    account->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("community.confirmDelete"))->click();
    pump();
    // Confirming the deletion asks for a fresh sign-in, so the sheet moves to "signingIn" and
    // shows its sign-in section.
    EXPECT_EQ(account->state(), "signingIn");
    ASSERT_TRUE(account->signInSection());
    // Someone else signs in: the deletion is refused with the different-account text.
    world.community->edit([&](FakeCommunity::State& state) { state.browserAccount = world.bob.account(); });
    account->signInSection()->button(WebSignInProvider::google).click();
    ASSERT_TRUE(until([&] { return account->state() == "account"; }));
    pump();
    EXPECT_EQ(account->errorLabel().text(), CommunityStore::differentAccountMessage());
    EXPECT_FALSE(w.view->alert());
    // Ann again, through Apple, not revoked: the deleted state with the Linux footer, kept until Done.
    world.community->edit([&](FakeCommunity::State& state) { state.browserAccount = world.ann.account(true); });
    // Ann is signed in again through Apple before the second attempt.
    finish(w.store.signInOnWeb(WebSignInProvider::apple));
    pump();
    account->deleteButton()->click();
    account->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("community.confirmDelete"))->click();
    pump();
    account->signInSection()->button(WebSignInProvider::apple).click();
    // This time the deletion goes through. The store has no account, and the deleted state stays
    // on screen with its footer.
    ASSERT_TRUE(until([&] { return account->state() == "deleted"; }));
    pump();
    EXPECT_FALSE(w.store.account());
    auto* footer = account->content().findChild<FormSection*>(QStringLiteral("community.deletedSection"));
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->footer().text().startsWith("To also stop using Sign in with Apple with Vellora, remove Vellora"));
    w.picture("account-deleted");
    EXPECT_EQ(account->state(), "deleted");
}

// The tab picker is a tab list to assistive technology: both tabs named, the chosen one checked, and
// each chosen by its action as by a click.
TEST_F(CommunityViewTest, TheTabPickerNamesBothTabsAndMarksTheChosenOne) {
    installAccessibility();
    w.open();
    // The tree lists one line per item, with children indented: role, object name in brackets,
    // quoted name, states in parentheses and actions in braces.
    const QString before = accessibilityTree(&w.view->tabs());
    EXPECT_EQ(before.toStdString(),
              "PageTabList [community.tabs] \"Section\" {SetFocus}\n"
              "  PageTab [community.tabs.0] \"Ask the developer\" (checked) {Press}\n"
              "  PageTab [community.tabs.1] \"Chat\" {Press}\n");
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(&w.view->tabs());
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->childCount(), 2);
    // The chosen tab also reports selected. Pressing the Chat tab's action switches tabs as a
    // click would.
    EXPECT_TRUE(picker->child(0)->state().selected);
    EXPECT_FALSE(picker->child(1)->state().selected);
    ASSERT_TRUE(picker->child(1)->actionInterface());
    picker->child(1)->actionInterface()->doAction(QStringLiteral("Press"));
    pump();
    EXPECT_TRUE(w.store.showsChat());
    EXPECT_TRUE(w.view->chat().isVisible());
    EXPECT_TRUE(picker->child(1)->state().selected);
    // After the switch, the questions tab loses its checked state.
    EXPECT_FALSE(picker->child(0)->state().checked);
}

// An error box opened as the window comes up stays in front when the window is raised and activated
// over it afterwards (as the application does when it opens the window).
TEST_F(CommunityViewTest, TheAlertStaysInFrontOfTheWindowRaisedOverIt) {
    // The error exists before open(), so the alert appears as the window comes up. After the frame
    // is raised and activated, the alert must still end up as the active window.
    w.store.setError(QStringLiteral("The server said no."));
    w.open();
    ASSERT_TRUE(w.view->alert());
    ASSERT_TRUE(until([&] { return w.view->alert()->isVisible(); }));
    w.frame.raise();
    w.frame.activateWindow();
    // On failure, the message names the active window's object name, or "none".
    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == w.view->alert(); }))
        << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
}

TEST_F(CommunityViewTest, AccountScreenOfAnAccountWithoutNameOrEmail) {
    w.open();
    world.community->edit([](FakeCommunity::State& state) {
        // An account with neither handle nor email: the name row reads "not chosen yet" and the
        // sign-in row reads "email".
        state.signedIn = CommunityAccount{QUuid::createUuid(), std::nullopt, false, std::nullopt, std::nullopt};
    });
    w.refresh();
    w.view->openAccount();
    AccountView* account = w.view->accountSheet();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->content().findChild<QLabel*>(QStringLiteral("community.accountName"))->text(), "not chosen yet");
    EXPECT_EQ(account->content().findChild<QLabel*>(QStringLiteral("community.accountWith"))->text(), "email");
}

TEST_F(CommunityViewTest, PostsAndHandlesAreShownAsPlainText) {
    w.open();
    as(world.ann);
    // The title and body contain markup and a link. The labels must show them as plain text and
    // open no links.
    finish(w.store.ask(QStringLiteral("<b>bold</b> <a href=\"https://example.com\">link</a>"), QStringLiteral("<i>x</i>")));
    pump();
    w.view->openQuestion(w.store.questions().front());
    ASSERT_TRUE(w.view->detail());
    EXPECT_EQ(w.view->detail()->titleLabel().textFormat(), Qt::PlainText);
    EXPECT_EQ(w.view->detail()->bodyLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(w.view->detail()->titleLabel().openExternalLinks());
    w.store.setError(QStringLiteral("<b>Server</b> said"));
    pump();
    ASSERT_TRUE(w.view->alert());
    // QMessageBox's informative label is found by its object name, so the alert can be checked for
    // plain text too.
    EXPECT_EQ(w.view->alert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// The settings' account section while nobody is signed in: the sign-in section, both buttons off
// while a sign-in from it runs, then the account.
TEST(CommunitySettingsSignIn, ButtonsWaitForTheSignInThenTheAccountShows) {
    CommunityWorld world;
    world.community->edit([&](FakeCommunity::State& state) { state.browserAccount = world.ann.account(); });
    MemorySettings settings;
    // The store wraps the fake community directly, without a recording backend, and the settings'
    // account section works through StoreSettingsCommunity.
    CommunityStore store(world.community, settings, QStringLiteral("7"));
    StoreSettingsCommunity community(store);
    AccountSection section(community);
    ASSERT_TRUE(harness::show(section, {420, 300}));
    EXPECT_EQ(section.shown(), "signIn");
    section.signInButton(QStringLiteral("apple"))->click();
    // Clicking Apple turns both sign-in buttons off until that sign-in finishes.
    EXPECT_FALSE(section.signInButton(QStringLiteral("apple"))->isEnabled());
    EXPECT_FALSE(section.signInButton(QStringLiteral("google"))->isEnabled());
    ASSERT_TRUE(until([&] { return section.shown() == "account"; }));
    ASSERT_TRUE(until([&] { return section.signInButton(QStringLiteral("google"))->isEnabled(); }));
    // A refused sign-in turns the buttons on again and shows why.
    finish(store.signOut());
    // Signing out and clearing browserAccount makes the next sign-in fail. The buttons come back
    // on and the error label shows the unreachable message.
    world.community->edit([](FakeCommunity::State& state) { state.browserAccount.reset(); });
    ASSERT_TRUE(until([&] { return section.shown() == "signIn"; }));
    section.signInButton(QStringLiteral("google"))->click();
    ASSERT_TRUE(until([&] { return section.signInButton(QStringLiteral("google"))->isEnabled(); }));
    EXPECT_EQ(section.errorLabel().text(), communityUnreachableMessage());
    harness::save(harness::render(section), QStringLiteral("community-settings-sign-in"));
}

} // namespace
} // namespace vl

namespace vl {
namespace {

TEST_F(CommunityViewTest, MoreMenuRefreshesShowsTheRulesAndOpensTheHelpMenusLinks) {
    QStringList opened;
    // The link opener is replaced by one that records the links, and it is reset to an empty
    // function at the end.
    setCommunityLinkOpener([&](const QUrl& link) { opened << link.toString(); });
    w.open();
    EXPECT_EQ(menuTexts(w.view->moreMenu()), (QStringList{"Refresh", "Community rules", "—", "Discord", "YouTube"}));
    menuAction(w.view->moreMenu(), QStringLiteral("Community rules"))->trigger();
    ASSERT_TRUE(w.view->rulesSheet());
    // The rules sheet shows five rules. Its write button opens a mail link, which is the first
    // link recorded; trailingButton closes the sheet.
    EXPECT_EQ(w.view->rulesSheet()->findChildren<QWidget*>(QStringLiteral("community.rule")).size(), 5);
    w.view->rulesSheet()->writeButton().click();
    w.view->rulesSheet()->trailingButton().click();
    pump();
    menuAction(w.view->moreMenu(), QStringLiteral("Discord"))->trigger();
    menuAction(w.view->moreMenu(), QStringLiteral("YouTube"))->trigger();
    // The links are recorded in the order they were opened: the rules sheet's mail link, then
    // Discord and YouTube as the help menu defines them.
    EXPECT_EQ(opened, (QStringList{"mailto:support@vellora.app", helpLink(Command::discord).toString(),
                                   helpLink(Command::youtube).toString()}));
    setCommunityLinkOpener({});
}

} // namespace
} // namespace vl

namespace vl {
namespace {

TEST_F(CommunityViewTest, SigningInWithAFinishedAccountClosesTheJoinSheetAtOnce) {
    // Cat's account needs no further joining steps, so signing in closes the join sheet at once
    // and the button shows "@cat".
    world.community->edit([&](FakeCommunity::State& state) { state.browserAccount = world.cat.account(); });
    w.open();
    w.view->join();
    QPointer<JoinView> join = w.view->joinSheet();
    ASSERT_TRUE(join);
    join->signInSection().button(WebSignInProvider::google).click();
    ASSERT_TRUE(until([&] { return !join || !join->isVisible(); }));
    EXPECT_EQ(w.view->accountButton().text(), "@cat");
}

TEST_F(CommunityViewTest, AnOpenQuestionFollowsTheReloadedListAndKeepsItsCopyWhenGone) {
    w.open();
    as(world.ann);
    finish(w.store.ask(QStringLiteral("Before"), QString()));
    pump();
    w.view->openQuestion(question(QStringLiteral("Before")));
    QuestionDetailView* detail = w.view->detail();
    ASSERT_TRUE(detail);
    as(world.dev);
    // Hiding the open question makes the detail follow the reloaded list, showing the hidden state
    // and a moderation note.
    finish(w.store.moderate(PostRef::question(detail->shown().id), ModerationState::hidden));
    pump();
    EXPECT_EQ(detail->shown().moderationState, ModerationState::hidden);
    EXPECT_TRUE(detail->findChild<QWidget*>(QStringLiteral("community.moderationNote")));
    // Gone from the list (the list now holds only what a member sees): the detail keeps its copy.
    as(world.bob);
    // Bob, a member, gets an empty list. The detail keeps its own copy and still shows the title.
    EXPECT_TRUE(w.store.questions().empty());
    EXPECT_EQ(detail->titleLabel().text(), "Before");
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// A Delete that returns after its window has closed ends quietly; one that returns after another
// question was opened leaves that question open.
TEST_F(CommunityViewTest, ADeleteReturningLateLeavesWhatIsOnScreen) {
    w.open();
    as(world.ann);
    finish(w.store.ask(QStringLiteral("First"), QString()));
    finish(w.store.ask(QStringLiteral("Second"), QString()));
    pump();
    w.view->openQuestion(question(QStringLiteral("First")));
    // Delete is started on "First", and "Second" is opened before the result comes back. After the
    // delete finishes, "Second" is still on screen.
    w.view->detail()->questionMenu().preparedMenu().actions().front()->trigger();
    w.view->openQuestion(question(QStringLiteral("Second")));
    ASSERT_TRUE(until([&] { return w.store.questions().size() == 1; }));
    pump();
    ASSERT_TRUE(w.view->detail());
    EXPECT_EQ(w.view->detail()->titleLabel().text(), "Second");

    // A second view over the same store starts deleting "Second", and its frame is destroyed
    // before the result. The wait shows that the delete still completes, and the pump runs
    // whatever is left with that view gone.
    auto frame = std::make_unique<QWidget>();
    auto* other = new CommunityView(w.store, false, frame.get());
    other->openQuestion(question(QStringLiteral("Second")));
    other->detail()->questionMenu().preparedMenu().actions().front()->trigger();
    frame.reset();
    ASSERT_TRUE(until([&] { return w.store.questions().empty(); }));
    pump();
}

} // namespace
} // namespace vl
