// The manual window offscreen on a fixture manual with pictures drawn here: the root list, search as
// you type, result pages marked and scrolled to the searched block, requests, the next link, the
// boxes' actions, the Ask box's readiness, the picture strip and the viewer. Pictures for review go
// to $VL_UI_REVIEW_DIR.
#include "app/manual/Manual.h"
#include "app/manual/ManualNavigation.h"
#include "app/manual/ManualPicture.h"
#include "app/manual/ManualZoom.h"
#include "app/manualwindow/ManualPictureViewer.h"
#include "app/manualwindow/ManualTextBlock.h"
#include "app/manualwindow/ManualWindow.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::Manual;
using vl::ManualWindow;

// A picture that looks like a window of the application: a dark frame, a bar, cards.
QImage windowPicture(int width, int height, QColor accent) {
    // Draws the dark background, a top bar one twelfth of the height, four cards with accent
    // circles and a darker accent band below them. At 1600 wide each card slot is 390 px; a card
    // is 374 px wide, leaving a 16 px gap, and its circle has a radius of 374 / 5 = 74 in integer
    // division.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 30, 34));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 12, QColor(50, 50, 56));
    for (int i = 0; i < 4; ++i) {
        // Integer division: the card's x and width both come from (width - 40) / 4, so the cards
        // stay inside the 20 px margins.
        const QRect card(20 + i * (width - 40) / 4, height / 6, (width - 40) / 4 - 16, height / 2);
        painter.fillRect(card, QColor(44, 44, 50));
        painter.setBrush(accent);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(card.center(), card.width() / 5, card.width() / 5);
    }
    painter.fillRect(20, height * 3 / 4, width - 40, height / 8, accent.darker(180));
    return image;
}

// The window section holds text with emphasis and two links, three pictures of which none.png is
// never written, a ### subsection with a list, Try, Listen and Ask boxes, and a two-column table.
// Modules holds a paragraph, a four-column table and a quote, which the tests reach as blocks 0, 1
// and 2.
const char* const fixtureText =
    "# Vellora Manual\n"
    "Welcome. This manual explains every module.\n"
    "# Part 1 · Getting started\n"
    "## The window\n"
    "The window shows the **rack** of modules, the *keyboard* and the prompt bar. See "
    "[the site](https://example.org) or [a file](file:///etc/passwd).\n\n"
    "![The whole window](shots/window.png)\n![The rack up close](shots/rack.png)\n![A missing one](shots/none.png)\n\n"
    "### Playing notes\n"
    "- Click a key of the keyboard strip.\n"
    "- Or play a MIDI keyboard; the filter <cutoff> & resonance follow.\n\n"
    "> *Try:* [Open Init](vellora:open?patch=Init) · [Its Cutoff knob](vellora:focus?panel=cutoff)\n\n"
    "> *Listen:* [A wide pad](vellora:listen?patch=Init)\n\n"
    "> *Ask:* \"Why does a filter sound warm?\" \"What is resonance?\"\n\n"
    "| Module | Does |\n|---|---|\n| Filter | shapes the sound |\n| Envelope | shapes the level |\n"
    "## Filters and resonance\n"
    "A filter removes part of the sound. Resonance stresses the cutoff.\n"
    "# Part 2 · Reference\n"
    "## Modules\n"
    "Every module in a table.\n\n"
    "| Module | Listens to | Sends out | Best for |\n|---|---|---|---|\n"
    "| Oscillator with several waves | pitch, sync and the wave knob | a steady tone | every voice |\n"
    "| Filter of four kinds | the sound and its cutoff | the sound, shaped | warmth and bite |\n\n"
    "> Filters shape the tone.\n";

