/*
 * Builds the mesh first, from winding through normals and bounds to the octree, then sets the
 * view's rectangle, rotation and zoom before its matrices are built from them.
 */
#pragma once
// The tool benchmarks' scene: a closed symmetric capsule made the current object with its
// octree, and viewport 0 made current, looking at its side from -y. The capsule lies along
// z.
#include "bench/scene/SymmetricMeshes.h"

#include "core/KVX_WorkerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Navigator.h"

#include <cstring>

// Returns a borrowed pointer, since the new object holds the mesh, and hands viewport 0 back
// through view.
inline KVX_Mesh* AddCapsuleInSideView(KVX_WorkerManager& m, int32_t rings, int32_t around, int32_t viewWidth,
                                      int32_t viewHeight, bool symmetry, KVX_Viewport*& view)
{
    KVX_Object* object = m.ObjectManager->NewObject();
    object->Mesh = MakeSymmetricCapsule(rings, around, 0.0f, object);
    KVX_Mesh* mesh = object->Mesh.get();
    // Flipped before the normals are recomputed, because their direction follows the winding.
    ReverseWinding(*mesh);
    if (symmetry) m.SymmetryManager->CreateCalculator(mesh);
    m.ObjectManager->SetCurrentObject(object);
    mesh->ResetWorkingVertices();
    mesh->RecomputeNormals(false);
    mesh->UpdateBounds();
    mesh->UpdateTransform();
    mesh->BuildOctree();
    m.ObjectManager->ComputeBounds();

    view = m.ViewportManager->GetViewport(0);
    m.ViewportManager->SetCurrentViewportIndex(0);
    view->SetViewportRect(0, 0, viewWidth, viewHeight);
    // Sends world z to screen up and world y to -z, into the screen.
    const float side[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    std::memcpy(view->RotationMatrix.m, side, sizeof side);
    // The memcpy fills only RotationMatrix, so its transpose has to be renewed with it.
    TWEMMatrix4::Transpose(view->RotationTransposed, view->RotationMatrix);
    view->Zoom = view->SceneScale = 3.0f;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    view->ForceLookAt(origin);
    view->BuildModelView();
    RefitViewToScene(view);
    return mesh;
}
