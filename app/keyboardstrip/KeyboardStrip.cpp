/*
 * A Qt widget that draws a piano keyboard under a one-line header and turns computer keys and
 * left-button mouse presses into notes through its KeyboardStripModel, which it also asks which
 * keys are down and what labels to draw. The constructor that takes the audio host forwards notes
 * to the host and lights the keys MIDI input is sounding, joined with the set the owner gives
 * through setLit. While shown, it filters the key events of the whole application, so typing
 * anywhere in its window plays the piano unless a text field has the focus. Hiding and destruction
 * release keyboard and mouse notes, and window deactivation releases keyboard notes; model changes
 * only schedule a repaint.
 */
#include "app/keyboardstrip/KeyboardStrip.h"

#include "app/audio/AudioHost.h"
#include "app/noteinput/MidiInput.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace vl {
namespace {

// The piano's own colours: fixed greys and opacities that look the same in every theme.
QColor grey(qreal level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}

QColor black(qreal opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

const QColor whiteKeyColour = grey(0.93);
const QColor blackKeyColour = grey(0.12);
const QColor keyOutline = black(0.35);
const QColor octaveLabelColour = black(0.5);
const QColor whiteKeyLabelColour = black(0.45);
const QColor blackKeyLabelColour = white(0.7);
const QColor pressedLabelColour = white(0.9); // on the accent of a key held down

// The X padding and spacing place the header's icon and range text; the Y padding is added above
// and below the font height in headerHeight.
constexpr qreal headerPaddingX = 10;
constexpr qreal headerPaddingY = 4;
constexpr qreal headerSpacing = 6;
constexpr qreal whiteLabelInset = 18; // from the bottom of a white key to its label's bottom
constexpr qreal blackLabelInset = 6;  // the same on a black key
constexpr qreal octaveLabelInsetX = 4;
constexpr qreal octaveLabelTop = 16; // above the bottom edge

// The pixel size is fixed at 10 whatever size the theme gives this style.
QFont keyLabelFont() {
    QFont font = Theme::font(TextStyle::caption2, FontWeight::semibold);
    font.setPixelSize(10);
    return font;
}

// Converts with the view's explicit length, so the view need not end in a null byte.
QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// A key's left and right edges on whole points, so that neighbours share one crisp line.
qreal snap(qreal x) {
    return std::round(x);
}

} // namespace

// The lambdas hold the host by reference, so it must outlive the strip; the connection uses this
// as its context, so it ends with the strip. Each change replaces midiLit_ with the whole sounding
// set.
KeyboardStrip::KeyboardStrip(AudioHost& audio, QWidget* parent)
    : KeyboardStrip([&audio](std::uint8_t note, float velocity) { audio.noteOn(note, velocity); },
                    [&audio](std::uint8_t note) { audio.noteOff(note); }, parent) {
    connect(&audio.midi(), &MidiInput::soundingChanged, this, [this, &audio] {
        midiLit_ = audio.midi().sounding();
        updateLit();
    });
}

KeyboardStrip::KeyboardStrip(KeyboardStripModel::NoteOn noteOn, KeyboardStripModel::NoteOff noteOff, QWidget* parent)
    : QWidget(parent), model_(std::move(noteOn), std::move(noteOff)) {
    // NoFocus: the strip never takes the focus itself; its keys arrive through the application
    // event filter installed in showEvent.
    setObjectName(QStringLiteral("keyboard"));
    setAccessibleName(text(KeyboardStripModel::accessibleLabel));
    setAccessibleDescription(text(KeyboardStripModel::accessibleHint));
    setFocusPolicy(Qt::NoFocus);
    // paintEvent fills the whole rectangle black first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking off, mouseMoveEvent arrives only while a button is held.
    setMouseTracking(false);
    model_.onChange([this] { update(); });
}

KeyboardStrip::~KeyboardStrip() {
    // The filter is removed only if showEvent installed it. The change callback is cleared first,
    // so the releases below do not call update() on a widget being destroyed.
    if (watching_) qApp->removeEventFilter(this);
    model_.onChange({});
    // No note outlives the strip that started it.
    model_.releaseKeys();
    model_.releaseMouseNote();
}

void KeyboardStrip::setLit(const NoteSet& notes) {
    // Replaces the owner's set; the MIDI set is kept and joined in updateLit.
    ownerLit_ = notes;
    updateLit();
}

void KeyboardStrip::setIsLocked(KeyboardStripModel::IsLocked isLocked) {
    model_.setIsLocked(std::move(isLocked));
}

void KeyboardStrip::updateLit() {
    // A note lit by either source is lit: the owner lighting C4 while MIDI sounds E4 lights both.
    model_.setLit(ownerLit_ | midiLit_);
}

qreal KeyboardStrip::headerHeight() const {
    // Caption font height plus padding above and below, rounded up to a whole pixel: a 13.2 height
    // gives 13.2 + 8 = 21.2, so 22.
    return std::ceil(QFontMetricsF(Theme::font(TextStyle::caption)).height() + 2 * headerPaddingY);
}

QRectF KeyboardStrip::pianoRect() const {
    const qreal top = headerHeight();
    // The piano takes the rest of the height, clamped to 0 when the widget is shorter than the
    // header.
    return QRectF(0, top, width(), std::max<qreal>(0, height() - top));
}

QSize KeyboardStrip::sizeHint() const {
    return QSize(900, int(headerHeight()) + 120);
}

QSize KeyboardStrip::minimumSizeHint() const {
    return QSize(29 * 12, int(headerHeight()) + 60);
}

// ---- Keys ---------------------------------------------------------------------------------------

void KeyboardStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // watching_ keeps repeated show events from installing the filter twice.
    if (!watching_) {
        qApp->installEventFilter(this);
        watching_ = true;
    }
    // Typing goes to the piano from here on, not to a field that happened to have the focus.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (QWidget* editor = focusedTextEditor()) editor->clearFocus();
        },
        Qt::QueuedConnection);
}

void KeyboardStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (watching_) {
        qApp->removeEventFilter(this);
        watching_ = false;
    }
    // Once hidden, releases no longer reach the strip, so every held key and the mouse note end
    // here.
    model_.releaseKeys();
    model_.releaseMouseNote();
}

bool KeyboardStrip::event(QEvent* event) {
    // Reaches every widget of a window that stops being the active one.
    if (event->type() == QEvent::WindowDeactivate) model_.releaseKeys();
    return QWidget::event(event);
}

QWidget* KeyboardStrip::focusedTextEditor() const {
    // The focus widget can be remembered while it does not actually have the focus; hasFocus rules
    // that case out.
    QWidget* focus = window()->focusWidget();
    // Fields, text editors and spin boxes take typed text through the input method.
    if (focus != nullptr && focus->hasFocus() && focus->testAttribute(Qt::WA_InputMethodEnabled)) return focus;
    return nullptr;
}

bool KeyboardStrip::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only key presses, releases and shortcut overrides concern the piano; everything else goes on
    // untouched.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    // Keys aimed at widgets of another window are left alone and not consumed.
    if (target == nullptr || target->window() != window()) return false;
    return handleKeyEvent(static_cast<QKeyEvent*>(event));
}

bool KeyboardStrip::handleKeyEvent(QKeyEvent* event) {
    // With a text field focused, typing belongs to it and the piano ignores it.
    if (focusedTextEditor() != nullptr) return false;
    const std::optional<std::uint16_t> code = KeyboardStripModel::keyCode(event->nativeScanCode(), event->key());
    // No code means the key is not one the model plays; the event goes on to its target.
    if (!code) return false;
    KeyboardStripModel::KeyEvent key;
    key.type = event->type() == QEvent::KeyRelease ? KeyboardStripModel::KeyEvent::Type::up
                                                    : KeyboardStripModel::KeyEvent::Type::down;
    key.code = *code;
    key.isRepeat = event->isAutoRepeat();
    // Control, Alt or Meta count as a command; Shift does not.
    key.command = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    // Claimed ahead of the window's shortcuts, then played when the key itself arrives.
    const bool consumed = event->type() == QEvent::ShortcutOverride ? model_.consumes(key) : model_.handleKey(key);
    // Accepting a ShortcutOverride keeps the window's shortcut from firing; returning true stops
    // the event reaching its target.
    if (consumed) event->accept();
    return consumed;
}

// ---- Mouse --------------------------------------------------------------------------------------

void KeyboardStrip::mouseAt(QPointF point) {
    // Clicking the piano takes the focus from a text field, so typing plays notes afterwards; the
    // point is made relative to the piano and its size passed, so the model finds the key.
    if (QWidget* editor = focusedTextEditor()) editor->clearFocus();
    const QRectF piano = pianoRect();
    model_.mouseDown(point.x() - piano.left(), point.y() - piano.top(), piano.width(), piano.height());
}

void KeyboardStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    mouseAt(event->position());
}

void KeyboardStrip::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with the left button held goes through the same path as a press.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    mouseAt(event->position());
}

void KeyboardStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    model_.releaseMouseNote();
}

// ---- Drawing ------------------------------------------------------------------------------------

void KeyboardStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Every pixel must be painted because of WA_OpaquePaintEvent.
    painter.fillRect(rect(), Qt::black);
    paintHeader(painter, QRectF(0, 0, width(), headerHeight()));
    paintPiano(painter, pianoRect());
}

