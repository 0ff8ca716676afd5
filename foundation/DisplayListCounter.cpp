#include "foundation/DisplayListCounter.h"

int32_t DisplayListGeneration = 0;

void InvalidateDisplayLists()
{
    // Wraps instead of overflowing; a stamp only has to differ from the current value.
    DisplayListGeneration = static_cast<int32_t>(static_cast<uint32_t>(DisplayListGeneration) + 1u);
}
