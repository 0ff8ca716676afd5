#include "mesh/TWEMGroup2.h"

void TWEMGroup2::SetVertexCount(int32_t n)
{
    // Fresh arrays even for the same count: old entries must not survive a rebuild.
    Vertices.clear();
    Weights.clear();
    Shared.clear();
    if (n <= 0) {
        Vertices.shrink_to_fit();
        Weights.shrink_to_fit();
        Shared.shrink_to_fit();
        return;
    }
    const size_t count = static_cast<size_t>(n);
    Vertices.assign(count, 0);
    Weights.assign(count, 1.0f);
    Shared.assign(count, 0);
}
