// Singleton creation and child lookup, shared by the shell, the gate and the economy.
#pragma once

#include <string>

#include "engine/core/engine.h"

struct MyHelper {
  /// The single component of type T on an active object of the loaded scenes, or a new one
  /// on a new object named after the type that survives scene loads (its enable step has run
  /// when this returns).
  template <class T>
  static T& Create(eng::Engine& e) {
    if (T* found = e.findObjectOfType<T>()) return *found;
    eng::GameObject& o = e.createObject(T::kTypeName);
    T& t = o.addComponent<T>();
    e.keepAcrossLoads(o);
    return t;
  }
  /// Depth-first search below `trans` for an object named `goName`; a direct child wins.
  static eng::GameObject* FindChild(eng::GameObject* trans, const std::string& goName);
  template <class T>
  static T* FindChild(eng::GameObject* trans, const std::string& childName) {
    eng::GameObject* o = FindChild(trans, childName);
    return o ? o->getComponent<T>() : nullptr;
  }
};
