// Notes waiting to be heard: the engine reports a note when it renders it, some time before it leaves
// the speaker; the renderer queues it stamped with the host-clock time it will be heard and releases
// it to the visual driver when it falls due, so a flash coincides with the sound. Main thread.
#pragma once

#include "app/shader/VisualDriver.h"

#include <vector>

namespace vl {

class PendingNotes {
public:
    struct Entry {
        double time = 0; // seconds on the host clock when the note is heard
        VisualDriver::NoteEvent event;
    };

    std::vector<Entry> queue; // in arrival order, not sorted; the renderer appends directly

    // Removes and returns the events heard before now + frame / 2 (strictly), by time, equal times in
    // arrival order; the rest stay queued in their order. Both in seconds.
    std::vector<VisualDriver::NoteEvent> takeDue(double now, double frame);
    // The same into `out` (cleared first), so that a caller may keep one list from frame to frame.
    void takeDue(double now, double frame, std::vector<VisualDriver::NoteEvent>& out);

private:
    std::vector<Entry> due_; // kept between calls: taking allocates only when the queue grows
};

} // namespace vl
