// Memory that runs out on purpose: tests of what code does when an allocation fails. A program that
// links the library vl_failing_allocations has operator new replaced for the whole process; it throws
// std::bad_alloc once the calling thread's budget is spent.
#pragma once

namespace vltest {

// Lets the next `count` allocations by operator new on this thread succeed and fails every later one.
void failAllocationsAfter(long count);
// Lifts the limit: every allocation succeeds again (as at the start).
void allowAllAllocations();
// Whether the budget given to failAllocationsAfter is spent: the next allocation fails (or one did).
bool allocationBudgetSpent();

} // namespace vltest
