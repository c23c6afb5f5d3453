// Child lookup below an object, depth first.
#include "common/my_helper.h"

// Tries a direct child before descending, so it beats a deeper match in an earlier sibling's
// subtree; null gives null.
eng::GameObject* MyHelper::FindChild(eng::GameObject* trans, const std::string& goName) {
  if (!trans) return nullptr;
  if (eng::GameObject* direct = trans->child(goName)) return direct;
  for (eng::GameObject* c : trans->children())
    if (eng::GameObject* found = FindChild(c, goName)) return found;
  return nullptr;
}
