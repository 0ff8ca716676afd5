#include "scene/KVX_ViewportManager.h"

#include "engine_gui/KVX_WindowHost.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Viewport.h"

KVX_ViewportManager::KVX_ViewportManager()
{
    for (std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        viewport = std::make_unique<KVX_Viewport>();
    Viewports[0]->Maximized = 1;
    ResetViewports();
}

KVX_ViewportManager::~KVX_ViewportManager() = default;

KVX_Viewport* KVX_ViewportManager::GetViewport(int index) const
{
    if (index < 0 || index >= ViewportCount) return nullptr;
    return Viewports[index].get();
}

// The picture cache and the projection fit of the viewport come with the viewport drawing;
// the pending level is what the drawing will consume.
void KVX_ViewportManager::RedrawViewport(KVX_Viewport* viewport)
{
    if (!viewport) return;
    viewport->RequestRedraw(2);
}

void KVX_ViewportManager::RedrawAllViewports()
{
    for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        if (viewport->Shown) RedrawViewport(viewport.get());
}

void KVX_ViewportManager::RequestRedrawAll(int32_t level)
{
    for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        viewport->RequestRedraw(level);
}

// The display settings and the preset orientations (main: front; aux: top, left, back)
// come with the viewport drawing and the application's view matrices.
void KVX_ViewportManager::ResetViewports()
{
    for (int i = 0; i < ViewportCount; ++i) {
        KVX_Viewport& viewport = *Viewports[i];
        if (i == 0)
            viewport.SetName("%s", WEMLanguage().GetText(120));
        else
            viewport.SetName("%s %d", WEMLanguage().GetText(121), i);
        viewport.ViewportIndex = i;
        viewport.PolygonCullMask = viewport.VertexCullMask = int32_t(1) << (20 + i);
        viewport.SetAutoView(i != 0);
        if (i != 0) viewport.LockView();
    }
    Configuration = 5;
}

void KVX_ViewportManager::OnIdle()
{
    for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        if (viewport->Shown && viewport->PendingRedraw != 0) {
            // Requests before the next repaint tick are one repaint.
            ::RequestRedraw();
            break;
        }
}

void KVX_ViewportManager::ResetToDefaults()
{
    SpecialViewMode = 0;
    WireframeColor[0] = WireframeColor[1] = WireframeColor[2] = 0.0f;
    ResetViewports();
}
