/*
 * Freed large blocks are kept in a fixed array owned by the innermost BlockRecycler alive on the
 * thread. Each constructor pushes itself onto a thread-local chain and each destructor pops it, so
 * recyclers on one thread must end in reverse order of creation.
 */
#include "modules/dsp/RecycledBlocks.h"

namespace se::dsp {
namespace {

// The recycler alive on this thread, the innermost when several are.
thread_local BlockRecycler* threadBlockRecycler = nullptr;

} // namespace

BlockRecycler::BlockRecycler() : outer_(threadBlockRecycler) { threadBlockRecycler = this; }

BlockRecycler::~BlockRecycler() {
    threadBlockRecycler = outer_;
    // Blocks still held when the recycler ends go back to the heap.
    for (int i = 0; i < count_; ++i) ::operator delete(blocks_[i].at);
}

void* BlockRecycler::take(size_t bytes) {
    BlockRecycler* recycler = threadBlockRecycler;
    if (recycler == nullptr) return nullptr;
    for (int i = 0; i < recycler->count_; ++i) {
        if (recycler->blocks_[i].bytes != bytes) continue;
        void* block = recycler->blocks_[i].at;
        // The last entry fills the hole, so removal takes constant time and the order of kept
        // blocks is not preserved.
        recycler->blocks_[i] = recycler->blocks_[--recycler->count_];
        return block;
    }
    return nullptr;
}

bool BlockRecycler::keep(void* block, size_t bytes) {
    BlockRecycler* recycler = threadBlockRecycler;
    if (recycler == nullptr || block == nullptr || bytes < smallestBlock || recycler->count_ == capacity) return false;
    recycler->blocks_[recycler->count_++] = {block, bytes};
    return true;
}

int BlockRecycler::kept() { return threadBlockRecycler != nullptr ? threadBlockRecycler->count_ : 0; }

} // namespace se::dsp
