// The once-per-frame work of a render: the projection fitted to the scene, and the end of
// a frame. The software side makes no OpenGL call: it also runs on the render thread.
#include "Renderer/Renderer4/KVX_Renderer4.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_ViewportManager.h"

#include <cstddef>

void KVX_Renderer4::SetupViewportProjection()
{
    KVX_Renderer4State& s = *State;
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) {
        managers->ViewportManager->GetSceneBounds(&s.Viewport, s.SceneBoundsMin, s.SceneBoundsMax);
    } else {
        for (int a = 0; a < 3; ++a) {
            s.SceneBoundsMin[a] = -1.0f;
            s.SceneBoundsMax[a] = 1.0f;
        }
    }
    s.Viewport.SetupProjection(s.SceneBoundsMin, s.SceneBoundsMax);
    s.Viewport.UpdateFrustumPlanes();
}

void KVX_Renderer4::FinishFrame()
{
    KVX_Renderer4State& s = *State;
    if (s.RendererKind == KVX_Renderer4State::SoftwareKind && s.SplitAlpha) {
        const int32_t w = s.RenderedPixels.GetWidth(), h = s.RenderedPixels.GetHeight();
        // The alpha image keeps three bytes a pixel, as its readers expect; the alphas fill
        // its first width x height bytes.
        s.RenderedRGB.SetSize(w, h, 3);
        s.RenderedAlpha.SetSize(w, h, 3);
        const unsigned char* in = s.RenderedPixels.GetPixels();
        unsigned char* rgb = s.RenderedRGB.GetPixels();
        unsigned char* alpha = s.RenderedAlpha.GetPixels();
        const size_t pixels = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0);
        if (in && rgb && alpha)
            for (size_t i = 0; i < pixels; ++i, in += 4, rgb += 3) {
                rgb[0] = in[0];
                rgb[1] = in[1];
                rgb[2] = in[2];
                alpha[i] = in[3];
            }
    }
    s.LastRendererKind = s.RendererKind;
    s.LastDisplayMode = s.DisplayMode;
}
