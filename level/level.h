// What the level answers for the subsystems that sit above it (the ad shell).
#pragma once

namespace eng {
class Engine;
}

namespace level {

/// True when the object tagged "Player" carries a player component that has been killed.
bool playerIsDead(eng::Engine& e);

}  // namespace level
