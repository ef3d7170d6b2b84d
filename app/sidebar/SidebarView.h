// The library sidebar on screen: a search field over one painted list (section headers, sound rows
// with their kind bars, the open song's tracks with solo and mute, earlier songs, the grouping
// picker), the rows' context menus, and the rename, delete and error dialogs. Everything it shows and
// does comes from the SidebarModel; the list is laid out afresh whenever the model changes.
//
// By keyboard the list is one stop of the Tab chain with a current row, ringed while it has the
// focus: Up and Down (Home, End, Page Up, Page Down) move among the rows that do something, Return,
// Enter or Space does what a click on the row does (opens a sound or a song, selects a track, opens
// the add menu), Left and Right choose the grouping, the menu key (or Shift+F10) opens the row's menu.
// Down in the search field goes to the first row; Up from the first row goes back to the field.
// The keyboard coming and going never scrolls the list: coming in, the current row keeps the ring
// while it is in sight, else the first row in sight takes it (a click rings the row clicked); only
// moving the current row scrolls, just enough to keep it in sight.
//
// Threads: main thread.
#pragma once

#include "app/controls/EuclidRing.h"
#include "app/sidebar/SidebarModel.h"
#include "app/ui/Accessibility.h"
#include "app/ui/FrameTicker.h"

#include <QPointer>
#include <QWidget>

#include <QDialog>
#include <QMenu>
#include <QMessageBox>

#include <map>

class QLineEdit;
class QScrollArea;

namespace vl {

class LessonAnchorModifier;

// The painted list inside the sidebar's scroll area.
class SidebarList : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    // One painted item: a header, a note, a row, the picker or the add menu.
    struct Item {
        enum class Kind { header, note, sound, track, song, picker, addTrack };
        Kind kind = Kind::header;
        QRectF rect;
        QString text;     // the header, note, song name
        QString value;    // a song row's value, a header's help
        SidebarSoundRow sound;
        SidebarTrackRow track;
        SidebarSongRow song;
        SidebarSection::Kind section = SidebarSection::Kind::mySounds;
        bool enabled = true;
    };

    explicit SidebarList(SidebarModel& model, QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());

    const std::vector<Item>& items() const { return items_; }
    // The item that holds a point; null when none does.
    const Item* itemAt(QPointF point) const;
    // The first sound row of the sound with the id, the row of the track; null when none is shown.
    const Item* soundItem(const std::string& id) const;
    const Item* trackItem(int index) const;
    const Item* addTrackItem() const;
    // The song row ("sidebar.song." or "sidebar.earlier." and the name); null when none is shown.
    const Item* songItem(const QString& identifier) const;
    // Where a track's solo and mute buttons are.
    static QRectF soloRect(const Item& track);
    static QRectF muteRect(const Item& track);
    // Where a track's compact Euclid ring stands (26 × 26, left of the solo button), and what it shows
    // now; an empty look for a row without a ring.
    static QRectF ringRect(const Item& track);
    EuclidRingLook ringLook(const Item& track) const;
    // Whether the rings of the track rows are followed on the frame ticker (some row has one and
    // the list is shown).
    bool isFollowingRings() const { return ringFrames_.isActive(); }
    static QRectF previewRect(const Item& sound);
    // The picker's two halves: "By kind", "By synth".
    static QRectF pickerHalf(const Item& picker, bool bySynth);

    // The row the keyboard is on (ringed while the list has the focus); null when there is none.
    const Item* currentItem() const;
    // Puts the keyboard on the first row that does something (false when there is none).
    bool enterFromTop();

    // The menu the list shows for a point (a right click): a sound's or a track's; the add menu on
    // the add row. Shown without waiting; the last one stays reachable for tests and the probe.
    QMenu* showMenuAt(QPointF point);
    QMenu* lastMenu() const { return lastMenu_; }

    QSize sizeHint() const override;
    std::vector<AccessibleElement> accessibleElements() const override;
    void triggerAccessibleAction(int index, const QString& action) override;

Q_SIGNALS:
    // Up on the first row: the keyboard goes back to what stands above the list.
    void leftAtTop();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public:
    // The hover help at a point: a synth header's help, the preview button's, a track button's.
    QString helpAt(QPointF point) const;

private:
    void relayout();
    void activate(const Item& item, QPointF point);
    // What stays of the current row through a new layout, and whether the keyboard can reach a row.
    static QString keyOf(const Item& item);
    static bool reachable(const Item& item);
    // The index of the current row in items_, -1 for none; moving it by rows, keeping it in view
    // (`keepInView` false: where the list stands, for a row already in sight).
    int currentIndex() const;
    void setCurrent(int index, bool keepInView = true);
    void moveCurrent(int step);
    QMenu* popupMenu(const std::vector<SidebarMenuEntry>& entries, QPointF at);
    // Starts or stops following the rings; on a frame, repaints the rings whose look changed.
    void followRings();
    void ringFrame();

    SidebarModel& model_;
    FrameTicker& ticker_;
    FrameTicker::Subscription ringFrames_;
    std::map<int, EuclidRingLook> ringLooks_; // by track index: what each ring showed when painted
    std::vector<Item> items_;
    qreal contentHeight_ = 0;
    QPointer<QMenu> lastMenu_;
    LessonAnchorModifier* anchors_ = nullptr;
    QString current_; // keyOf the current row
};

class SidebarView : public QWidget {
    Q_OBJECT

public:
    explicit SidebarView(SidebarModel& model, QWidget* parent = nullptr);

    SidebarModel& model() const { return model_; }
    QLineEdit* searchField() const { return search_; }
    SidebarList* list() const { return list_; }
    // The dialog shown now for renaming, deleting or a problem; null while none shows.
    QDialog* renameDialog() const { return renameDialog_; }
    QMessageBox* deleteDialog() const { return deleteDialog_; }
    QMessageBox* problemDialog() const { return problemDialog_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRename();
    void showDelete();
    void showProblem();

    SidebarModel& model_;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SidebarList* list_ = nullptr;
    QPointer<QDialog> renameDialog_;
    QPointer<QMessageBox> deleteDialog_;
    QPointer<QMessageBox> problemDialog_;
};

} // namespace vl