// The application is prepared once for the whole suite. Each test gets its own picture folder.
class ManualWindowView : public testing::Test {
protected:
    static void SetUpTestSuite() { vl::harness::prepareApplication(); }
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("shots"));
        // Only rack.png gets a close-up. rack-detail.jpg is 800 × 400, aspect 2, which gives the
        // rack its 320 × 160 detail thumbnail.
        ASSERT_TRUE(windowPicture(1600, 1000, QColor(10, 132, 255)).save(folder.filePath("shots/window.png")));
        ASSERT_TRUE(windowPicture(1600, 1000, QColor(255, 159, 10)).save(folder.filePath("shots/rack.png")));
        ASSERT_TRUE(windowPicture(800, 400, QColor(255, 159, 10)).save(folder.filePath("shots/rack-detail.jpg"), "JPG", 90));
        manual = Manual::parse(fixtureText);
    }
    // Every action records itself as a string in calls, so a test can check both which actions ran
    // and their order.
    std::unique_ptr<ManualWindow> makeWindow() {
        ManualWindow::Actions actions;
        actions.ask = [this](const std::string& prompt) { calls.push_back("ask " + prompt); };
        actions.perform = [this](const vl::ManualLink&) { calls.push_back("perform"); };
        actions.didAct = [this] { calls.push_back("didAct"); };
        actions.close = [this] { calls.push_back("close"); };
        auto window = std::make_unique<ManualWindow>(manual, actions, folder.path().toStdString(), clock);
        EXPECT_TRUE(vl::harness::show(*window, {760, 820}));
        return window;
    }
    // Only widgets visible within the window are kept, in findChildren order, so hidden ones never
    // count.
    template <class T = QWidget>
    static std::vector<T*> named(QWidget& window, const QString& prefix) {
        std::vector<T*> found;
        for (T* child : window.findChildren<T*>())
            if (child->objectName().startsWith(prefix) && child->isVisibleTo(&window)) found.push_back(child);
        return found;
    }
    template <class T>
    static QStringList names(const std::vector<T*>& buttons) {
        QStringList list;
        for (T* button : buttons) list << button->objectName();
        return list;
    }
    // Events go first so that requests get made. Then the decodings finish, and a second pass
    // delivers their callbacks and the layout changes they cause.
    void settle() {
        QApplication::processEvents();
        vl::ManualPicture::waitForRequests();
        QApplication::processEvents();
    }

    QTemporaryDir folder;
    Manual manual;
    // One clock is shared by the window and its viewers. The tests advance it to fire the 300 ms
    // and 350 ms waits.
    vl::ManualClock clock;
    std::vector<std::string> calls;
};

TEST_F(ManualWindowView, RootListAndSearchAsYouType) {
    auto window = makeWindow();
    // One button per listed section, the introduction included. The ### subsection of the window
    // section gets no button of its own.
    EXPECT_EQ(names(named<QAbstractButton>(*window, "manual.section.")),
              QStringList({"manual.section.about-this-manual", "manual.section.the-window",
                           "manual.section.filters-and-resonance", "manual.section.modules"}));
    EXPECT_FALSE(named(*window, "manual.done").empty());
    vl::harness::save(vl::harness::render(*window), "manual-root");

    // Spaces only are not a search, so the four sections stay listed.
    window->searchField().setText(QStringLiteral("   "));
    EXPECT_EQ(named<QAbstractButton>(*window, "manual.section.").size(), 4u);

    // keyClicks types one character at a time, so the results are rebuilt as each character
    // arrives.
    QTest::keyClicks(&window->searchField(), QStringLiteral("filter resonance"));
    settle();
    // Both words must appear. The window section qualifies through its list and table, which
    // mention the filter and resonance.
    EXPECT_EQ(names(named<QAbstractButton>(*window, "manual.result.")),
              QStringList({"manual.result.filters-and-resonance", "manual.result.the-window"}));
    vl::harness::save(vl::harness::render(*window), "manual-results");

    // setText replaces the whole query at once, not by appending typed characters.
    window->searchField().setText(QStringLiteral("theremin"));
    settle();
    const auto empty = named<QLabel>(*window, "manual.noResults");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]->text(), QStringLiteral("No results for \u201Ctheremin\u201D"));
    vl::harness::save(vl::harness::render(*window), "manual-no-results");
}

