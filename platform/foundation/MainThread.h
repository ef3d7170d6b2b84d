// The main thread: the thread of the QCoreApplication, where every model and view lives and where
// the event loop runs. Work from other threads reaches it by posting.
#pragma once

#include <functional>

namespace vl {

// Whether the calling thread is the main thread (false while no QCoreApplication exists). Any thread.
bool isMainThread();
// Whether the calling thread may do main-thread work: it is the main thread, or no QCoreApplication
// exists (a command-line tool). Checked by the main-thread-only operations. Any thread.
bool mayActAsMainThread();

// Runs the function on the main thread at a later turn of its event loop, also when called from the
// main thread itself (never inside this call). Functions posted from one thread run in the order
// posted. A QCoreApplication must exist; a function still queued when it goes is dropped. Any thread.
void postToMain(std::function<void()> function);

} // namespace vl
