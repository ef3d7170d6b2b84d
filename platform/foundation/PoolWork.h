// Work for Qt's shared thread pool (QThreadPool::globalInstance()), from any thread. Results go back
// to the main thread through postToMain.
//
// Under the thread sanitizer the work itself goes through a queue of ours, under a lock the sanitizer
// sees, and the pool is handed only a function without captures that takes it from there: the pool
// hands its work over under locks inside Qt, which the sanitizer cannot see, so a pool thread
// reading what the main thread wrote into the work would be reported as a race.
#pragma once

#include <functional>

namespace vl {

void runOnPool(std::function<void()> work);

} // namespace vl
