#include "tools/chisels/KVX_ContourChisel.h"

#include "foundation/KVX_GL_Texture.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Viewport.h"
#include "tools/StrokeMaths.h"

#include <cmath>

KVX_ContourChisel::KVX_ContourChisel()
{
    SetName("%s", "Countour Chisel");
    IconTexture = FindTexture("Chisel-Countour");
}

KVX_ContourChisel::~KVX_ContourChisel() = default;

// u = normalise(current - previous pointer point); none when |u| < 0.1
// q = P in viewport coordinates (depth kept); r = q.xy - previous; o = u (r . u) - r
// D = (V(q.x + o.x, q.y + o.y, q.z) - P) x |o| / Size
// out = b x (D - N_v (N_v . D))
void KVX_ContourChisel::ComputeDisplacement(const KVX_ChiselVertex& v, float out[3])
{
    KVX_Viewport* viewport = v.Viewport;
    const float* position = v.Position;
    const float amount = v.Amount;
    out[0] = out[1] = out[2] = 0.0f;
    const float size = GetSize();
    if (!viewport || !(size > 1e-30f)) return;
    float u[3] = {LastPoint.x - MirrorPressPoint.x, LastPoint.y - MirrorPressPoint.y, 0.0f};
    StrokeNormalise(u);
    if (!(std::sqrt(StrokeDot(u, u)) >= 0.1f)) return;
    float q[3];
    viewport->WorldToViewport(position, q);
    const float r[2] = {q[0] - MirrorPressPoint.x, q[1] - MirrorPressPoint.y};
    const float s = r[0] * u[0] + r[1] * u[1];
    const float o[2] = {u[0] * s - r[0], u[1] * s - r[1]};
    const float foot[3] = {q[0] + o[0], q[1] + o[1], q[2]};
    float world[3];
    viewport->ViewportToWorld(foot, world);
    const float k = std::sqrt(o[0] * o[0] + o[1] * o[1]) / size;
    float d[3] = {(world[0] - position[0]) * k, (world[1] - position[1]) * k, (world[2] - position[2]) * k};
    const KVX_VertexMap3D& normals = v.Mesh->GetVertexNormals();
    if (size_t(v.Vertex) < normals.GetCount() && normals.GetData()) {
        const float* n = normals.GetElement(size_t(v.Vertex));
        const float along = StrokeDot(n, d);
        for (int a = 0; a < 3; ++a) d[a] -= n[a] * along;
    }
    for (int a = 0; a < 3; ++a) out[a] = amount * d[a];
}
