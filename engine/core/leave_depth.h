// Inside the engine's own sources: a scope that leaves one depth of the engine's kept lists
// (calls by name, the end of frame) when it ends.
#pragma once

#include <cstddef>

namespace eng::detail {

struct LeaveDepth {
  size_t& depth;
  ~LeaveDepth() { --depth; }
};

}  // namespace eng::detail
