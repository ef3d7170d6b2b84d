// The library sidebar in an offscreen window over a real library, sound model and transport, driven
// with Qt Test: clicks on rows, the menus and dialogs, the song's limits on screen, its anchors, and
// pictures for review under ui-review/.
#include "SidebarFixtures.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"
#include "app/rack/ModuleTint.h"
#include "app/sidebar/SidebarView.h"
#include "app/soundviews/NewTag.h"
#include "app/ui/Theme.h"
#include "app/ui/Accessibility.h"
#include "app/ui/LessonAnchors.h"
#include "app/ui/UiHarness.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;

QAction* actionTitled(QMenu* menu, const QString& title) {
    if (!menu) return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

class SidebarViewTest : public vltest::SidebarSongTest {
protected:
    SidebarViewTest()
        : SidebarSongTest({vltest::tagged("Zap", {"fx"}), vltest::tagged("Night Drive", {"synth:supersaw", "lead"}),
                           vltest::tagged("Glass Keys", {"keys"})}) {}
    ~SidebarViewTest() override { view_.reset(); }

    SidebarView& show(QSize size = {260, 900}) {
        view_ = std::make_unique<SidebarView>(*sidebar_);
        EXPECT_TRUE(harness::show(*view_, size));
        return *view_;
    }
    void openSong(int tracks) {
        SidebarSongTest::openSong(tracks, "Night Moves", 1);
        QCoreApplication::processEvents();
    }
    SidebarList& list() { return *view_->list(); }
    void clickSound(const std::string& id) {
        const SidebarList::Item* row = list().soundItem(id);
        ASSERT_NE(row, nullptr) << id;
        harness::click(list(), QPointF(row->rect.left() + 40, row->rect.center().y()));
    }
    QMenu* menuOfSound(const std::string& id) {
        const SidebarList::Item* row = list().soundItem(id);
        EXPECT_NE(row, nullptr) << id;
        return row ? list().showMenuAt(row->rect.center()) : nullptr;
    }

    std::unique_ptr<SidebarView> view_;
};

TEST_F(SidebarViewTest, PicturesOfTheListBrowsingBySynthAndSearching) {
    openSong(3);
    // Tall enough that My sounds shows below the songs to start from.
    show({260, 1500});
    model().open(*store().patch(ids_[1]));
    QCoreApplication::processEvents();
    const QImage browsing = harness::render(*view_, 2);
    EXPECT_FALSE(harness::save(browsing, QStringLiteral("sidebar-browse@2x")).isEmpty());
    // The open sound's row is tinted with its kind's colour, the selected track with the accent.
    const SidebarList::Item* open = list().soundItem(ids_[1]);
    ASSERT_NE(open, nullptr);
    const QPoint listOrigin = list().mapTo(view_.get(), QPoint(0, 0));
    const QColor openTint = harness::colourAt(browsing, open->rect.center() + listOrigin + QPointF(60, 0));
    const QColor plain = harness::colourAt(browsing, list().soundItem(ids_[0])->rect.center() + listOrigin + QPointF(60, 0));
    EXPECT_NE(openTint, plain);

    sidebar_->setBySynth(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(harness::save(harness::render(*view_), QStringLiteral("sidebar-by-synth")).isEmpty());

    QTest::keyClicks(view_->searchField(), QStringLiteral("qqq"));
    EXPECT_EQ(sidebar_->query(), QStringLiteral("qqq"));
    EXPECT_FALSE(harness::save(harness::render(*view_), QStringLiteral("sidebar-search-none")).isEmpty());
    view_->searchField()->setText(QStringLiteral("e"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(harness::save(harness::render(*view_), QStringLiteral("sidebar-search")).isEmpty());
}

TEST_F(SidebarViewTest, NewFactorySoundsShowTheBadgeBeforeTheirPreviewButton) {
    show();
    view_->searchField()->setText(QStringLiteral("piano"));
    QCoreApplication::processEvents();
    const QImage picture = harness::render(*view_);
    EXPECT_FALSE(harness::save(picture, QStringLiteral("sidebar-new-badges")).isEmpty());
    const QPoint origin = list().mapTo(view_.get(), QPoint(0, 0));
    const auto badgeColour = [&](const std::string& id) {
        const SidebarList::Item* row = list().soundItem(id);
        EXPECT_NE(row, nullptr) << id;
        if (!row) return QColor();
        const QRectF preview = SidebarList::previewRect(*row);
        // The capsule's left end, clear of the word on it.
        const QPointF at(preview.left() - 6 - vl::NewTag::badgeSize().width() + 4, preview.center().y());
        return harness::colourAt(picture, at + origin);
    };
    EXPECT_EQ(badgeColour("factory.concert-grand"), vl::Theme::yellow());
    EXPECT_NE(badgeColour("factory.tine-piano"), vl::Theme::yellow());
}

TEST_F(SidebarViewTest, ARowClickOpensTheSoundAndCallsOnPick) {
    show();
    clickSound(ids_[2]);
    EXPECT_EQ(model().patch().id, ids_[2]);
    EXPECT_EQ(picks_, 1);
    const SidebarList::Item* row = list().soundItem(ids_[2]);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->sound.isOpen);
    // The preview button previews its sound and does not open it; opening a sound drops the
    // previews still being made.
    std::vector<std::string> previewed;
    int dropped = 0;
    sidebar_->onPreview = [&](const vl::Patch& patch) { previewed.push_back(patch.id); };
    sidebar_->onDropPreviews = [&] { ++dropped; };
    harness::click(list(), SidebarList::previewRect(*list().soundItem(ids_[0])).center());
    EXPECT_EQ(previewed, std::vector<std::string>{ids_[0]});
    EXPECT_EQ(model().patch().id, ids_[2]);
    EXPECT_EQ(picks_, 1);
    const SidebarList::Item* first = list().soundItem(ids_[0]);
    EXPECT_EQ(list().helpAt(SidebarList::previewRect(*first).center()),
              QStringLiteral("Hear ") + first->sound.name + QStringLiteral(" without opening it"));
    EXPECT_EQ(dropped, 0);
    clickSound(ids_[1]);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(previewed.size(), 1u);
}

// By keyboard alone: Tab goes from the search field into the list, whose first row is the current
// one, ringed; Down and Up move among the rows that do something, Return does what a click does;
// Down in the search field goes into the results and Up from the first of them back to the field.
TEST_F(SidebarViewTest, TheListTakesTheKeyboardArrowsMoveAndReturnOpens) {
    openSong(3);
    show({260, 1100});
    QLineEdit* field = view_->searchField();
    field->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(list().hasFocus()) << "Tab reaches the list";
    const auto reachable = [](const SidebarList::Item& item) {
        return item.kind != SidebarList::Item::Kind::header && item.kind != SidebarList::Item::Kind::note &&
               item.enabled;
    };
    const auto first = std::find_if(list().items().begin(), list().items().end(), reachable);
    ASSERT_NE(first, list().items().end());
    ASSERT_NE(list().currentItem(), nullptr);
    EXPECT_EQ(list().currentItem()->rect, first->rect) << "the first row that does something";

    // Down to the second track, Return selects it.
    while (list().currentItem() != nullptr && !(list().currentItem()->kind == SidebarList::Item::Kind::track &&
                                                list().currentItem()->track.index == 1)) {
        const QRectF before = list().currentItem()->rect;
        QTest::keyClick(&list(), Qt::Key_Down);
        ASSERT_GT(list().currentItem()->rect.top(), before.top()) << "Down moves down";
    }
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(transport_->song().selected(), 1);

    // On down to a sound of the library: Return opens it, as a click on its row does.
    std::optional<std::string> sound;
    for (std::size_t step = 0; step < list().items().size() && !sound; ++step) {
        QTest::keyClick(&list(), Qt::Key_Down);
        const SidebarList::Item* at = list().currentItem();
        ASSERT_NE(at, nullptr);
        if (at->kind == SidebarList::Item::Kind::sound && !at->sound.isOpen) sound = at->sound.id;
    }
    ASSERT_TRUE(sound) << "a sound row is reached";
    const SidebarList::Item* ringed = list().currentItem();
    const QPoint origin = list().mapTo(view_.get(), QPoint(0, 0));
    const QImage picture = harness::render(*view_, 2);
    EXPECT_FALSE(harness::save(picture, QStringLiteral("sidebar-keyboard@2x")).isEmpty());
    // The ring stands in the accent colour along the row's edge.
    const QColor edge = harness::colourAt(picture, QPointF(ringed->rect.center().x(), ringed->rect.top() + 3) + origin);
    EXPECT_GT(edge.blueF(), 0.6) << "the keyboard's row is ringed";
    const int picks = picks_;
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(model().patch().id, *sound);
    EXPECT_EQ(picks_, picks + 1);

    // Searching: Down from the field goes into the results, Return opens the first, Up comes back.
    field->setFocus();
    field->setText(QStringLiteral("Glass"));
    QCoreApplication::processEvents();
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(list().hasFocus()) << "Down goes into the results";
    ASSERT_NE(list().currentItem(), nullptr);
    ASSERT_EQ(list().currentItem()->kind, SidebarList::Item::Kind::sound);
    EXPECT_EQ(list().currentItem()->sound.name, QStringLiteral("Glass Keys"));
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(model().patch().name, "Glass Keys");
    QTest::keyClick(&list(), Qt::Key_Up);
    EXPECT_TRUE(field->hasFocus()) << "Up from the first result goes back to the field";
}

// The list stays where the reader left it when the keyboard comes and goes: focusing the search
// field, Tab into the list (the current row kept while in sight, else the first row in sight takes
// the ring), Tab out, and a click on a row; it scrolls only as the keyboard moves the row out of sight.
TEST_F(SidebarViewTest, TheKeyboardComingAndGoingLeavesTheListWhereItIs) {
    openSong(3);
    show({260, 500});
    auto* area = view_->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400) << "the list is much longer than the sidebar";
    QLineEdit* field = view_->searchField();
    const auto inSight = [&](const SidebarList::Item& item) {
        const QRect sight(list().mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
        return QRectF(sight).contains(item.rect.adjusted(0, 2, 0, -2));
    };

    // The reader scrolls to the middle; the field takes the keys, then Tab gives them to the list.
    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), middle) << "the search field";
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(list().hasFocus());
    EXPECT_EQ(bar->value(), middle) << "Tab into the list";
    ASSERT_NE(list().currentItem(), nullptr);
    EXPECT_TRUE(inSight(*list().currentItem())) << "the ring goes to a row in sight";
    const QImage ringedInSight = harness::render(*view_);
    EXPECT_FALSE(harness::save(ringedInSight, QStringLiteral("sidebar-keyboard-in-sight")).isEmpty());
    const QPoint origin = list().mapTo(view_.get(), QPoint(0, 0));
    const SidebarList::Item* current = list().currentItem();
    EXPECT_GT(harness::colourAt(ringedInSight, QPointF(current->rect.center().x(), current->rect.top() + 3) + origin).blueF(), 0.6)
        << "and rings it";
    const QRectF ringedRow = current->rect;

    // Tab out (round to the field) and Shift+Tab back: the list stays, the same row keeps the ring.
    QTest::keyClick(&list(), Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(bar->value(), middle) << "Tab out of the list";
    QTest::keyClick(field, Qt::Key_Backtab);
    ASSERT_TRUE(list().hasFocus());
    EXPECT_EQ(bar->value(), middle) << "Shift+Tab back in";
    ASSERT_NE(list().currentItem(), nullptr);
    EXPECT_EQ(list().currentItem()->rect, ringedRow);

    // Scrolled away from the ringed row, the keyboard comes back to the first row in sight.
    field->setFocus(Qt::MouseFocusReason);
    bar->setValue(bar->maximum());
    const int bottom = bar->value();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(bar->value(), bottom);
    ASSERT_NE(list().currentItem(), nullptr);
    EXPECT_TRUE(inSight(*list().currentItem()));

    // A click on a row, with the ring far away, leaves the list where it is and rings that row.
    field->setFocus(Qt::MouseFocusReason);
    bar->setValue(0);
    QCoreApplication::processEvents();
    const SidebarList::Item* track = list().trackItem(1);
    ASSERT_NE(track, nullptr);
    const QRectF trackRow = track->rect;
    harness::click(list(), QPointF(trackRow.left() + 40, trackRow.center().y()));
    EXPECT_EQ(bar->value(), 0) << "a click";
    EXPECT_EQ(transport_->song().selected(), 1);
    ASSERT_NE(list().currentItem(), nullptr);
    EXPECT_EQ(list().currentItem()->rect, trackRow);

    // Moving by keyboard scrolls, just enough to keep the current row in sight.
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(&list(), Qt::Key_Down);
        ASSERT_NE(list().currentItem(), nullptr);
        ASSERT_TRUE(inSight(*list().currentItem())) << "step " << step;
    }
    EXPECT_GT(bar->value(), 0);
}

TEST_F(SidebarViewTest, AnEmptyRenameClosesSilently) {
    show();
    QMenu* menu = menuOfSound(ids_[0]);
    ASSERT_NE(actionTitled(menu, QStringLiteral("Rename…")), nullptr);
    actionTitled(menu, QStringLiteral("Rename…"))->trigger();
    QDialog* dialog = view_->renameDialog();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("sidebar.rename.name"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Zap"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
    field->setText(QStringLiteral("   "));
    dialog->findChild<QPushButton*>(QStringLiteral("sidebar.rename.save"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view_->renameDialog(), nullptr);
    EXPECT_EQ(view_->problemDialog(), nullptr);
    EXPECT_EQ(store().patch(ids_[0])->name, "Zap");
}

TEST_F(SidebarViewTest, ARenameTheLibraryRefusesShowsSomethingWentWrong) {
    show();
    actionTitled(menuOfSound(ids_[0]), QStringLiteral("Rename…"))->trigger();
    QDialog* dialog = view_->renameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(harness::save(harness::render(*dialog), QStringLiteral("sidebar-rename")).isEmpty());
    store().remove(ids_[0]);
    dialog->findChild<QLineEdit*>(QStringLiteral("sidebar.rename.name"))->setText(QStringLiteral("Zapper"));
    dialog->findChild<QPushButton*>(QStringLiteral("sidebar.rename.save"))->click();
    QCoreApplication::processEvents();
    QMessageBox* problem = view_->problemDialog();
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(problem->informativeText(), QStringLiteral("That patch no longer exists."));
    problem->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sidebar_->problem());
}

TEST_F(SidebarViewTest, TheDeleteDialogAsksAndDeletesForGood) {
    show();
    QMenu* menu = menuOfSound(ids_[2]);
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Rename…", "Duplicate", "Delete…"}));
    actionTitled(menu, QStringLiteral("Delete…"))->trigger();
    QMessageBox* box = view_->deleteDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete “Glass Keys”?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The sound is removed from My sounds. This can't be undone."));
    EXPECT_FALSE(harness::save(harness::render(*box), QStringLiteral("sidebar-delete")).isEmpty());
    box->findChild<QPushButton*>(QStringLiteral("sidebar.delete.confirm"))->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(store().patch(ids_[2]));
    EXPECT_EQ(list().soundItem(ids_[2]), nullptr);
    EXPECT_EQ(view_->deleteDialog(), nullptr);

    // A factory sound's menu only duplicates.
    QMenu* factory = menuOfSound(store().factoryPatches().front().id());
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->actions().size(), 1);
    EXPECT_EQ(factory->actions().front()->text(), QStringLiteral("Duplicate"));
}

TEST_F(SidebarViewTest, TrackRowsCarryTheirAnchorsAndButtons) {
    openSong(3);
    show();
    const QString tree = accessibilityTree(view_.get());
    for (const char* id : {"[track.2]", "[track.2.solo]", "[track.2.mute]", "[sidebar.addTrack]"})
        EXPECT_TRUE(tree.contains(QString::fromLatin1(id))) << id << "\n" << tree.toStdString();
    EXPECT_TRUE(LessonAnchors::shared().rect(QStringLiteral("track.2.solo")));
    const SidebarList::Item* third = list().trackItem(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(list().helpAt(SidebarList::soloRect(*third).center()), QStringLiteral("Solo"));
    harness::click(list(), SidebarList::soloRect(*third).center());
    EXPECT_TRUE(transport_->song().song().tracks[2].solo);
    EXPECT_EQ(list().helpAt(SidebarList::soloRect(*list().trackItem(2)).center()), QStringLiteral("Stop soloing"));
    harness::click(list(), SidebarList::muteRect(*list().trackItem(0)).center());
    EXPECT_TRUE(transport_->song().song().tracks[0].muted);
    harness::click(list(), list().trackItem(2)->rect.topLeft() + QPointF(40, 10));
    EXPECT_EQ(transport_->song().selected(), 2);
}

TEST_F(SidebarViewTest, AtEightTracksTheAddMenuIsGreyedAndNoRowDuplicates) {
    openSong(8);
    show({260, 700});
    const SidebarList::Item* add = list().addTrackItem();
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->enabled);
    harness::click(list(), add->rect.center());
    EXPECT_EQ(transport_->song().song().tracks.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        QMenu* menu = list().showMenuAt(list().trackItem(i)->rect.center());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(actionTitled(menu, QStringLiteral("Duplicate track")), nullptr) << i;
        EXPECT_NE(actionTitled(menu, QStringLiteral("Delete track")), nullptr) << i;
    }
    EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("sidebar-eight-tracks@2x")).isEmpty());
}

