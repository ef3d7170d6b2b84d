// The prompt bar over a fake assistant in an offscreen window: sending with Return, the field disabled
// while a request works (with the spinner and Stop, which Escape presses too) and while no model can
// run (with the note), the reply on one line, the failure in red.
#include "app/promptbar/PromptBar.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Status = vl::PromptAssistant::Status;

// FakeAssistant stands in for the assistant. It counts calls to send and stop, and a test can push
// any status, status text or unavailable reason. Each change emits the matching signal, so the bar
// updates at once with no event loop.
class FakeAssistant final : public vl::PromptAssistant {
public:
    QString prompt() const override { return prompt_; }
    // An unchanged prompt returns early and emits nothing, so only a real edit signals
    // promptChanged.
    void setPrompt(const QString& prompt) override {
        if (prompt == prompt_) return;
        prompt_ = prompt;
        Q_EMIT promptChanged();
    }
    Status status() const override { return status_; }
    QString statusText() const override { return text_; }
    std::optional<QString> unavailableReason() const override { return reason_; }
    // The count comes before the guard, so sends shows whether the bar called send at all. A blank
    // or whitespace-only prompt, or a request already working, then changes nothing.
    void send() override {
        ++sends;
        if (prompt_.trimmed().isEmpty() || status_ == Status::working) return;
        // The prompt is cleared before working begins, which the first test sees as an empty field
        // after Return.
        setPrompt(QString());
        set(Status::working);
    }
    // Like sends, stops is counted before the check, so the Escape tests see whether the bar
    // called stop. Only a working request becomes a failure with the stop text.
    void stop() override {
        ++stops;
        if (status_ == Status::working) set(Status::failed, "Stopped. Nothing changed.");
    }
    // Status and text are set together and signal once. The text defaults to empty, as when a test
    // only marks the request working again.
    void set(Status status, QString text = {}) {
        status_ = status;
        text_ = std::move(text);
        Q_EMIT statusChanged();
    }
    void setReason(std::optional<QString> reason) {
        reason_ = std::move(reason);
        Q_EMIT readinessChanged();
    }
    int sends = 0;
    int stops = 0;

private:
    QString prompt_;
    Status status_ = Status::idle;
    QString text_;
    std::optional<QString> reason_;
};

// assistant_ is declared before bar_, so it is built before the bar that takes it and outlives it.
class PromptBarTest : public testing::Test {
protected:
    FakeAssistant assistant_;
    vl::PromptBar bar_{assistant_};
};

TEST_F(PromptBarTest, ReturnSendsAndWorkingDisablesTheFieldWithASpinner) {
    ASSERT_TRUE(vl::harness::show(bar_, {600, 40}));
    EXPECT_EQ(bar_.field().placeholderText(), "Describe a change, e.g. darker and slower, or an acid bassline");
    EXPECT_TRUE(bar_.isReady());
    EXPECT_FALSE(bar_.unavailableNote().isVisible());
    QTest::keyClicks(&bar_.field(), "darker");
    EXPECT_EQ(assistant_.prompt(), "darker");
    QTest::keyClick(&bar_.field(), Qt::Key_Return);
    EXPECT_EQ(assistant_.sends, 1);
    EXPECT_EQ(bar_.field().text(), "") << "the assistant cleared the prompt";
    EXPECT_FALSE(bar_.field().isEnabled());
    EXPECT_TRUE(bar_.spinner().isVisible());
    vl::harness::save(vl::harness::render(bar_, 2), "prompt-bar-working");
    QTest::keyClick(&bar_.field(), Qt::Key_Return);
    // sends stays 1 here, and send counts every call, so the bar did not call send while working.
    EXPECT_EQ(assistant_.sends, 1) << "Return does nothing while it works";

    // The reply is longer than a 600-wide bar can show, so the label must elide it to one line
    // ending in an ellipsis.
    const QString reply = "Made it darker and slower: the cutoff went down to 900 Hz, the attack up to 300 ms, "
                          "and the delay's time follows the tempo now, which you can undo in one step.";
    assistant_.set(Status::replied, reply);
    EXPECT_TRUE(bar_.field().isEnabled());
    EXPECT_FALSE(bar_.spinner().isVisible());
    EXPECT_TRUE(bar_.statusLabel().text().endsWith("…")) << "cut off at its end";
    EXPECT_EQ(bar_.statusLabel().text().count('\n'), 0);
    vl::harness::save(vl::harness::render(bar_, 2), "prompt-bar-reply");

    assistant_.set(Status::failed, "The server didn't answer.");
    EXPECT_EQ(bar_.statusLabel().text(), "The server didn't answer.");
    // A failure shows its text unshortened, coloured in the theme's red.
    EXPECT_EQ(bar_.statusLabel().palette().color(QPalette::WindowText), vl::Theme::red());
    EXPECT_TRUE(bar_.field().isEnabled()) << "a failure does not disable the field";
}

