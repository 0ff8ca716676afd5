/*
 * Works in two steps: BeginIteration computes the iteration's weighted frame, then each vertex
 * moves along the frame normal by its signed, weighted distance to the plane.
 */
#include "tools/chisels/KVX_ResurfaceChisel.h"

#include "foundation/KVX_GL_Texture.h"
#include "tools/StrokeMaths.h"

#include <cmath>

KVX_ResurfaceChisel::KVX_ResurfaceChisel()
{
    SetName("%s", "Resurface Chisel");
    IconTexture = FindTexture("Chisel-Resurface");
}

KVX_ResurfaceChisel::~KVX_ResurfaceChisel() = default;

void KVX_ResurfaceChisel::CreateParameters()
{
    KVX_Chisel::CreateParameters();
    AddPercentParameter("Build Up", "Build Up", &BuildUp, -1.0f, 1.0f);
}

void KVX_ResurfaceChisel::BeginIteration(KVX_Mesh* mesh, KVX_Viewport*)
{
    ComputeWeightedFrame(mesh);
}

// g = ((C - P) . N) x b;  out = N x (g + |g| x Build Up)
void KVX_ResurfaceChisel::ComputeDisplacement(const KVX_ChiselVertex& vertex, float out[3])
{
    const float* frameNormal = vertex.FrameNormal;
    const float* position = vertex.Position;
    const float amount = vertex.Amount;
    const float toCentre[3] = {StrokeCentre[0] - position[0], StrokeCentre[1] - position[1],
                               StrokeCentre[2] - position[2]};
    const float g = StrokeDot(toCentre, frameNormal) * amount;
    // The fabs makes Build Up push the same way on both sides of the plane: at 0.5, g = 2 gives 3
    // and g = -2 gives -1, so hollows fill more than bumps sink.
    const float step = g + std::fabs(g) * BuildUp;
    for (int a = 0; a < 3; ++a) out[a] = frameNormal[a] * step;
}
