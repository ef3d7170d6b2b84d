// New Sound from Description… in the main window offscreen over a real session, against the stand-in
// chat server on 127.0.0.1: the Edit menu lists it, the sheet makes a sound that opens in the library
// and plays, and a failure shows in the sheet. Pictures of the sheet saved for review.
#include "ShellFixtures.h"
#include "SynthAI/JSONValue.h"
#include "app/assistant/AISettings.h"
#include "app/assistant/SoundRecipe.h"
#include "app/commands/NewSoundFromDescription.h"
#include "app/commands/NewSoundSheet.h"
#include "app/designs/Audition.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "app/shell/MainWindow.h"
#include "app/ui/UiHarness.h"
#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using vltest::StandInChatServer;

// Builds a streamed reply of two server-sent events, each written as "data: " plus JSON and a
// blank line. The first is one chunk whose delta content is the answer, quoted by
// JSONValue::jsonText so its quotes and newlines stay valid, with finish_reason "stop". The second
// is the "[DONE]" terminator.
StandInChatServer::Reply recipeReply(const std::string& answer) {
    const auto event = [](const std::string& json) { return "data: " + json + "\n\n"; };
    return StandInChatServer::streamedReply(
        {{0, event(R"({"id":"r1","model":"local-8b","choices":[{"index":0,"delta":{"content":)" + JSONValue(answer).jsonText() +
                   R"(},"finish_reason":"stop"}]})")},
         {0, event("[DONE]")}});
}

// The recipe's generated JSON becomes the server's answer. The first test waits for the model to
// show the name "Velvet Dusk".
std::string warmPad() {
    SoundRecipe recipe;
    recipe.name = "Velvet Dusk";
    recipe.kind = SoundRecipe::Kind::pad;
    recipe.oscillators = {{SoundRecipe::Wave::saw, 0, -7, 1, 1, 0, 1}, {SoundRecipe::Wave::saw, 0, 7, 1, 1, 0, 1}};
    recipe.filter = SoundRecipe::Filter{SoundRecipe::FilterType::lowPass, 1300, 0.2, 0, {0.01, 0.3, 0.5, 0.5}};
    recipe.amp = {0.6, 0.5, 0.8, 2};
    recipe.wobbleRate = 1;
    recipe.effects = {0.6, 0, 0, 0.6};
    return recipe.generatedContent().jsonText();
}

struct NewSoundWindow : vltest::SessionFixture {
    // Builds the session, then a main window over it, shown at its default size.
    NewSoundWindow() {
        make();
        window = std::make_unique<MainWindow>(*session, nullptr, ticker);
        EXPECT_TRUE(harness::show(*window, MainWindow::defaultWindowSize));
    }
    // Resets the window in the body, which runs before the base's members are destroyed, so the
    // window is gone before the session it refers to.
    ~NewSoundWindow() { window.reset(); }

    // Waits until the key is no longer busy before pointing the assistant at the server's URL and
    // model and agreeing to send to that endpoint. The first test shows the command stays disabled
    // until this is done.
    void useServer(const StandInChatServer& server) {
        AISettings& ai = session->aiSettings();
        EXPECT_TRUE(vltest::waitFor([&] { return !ai.keyBusy(); }));
        ai.setEndpointURL(QString::fromStdString(server.baseURL()));
        ai.setEndpointModel("local-8b");
        ai.agreeToSend(*ai.endpoint());
    }
    // Matches the title with '&' mnemonic markers removed, and throws when there is no Edit menu
    // so a test fails instead of dereferencing null.
    QMenu& editMenu() {
        for (QAction* menu : window->menuBar()->actions())
            if (menu->text().remove('&') == "Edit") return *menu->menu();
        throw std::runtime_error("no Edit menu");
    }
    QAction& command() { return *window->findChild<QAction*>("command.newSoundFromDescription"); }
    // Emits aboutToShow first, because that is when the command's enabled state is brought up to
    // date. Returns null while the command is disabled.
    NewSoundSheet* openSheet() {
        Q_EMIT editMenu().aboutToShow();
        if (!command().isEnabled()) return nullptr;
        command().trigger();
        return window->findChild<NewSoundSheet*>();
    }