// A track's menu ends with the plain word that the window has no editor for its notes, greyed.
TEST_F(SidebarViewTest, ATracksMenuSaysThereIsNoEditorForItsNotes) {
    openSong(2);
    show({260, 700});
    QMenu* menu = list().showMenuAt(list().trackItem(1)->rect.center());
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.back()->text(), QString::fromUtf8(noNotesEditorText));
    EXPECT_FALSE(actions.back()->isEnabled());
    menu->adjustSize();
    EXPECT_FALSE(harness::save(harness::render(*menu, 2), QStringLiteral("sidebar-track-menu@2x")).isEmpty());
    menu->close();
}

TEST_F(SidebarViewTest, ClickingASongToStartFromLoadsAndPlaysIt) {
    openSong(2);
    keepOutputStopped();
    show({260, 1100});
    const QString tree = accessibilityTree(view_.get());
    for (const char* id : {"[sidebar.song.Sunset House]", "[sidebar.song.909 Groove]"})
        EXPECT_TRUE(tree.contains(QString::fromUtf8(id))) << id << "\n" << tree.toStdString();
    const SidebarList::Item* row = list().songItem(QStringLiteral("sidebar.song.Sunset House"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->song.value, QStringLiteral("House"));
    EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("sidebar-songs-to-start-from@2x")).isEmpty());

    harness::click(list(), QPointF(row->rect.left() + 40, row->rect.center().y()));
    settleParts();
    QCoreApplication::processEvents();
    EXPECT_EQ(transport_->song().song().name, "Sunset House");
    EXPECT_EQ(transport_->song().song().tracks.size(), 7u);
    EXPECT_TRUE(transport_->isPlaying());
    EXPECT_EQ(picks_, 1);
    EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("sidebar-sunset-house@2x")).isEmpty());
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// Track rows whose clip is empty and whose sound holds a Euclid show its compact ring, dimmed when
// the track is not heard; a track with notes shows none.
TEST_F(SidebarViewTest, TrackRowsShowTheCompactRingOfTheirEuclid) {
    Song song = vltest::numberedSong(3, "Rings");
    const Patch kick = findFactoryDesign("euclid-kick")->makePatch();
    song.tracks[0].patch = kick;
    song.tracks[0].clip.notes.clear();
    song.tracks[1].patch = kick; // keeps its notes
    song.tracks[2].patch = kick;
    song.tracks[2].clip.notes.clear();
    transport_->song().loadSong(song, 0, true);
    settleParts();
    show();
    QCoreApplication::processEvents();
    const SidebarList::Item* first = list().trackItem(0);
    const SidebarList::Item* second = list().trackItem(1);
    const SidebarList::Item* third = list().trackItem(2);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->track.ringNode, "euclid");
    EXPECT_EQ(second->track.ringNode, std::nullopt) << "a clip with notes: no ring";
    EXPECT_EQ(SidebarList::ringRect(*first).size(), QSizeF(26, 26));
    EXPECT_LE(SidebarList::ringRect(*first).right(), SidebarList::soloRect(*first).left());
    EXPECT_TRUE(list().isFollowingRings());
    const QString tree = accessibilityTree(&list());
    EXPECT_TRUE(tree.contains("[trackRing.0] \"Euclid ring\" = 4 hits in 16 steps: x...x...x...x...")) << tree.toStdString();
    EXPECT_FALSE(tree.contains("[trackRing.1]"));
    EXPECT_TRUE(third->track.audible);

    const QColor tint = moduleTint("euclid@1");
    const auto hitColour = [&](int index) {
        const SidebarList::Item* row = list().trackItem(index);
        const EuclidRingGeometry g = euclidRingGeometry(SidebarList::ringRect(*row), true);
        return harness::colourAt(harness::render(list(), 2), g.stepPoint(0, 16));
    };
    const QColor loud = hitColour(2);
    EXPECT_NEAR(loud.redF(), tint.redF(), 0.05) << "heard: at full opacity";
    transport_->song().setMuted(true, 2);
    QCoreApplication::processEvents();
    const QColor dim = hitColour(2);
    EXPECT_LT(dim.redF(), loud.redF() * 0.6) << "muted: at 0.35";
    const QImage whole = harness::render(list(), 2);
    harness::save(whole.copy(0, 0, whole.width(), int(list().trackItem(2)->rect.bottom() + 40) * 2), "sidebar-track-rings");
    view_->hide();
    EXPECT_FALSE(list().isFollowingRings()) << "hidden: no frames";
}

} // namespace
} // namespace vl