// The window's text blocks: wrapped to their width (taller when narrower, one line when it fits), cut
// to a number of lines, every character escaped with the words marked, and their links reached with
// Tab and opened with Return one after the other.
TEST_F(ManualWindowView, TextBlocksWrapCutMarkAndOpenTheirLinks) {
    using Content = vl::ManualTextBlock::Content;
    QWidget holder; // made first, so that the block leaves it before it goes
    // FILTER is the highlight. Its case does not matter, and it marks the plain word as well as
    // the start of "filters".
    vl::ManualTextBlock block(Content::inlineText("A **filter** <b>removes</b> part of the sound: see [the site](https://example.org) "
                                                  "or [mail us](mailto:a@example.org) for the long story of filters.",
                                                  std::string("FILTER")),
                              vl::Theme::font(vl::TextStyle::body), vl::Theme::primaryText());
    // The size hint is the text on one line. Given that width plus 10, the height stays one line.
    // At 200 px it wraps to at least three lines, and a narrower width is always taller.
    const int line = block.sizeHint().height();
    EXPECT_GT(block.sizeHint().width(), 300);
    EXPECT_EQ(block.heightForWidth(block.sizeHint().width() + 10), line);
    const int narrow = block.heightForWidth(200);
    EXPECT_GE(narrow, 3 * line);
    EXPECT_GT(narrow, block.heightForWidth(400));
    // Markdown bold becomes <b> around the marked word. The literal <b> in the text is escaped,
    // not obeyed. Both links keep their targets as written.
    EXPECT_EQ(block.html(),
              QStringLiteral("A <b><span style=\"background-color: rgba(255, 214, 10, 0.35)\">filter</span></b> &lt;b&gt;removes"
                             "&lt;/b&gt; part of the sound: see <a href=\"https://example.org\">the site</a> or "
                             "<a href=\"mailto:a@example.org\">mail us</a> for the long story of "
                             "<span style=\"background-color: rgba(255, 214, 10, 0.35)\">filter</span>s."));
    // Capped at two lines, the block is exactly two lines tall even at 200 px, where it would
    // otherwise wrap to three or more.
    block.setMaximumLines(2);
    EXPECT_EQ(block.heightForWidth(200), 2 * line);

    std::vector<QString> opened;
    block.onLink = [&](const QString& target) { opened.push_back(target); };
    // The line edit comes before the block in focus order, so Tab from it enters the block.
    auto* before = new QLineEdit(&holder);
    block.setParent(&holder);
    block.setGeometry(0, 30, 400, block.heightForWidth(400));
    ASSERT_TRUE(vl::harness::show(holder, {400, 200}));
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(block.hasFocus());
    // Return opens the focused link through onLink. Tab inside the block moves on to the next link
    // rather than leaving, so the targets arrive in text order.
    QTest::keyClick(&block, Qt::Key_Return);
    QTest::keyClick(&block, Qt::Key_Tab);
    ASSERT_TRUE(block.hasFocus()); // the second link, still in the block
    QTest::keyClick(&block, Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("https://example.org"), QStringLiteral("mailto:a@example.org")}));
}

