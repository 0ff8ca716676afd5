#pragma once
// The base of the path selection brushes: the path of the dab in progress, the dab over
// every object (KVX_DefaultBrush: the octree under the region, two passes to normalise, the
// polygon write-back) and the weight of one vertex against the path (KVX_PathSelectionBrush).
// The box and lasso brushes built on them are in KVX_PathSelectionBrushes.h.
//
// Map of this file:
//   SelectionPath                the path of the dab in progress
//   KVX_DefaultBrush             the dab over all objects
//   KVX_PathSelectionBrush       the weight of a vertex
#include "foundation/TWEMOutline2D.h"
#include "tools/selection/KVX_SelectionBrush.h"

#include <cstdint>
#include <vector>

template <class T>
class TWEMOctreeNode;

// ==== SelectionPath ====

// The closed path of the dab in progress, (x, y) pairs in viewport coordinates: built at a
// release, used by its dabs and freed right after them; empty at all other times.
struct KVX_SelectionPath {
    std::vector<float> Points;
    // The same path prepared for the tests of many vertices; follows every change below.
    TWEMOutline2D Outline;

    int Count() const { return int(Points.size() / 2); }
    void Set(std::vector<float> points);
    // Every x (and/or y) negated: the path's mirror image.
    void Negate(bool x, bool y);
    void Free();
};
extern KVX_SelectionPath SelectionPath;

// ==== KVX_DefaultBrush ====

class KVX_DefaultBrush : public KVX_SelectionBrush {
public:
    // An empty name and description, the icon "Selection".
    KVX_DefaultBrush();
    ~KVX_DefaultBrush() override;

    // In polygon selection mode the polygons under Region are clamped to 0..1, and the
    // leaves that hold selected ones marked so.
    void EndMesh(KVX_Mesh* mesh, KVX_Viewport* viewport) override;

    // ==== appended, in slot order ====
    // One pass over every object (the mesh argument is not used): the vertices of the
    // octree leaves under Region are weighed (ApplyToVertex); those that changed are marked
    // for redraw. Always true.
    virtual bool ApplyDab(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    // A measuring pass finds the strongest weight, the applying pass scales the weights so
    // that it becomes Strength. False when no vertex weighs anything: nothing changed.
    virtual bool ApplyNormalisedDab(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);

protected:
    // The leaves of the mesh's octree under Region, back-facing ones left out while the
    // culling method culls and the object is not double-sided.
    std::vector<TWEMOctreeNode<int>*>& CollectRegionNodes(KVX_Mesh& mesh, KVX_Viewport* viewport);
    std::vector<TWEMOctreeNode<int>*> RegionNodes;
};

// ==== KVX_PathSelectionBrush ====

class KVX_PathSelectionBrush : public KVX_DefaultBrush {
public:
    KVX_PathSelectionBrush();
    ~KVX_PathSelectionBrush() override;

    bool ShowsBrushOptions() const override { return false; }
    bool DirectionOptionsEnabled() const override { return false; }
    bool ShowsDirectionOptions() const override { return false; }
    // "Strength" and "Hardness": the brush's options without Size.
    void CreateParameters() override;
    // Also takes the mesh's mirror masters and positions.
    void BeginMesh(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // Weighs v by where its symmetry master projects (no division: the views are
    // orthographic): outside Region or locked, not taken; else WeightAt times its brush
    // weight. The measuring pass keeps the largest; the applying pass adds (subtracts) the
    // weight scaled by WeightScale, at most Strength added, clamped to 0..1.
    bool ApplyToVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t v, float x, float y, int32_t flag) override;
    // Also starts the measured weights afresh: the applying pass takes them over.
    bool ApplyNormalisedDab(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;

protected:
    // The path weight of a projected point: 0 outside SelectionPath; inside Strength x
    // sin(pi d / h)^(1 - Hardness) while d, the distance to the path's edge, is below h,
    // half Region's diagonal; clamped to 0..1.
    float WeightAt(float x, float y);
    // Where v's master projects; false without positions.
    bool Project(int32_t v, int32_t& master, float& x, float& y) const;
    // The world-to-viewport matrix of the dab: the current viewport's, else the one given.
    void TakeViewMatrix(KVX_Viewport* viewport);

    float ViewMatrix[16] = {};
    // The mesh in hand: its positions and, with symmetry, its master map.
    const float* Positions = nullptr;
    int32_t PositionCount = 0;
    const int32_t* Masters = nullptr;
    // The measuring pass's weights in visiting order; the applying pass visits the same
    // vertices in the same order and reads them back instead of projecting again.
    struct Measured {
        const KVX_Mesh* Mesh;
        int32_t Vertex;
        float Weight;
    };
    std::vector<Measured> MeasuredWeights;
    size_t MeasuredCursor = 0;
    int32_t NearestEdgeHint = -1;
};
