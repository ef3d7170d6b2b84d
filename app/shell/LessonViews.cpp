/*
 * Keeps one process-wide set of lesson view makers, created empty on first use and replaced whole
 * by each install.
 */
#include "app/shell/LessonViews.h"

namespace vl {

namespace {

LessonViewMakers& makers() {
    static LessonViewMakers installed;
    return installed;
}

} // namespace

void setLessonViewMakers(LessonViewMakers installed) { makers() = std::move(installed); }

const LessonViewMakers& lessonViewMakers() { return makers(); }

} // namespace vl