TEST_F(ManualWindowView, ResultOpensMarkedAndScrollsToItsBlock) {
    auto window = makeWindow();
    // A shorter window makes the page taller than its view, so the page can scroll.
    window->resize(760, 520);
    window->searchField().setText(QStringLiteral("Resonance"));
    settle();
    named<QAbstractButton>(*window, "manual.result.the-window").at(0)->click();
    settle();
    // A result opened from the root search is the only page on the path, and it carries the query
    // as typed as its highlight.
    ASSERT_EQ(window->navigation().path().size(), 1u);
    EXPECT_EQ(window->navigation().path()[0].highlight, std::optional<std::string>("Resonance"));
    ASSERT_NE(window->pageScroll(), nullptr);
    QScrollBar* bar = window->pageScroll()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    // The list (block 3) holds the word: marked, and scrolled to after 0.35 s.
    bool marked = false;
    for (vl::ManualTextBlock* text : window->blockWidget(3)->findChildren<vl::ManualTextBlock*>())
        marked = marked || text->html().contains(QStringLiteral("0.35)\">resonance</span>"));
    EXPECT_TRUE(marked);
    // 340 ms is still within the 350 ms wait, so the page stays at the top. 10 ms more fires the
    // scroll.
    clock.advance(340ms);
    settle();
    EXPECT_EQ(bar->value(), 0);
    clock.advance(10ms);
    settle();
    EXPECT_GT(bar->value(), 0);
    vl::harness::save(vl::harness::render(*window), "manual-result-page");
}

TEST_F(ManualWindowView, PageWithStripBoxesAndTheirActions) {
    auto window = makeWindow();
    // The window is tall enough to lay out the whole section.
    window->resize(760, 1300);
    named<QAbstractButton>(*window, "manual.section.the-window").at(0)->click();
    settle();
    EXPECT_FALSE(window->navigation().path().empty());
    // A detail thumbnail for the rack, plain ones for the others, in a strip.
    EXPECT_EQ(named<QPushButton>(*window, "manual.image.shots/rack.png").at(0)->size(), QSize(320, 160));
    // A plain picture and its caption are one button: a click on the caption opens the picture.
    QPushButton* plain = named<QPushButton>(*window, "manual.image.shots/window.png").at(0);
    // A plain picture of aspect 1.6 gets the 320 × 210 frame. Because its caption sits inside the
    // button, the button is taller than the frame. The missing none.png gets the 105 px width of a
    // picture with no aspect.
    EXPECT_EQ(plain->width(), 320);
    EXPECT_GT(plain->height(), 210 + 6) << "the caption is inside the button";
    EXPECT_EQ(named<QPushButton>(*window, "manual.image.shots/none.png").at(0)->width(), 105);
    EXPECT_EQ(named<QPushButton>(*window, "manual.image.full.").size(), 1u);

    // With a reason given, every Ask button is disabled and exactly one note explains why. nullopt
    // removes the note again.
    window->setAskUnavailable(QStringLiteral("Set up a model in Settings to ask."));
    settle();
    for (QPushButton* ask : named<QPushButton>(*window, "manual.ask")) EXPECT_FALSE(ask->isEnabled());
    ASSERT_EQ(named<QLabel>(*window, "manual.ask.note").size(), 1u);
    vl::harness::save(vl::harness::render(*window), "manual-page-unready");
    window->setAskUnavailable(std::nullopt);
    settle();
    EXPECT_TRUE(named<QLabel>(*window, "manual.ask.note").empty());

    // Every button is named by its kind and what it says.
    EXPECT_EQ(names(named<QPushButton>(*window, "manual.try.")),
              (QStringList{"manual.try.Open Init", "manual.try.Its Cutoff knob"}));
    EXPECT_EQ(names(named<QPushButton>(*window, "manual.listen.")), QStringList{"manual.listen.A wide pad"});
    EXPECT_EQ(names(named<QPushButton>(*window, "manual.ask.")),
              (QStringList{"manual.ask.Why does a filter sound warm?", "manual.ask.What is resonance?"}));
    // Try runs perform and then didAct, Listen runs perform alone, and Ask passes the question's
    // own text to ask before didAct.
    named<QPushButton>(*window, "manual.try").at(0)->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"perform", "didAct"}));
    calls.clear();
    named<QPushButton>(*window, "manual.listen").at(0)->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"perform"}));
    calls.clear();
    named<QPushButton>(*window, "manual.ask").at(1)->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"ask What is resonance?", "didAct"}));
    vl::harness::save(vl::harness::render(*window), "manual-page");

    // The next link replaces the path; the last section has none.
    named<QPushButton>(*window, "manual.next").at(0)->click();
    settle();
    ASSERT_EQ(window->navigation().path().size(), 1u);
    EXPECT_EQ(window->navigation().path()[0].section, "filters-and-resonance");
    named<QPushButton>(*window, "manual.next").at(0)->click();
    settle();
    EXPECT_EQ(window->navigation().path()[0].section, "modules");
    EXPECT_TRUE(named<QPushButton>(*window, "manual.next").empty());
}

