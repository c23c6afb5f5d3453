// Delayed and repeating calls of components' operations by name, in game time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/timer_wheel.h"

namespace eng {

class Engine;
struct OpInfo;


/// Delayed and repeating calls of components' operations, in game time. Calls due in the
/// same pass run in the order they were added; a timer wheel keeps the rest untouched.
class Invoker {
 public:
  explicit Invoker(Engine& e);
  void add(Component& c, std::string_view op, double delay, double rate);
  void cancel(const Component& c, std::string_view op);
  bool pending(const Component& c, std::string_view op) const;
  void runDue();

 private:
  struct Call {
    Ref<Component> target;
    const OpInfo* op = nullptr;
    double due = 0;
    double rate = -1;     // < 0: once
    uint64_t order = 0;   // 0: a free slot
  };
  struct Ready {
    uint64_t order;
    uint32_t slot;
  };
  bool matches(const Call& call, const Component& c, std::string_view op) const;
  void release(uint32_t slot);

  Engine& engine_;
  std::vector<Call> calls_;
  std::vector<uint32_t> free_;
  TimerWheel wheel_;
  std::vector<Ready> ready_, again_;  // reused by each pass
  uint64_t nextOrder_ = 1;
};

}  // namespace eng
