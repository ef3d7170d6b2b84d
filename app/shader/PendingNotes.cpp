/*
 * Releases queued note events whose heard time falls before the middle of the coming frame, sorted
 * by time, and leaves the rest queued.
 */
#include "app/shader/PendingNotes.h"

#include <algorithm>

namespace vl {

std::vector<VisualDriver::NoteEvent> PendingNotes::takeDue(double now, double frame) {
    std::vector<VisualDriver::NoteEvent> out;
    takeDue(now, frame, out);
    return out;
}

void PendingNotes::takeDue(double now, double frame, std::vector<VisualDriver::NoteEvent>& out) {
    out.clear();
    // Half a frame of lead: at now 10.000 s and frame 0.016 s the cutoff is 10.008 s, so a note at
    // 10.007 s goes now and one at 10.008 s waits.
    const double cutoff = now + 0.5 * frame;
    due_.clear();
    // One pass: due entries move to due_, the others close up in their order.
    auto kept = queue.begin();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->time < cutoff) {
            due_.push_back(*it);
        } else {
            *kept++ = *it;
        }
    }
    queue.erase(kept, queue.end());
    std::stable_sort(due_.begin(), due_.end(),
                     [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const Entry& entry : due_) out.push_back(entry.event);
}

} // namespace vl
