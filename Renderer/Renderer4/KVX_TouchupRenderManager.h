#pragma once
// Owns the one renderer with which the touch-up, retouch and projection brushes render
// off screen. It is view-dependent: a change of view, object or tool invalidates it.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_Renderer4;

class KVX_TouchupRenderManager : public KVX_Manager {
public:
    KVX_TouchupRenderManager();
    ~KVX_TouchupRenderManager() override;

    void Initialize() override;
    void Invalidate() override;
    bool InvalidatesOnViewChange() const override { return true; }

    // Null until Initialize.
    KVX_Renderer4* GetRenderer() const { return Renderer.get(); }

private:
    std::unique_ptr<KVX_Renderer4> Renderer;
    // The render state joins the renderer when the renderer renders viewports.
};

// The touch-up renderer of the registry; null without a registry or before Initialize.
KVX_Renderer4* TouchupRenderer();
