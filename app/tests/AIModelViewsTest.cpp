// The assistant's model in the interface, offscreen: Settings' "AI model" section typed into (the
// address, a model picked from the stand-in server's list, the API key saved and removed), the prompt
// bar's "Set up the AI" note and its alert, and the question before requests first go to a server.
// Pictures saved for review.
#include "SynthAI/HTTPTransport.h"
#include "app/assistant/AISettings.h"
#include "app/community/CommunityStore.h"
#include "app/community/HostedCommunity.h"
#include "app/promptbar/ConsentDialog.h"
#include "app/promptbar/ModelSetupAssistant.h"
#include "app/promptbar/PromptBar.h"
#include "app/settings/AIModelSection.h"
#include "app/settings/SettingsCommunity.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/StoreSettingsCommunity.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using vl::AISettings;

// Saves the window's picture once its layout has caught up with the last change, as a user sees it.
void saveSettled(QWidget& widget, const QString& name, qreal scale = 1) {
    // Pending events run first, so queued layout and repaint requests are handled before the
    // render; without this the picture could show the widget as it was before the last change.
    QCoreApplication::processEvents();
    vl::harness::save(vl::harness::render(widget, scale), name);
}

// Secrets in memory that say they lie in the keyring, as the desktop's do.
class KeyringStandIn final : public vl::SecretStore {
public:
    // Reads, writes and deletes all pass straight to an in-memory store, so the tests can read a
    // saved key back with readSecret without touching the desktop's keyring.
    std::optional<std::string> readSecret(const std::string& account) override {
        return memory_.readSecret(account);
    }
    void writeSecret(const std::string& secret, const std::string& account) override {
        memory_.writeSecret(secret, account);
    }
    void deleteSecret(const std::string& account) override { memory_.deleteSecret(account); }
    // Only the reported location differs from the in-memory store; the second test expects the key
    // line to read "Stored in the keyring" after a save.
    vl::SecretLocation location() override { return vl::SecretLocation::keyring; }

private:
    vl::InMemorySecretStore memory_;
};

class AIModelViews : public testing::Test {
protected:
    // iniSettings_ takes its path from folder_, so folder_ must be declared first, as it is,
    // because members are built in declaration order.
    AIModelViews() : iniSettings_(folder_.filePath("settings.ini"), QSettings::IniFormat) {
        // AISettings gets the in-memory settings, the shared secret store and the raw transport
        // pointer; ai_ is declared after transport_ and secrets_, so it is destroyed before them.
        ai_ = std::make_unique<AISettings>(settings_, secrets_, transport_.get());
        // Each test starts only once keyBusy is false, so the key line and the key buttons begin
        // in a settled state.
        EXPECT_TRUE(vltest::waitFor([&] { return !ai_->keyBusy(); }));
    }
    // Replaces the text the way a user would, by selecting all, pressing Backspace and then typing
    // each character, so every key raises the field's edit signals; the first test relies on this
    // when it checks that the address is written through at every key.
    void typeInto(QLineEdit& field, const QString& text) {
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Backspace);
        QTest::keyClicks(&field, text);
    }

    QTemporaryDir folder_;
    QSettings iniSettings_;
    vl::MemorySettings settings_;
    // Shared with AISettings, while the test keeps its own handle to check what was saved or
    // removed.
    std::shared_ptr<KeyringStandIn> secrets_ = std::make_shared<KeyringStandIn>();
    std::unique_ptr<vl::HTTPTransport> transport_ = vl::makeQtHTTPTransport();
    std::unique_ptr<AISettings> ai_;
    // The settings window's account section over a community with no server set.
    vl::MemorySettings communitySettings_;
    // communitySettings_ is declared just above, so it is built before the store that takes it.
    vl::CommunityStore communityStore_{
        std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(vl::CommunityClient::Options{})), communitySettings_};
    // Built from communityStore_, which is declared, and so constructed, before it.
    vl::StoreSettingsCommunity community_{communityStore_};
};

