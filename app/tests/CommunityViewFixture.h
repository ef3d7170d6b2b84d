// The community window's test fixture: one window of the community over a store of its own, and the
// helpers that run the event loop until what a test waits for has happened.
#pragma once

#include "CommunityFixtures.h"
#include "app/commands/MenuCommands.h"
#include "app/community/HostedCommunity.h"
#include "app/communityviews/ChatView.h"
#include "app/communityviews/CommunitySheets.h"
#include "app/communityviews/CommunityView.h"
#include "app/communityviews/CommunityWidgets.h"
#include "app/communityviews/QuestionsView.h"
#include "app/settings/AccountSection.h"
#include "app/settings/FormSection.h"
#include "app/ui/Accessibility.h"
#include "app/shell/StoreSettingsCommunity.h"
#include "app/ui/UiHarness.h"
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <functional>

namespace vl {
namespace {

using namespace community_test;

// Runs the event loop until the condition holds (or a minute passes: a busy machine may be slow, and only a failing test waits that long); whether it holds.
bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}
void pump() {
    for (int turn = 0; turn < 40; ++turn) QApplication::processEvents(QEventLoop::AllEvents);
}

QStringList menuTexts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

QAction* menuAction(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// One window of the community over a store of its own.
struct Window {
    MemorySettings settings;
    std::shared_ptr<RecordingBackend> backend;
    CommunityStore store;
    QWidget frame;
    CommunityView* view;

    explicit Window(std::shared_ptr<CommunityBackend> community)
        : backend(std::make_shared<RecordingBackend>(std::move(community))), store(backend, settings, QStringLiteral("7")) {
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CommunityView(store, false, &frame);
        layout->addWidget(view);
    }
    // The store's running tasks end before it goes.
    ~Window() {
        frame.hide();
        for (int round = 0; round < 5; ++round) pump();
    }
    // Shows the window and waits for its first refresh.
    void open() {
        ASSERT_TRUE(harness::show(frame, {520, 760}));
        ASSERT_TRUE(until([&] { return store.loaded(); }));
        pump();
    }
    void refresh() {
        finish(store.refresh());
        pump();
    }
    void picture(const QString& name) { harness::save(harness::render(frame), QStringLiteral("community-") + name); }
};

struct CommunityViewTest : ::testing::Test {
    CommunityWorld world;
    Window w{world.community};

    void as(const Person& person, bool apple = false) {
        world.signIn(person, apple);
        w.refresh();
    }
    // Signed in, without a name.
    void asNewcomer() {
        world.community->edit([](FakeCommunity::State& state) {
            state.signedIn = CommunityAccount{QUuid::createUuid(), QStringLiteral("new@example.com"), false, std::nullopt, std::nullopt};
        });
        w.refresh();
    }
    const CommunityQuestion& question(const QString& title) {
        for (const CommunityQuestion& q : w.store.questions())
            if (q.title == title) return q;
        throw std::runtime_error("no such question");
    }
};

} // namespace
} // namespace vl