// A table of three or more columns keeps its columns' natural widths and scrolls sideways in a
// narrow window, with its bar showing under it; a quote is drawn in the callout style on a faint
// rounded fill.
TEST_F(ManualWindowView, WideTablesScrollSidewaysAndQuotesAreCallouts) {
    auto window = makeWindow();
    // At 420 px the four-column table is wider than the page, so it gets its own scroll area.
    window->resize(420, 820);
    named<QAbstractButton>(*window, "manual.section.modules").at(0)->click();
    settle();
    auto* scroll = qobject_cast<QScrollArea*>(window->blockWidget(1));
    ASSERT_NE(scroll, nullptr) << "the four-column table sits in an area of its own";
    EXPECT_EQ(scroll->objectName(), QStringLiteral("manual.table.scroll"));
    EXPECT_GT(scroll->widget()->width(), scroll->viewport()->width()) << "wider than the page";
    QScrollBar* bar = scroll->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    ASSERT_TRUE(bar->isVisibleTo(window.get())) << "the bar shows that the table goes on";
    // The bar sits below the table's content, and the area is exactly the content's height plus
    // the bar's, so no row is covered or cut.
    EXPECT_GE(bar->mapTo(scroll, QPoint(0, 0)).y(), scroll->widget()->height()) << "under the table, not over its last row";
    EXPECT_EQ(scroll->height(), scroll->widget()->height() + bar->height()) << "no row wraps, none is cut";
    const QImage narrow = vl::harness::render(*window);
    vl::harness::save(narrow, "manual-wide-table");
    // The handle is drawn in the theme's colours: lighter than the page behind it.
    const QRect handle(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
    const QColor page = vl::harness::colourAt(narrow, QPointF(handle.right() - 4, handle.center().y()));
    EXPECT_GT(vl::harness::inkCount(narrow, QRectF(handle.left(), handle.top(), 32, handle.height()), page, 12), 20)
        << "the handle is drawn at the bar's start";
    bar->setValue(bar->maximum());
    vl::harness::save(vl::harness::render(*window), "manual-wide-table-scrolled");
    // Widening hides the bar and gives its room back. Narrowing again brings it back, so the check
    // runs both ways.
    window->resize(760, 820);
    settle();
    EXPECT_FALSE(bar->isVisibleTo(window.get())) << "a table that fits has no bar";
    EXPECT_EQ(scroll->height(), scroll->widget()->height()) << "and no room kept for one";
    vl::harness::save(vl::harness::render(*window), "manual-wide-table-wide");
    window->resize(420, 820);
    settle();
    EXPECT_TRUE(bar->isVisibleTo(window.get())) << "narrow again, the bar is back";

    // Block 2 of the modules section is the quote. Its text is drawn in the callout font.
    QWidget* quote = window->blockWidget(2);
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(quote->objectName(), QStringLiteral("manual.quote"));
    const std::vector<vl::ManualTextBlock*> texts = named<vl::ManualTextBlock>(*quote, QString());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front()->text(), QStringLiteral("Filters shape the tone."));
    EXPECT_EQ(texts.front()->font().pointSizeF(), vl::Theme::font(vl::TextStyle::callout).pointSizeF());

    // A table of two columns still fits the page and wraps.
    window->navigation().back();
    settle();
    named<QAbstractButton>(*window, "manual.section.the-window").at(0)->click();
    settle();
    EXPECT_TRUE(named<QScrollArea>(*window, "manual.table.scroll").empty());
}

