// The six fixed view orientations: the global orientation matrix turned by each preset's
// rotation. The viewport code also compares against these to recognise a preset view.
#include "core/KVX_Application.h"

namespace {

// Row by row (element 4i + j).
constexpr float FrontRotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float BackRotation[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
constexpr float LeftRotation[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
constexpr float RightRotation[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
constexpr float TopRotation[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
constexpr float BottomRotation[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// out = g x r, element (i, j) = sum over k of g(4i + k) r(4k + j), summed in k order.
// g is copied first, so out may be the application's own matrix.
void TurnByPreset(const float g[16], const float r[16], float out[16])
{
    float copy[16];
    for (int n = 0; n < 16; ++n) copy[n] = g[n];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = copy[4 * i] * r[j];
            for (int k = 1; k < 4; ++k) sum += copy[4 * i + k] * r[4 * k + j];
            out[4 * i + j] = sum;
        }
}

} // namespace

void KVX_Application::GetFrontViewMatrix(float out[16]) const { TurnByPreset(GlobalOrientationMatrix, FrontRotation, out); }
void KVX_Application::GetBackViewMatrix(float out[16]) const { TurnByPreset(GlobalOrientationMatrix, BackRotation, out); }
void KVX_Application::GetLeftViewMatrix(float out[16]) const { TurnByPreset(GlobalOrientationMatrix, LeftRotation, out); }
void KVX_Application::GetRightViewMatrix(float out[16]) const { TurnByPreset(GlobalOrientationMatrix, RightRotation, out); }
void KVX_Application::GetTopViewMatrix(float out[16]) const { TurnByPreset(GlobalOrientationMatrix, TopRotation, out); }
void KVX_Application::GetBottomViewMatrix(float out[16]) const { TurnByPreset(GlobalOrientationMatrix, BottomRotation, out); }
