// What the module test benches share: lookups by name and calls counted by the allocation trap.
#pragma once

#include "testsupport/AllocationTrap.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vltest {

// The index a lookup by name found; a name the module does not have is a mistake of the test.
inline size_t foundIndex(int32_t found, std::string_view name) {
    if (found < 0) throw std::invalid_argument("no port or setting " + std::string(name));
    return size_t(found);
}

// Calls into a module on the test's thread, each inside an allocation trap, with what they allocated
// or freed counted.
class TrappedCalls {
public:
    template <class F>
    void operator()(F&& call) {
        AllocationTrap trap;
        call();
        allocations_ += trap.total();
    }
    uint64_t allocations() const { return allocations_; }

private:
    uint64_t allocations_ = 0;
};

} // namespace vltest