// The wheel over a wide table: turned with Shift it scrolls the table sideways (down goes right, up
// back left), tilted it does too, and a plain turn goes on to scroll the page.
TEST_F(ManualWindowView, ShiftAndTheWheelScrollAWideTableAndAPlainTurnScrollsThePage) {
    auto window = makeWindow();
    // A 200 px high window keeps the page taller than its view, so plain wheel turns have room to
    // scroll it.
    window->resize(420, 200);
    named<QAbstractButton>(*window, "manual.section.modules").at(0)->click();
    settle();
    auto* scroll = qobject_cast<QScrollArea*>(window->blockWidget(1));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* sideways = scroll->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    const std::vector<QScrollArea*> pages = named<QScrollArea>(*window, "manual.page");
    ASSERT_EQ(pages.size(), 1u);
    QScrollBar* down = pages[0]->verticalScrollBar();
    ASSERT_GT(down->maximum(), 0) << "the page is taller than the window";
    // The table in sight, its top a little below the window's top.
    down->setValue(std::max(0, scroll->mapTo(pages[0]->widget(), QPoint(0, 0)).y() - 40));
    settle();
    QWidget* table = scroll->widget();
    // (40, 20) is asserted to be empty table background, so the event reaches the table widget
    // itself, not a cell. An angle of -120 on y is one notch turned down; -120 on x is a tilt.
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        const QPointF at(40, 20);
        ASSERT_EQ(table->childAt(at.toPoint()), nullptr);
        QWheelEvent event(at, table->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        // As the window system delivers it: what the table leaves goes on to the widgets around it.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(table, &event);
    };

    // Shift with a turn down moves the table right and leaves the page alone. Shift with a turn up
    // moves it back. A tilt scrolls the table without Shift. A plain turn passes to the page and
    // leaves the table untouched.
    const int pageAt = down->value();
    wheel({0, -120}, Qt::ShiftModifier);
    EXPECT_GT(sideways->value(), 0) << "Shift and the wheel turned down go right";
    EXPECT_EQ(down->value(), pageAt) << "the page stays";
    const int right = sideways->value();
    wheel({0, 120}, Qt::ShiftModifier);
    EXPECT_LT(sideways->value(), right) << "and up goes back left";
    wheel({-120, 0}, Qt::NoModifier);
    EXPECT_GT(sideways->value(), 0) << "a tilted wheel scrolls it too";
    const int across = sideways->value();

    wheel({0, -120}, Qt::NoModifier);
    EXPECT_GT(down->value(), pageAt) << "a plain turn scrolls the page";
    EXPECT_EQ(sideways->value(), across) << "and leaves the table where it was";
}

// A viewer opened on a picture that is not among the page's pictures shows it, without a position.
TEST_F(ManualWindowView, AStartPictureOutsideTheListHasNoPosition) {
    // The viewer gets the page's list of two pictures and starts on a picture that is not in it.
    const vl::ManualImage window{"shots/window.png", "The whole window"}, rack{"shots/rack.png", "The rack up close"};
    const vl::ManualImage elsewhere{"shots/none.png", "Somewhere else"};
    vl::ManualPictureViewer viewer({window, rack}, elsewhere, true, folder.path().toStdString(), {}, clock);
    EXPECT_EQ(viewer.current(), elsewhere);
    EXPECT_TRUE(viewer.position().isEmpty());
    // Turning from outside the list lands on its first picture. Positions count from 1, so the
    // rack opened directly reads "2 of 2".
    viewer.turn(1);
    EXPECT_EQ(viewer.current(), window);
    EXPECT_EQ(viewer.position(), QStringLiteral("1 of 2"));
    vl::ManualPictureViewer inList({window, rack}, rack, true, folder.path().toStdString(), {}, clock);
    EXPECT_EQ(inList.position(), QStringLiteral("2 of 2"));
}

