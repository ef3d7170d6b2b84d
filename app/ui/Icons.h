// The symbols the interface shows, drawn with our own painter paths on a 24-unit grid and scaled to
// the box they are given, in one colour or, for two-colour symbols, two. Names are the symbols' names
// as the views use them ("trash", "play.fill", "chevron.down.circle.fill"). Main thread (painting).
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace vl {

enum class Icon {
    appleLogo,
    arrowClockwise,
    arrowCounterclockwise,
    arrowDown,
    arrowLeftAndRight,
    arrowTriangleSwap,
    arrowTurnLeftDown,
    arrowUp,
    arrowUpCircleFill,
    arrowUpLeftAndArrowDownRight,
    arrowUturnBackward,
    arrowUturnForward,
    backwardFill,
    book,
    bubbleLeftAndBubbleRight,
    cableConnector,
    checkmark,
    checkmarkCircle,
    checkmarkCircleFill,
    checkmarkSealFill,
    chevronDown,
    chevronDownCircleFill,
    chevronLeft,
    chevronLeftForwardslashChevronRight,
    chevronUp,
    circleHexagongrid,
    dialMedium,
    dialMediumFill,
    docOnDoc,
    ellipsis,
    ellipsisCircle,
    exclamationmarkTriangle,
    exclamationmarkTriangleFill,
    eye,
    eyeSlash,
    eyeSlashFill,
    flag,
    flagFill,
    folder,
    forwardFill,
    globe,
    handPointUpLeftFill,
    handRaised,
    handTap,
    infoCircle,
    keyboard,
    link,
    listBulletClipboard,
    macwindow,
    minus,
    minusCircle,
    pauseFill,
    pencil,
    personCropCircle,
    personCropCircleBadgePlus,
    personSlash,
    photo,
    pianokeys,
    playCircle,
    playFill,
    playRectangle,
    playRectangleFill,
    plus,
    plusCircleFill,
    plusSquareOnSquare,
    puzzlepieceExtension,
    questionmarkBubbleFill,
    questionmarkCircle,
    rectangleOnRectangle,
    rectangleSplit1x2,
    rectangleSplit2x1,
    repeat,
    sidebarTrailing,
    sliderHorizontal3,
    sparkles,
    speakerSlashFill,
    speakerWave2Fill,
    squareGrid2x2,
    squareStack,
    squareStack3dUp,
    squareStack3dUpFill,
    stopFill,
    switch2,
    tablecells,
    textformat,
    trash,
    wifiExclamationmark,
    xmark,
};

// How heavy the strokes of a symbol are, as the text beside it.
enum class IconWeight { regular, semibold, bold };

// Every symbol, in the order above.
std::span<const Icon> allIcons();
// "arrow.counterclockwise": the symbol's name.
std::string_view iconName(Icon icon);
// The symbol of a name; none for a name no symbol has.
std::optional<Icon> iconNamed(std::string_view name);

// Draws the symbol centred in the box, as large as the box's shorter side. Two-colour symbols draw
// their mark in `primary` and their ground in `secondary` (a chevron on a circle); the others use
// `primary` only.
void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& primary,
               const QColor& secondary = QColor(), IconWeight weight = IconWeight::regular);

// The symbol as an icon for menus and buttons, drawn afresh at every size asked for.
QIcon symbolIcon(Icon icon, const QColor& colour);

// Draws a symbol in one colour into a box.
using SymbolPainter = std::function<void(QPainter& painter, const QRectF& box, const QColor& colour)>;
// A symbol of a view's own as an icon for menus and buttons, drawn afresh at every size asked for,
// dimmed when disabled as the symbols above are.
QIcon paintedIcon(SymbolPainter paint, const QColor& colour);

} // namespace vl