    std::unique_ptr<MainWindow> window;
};

TEST(ShellNewSound, TheSheetMakesASoundThatOpensInTheLibraryAndPlays) {
    StandInChatServer server;
    server.script({recipeReply(warmPad())});
    NewSoundWindow f;
    // Off until the assistant has a model.
    Q_EMIT f.editMenu().aboutToShow();
    QStringList titles;
    for (QAction* item : f.editMenu().actions()) titles << item->text();
    EXPECT_TRUE(titles.contains("New Sound from Description…")) << titles.join(", ").toStdString();
    EXPECT_FALSE(f.command().isEnabled());

    f.useServer(server);
    // QPointer goes null if the sheet is deleted once the sound is made, and the later waits
    // accept either null or hidden.
    QPointer<NewSoundSheet> sheet = f.openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->makeButton().isEnabled());
    harness::save(harness::render(*sheet), "new-sound-sheet");
    harness::save(harness::render(*sheet, 2), "new-sound-sheet@2x");

    QTest::keyClicks(&sheet->field(), "a warm, slow pad");
    EXPECT_TRUE(sheet->makeButton().isEnabled());
    // Counted before the click so the test can check that exactly one patch is added.
    const std::size_t before = f.session->library().patches().size();
    sheet->makeButton().click();
    EXPECT_TRUE(sheet->spinner().isVisible());
    EXPECT_FALSE(sheet->makeButton().isEnabled());
    EXPECT_EQ(sheet->messageLabel().text().toStdString(), NewSoundText::working);
    harness::save(harness::render(*sheet), "new-sound-sheet-working");

    SynthModel& model = f.session->model();
    // Finishes when the model holds the recipe's name, which happens only after the streamed reply
    // is parsed.
    ASSERT_TRUE(vltest::waitFor([&] { return model.patch().name == "Velvet Dusk"; }, std::chrono::seconds(20)));
    EXPECT_TRUE(vltest::waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
    EXPECT_EQ(f.session->library().patches().size(), before + 1);
    EXPECT_FALSE(model.patch().id.starts_with("factory."));
    EXPECT_FALSE(f.session->library().isFactory(model.patch().id));
    EXPECT_TRUE(isAudible(model.patch()));
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string body = server.requests()[0].body;
    // The request body carries the description after the prefix "Sound: ".
    EXPECT_NE(body.find("Sound: a warm, slow pad"), std::string::npos);
}

TEST(ShellNewSound, AFailureShowsInRedInTheSheet) {
    StandInChatServer server;
    std::string broken = warmPad();
    // Changes only the first "saw" to "Saw". The decoder rejects a wave name with different case,
    // and the message quotes the rejected value.
    broken.replace(broken.find("\"saw\""), 5, "\"Saw\"");
    server.script({recipeReply(broken)});
    NewSoundWindow f;
    f.useServer(server);
    QPointer<NewSoundSheet> sheet = f.openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(&sheet->field(), "a warm pad");
    // Return in the field starts the request just as the Make button does.
    QTest::keyClick(&sheet->field(), Qt::Key_Return);
    ASSERT_TRUE(vltest::waitFor([&] { return !sheet->request().isWorking(); }, std::chrono::seconds(20)));
    EXPECT_EQ(sheet->request().state(), NewSoundFromDescription::State::failed);
    EXPECT_EQ(sheet->messageLabel().text().toStdString(),
              R"(The server's response could not be read: Unexpected rawValue "Saw" for Wave)");
    EXPECT_FALSE(sheet->spinner().isVisible());
    EXPECT_TRUE(sheet->isVisible());
    // The test expects two requests for this failed make, even though only one reply was scripted.
    EXPECT_EQ(server.requests().size(), 2u);
    harness::save(harness::render(*sheet), "new-sound-sheet-failed");
    // Cancel closes the sheet, and the wait accepts it being either deleted or hidden.
    sheet->cancelButton().click();
    EXPECT_TRUE(vltest::waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
}

} // namespace
} // namespace vl
