// eng::Status for the core and everything above it; it lives in engine/base, below the
// services, which use it too.
#pragma once

#include "engine/base/status.h"
