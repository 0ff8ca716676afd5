#pragma once
// Owns the one renderer and render state with which the touch-up, retouch and projection
// brushes render off screen. It is view-dependent: a change of view, object or tool stops
// its render, since that render reads the scene from its own thread.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_Renderer4;
class KVX_Renderer4State;

class KVX_TouchupRenderManager : public KVX_Manager {
public:
    KVX_TouchupRenderManager();
    // Stops a running render before the renderer and the state go.
    ~KVX_TouchupRenderManager() override;

    void Initialize() override;
    // A running touch-up render is cancelled and waited for.
    void Invalidate() override;
    bool InvalidatesOnViewChange() const override { return true; }

    // Null until Initialize.
    KVX_Renderer4* GetRenderer() const { return Renderer.get(); }
    KVX_Renderer4State* GetState() const { return State.get(); }

private:
    std::unique_ptr<KVX_Renderer4> Renderer;
    std::unique_ptr<KVX_Renderer4State> State;
};

// The touch-up renderer and its state in the registry; null without a registry or before
// Initialize.
KVX_Renderer4* TouchupRenderer();
KVX_Renderer4State* TouchupRendererSetup();
