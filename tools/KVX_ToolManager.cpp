#include "tools/KVX_ToolManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "tools/KVX_Tool.h"

unsigned char PaintChannelWarningShown = 0;

namespace {

constexpr int UsingPreviousToolTextID = 572;

} // namespace

void KVX_ToolManager::ResetSettings()
{
    BrushAdjustmentMode = 0;
    MirrorX = MirrorY = 0;
    ExtraSoftBrushStrokes = 0;
    LockAlphaMask = 0;
    UseBrushImageAsStencil = 0;
    LockX = LockY = LockZ = 0;
    AntiAlias = 1;
    PaintChannelCurrent = 1;
    PaintChannelColor = PaintChannelBump = PaintChannelTransparency = PaintChannelDisplacement = 0;
    PaintChannelAmbient = PaintChannelSpecular = PaintChannelSpare = 0;
}

void KVX_ToolManager::SetCurrentTool(KVX_Mesh*, KVX_Tool* tool)
{
    if (tool == CurrentTool) return;
    // The view-dependent jobs (the culler, the touch-up render) follow the tool.
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateViewDependent();
    PreviousTool = CurrentTool;
    // There are no navigator tools: every old tool counts.
    if (CurrentTool) LastNonNavigatorTool = CurrentTool;
    CurrentTool = tool;
}

void KVX_ToolManager::UsePreviousTool()
{
    if (!PreviousTool || PreviousTool == CurrentTool) return;
    WEMSystem().ShowStatusIfNew("%s", FillTextSlot(UsingPreviousToolTextID, PreviousTool->GetName()).c_str());
    SetCurrentTool(nullptr, PreviousTool);
}

void KVX_ToolManager::BeforePaint(KVX_Viewport*)
{
    StrokeActive = 1;
}

void KVX_ToolManager::AfterPaint()
{
    StrokeActive = 0;
    PaintIdleWatch.Start();
}