void KeyboardStrip::paintHeader(QPainter& painter, const QRectF& area) const {
    painter.fillRect(area, Theme::material(Theme::Material::regular));
    const QFont font = Theme::font(TextStyle::caption);
    const QFontMetricsF metrics(font);
    // The icon is 1.3 times the caption font size, rounded: 13 gives 16.9, so 17.
    const qreal iconSize = std::round(Theme::fontSize(TextStyle::caption) * 1.3);
    const QRectF iconBox(area.left() + headerPaddingX, area.center().y() - iconSize / 2, iconSize, iconSize);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, Icon::keyboard, iconBox, Theme::secondaryText());

    painter.setFont(font);
    painter.setPen(Theme::secondaryText());
    const QString range = model_.rangeText();
    const qreal rangeWidth = metrics.horizontalAdvance(range);
    // The range text sits at the right padding; the header text gets the gap between icon and
    // range, elided, its width clamped to 0 when the range leaves no room.
    const QRectF rangeBox(area.right() - headerPaddingX - rangeWidth, area.top(), rangeWidth, area.height());
    painter.drawText(rangeBox, Qt::AlignRight | Qt::AlignVCenter, range);

    const qreal textLeft = iconBox.right() + headerSpacing;
    const qreal textWidth = std::max<qreal>(0, rangeBox.left() - headerSpacing - textLeft);
    const QString line = metrics.elidedText(text(KeyboardStripModel::headerText), Qt::ElideRight, textWidth);
    painter.drawText(QRectF(textLeft, area.top(), textWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
}

void KeyboardStrip::paintPiano(QPainter& painter, const QRectF& area) const {
    // Each white key spans snap(i * w) to snap((i + 1) * w): with w = 17.3, key 1 runs from 17 to
    // 35 (34.6 rounded), 18 wide, and key 2 starts at 35.
    const qreal w = area.width() / KeyboardStripModel::whiteKeyCount;
    const qreal h = area.height();
    painter.save();
    painter.translate(area.topLeft());
    // Antialiasing is off for crisp one-pixel outlines; drawRect shrinks by one pixel so the
    // outline stays inside the key.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFont labelFont = keyLabelFont();
    const QFontMetricsF labelMetrics(labelFont);
    // A key, outlined, with its computer key's label `inset` above its bottom edge.
    const auto paintKey = [&](const QRectF& key, std::uint8_t note, const QColor& fill, const QColor& labelColour,
                              qreal inset) {
        const bool down = model_.isDown(note);
        painter.fillRect(key, down ? Theme::accent() : fill);
        painter.setPen(QPen(keyOutline, 1));
        painter.drawRect(key.adjusted(0, 0, -1, -1));
        if (const auto label = model_.keyLabel(note)) {
            painter.setFont(labelFont);
            painter.setPen(down ? pressedLabelColour : labelColour);
            const QRectF box(key.left(), key.bottom() - inset - labelMetrics.height(), key.width(), labelMetrics.height());
            painter.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, text(*label));
        }
    };

    const QFont octaveFont = Theme::font(TextStyle::caption2);
    const QFontMetricsF octaveMetrics(octaveFont);
    for (int i = 0; i < KeyboardStripModel::whiteKeyCount; ++i) {
        const std::uint8_t note = model_.whiteNote(i);
        const qreal left = snap(i * w);
        paintKey(QRectF(left, 0, snap((i + 1) * w) - left, h), note, whiteKeyColour, whiteKeyLabelColour, whiteLabelInset);
        // Only C keys get an octave label; note / 12 - 1 makes MIDI note 60 read C4.
        if (note % 12 == 0) {
            painter.setFont(octaveFont);
            painter.setPen(model_.isDown(note) ? pressedLabelColour : octaveLabelColour);
            painter.drawText(QPointF(i * w + octaveLabelInsetX, h - octaveLabelTop + octaveMetrics.ascent()),
                             QStringLiteral("C%1").arg(note / 12 - 1));
        }
    }

    // Over the white keys, with their outline too: it keeps a pressed black key apart from a
    // pressed neighbour.
    const qreal blackWidth = KeyboardStripModel::blackWidth * w;
    // Black key width is a fraction of a white key's; height is a fraction of the piano's,
    // rounded. Centres come from the model per octave.
    const qreal blackHeight = std::round(KeyboardStripModel::blackHeight * h);
    for (int octave = 0; octave < KeyboardStripModel::octaveCount; ++octave) {
        for (const auto& black : KeyboardStripModel::blackKeys) {
            const qreal centre = KeyboardStripModel::blackCentre(octave, black) * w;
            const qreal left = snap(centre - blackWidth / 2);
            paintKey(QRectF(left, 0, snap(centre + blackWidth / 2) - left, blackHeight), model_.blackNote(octave, black),
                     blackKeyColour, blackKeyLabelColour, blackLabelInset);
        }
    }
    // Undoes the translation and the render hint, so later painting starts from the widget's own
    // state.
    painter.restore();
}

} // namespace vl
