// ui-probe community [--fake [--developer EMAIL] | --server URL --key KEY | --no-server] [--email EMAIL] [--script FILE] [--tab chat]
// [--open TITLE] [--sheet join|account|reports|rules|ask|report] [--do "click ID; type ID TEXT; wait S"]
// [--size WxH] [--scale S] -o OUT.png [--a11y]: the community window over the in-memory community (or a community
// server, or the application's community with no server set) after the scripts' steps (each --script runs in turn) (a sign-in from the window's buttons signs in EMAIL through the
// browser), on the chat tab, with a question opened, a sheet open ("report":
// the report form for the first question) and the clicks made. The picture shows the open sheet or
// alert over the window, as the desktop would. Prints what is open; --a11y prints the accessibility
// trees of the window and of what is open over it.
#include "Commands.h"
#include "CommunityScript.h"
#include "ProbeSupport.h"
#include "app/community/CommunityStore.h"
#include "app/communityviews/ChatView.h"
#include "app/communityviews/CommunitySheets.h"
#include "app/communityviews/CommunityView.h"
#include "app/communityviews/QuestionsView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/secrets/SecretStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <string>

namespace uiprobe {

namespace {

void communitySettle(int milliseconds = 60) {
    QElapsedTimer clock;
    clock.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (clock.elapsed() < milliseconds);
}

// The dialog over the window, when one is open: the newest visible one.
QWidget* openOver(QWidget& window) {
    // A message box stands over the sheet that opened it.
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &window && widget->isVisible() && widget->isWindow() && widget->parentWidget() &&
            widget->inherits("QDialog") && (!found || widget->inherits("QMessageBox")))
            found = widget;
    return found;
}

// The widget, or the action, with the identifier: in what is open over the window first.
bool clickIdentifier(QWidget& window, const QString& id) {
    std::vector<QWidget*> places;
    if (QWidget* over = openOver(window)) places.push_back(over);
    places.push_back(&window);
    for (QWidget* place : places) {
        for (QAbstractButton* button : place->findChildren<QAbstractButton*>(id)) {
            if (!button->isVisible()) continue;
            if (!button->isEnabled()) {
                std::printf("%s is disabled\n", qPrintable(id));
                return true;
            }
            button->click();
            return true;
        }
        for (QAction* action : place->findChildren<QAction*>(id)) {
            action->trigger();
            return true;
        }
        for (QWidget* widget : place->findChildren<QWidget*>(id)) {
            if (!widget->isVisible()) continue;
            vl::harness::click(*widget, QRectF(widget->rect()).center());
            return true;
        }
    }
    return false;
}

bool typeInto(QWidget& window, const QString& id, const QString& text) {
    std::vector<QWidget*> places;
    if (QWidget* over = openOver(window)) places.push_back(over);
    places.push_back(&window);
    for (QWidget* place : places) {
        if (auto* line = place->findChild<QLineEdit*>(id)) {
            line->setFocus();
            QTest::keyClicks(line, text);
            return true;
        }
        if (auto* field = place->findChild<QPlainTextEdit*>(id)) {
            field->setFocus();
            field->moveCursor(QTextCursor::End);
            field->insertPlainText(text);
            return true;
        }
    }
    return false;
}

// The window with what is open over it drawn centred near its top, the window dimmed beneath.
QImage composed(QWidget& window, double scale) {
    QImage picture = vl::harness::render(window, scale);
    QWidget* over = openOver(window);
    if (!over) return picture;
    // A message box over a sheet: the sheet first, then the box.
    std::vector<QWidget*> layers;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &window && widget->isVisible() && widget->inherits("QDialog") && widget->parentWidget())
            layers.push_back(widget);
    std::sort(layers.begin(), layers.end(), [](QWidget* a, QWidget* b) { return !a->inherits("QMessageBox") && b->inherits("QMessageBox"); });
    QPainter painter(&picture);
    painter.scale(scale, scale);
    for (QWidget* layer : layers) {
        painter.fillRect(QRectF(0, 0, window.width(), window.height()), QColor(0, 0, 0, 110));
        const QImage sheet = vl::harness::render(*layer, scale);
        const qreal w = layer->width(), h = layer->height();
        const qreal x = (window.width() - w) / 2;
        const qreal y = layer->inherits("QMessageBox") ? (window.height() - h) / 3 : 28;
        painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
        painter.drawImage(QRectF(x, y, w, h), sheet);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(x - 0.5, y - 0.5, w + 1, h + 1), 4, 4);
    }
    return picture;
}

} // namespace

