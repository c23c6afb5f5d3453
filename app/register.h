// Registration of every component type an app engine knows beyond the engine layer's own.
#pragma once

namespace eng {
class Registry;
}

namespace app {

/// Adds the game's component types (every folder's, game/register.h) and the app's own sample
/// type to `r`. app::Bootstrap calls it once for the engine it makes.
void registerAllTypes(eng::Registry& r);

}  // namespace app
