#pragma once
// A paint brush made from the real paint brush base with only the type range a touch-up
// brush would give it.
#include "brushes/KVX_PaintBrush_BaseV3.h"

class TestPaintBrush : public KVX_PaintBrush_BaseV3 {
public:
    TestPaintBrush()
    {
        SetFirstType(0);
        SetLastType(43);
    }
};
