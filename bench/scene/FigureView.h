#pragma once
// The main viewport, current, side x side pixels, looking at the figure of
// bench/mesh/FigureLikeMesh.h straight on so that it fills the view.
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <cstdint>

inline KVX_Viewport& ShowFigureInMainViewport(KVX_ViewportManager& views, int32_t side)
{
    views.SetCurrentViewportIndex(0);
    KVX_Viewport& view = *views.GetViewport(0);
    view.SetViewportRect(0, 0, side, side);
    TWEMMatrix4 m;
    m.SetIdentity();
    m.m[0] = m.m[5] = 0.95f;
    m.m[10] = -1.0f;
    view.ModelViewMatrix = m;
    view.ProjectionMatrix.SetIdentity();
    StoreViewMatrix(view.ModelViewProjection.m, m.m);
    return view;
}
