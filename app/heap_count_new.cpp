// The executable's counting global operator new and delete (engine/base/counting_new.h).
// Linked into the horror-escape programs only, so tests and benchmarks keep the standard ones.
#include "app/heap_count.h"
#include "engine/base/counting_new.h"

namespace {

// Installed during static initialisation, before main.
[[maybe_unused]] const bool gInstalled = (app::heapCounter = &countedAllocations, true);

}  // namespace
