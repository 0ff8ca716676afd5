/*
 * Prepares and tears down the data of one render, and passes notes about the kept OpenGL picture
 * on to it. The constructor and Reset share RestoreOptions, so both begin from the same options.
 * The kept picture is made at the first request; until then the notes do nothing.
 */
#include "Renderer/Renderer4/KVX_Renderer4State.h"

#include "Renderer/Renderer4/KVX_KeptGLPicture.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMTiledImage.h"

KVX_Renderer4State::KVX_Renderer4State()
{
    DepthBuffer.SetType(KVX_DepthBuffer::TypeFloat);
    RestoreOptions();
}

KVX_Renderer4State::~KVX_Renderer4State()
{
    // The render thread and its workers write the pictures of this state.
    if (KVX_Renderer4* renderer = Renderer) {
        // The members are destroyed right after this body, so the render has to end first.
        renderer->StopRender();
        renderer->Detach(this);
    }
}

void KVX_Renderer4State::Reset(KVX_Viewport* viewport)
{
    // Stopping comes first because the lines below overwrite the viewport and options a running
    // render reads, and RestoreOptions clears CancelRender.
    if (Renderer) Renderer->StopRender();
    if (viewport) Viewport.CopyFrom(*viewport);
    RestoreOptions();
}

KVX_KeptGLPicture& KVX_Renderer4State::GetKeptGLPicture()
{
    if (!KeptGL) KeptGL = std::make_unique<KVX_KeptGLPicture>();
    return *KeptGL;
}

void KVX_Renderer4State::ForgetKeptGLPicture()
{
    if (KeptGL) KeptGL->Forget();
}

void KVX_Renderer4State::NoteDrawnOver(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (KeptGL) KeptGL->DrawnOver(x, y, width, height, GetCanvasHeightFromSource());
}

void KVX_Renderer4State::NoteDrawnOverWhole()
{
    if (KeptGL) KeptGL->DrawnOverWhole();
}

void KVX_Renderer4State::CompleteKeptGLPicture()
{
    if (KeptGL && KeptGL->IsValid()) KeptGL->CopyUncopied({});
}

// An option added to the class needs its initial value here too, or Reset would leave the old one.
// SoftwarePictureKey is not touched, so it survives a Reset.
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
    KeepGLPicture = false;
    CancelRender.store(false);
    ShowBackground = false;
    CompletionCallback = nullptr;
    CompletionArgument = nullptr;
}
