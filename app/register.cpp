// The app's own component type (the sample lamp) and the game's, for every app engine.
#include "app/register.h"

#include "app/sample.h"
#include "game/register.h"

namespace app {

void registerAllTypes(eng::Registry& r) {
  registerGameTypes(r);
  r.add<SampleLamp>();
}

}  // namespace app
