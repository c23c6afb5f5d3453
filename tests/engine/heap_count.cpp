// The engine test program's counting global operator new and delete (engine/base/counting_new.h).
#include "heap_count.h"

#include "engine/base/counting_new.h"

uint64_t testing_heap::allocations() { return countedAllocations(); }