// A click on a plain picture's caption opens the viewer on that picture, whole.
TEST_F(ManualWindowView, APlainPicturesCaptionOpensIt) {
    auto window = makeWindow();
    named<QAbstractButton>(*window, "manual.section.the-window").at(0)->click();
    settle();
    QPushButton* plain = named<QPushButton>(*window, "manual.image.shots/window.png").at(0);
    // (12, height - 4) lies in the caption strip at the bottom of the button, below the picture.
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(12, plain->height() - 4));
    settle();
    auto* viewer = window->findChild<vl::ManualPictureViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->current().path, "shots/window.png");
    EXPECT_TRUE(viewer->full());
}

TEST_F(ManualWindowView, RequestsOpenTheirSection) {
    auto window = makeWindow();
    named<QAbstractButton>(*window, "manual.section.modules").at(0)->click();
    settle();
    // The request waits 300 ms: at 290 ms modules is still open, and at 300 ms it becomes the
    // single page of the request.
    window->open(vl::ManualRequest{.section = "the-window", .highlight = "keyboard"});
    clock.advance(290ms);
    EXPECT_EQ(window->navigation().path()[0].section, "modules");
    clock.advance(10ms);
    settle();
    ASSERT_EQ(window->navigation().path().size(), 1u);
    EXPECT_EQ(window->navigation().path()[0].section, "the-window");
    // back empties the path, so the second request for the same section opens it anew as a single
    // page.
    window->navigation().back();
    window->open(vl::ManualRequest{.section = "the-window"});
    clock.advance(300ms);
    settle();
    EXPECT_EQ(window->navigation().path().size(), 1u);
}

TEST_F(ManualWindowView, PictureViewer) {
    auto window = makeWindow();
    window->resize(900, 820);
    named<QAbstractButton>(*window, "manual.section.the-window").at(0)->click();
    settle();
    // The viewer opens on the rack, third of the window section's three pictures, the missing one
    // included. It shows the close-up first, because the rack has one.
    named<QPushButton>(*window, "manual.image.shots/rack.png").at(0)->click();
    settle();
    auto* viewer = window->findChild<vl::ManualPictureViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->current().path, "shots/rack.png");
    EXPECT_EQ(viewer->shownShot().path, "shots/rack-detail.jpg");
    EXPECT_EQ(viewer->position(), QStringLiteral("2 of 3"));
    auto* swap = viewer->findChild<QPushButton*>("manual.image.swap");
    ASSERT_NE(swap, nullptr);
    EXPECT_TRUE(swap->isVisible());
    // The swap button's accessible name tells what a press would show: the whole picture while the
    // close-up is shown, the close-up after a swap.
    EXPECT_EQ(swap->accessibleName(), QStringLiteral("The whole screen"));
    vl::harness::save(vl::harness::render(*window), "manual-viewer-detail");
    swap->click();
    EXPECT_EQ(viewer->shownShot().path, "shots/rack.png");
    EXPECT_EQ(swap->accessibleName(), QStringLiteral("The detail"));
    vl::harness::doubleClick(*viewer, QPointF(450, 400));
    clock.advance(vl::ManualZoom::springSettle);
    EXPECT_EQ(viewer->zoom().shownScale(), 2.5);
    vl::harness::save(vl::harness::render(*window), "manual-viewer-zoomed");
    // Right moves to none.png. The zoom is reset to 1, and the swap button is hidden because the
    // missing picture has no close-up.
    vl::harness::press(*viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->current().path, "shots/none.png");
    EXPECT_EQ(viewer->zoom().scale(), 1);
    EXPECT_FALSE(swap->isVisible());
    vl::harness::save(vl::harness::render(*window), "manual-viewer-missing");
    QPointer<vl::ManualPictureViewer> open = viewer;
    viewer->findChild<QPushButton*>("manual.image.close")->click();
    // Closing deletes the viewer through a deferred delete, so posted DeferredDelete events are
    // delivered before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());
}

} // namespace
