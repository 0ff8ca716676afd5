#pragma once
// Walks of the v4 strokes over the polygons around a vertex.
#include "scene/KVX_Mesh.h"

#include <cstdint>

// fn(corner) for every corner of every polygon around v (v itself once a polygon), in
// adjacency and corner order; a corner without a vertex comes as -1. Nothing for a vertex
// without polygons.
template <class Fn>
void ForEachCornerAround(const KVX_Mesh& mesh, int32_t v, Fn&& fn)
{
    const int32_t* around = mesh.GetVertexPolygons(v);
    if (!around) return;
    const int32_t n = mesh.GetVCount();
    for (int32_t k = 1; k <= around[0]; ++k) {
        const TWEMPolygon& polygon = mesh.GetPolygon(around[k]);
        const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t corner = mesh.CornerVertex(polygon, c);
            fn(corner >= 0 && corner < n ? corner : -1);
        }
    }
}