int communityCommand(Args args) {
    std::vector<std::string> scripts;
    std::string out, open, sheet, steps, developer, server, key, email;
    bool fake = false, noServer = false, chat = false, accessibility = false;
    double scale = 1;
    int width = 520, height = 760;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == "-o" && more) out = std::string(args[++i]);
        else if (args[i] == "--fake") fake = true;
        else if (args[i] == "--no-server") noServer = true;
        else if (args[i] == "--developer" && more) developer = std::string(args[++i]);
        else if (args[i] == "--server" && more) server = std::string(args[++i]);
        else if (args[i] == "--key" && more) key = std::string(args[++i]);
        else if (args[i] == "--email" && more) email = std::string(args[++i]);
        else if (args[i] == "--script" && more) scripts.emplace_back(args[++i]);
        else if (args[i] == "--tab" && more) {
            if (args[++i] != "chat") return 2;
            chat = true;
        } else if (args[i] == "--open" && more) open = std::string(args[++i]);
        else if (args[i] == "--sheet" && more) sheet = std::string(args[++i]);
        else if (args[i] == "--do" && more) steps = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--scale" && more) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 3)) return 2;
        }
        else if (args[i] == "--size" && more) {
            if (!parseSize(args[++i], width, height, 300, 4000)) return 2;
        } else {
            return 2;
        }
    }
    if (out.empty() || int(fake) + int(noServer) + int(!server.empty()) != 1 || (!server.empty() && key.empty())) return 2;
    if (!sheet.empty() && sheet != "join" && sheet != "account" && sheet != "reports" && sheet != "rules" && sheet != "ask" &&
        sheet != "report")
        return 2;
    vl::installAccessibility();
    vl::setCommunityLinkOpener([](const QUrl& link) { std::printf("open %s\n", qPrintable(link.toString())); });

    QNetworkAccessManager network;
    vl::CommunityClient* client = nullptr;
    QString pendingEmail;
    std::unique_ptr<communityscript::CommunityScript> made;
    if (fake) {
        vl::FakeCommunity::State state;
        // The browser's person: a newcomer with the address given (or none: the sign-in fails).
        if (!email.empty())
            state.browserAccount = vl::CommunityAccount{QUuid::createUuid(), QString::fromStdString(email), false, std::nullopt, std::nullopt};
        state.clock = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) -
                      std::chrono::hours(3);
        made = std::make_unique<communityscript::CommunityScript>(
            vl::FakeCommunity::make(std::move(state)),
            developer.empty() ? std::nullopt : std::optional(QString::fromStdString(developer)));
    } else {
        vl::CommunityClient::Options options;
        // Without a server the address stays empty, as in a copy where none is set.
        if (!noServer) {
            options.url = QUrl(QString::fromStdString(server));
            options.key = QByteArray::fromStdString(key);
        }
        options.secrets = std::make_shared<vl::InMemorySecretStore>();
        options.openBrowser = communityscript::probeBrowser(network, client, pendingEmail);
        options.signInWait = std::chrono::seconds(30);
        auto hosted = std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(std::move(options)));
        client = &hosted->client();
        made = std::make_unique<communityscript::CommunityScript>(hosted, &pendingEmail);
    }
    communityscript::CommunityScript& run = *made;
    for (const std::string& script : scripts)
        if (!run.runFile(script)) return 1;
    // The browser's person is someone the scripts made, when the address is theirs.
    if (run.community() && !email.empty())
        run.community()->edit([&](vl::FakeCommunity::State& state) {
            const auto known = state.emailAccounts.find(QString::fromStdString(email));
            if (known != state.emailAccounts.end())
                state.browserAccount = vl::CommunityAccount{known->second, known->first, false, std::nullopt, std::nullopt};
        });
    // A sign-in from the window's buttons goes through the browser as this person.
    if (!email.empty()) pendingEmail = QString::fromStdString(email);
    // The last step's error stays: the window shows it in its alert.
    vl::CommunityStore& store = run.store();
    store.setShowsChat(chat);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Community"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new vl::CommunityView(store, false, &window);
    layout->addWidget(view);
    if (!vl::harness::show(window, {width, height})) {
        std::fprintf(stderr, "ui-probe: the community window did not come up\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (!store.loaded() && clock.elapsed() < 10000) communitySettle(20);
    communitySettle();

    if (!open.empty()) {
        const QString title = QString::fromStdString(open);
        bool found = false;
        for (const vl::CommunityQuestion& question : store.questions())
            if (question.title == title) {
                view->openQuestion(question);
                found = true;
                break;
            }
        if (!found) {
            std::fprintf(stderr, "ui-probe: no question \"%s\"\n", open.c_str());
            return 1;
        }
        communitySettle(150);
    }
    if (sheet == "join") view->join();
    else if (sheet == "account") view->openAccount();
    else if (sheet == "reports") view->openReports();
    else if (sheet == "rules") view->openRules();
    else if (sheet == "ask") view->questions().askButton().click();
    else if (sheet == "report") {
        if (store.questions().empty()) {
            std::fprintf(stderr, "ui-probe: there is no question to report\n");
            return 1;
        }
        view->questions().reportRow(store.questions().front());
    }
    communitySettle(150);

    for (const QString& step : QString::fromStdString(steps).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = step.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        std::printf("> %s\n", qPrintable(step.trimmed()));
        // What a step acts on may still be on its way (a sheet rebuilt after a load): it is looked
        // for again for up to two seconds.
        const auto retried = [](const std::function<bool()>& act) {
            QElapsedTimer waited;
            waited.start();
            while (!act()) {
                if (waited.elapsed() > 2000) return false;
                communitySettle(50);
            }
            return true;
        };
        if (words[0] == "click" && words.size() == 2) {
            if (!retried([&] { return clickIdentifier(window, words[1]); })) {
                std::fprintf(stderr, "ui-probe: nothing called %s\n", qPrintable(words[1]));
                return 1;
            }
        } else if (words[0] == "type" && words.size() >= 3) {
            const QString text = step.trimmed().section(QLatin1Char(' '), 2);
            if (!retried([&] { return typeInto(window, words[1], text); })) {
                std::fprintf(stderr, "ui-probe: no text field called %s\n", qPrintable(words[1]));
                return 1;
            }
        } else if (words[0] == "wait" && words.size() == 2) {
            bool ok = false;
            const double seconds = words[1].toDouble(&ok);
            if (!ok || seconds < 0 || seconds > 60) return 2;
            communitySettle(int(seconds * 1000));
        } else {
            return 2;
        }
        communitySettle(150);
    }
    communitySettle(300);

    if (!savePicture(composed(window, scale), out)) return 1;
    std::printf("%d × %d points\n", width, height);
    std::printf("stage %d, %zu questions, %zu messages%s\n", int(store.stage()), store.questions().size(), store.messages().size(),
                store.chatInterrupted() ? ", live updates paused" : "");
    if (QWidget* over = openOver(window)) std::printf("open: %s\n", qPrintable(over->objectName().isEmpty() ? over->windowTitle() : over->objectName()));
    if (const std::optional<QString>& error = store.error()) std::printf("error: %s\n", qPrintable(*error));
    if (accessibility) {
        std::printf("%s", qPrintable(vl::accessibilityTree(&window)));
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != &window && widget->isVisible() && widget->inherits("QDialog"))
                std::printf("%s", qPrintable(vl::accessibilityTree(widget)));
    }
    store.stopChat();
    communitySettle(30);
    client = nullptr;
    return 0;
}

} // namespace uiprobe
