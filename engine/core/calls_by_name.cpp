// Operations called by name: on an object's components, by message, with the bound on nested
// chains of calls.
#include "engine/core/engine.h"
#include "engine/core/invoker.h"
#include "engine/core/leave_depth.h"
#include "engine/core/scheduler.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace eng {

using detail::LeaveDepth;

// The snapshot list of this call depth, empty; the caller leaves the depth when done.
std::vector<Ref<Component>>& Engine::enterCallSnapshot() {
  if (callDepth_ == callSnapshots_.size()) callSnapshots_.emplace_back();
  std::vector<Ref<Component>>& comps = callSnapshots_[callDepth_++];
  comps.clear();
  return comps;
}

// Counts one more call by name in the running chain; false when the call must not run because
// the chain passed the bound (logged once, naming the call that started the chain).
bool Engine::enterOpChain(GameObject* target, std::string_view op) {
  if (opDepth_ == 0) {
    opChainCut_ = false;
    opChainTarget_ = target;
    opChainOp_.assign(op);
  }
  if (opChainCut_) return false;
  if (opDepth_ >= kMaxCallDepth) {
    opChainCut_ = true;
    const GameObject* start = opChainTarget_.get();
    log_.error("calls by name: " + eng::quoted(opChainOp_) + " on " + eng::quoted(start ? start->path() : "a destroyed object") +
               " leads to more than " + std::to_string(kMaxCallDepth) +
               " nested calls (a loop of bindings); the rest of that chain is skipped");
    return false;
  }
  ++opDepth_;
  return true;
}

int Engine::callOperation(GameObject& target, std::string_view typeName, std::string_view op, const Arg& arg) {
  if (!enterOpChain(&target, op)) return 0;
  const LeaveDepth leaveChain{opDepth_};
  if (op == "SetActive" && (typeName.empty() || typeName == "GameObject")) {
    target.setActive(std::holds_alternative<bool>(arg) && std::get<bool>(arg));
    return 1;
  }
  int calls = 0;
  // Snapshot: an operation may add or remove components.
  std::vector<Ref<Component>>& comps = enterCallSnapshot();
  const LeaveDepth leave{callDepth_};
  for (auto& c : target.components_) comps.emplace_back(c.get());
  for (size_t i = 0; i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (!c || (!typeName.empty() && c->type().name != typeName)) continue;
    if (const OpInfo* info = c->type().findOp(op)) {
      info->call(*c, arg);
      ++calls;
    }
  }
  return calls;
}

int Engine::sendMessage(std::string_view objectName, std::string_view op, std::string_view text) {
  GameObject* o = find(objectName);
  if (!o) return 0;
  if (!enterOpChain(o, op)) return 0;
  const LeaveDepth leaveChain{opDepth_};
  int calls = 0;
  std::vector<Ref<Component>>& comps = enterCallSnapshot();
  const LeaveDepth leave{callDepth_};
  for (auto& c : o->components_) comps.emplace_back(c.get());
  for (size_t i = 0; i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (!c) continue;
    const OpInfo* info = c->type().findOp(op);
    if (!info) continue;
    if (info->arg == ArgKind::Text) info->call(*c, Arg(std::string(text)));
    else if (info->arg == ArgKind::None) info->call(*c, Arg());
    else continue;  // a number or bool operation cannot take a text message
    ++calls;
  }
  return calls;
}

}  // namespace eng
