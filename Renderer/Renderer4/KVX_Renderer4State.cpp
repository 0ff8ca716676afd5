#include "Renderer/Renderer4/KVX_Renderer4State.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "foundation/TWEMSystem.h"

KVX_Renderer4State::KVX_Renderer4State()
{
    DepthBuffer.SetType(KVX_DepthBuffer::TypeFloat);
    RestoreOptions();
}

KVX_Renderer4State::~KVX_Renderer4State()
{
    // The render thread and its workers write the pictures of this state.
    if (KVX_Renderer4* renderer = Renderer) {
        renderer->StopRender();
        renderer->Detach(this);
    }
}

void KVX_Renderer4State::Reset(KVX_Viewport* viewport)
{
    if (Renderer) Renderer->StopRender();
    if (viewport) Viewport.CopyFrom(*viewport);
    RestoreOptions();
}

void KVX_Renderer4State::RestoreOptions()
{
    Busy.store(false);
    UseLighting = false;
    WireFrameOverlay = false;
    VertexOverlay = false;
    FlatShading = false;
    Filter = true;
    ViewportRender = false;
    ThreadCount = WEMSystem().GetThreadCount();
    ShowPlaceholders = false;
    MakeUnlitCopy = false;
    CullBackFaces = true;
    CullBackFacingNodes = true;
    SplitAlpha = false;
    BackgroundCaptured = false;
    RendererKind = OpenGLKind;
    DisplayMode = 4;
    RenderFlags = 0;
    UseDisplayLists = true;
    ReuseDisplayLists = true;
    CreateDisplayLists = true;
    CancelRender.store(false);
    ShowBackground = false;
    CompletionCallback = nullptr;
    CompletionArgument = nullptr;
}
