#pragma once
// The generation that cached display lists are stamped with. Bumping it makes every
// recorded list stale at once. GUI thread only; no lock.
#include <cstdint>

extern int32_t DisplayListGeneration;   // 0 at start

void InvalidateDisplayLists();
