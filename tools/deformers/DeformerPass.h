#pragma once
// The loop of a pass over the selected vertices, for the deformers whose per-vertex maths is
// known at compile time: the kernel is inlined and the list split over the thread cruncher.
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/KVX_MeshRoot.h"
#include "scene/KVX_Mesh.h"
#include "tools/StrokeMaths.h"
#include "tools/deformers/KVX_Deformer.h"

#include <cmath>

// After the kernel: a delta that is not finite becomes zero; a vertex on the symmetry plane
// keeps its axis coordinate; locked axes move nothing.
inline void FinishPassDelta(const KVX_DeformerPass& pass, int32_t flags, float* d)
{
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) d[0] = d[1] = d[2] = 0.0f;
    if (pass.KeepOnPlane && (flags & VertexOnSymmetryPlane))
        MirrorStepInMeshFrame(pass.Mesh->Inverse, pass.Mesh->Direction, pass.Mesh->DirectionIsIdentity != 0, pass.Axis,
                              true, d);
    for (int a = 0; a < 3; ++a)
        if (pass.Locks[a]) d[a] = 0.0f;
}

template <class Kernel>
void KVX_Deformer::DeformSelectedWith(KVX_Mesh* mesh, bool keepOnPlane, bool parallel, const Kernel& kernel)
{
    KVX_DeformerPass pass;
    if (!PreparePass(mesh, keepOnPlane, pass)) return;
    const auto range = [&](int32_t begin, int32_t end) {
        Kernel local(kernel);
        for (int32_t k = begin; k < end; ++k) {
            const int32_t v = pass.List[k];
            if (v < 0 || v >= pass.VertexCount) continue;
            // A passive-side vertex moves by its partner's mirrored delta (ApplyDeltas): with
            // the include-mirrored flag its own result would only be replaced there, or, where
            // no partner step reaches it, kept without ever being shown. It is not computed.
            if (pass.Masters) {
                const int32_t r = pass.Masters[v];
                if (r >= 0 && r < pass.VertexCount && r != v) continue;
            }
            const int32_t flags = pass.Records && v < pass.RecordCount ? pass.Records[v].Flags : 0;
            if (flags & VertexHiddenOrLocked) continue;
            const float f = pass.Weights && v < pass.Weighted ? pass.Weights[v] : 0.0f;
            float* d = pass.Deltas + 3 * static_cast<size_t>(v);
            local(v, BlendedWeight(f), d);
            FinishPassDelta(pass, flags, d);
        }
    };
    if (parallel) GetThreadCruncher().ParallelFor(pass.Count, range);
    else range(0, pass.Count);
}
