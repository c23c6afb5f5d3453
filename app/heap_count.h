// The process's count of heap allocations, where the program counts them: the executable
// replaces the global operator new with a counting one (app/heap_count_new.cpp); test
// programs and benchmarks do not, and there the counter is absent.
#pragma once

#include <cstdint>

namespace app {

/// Returns the heap allocations made by the process so far.
using HeapCounter = uint64_t (*)();
/// Set by the executable's counting operator new before main; nullptr where nothing counts.
extern HeapCounter heapCounter;

}  // namespace app
