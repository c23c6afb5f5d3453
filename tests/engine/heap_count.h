// The engine test program's count of heap allocations: it replaces the global operator new
// with one that counts (heap_count.cpp), so a test can check that a step allocates nothing.
#pragma once

#include <cstdint>

namespace testing_heap {

/// The heap allocations made by the process so far (every thread).
uint64_t allocations();

}  // namespace testing_heap
