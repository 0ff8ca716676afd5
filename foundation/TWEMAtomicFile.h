#pragma once
// The engine's name for the all-at-once file replacement of the platform layer, which the
// launcher shares (see platform/AtomicFile.h).
#include "platform/AtomicFile.h"

using TWEMAtomicFile = platform::AtomicFile;