TEST_F(PromptBarTest, StopAndEscapeStopARequestThatWorks) {
    ASSERT_TRUE(vl::harness::show(bar_, {600, 40}));
    EXPECT_FALSE(bar_.stopButton().isVisible()) << "nothing to stop";
    bar_.field().setFocus();
    QTest::keyClicks(&bar_.field(), "darker");
    QTest::keyClick(&bar_.field(), Qt::Key_Return);
    ASSERT_EQ(assistant_.status(), Status::working);
    EXPECT_TRUE(bar_.stopButton().isVisible());
    EXPECT_TRUE(bar_.stopButton().isEnabled());
    EXPECT_EQ(bar_.stopButton().text(), "Stop");
    EXPECT_EQ(bar_.stopButton().accessibleName(), "Stop");
    vl::harness::save(vl::harness::render(bar_, 2), "prompt-bar-stop");
    QTest::mouseClick(&bar_.stopButton(), Qt::LeftButton);
    EXPECT_EQ(assistant_.stops, 1);
    EXPECT_EQ(bar_.statusLabel().text(), "Stopped. Nothing changed.");
    EXPECT_FALSE(bar_.stopButton().isVisible());
    EXPECT_TRUE(bar_.field().isEnabled());

    // Escape, from the Stop button that took the disabled field's focus, or anywhere in the bar.
    assistant_.set(Status::working);
    // Escape is sent to the Stop button because the disabled field can no longer hold focus.
    QTest::keyClick(&bar_.stopButton(), Qt::Key_Escape);
    EXPECT_EQ(assistant_.stops, 2);
    assistant_.set(Status::working);
    // Sent to the bar itself, Escape must still stop the request.
    QTest::keyClick(&bar_, Qt::Key_Escape);
    EXPECT_EQ(assistant_.stops, 3);
    // Escape while nothing works stops nothing.
    QTest::keyClick(&bar_, Qt::Key_Escape);
    EXPECT_EQ(assistant_.stops, 3);
}

TEST_F(PromptBarTest, WithoutAModelTheFieldIsOffAndTheNoteSaysWhyUntilOneCanRun) {
    // The reason is set before showing, so the bar starts out unavailable.
    assistant_.setReason(QString(vl::assistantUnavailableText));
    ASSERT_TRUE(vl::harness::show(bar_, {600, 40}));
    EXPECT_FALSE(bar_.isReady());
    EXPECT_FALSE(bar_.field().isEnabled());
    EXPECT_TRUE(bar_.unavailableNote().isVisible());
    EXPECT_EQ(bar_.unavailableNote().toolTip(), "The sound assistant is not available yet.");
    vl::harness::save(vl::harness::render(bar_, 2), "prompt-bar-unavailable");
    // Clearing the reason emits readinessChanged, and the bar re-enables the field and hides the
    // note without being shown again.
    assistant_.setReason(std::nullopt);
    EXPECT_TRUE(bar_.isReady());
    EXPECT_TRUE(bar_.field().isEnabled());
    EXPECT_FALSE(bar_.unavailableNote().isVisible());
}

} // namespace
