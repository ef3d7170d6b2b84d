// The keyboard strip at the foot of the main window: a header that explains the computer keys and
// shows their range, and a piano of 29 white keys played with the mouse (a drag glides from key to
// key) that lights the keys that sound. While it is shown, the letter and number keys of its window
// play notes too: it watches the key events of its window, ahead of the widgets in it, and lets
// through what it does not play, Control, Alt and Meta chords, and typing into a text field. Keys
// end when released, when the octave moves, when the window stops being active and when the strip
// is hidden. All behaviour lives in KeyboardStripModel; this draws it and feeds it events.
//
// Threads: main thread.
#pragma once

#include "app/keyboardstrip/KeyboardStripModel.h"
#include "app/noteinput/NoteSet.h"

#include <QPointer>
#include <QWidget>

class QKeyEvent;

namespace vl {

class AudioHost;

class KeyboardStrip : public QWidget {
    Q_OBJECT

public:
    // A strip that plays the audio host's selected part and also lights the notes MIDI sounds.
    explicit KeyboardStrip(AudioHost& audio, QWidget* parent = nullptr);
    // A strip over two note functions.
    KeyboardStrip(KeyboardStripModel::NoteOn noteOn, KeyboardStripModel::NoteOff noteOff, QWidget* parent = nullptr);
    ~KeyboardStrip() override;

    // The notes the owner shows as pressed (a lesson's keys).
    void setLit(const NoteSet& notes);
    // While it returns true the strip plays nothing (a lesson holds the keyboard).
    void setIsLocked(KeyboardStripModel::IsLocked isLocked);

    KeyboardStripModel& model() { return model_; }
    // The header's height and the piano's rectangle, in the strip's coordinates.
    qreal headerHeight() const;
    QRectF pianoRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the key event, sent to a widget of this strip's window, is one the strip plays.
    bool handleKeyEvent(QKeyEvent* event);
    // The window's focused widget when it takes typed text.
    QWidget* focusedTextEditor() const;
    void mouseAt(QPointF point);
    void updateLit();
    void paintHeader(QPainter& painter, const QRectF& area) const;
    void paintPiano(QPainter& painter, const QRectF& area) const;

    KeyboardStripModel model_;
    NoteSet ownerLit_;
    NoteSet midiLit_;
    bool watching_ = false;
};

} // namespace vl