TEST_F(AIModelViews, SettingsFindsTheServersModelsAndAPickedOneMakesItGo) {
    vltest::StandInChatServer server;
    // One scripted reply with three model ids in this order; later checks expect item 1 to be the
    // second id and the warning to list all three in this order.
    server.script({vltest::StandInChatServer::plainReply(
        200,
        R"({"data":[{"id":"qwen2.5-7b-instruct"},{"id":"llama-3.1-8b-instruct"},{"id":"mistral-small"}]})")});
    vl::ModelSetupAssistant assistant(*ai_);
    vl::SettingsWindow window(assistant, *ai_, community_, &iniSettings_);
    // The assertion ends the test at once if the window cannot be shown at 500 by 900.
    ASSERT_TRUE(vl::harness::show(window, {500, 900}));
    vl::AIModelSection& section = *window.aiModel();
    // A fresh home: the server on this computer, and the one thing left to do.
    EXPECT_EQ(section.address().text(), "http://localhost:1234/v1");
    // The empty model id is what the problem line below asks for.
    EXPECT_EQ(section.model().currentText(), "");
    EXPECT_EQ(section.privacy().text(), "Your computer / local network");
    EXPECT_EQ(section.problem().text(), "Enter the server's model id in Settings.");
    EXPECT_TRUE(section.problem().isVisible());
    // The fresh-home note uses the secondary text colour, unlike the orange of the warning at the
    // end of this test.
    EXPECT_EQ(section.problem().palette().color(QPalette::WindowText), vl::Theme::secondaryText());
    EXPECT_EQ(section.keyLine().text(), "No key stored");
    EXPECT_FALSE(section.checkLine().isVisible());
    // Both key buttons start disabled: the key field is empty and nothing is stored yet.
    EXPECT_FALSE(section.saveKey().isEnabled());
    EXPECT_FALSE(section.removeKey().isEnabled());
    saveSettled(window, "settings-ai-fresh");

    // Typing writes through at every key.
    typeInto(section.address(), QString::fromStdString(server.baseURL()));
    EXPECT_EQ(ai_->endpointURL().toStdString(), server.baseURL());
    // The field updates ai_ at once but stores to settings_ only after typing pauses; the
    // two-second wait covers that delay before the stored address is read.
    ASSERT_TRUE(vltest::waitFor([&] { return !ai_->hasUnstoredText(); }, std::chrono::seconds(2)))
        << "stored once typing pauses";
    EXPECT_EQ(settings_.string(vl::SettingsKey::aiEndpointURL)->toStdString(), server.baseURL());
    // Checked right after the click, before the reply comes in: the line shows progress and the
    // button is disabled.
    QTest::mouseClick(&section.findModels(), Qt::LeftButton);
    EXPECT_EQ(section.checkLine().text(), "Asking the server for its models…");
    EXPECT_FALSE(section.findModels().isEnabled());
    ASSERT_TRUE(vltest::waitFor([&] { return !ai_->isChecking(); }));
    ASSERT_EQ(section.model().count(), 3);
    EXPECT_EQ(section.model().itemText(1), "llama-3.1-8b-instruct");
    EXPECT_EQ(section.checkLine().text(), "The server offers 3 models: pick one.");
    // Finding models fills the list but leaves the choice empty, so the assistant still reports a
    // reason it is unavailable.
    EXPECT_EQ(section.model().currentText(), "") << "nothing is picked for the user";
    EXPECT_FALSE(assistant.unavailableReason() == std::nullopt);

    // Picking index 0 sets endpointModel to the first offered id; with an address and a model,
    // readiness turns ready and the problem line empties and hides.
    section.model().setCurrentIndex(0);
    EXPECT_EQ(ai_->endpointModel(), "qwen2.5-7b-instruct");
    EXPECT_TRUE(ai_->readiness().isReady());
    EXPECT_EQ(assistant.unavailableReason(), std::nullopt);
    EXPECT_EQ(section.problem().text(), "");
    EXPECT_FALSE(section.problem().isVisible());
    // A second check with a model chosen reports whether the server offers that model, with the
    // total count, and keeps the pick.
    QTest::mouseClick(&section.findModels(), Qt::LeftButton);
    ASSERT_TRUE(vltest::waitFor([&] { return !ai_->isChecking(); }));
    EXPECT_EQ(section.checkLine().text(), "The server offers this model (3 models in all).");
    EXPECT_EQ(section.model().currentText(), "qwen2.5-7b-instruct");
    saveSettled(window, "settings-ai-ready");
    saveSettled(window, "settings-ai-ready@2x", 2);

    // A model the server does not offer: its sentence, in the warning colour.
    section.model().setEditText("gpt-5");
    QTest::mouseClick(&section.findModels(), Qt::LeftButton);
    ASSERT_TRUE(vltest::waitFor([&] { return !ai_->isChecking(); }));
    EXPECT_EQ(section.checkLine().text(), "The server doesn't offer “gpt-5”. It has: qwen2.5-7b-instruct, "
                                          "llama-3.1-8b-instruct, mistral-small.");
    EXPECT_EQ(section.checkLine().palette().color(QPalette::WindowText), vl::Theme::orange());
}

