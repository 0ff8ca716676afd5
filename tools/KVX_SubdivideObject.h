#pragma once
// The subdivide object tool: for every selected object, the mesh's subdivision levels are
// built up to a polygon budget and the last level becomes a new, ordinary object with the
// same materials and maps, beside the source object or in its place. The result cannot be
// undone, so the button asks first and then clears the history.
#include "foundation/Random.h"
#include "tools/KVX_Tool.h"

class KVX_SubdivideObject : public KVX_Tool {
public:
    KVX_SubdivideObject();
    void CreateParameters() override;

    float MaximumPolygons = 30000.0f;
    unsigned char SmoothVertices = 0;
    // Off: the user's object stays and the denser copy goes beside it.
    unsigned char ReplaceOriginal = 0;
    unsigned char OffsetInViewport = 1;
    // The side and the spread of copies placed beside their source; tests seed it.
    TWEMRandom Random{1};
};

// The "Subdivide" button's handler; the event's target is the button's option, which
// must belong to a subdivide tool. False when nothing was done.
bool HandleSubdivideObjects(WEMEvent* event);
