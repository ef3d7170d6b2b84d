// The cue reader inside the lesson reader: one cue object of a step's "actions". Only the lesson
// readers' sources include this. Any thread.
#pragma once

#include "app/lessons/LessonAction.h"
#include "app/lessons/LessonDecoding.h"

namespace vl::lessons {

// The cue at this value: its action (the first selecting key present, with that verb's keys and
// checks) and its timing keys. Throws LessonReadError at the offending key.
LessonCue readCue(const Field& field);

} // namespace vl::lessons