TEST_F(AIModelViews, TheKeyIsSavedToTheKeyringAndAPlainAddressAbroadIsAProblem) {
    vl::ModelSetupAssistant assistant(*ai_);
    vl::SettingsWindow window(assistant, *ai_, community_, &iniSettings_);
    ASSERT_TRUE(vl::harness::show(window, {500, 900}));
    vl::AIModelSection& section = *window.aiModel();
    // An https address on another host: the privacy label changes, and readiness is reached with a
    // model even before any key is saved.
    typeInto(section.address(), "https://api.example.com/v1");
    section.model().setEditText("gpt-4o-mini");
    EXPECT_EQ(section.privacy().text(), "Third-party cloud");
    EXPECT_TRUE(ai_->readiness().isReady());

    QTest::keyClicks(&section.keyField(), "sk-test-123");
    EXPECT_EQ(section.keyField().echoMode(), QLineEdit::Password);
    EXPECT_TRUE(section.saveKey().isEnabled());
    // Return in the key field saves the key like the Save key button, and the field is emptied
    // straight away.
    QTest::keyClick(&section.keyField(), Qt::Key_Return);
    EXPECT_EQ(section.keyField().text(), "") << "the key leaves the screen once saved";
    ASSERT_TRUE(vltest::waitFor([&] { return !ai_->keyBusy(); }));
    // The key is stored under the account "endpoint.default".
    EXPECT_EQ(secrets_->readSecret("endpoint.default"), "sk-test-123");
    EXPECT_EQ(section.keyLine().text(), "Stored in the keyring");
    EXPECT_TRUE(section.removeKey().isEnabled());
    // Checks the settings_ store for the key "ai.endpoint.key".
    EXPECT_FALSE(settings_.contains("ai.endpoint.key")) << "never in the settings";
    saveSettled(window, "settings-ai-hosted-key");
    EXPECT_GE(section.privacy().width(), section.privacy().sizeHint().width())
        << "the longer label is not cut";

    // The same host over plain http, with a key stored, becomes a problem and readiness is lost.
    typeInto(section.address(), "http://api.example.com/v1");
    EXPECT_EQ(section.problem().text(),
              "Use an https:// address for this server, or the API key would travel unencrypted.");
    EXPECT_FALSE(ai_->readiness().isReady());
    saveSettled(window, "settings-ai-unencrypted");

    // Once the key is removed the plain http address is no longer flagged, so the problem line
    // empties.
    QTest::mouseClick(&section.removeKey(), Qt::LeftButton);
    ASSERT_TRUE(vltest::waitFor([&] { return !ai_->keyBusy(); }));
    EXPECT_EQ(secrets_->readSecret("endpoint.default"), std::nullopt);
    EXPECT_EQ(section.keyLine().text(), "No key stored");
    EXPECT_EQ(section.problem().text(), "");
}

