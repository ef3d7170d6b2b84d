// What the main window shows of a running lesson: the card at the top of the detail column and a
// lock over a column. The lessons' views make them; the program installs their makers once
// (installLessonViews in app/lessons/LessonCard.h) before it opens a window. Without makers the
// window shows neither.
//
// Threads: main thread.
#pragma once

#include <functional>

class QWidget;

namespace vl {

class LessonRunner;

struct LessonViewMakers {
    // The card for the lesson, a child of `window`, or none when the lesson shows no card (it is
    // being recorded). `close` stops the lesson and clears it; `moved` asks the window to place the
    // card again (its height changed). The window places it by its sizeHint's width (at most) and its
    // heightForWidth, 10 below the detail column's top.
    std::function<QWidget*(LessonRunner& lesson, std::function<void()> close, std::function<void()> moved, QWidget* window)> card;
    // A lock over `column` (its child, following its size) that takes every click and drag there while
    // the lesson plays or is paused.
    std::function<QWidget*(LessonRunner& lesson, QWidget* column)> lock;
};

void setLessonViewMakers(LessonViewMakers makers);
const LessonViewMakers& lessonViewMakers();

} // namespace vl