TEST_F(AIModelViews, ThePromptBarsNoteExplainsAndOpensSettings) {
    vl::ModelSetupAssistant assistant(*ai_);
    // The bar is built from an assistant whose settings still lack a model, so it starts not
    // ready.
    vl::PromptBar bar(assistant);
    ASSERT_TRUE(vl::harness::show(bar, {700, 40}));
    EXPECT_FALSE(bar.isReady());
    EXPECT_TRUE(bar.unavailableNote().isVisible());
    EXPECT_EQ(bar.unavailableNote().text(), "Set up the AI");
    EXPECT_EQ(bar.unavailableNote().objectName(), "ai.unavailable");
    saveSettled(bar, "prompt-bar-set-up", 2);

    // Counts openSettingsRequested, so the test can tell which alert button asked for Settings.
    QSignalSpy opened(&bar, &vl::PromptBar::openSettingsRequested);
    QTest::mouseClick(&bar.unavailableNote(), Qt::LeftButton);
    // setupAlert returns the open alert and nullptr once it has closed; the waits below rely on
    // that.
    QMessageBox* alert = bar.setupAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(vltest::waitFor([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->text(), "Set up the AI");
    EXPECT_EQ(alert->informativeText(), "Enter the server's model id in Settings. Vellora's sound assistant "
                                        "uses a language model served by an "
                                        "OpenAI-compatible server: one on this computer (usually at "
                                        "http://localhost:1234/v1), on your network, "
                                        "or a hosted one with an API key.");
    QStringList buttons;
    // Button texts are sorted so the check does not depend on the order the platform lays the
    // buttons out in.
    for (QAbstractButton* button : alert->buttons()) buttons << button->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"OK", "Open Settings"}));
    saveSettled(*alert, "prompt-bar-set-up-alert");
    saveSettled(*alert, "prompt-bar-set-up-alert@2x", 2);
    // Buttons are found by object name, not by their text.
    alert->findChild<QPushButton*>("ai.setupAlert.ok")->click();
    ASSERT_TRUE(vltest::waitFor([&] { return bar.setupAlert() == nullptr; }));
    EXPECT_EQ(opened.count(), 0) << "OK only closes it";

    QTest::mouseClick(&bar.unavailableNote(), Qt::LeftButton);
    ASSERT_NE(bar.setupAlert(), nullptr);
    bar.setupAlert()->findChild<QPushButton*>("ai.setupAlert.openSettings")->click();
    ASSERT_TRUE(vltest::waitFor([&] { return bar.setupAlert() == nullptr; }));
    EXPECT_EQ(opened.count(), 1);

    // Set up: the note goes and the field takes text; a model set meanwhile shows no alert.
    ai_->setEndpointModel("qwen");
    EXPECT_TRUE(bar.isReady());
    EXPECT_FALSE(bar.unavailableNote().isVisible());
    EXPECT_TRUE(bar.field().isEnabled());
    // Clicking the hidden note opens no alert once the bar is ready.
    QTest::mouseClick(&bar.unavailableNote(), Qt::LeftButton);
    EXPECT_EQ(bar.setupAlert(), nullptr);
    // Until the conversation is built, a prompt sent says so, in red, and leaves the field usable.
    QTest::keyClicks(&bar.field(), "darker");
    QTest::keyClick(&bar.field(), Qt::Key_Return);
    // The prompt fails rather than being sent: no conversation is built in this test.
    EXPECT_EQ(assistant.status(), vl::PromptAssistant::Status::failed);
    EXPECT_EQ(bar.statusLabel().text(), "The sound assistant is not available yet.");
    EXPECT_TRUE(bar.field().isEnabled());
}

TEST_F(AIModelViews, ConsentIsAskedOnceAnAddressAndSendRecordsIt) {
    ai_->setEndpointModel("qwen");
    // With the model set and the default localhost address, that address is the one awaiting
    // disclosure.
    const auto awaiting = ai_->endpointAwaitingDisclosure();
    ASSERT_TRUE(awaiting.has_value());
    {
        vl::ConsentDialog dialog(*ai_, *awaiting);
        ASSERT_TRUE(vl::harness::show(dialog));
        EXPECT_EQ(dialog.windowTitle(), "Send requests to this server?");
        EXPECT_EQ(
            dialog.message().text(),
            "Your requests, with the open sound, its pattern and its visual, go to http://localhost:1234/v1 "
            "(Your computer / local network). Nothing is sent until you agree.");
        EXPECT_TRUE(dialog.sendButton().isDefault());
        saveSettled(dialog, "ai-consent");
        saveSettled(dialog, "ai-consent@2x", 2);
        QTest::mouseClick(&dialog.cancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // Cancelling leaves the address awaiting disclosure, so the question would be asked again.
        EXPECT_TRUE(ai_->endpointAwaitingDisclosure().has_value()) << "Cancel agrees to nothing";
    }
    vl::ConsentDialog dialog(*ai_, *awaiting);
    ASSERT_TRUE(vl::harness::show(dialog));
    // Return triggers Send, the default button, which records the address in aiEndpointDisclosed
    // and leaves nothing awaiting.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings_.stringList(vl::SettingsKey::aiEndpointDisclosed),
              QStringList{"http://localhost:1234/v1"});
    EXPECT_EQ(ai_->endpointAwaitingDisclosure(), std::nullopt);
}

} // namespace
