// The tool manager: the tool lists and the tools in them, the current tool and how it
// changes, the recent tools, and the settings and status bytes of no single tool.
//
// Map of this file:
//   tool table        the lists and their entries
//   creation          CreateTools, AddTool, lookups
//   current tool      SetCurrentTool, SetCurrentToolFromButton, recent tools, going back
//   settings          reset, mirror, key capture, colours
// The paint bracket and the undo recorders live in KVX_PaintBracket.cpp.
#include "tools/KVX_ToolManager.h"

#include "brushes/KVX_BleedBrush.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_CloneBrush.h"
#include "brushes/KVX_ColorBrush.h"
#include "brushes/KVX_ColorGrabberBrush.h"
#include "brushes/KVX_PaintBrush_BaseV3.h"
#include "brushes/KVX_ProjectionBrush.h"
#include "brushes/KVX_RetouchBrush.h"
#include "brushes/KVX_TextureGrabberBrush.h"
#include "brushes/KVX_TileSetupTool.h"
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/shapes/KVX_CombinedGeometryBrush.h"
#include "brushes/shapes/KVX_ConnectedLineBrush.h"
#include "brushes/shapes/KVX_FloodFillBrush.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_PaintWizard.h"
#include "tools/KVX_SubdivideObject.h"
#include "tools/KVX_TileableTextureMaker.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_Transform.h"
#include "tools/KVX_ViewNavigators.h"
#include "tools/KVX_WeldVertices.h"
#include "tools/chisels/KVX_BulgeChisel.h"
#include "tools/chisels/KVX_Chisel.h"
#include "tools/chisels/KVX_ContourChisel.h"
#include "tools/chisels/KVX_ResurfaceChisel.h"
#include "tools/chisels/KVX_TouchupChisel.h"
#include "tools/deformers/KVX_Bulge.h"
#include "tools/deformers/KVX_Deformer.h"
#include "tools/deformers/KVX_GeometricShaper.h"
#include "tools/deformers/KVX_MoveInPlane.h"
#include "tools/deformers/KVX_Rotate.h"
#include "tools/deformers/KVX_Scale.h"
#include "tools/deformers/KVX_TouchupDeformer.h"
#include "tools/selection/KVX_PathSelectionBrushes.h"
#include "tools/selection/KVX_Picker.h"
#include "tools/selection/KVX_SelectionBrush.h"
#include "tools/selection/KVX_SelectionBrush_v4.h"
#include "tools/selection/KVX_TouchupSelectionBrush_v4.h"

#include <algorithm>
#include <utility>

unsigned char PaintChannelWarningShown = 0;

// Keeps CursorIndex and CursorElement in step. CursorElement is the address of the list slot, not
// the tool, so it has to be set again or cleared when entries move.
void KVX_ToolList::SetSelectedIndex(std::ptrdiff_t index)
{
    // With 6 entries, 0 to 5 are accepted; 6 or -1 clears the selection. The sign is tested before
    // the cast because the count is unsigned.
    if (index < 0 || static_cast<size_t>(index) >= Count()) {
        CursorIndex = -1;
        CursorElement = nullptr;
        return;
    }
    CursorIndex = index;
    CursorElement = &(*this)[static_cast<size_t>(index)];
}

namespace {

// ==== tool table ====

constexpr int UsingPreviousToolTextID = 572;
constexpr int UsingToolTextID = 576;
constexpr int SwapColoursTextID = 363;
constexpr int NeedsBrushImageTextID = 1483;
constexpr int BrushTileSetupTextID = 1485;

// Events of a tool change.
constexpr int32_t RebuildToolWindowEvent = 1008;
constexpr int32_t UsePreviousToolEvent = 1031;
constexpr int32_t RebuildToolPanelsEvent = 12014;
constexpr int32_t RefreshToolOptionsEvent = 12015;
constexpr int32_t ShowMenuFrameEvent = 15008;
constexpr int TileSetupPanelMode = 3;

// Makes the tool of a list entry.
using ToolFactory = std::unique_ptr<KVX_Tool> (*)();

// Gives each tool class a plain function of the same signature, so that constructors can sit in a
// constant table. The class needs a default constructor.
template <class T>
std::unique_ptr<KVX_Tool> Make()
{
    return std::make_unique<T>();
}

struct ToolEntry {
    const char* ClassName; // null: a separator
    ToolFactory Factory;
};

// List is a pointer to a member, so the table can name a manager's field without having a manager.
// The constructor fills that field and CreateTools reads it back to file the tools.
struct ListSpec {
    KVX_ToolList* KVX_ToolManager::*List;
    int Title, Help;
    std::vector<ToolEntry> Entries;
};

// The tool lists, each with its title and help texts and its entries in the order the
// menus show them. To add a tool: its class (derived from KVX_Tool) under tools/ or
// brushes/, and an entry {class name, Make<class>} in its list here; the class name is
// the tool's name in presets and hotkeys, so it never changes once released.
const std::vector<ListSpec>& ToolTable()
{
    // Built once, on the first call. The order of the rows is the order in which the constructor
    // makes the lists and CreateTools makes the tools.
    static const std::vector<ListSpec> table = {
        {&KVX_ToolManager::SelectionTools,
         35,
         36,
         {{"KVX_Picker", Make<KVX_Picker>},
          {"KVX_BoxSelectionBrush", Make<KVX_BoxSelectionBrush>},
          {"KVX_FreeHandSelectionBrush", Make<KVX_FreeHandSelectionBrush>},
          {"KVX_BasicSelectionBrush_v4", Make<KVX_BasicSelectionBrush_v4>},
          {"KVX_TouchupSelectionBrush_v4", Make<KVX_TouchupSelectionBrush_v4>},
          {"KVX_EraserSelectionBrush_v4", Make<KVX_EraserSelectionBrush_v4>}}},
        {&KVX_ToolManager::DeformationTools,
         37,
         38,
         {{"KVX_BulgeChisel", Make<KVX_BulgeChisel>},
          {"KVX_ResurfaceChisel", Make<KVX_ResurfaceChisel>},
          {"KVX_ContourChisel", Make<KVX_ContourChisel>},
          {"KVX_TouchupChisel", Make<KVX_TouchupChisel>},
          {nullptr, nullptr},
          {"KVX_MoveInPlane", Make<KVX_MoveInPlane>},
          {"KVX_Rotate", Make<KVX_Rotate>},
          {"KVX_Scale", Make<KVX_Scale>},
          {"KVX_Bulge", Make<KVX_Bulge>},
          {"KVX_GeometricShaper", Make<KVX_GeometricShaper>},
          {"KVX_TouchupDeformer", Make<KVX_TouchupDeformer>}}},
        {&KVX_ToolManager::UtilityTools,
         1403,
         1404,
         {{"KVX_WeldVertices", Make<KVX_WeldVertices>},
          {"KVX_SubdivideObject", Make<KVX_SubdivideObject>},
          {"KVX_TileableTextureMaker", Make<KVX_TileableTextureMaker>},
          {"KVX_PaintWizard", Make<KVX_PaintWizard>},
          {"KVX_TileSetupTool", Make<KVX_TileSetupTool>}}},
        {&KVX_ToolManager::PaintTools,
         1562,
         1563,
         {{"KVX_ColorBrush", Make<KVX_ColorBrush>},
          {"KVX_CloneBrush", Make<KVX_CloneBrush>},
          {"KVX_RetouchBrush", Make<KVX_RetouchBrush>},
          {"KVX_ColorCorrectionBrush", Make<KVX_ColorCorrectionBrush>},
          {"KVX_LightAdjustBrush", Make<KVX_LightAdjustBrush>},
          {"KVX_TouchupEtcBrush", Make<KVX_TouchupEtcBrush>},
          {"KVX_CombinedGeometryBrush", Make<KVX_CombinedGeometryBrush>},
          {"KVX_ConnectedLineBrush", Make<KVX_ConnectedLineBrush>},
          {"KVX_FloodFillBrush", Make<KVX_FloodFillBrush>},
          {"KVX_BleedBrush", Make<KVX_BleedBrush>},
          {"KVX_EraserBrush", Make<KVX_EraserBrush>},
          {nullptr, nullptr},
          {"KVX_ColorGrabberBrush", Make<KVX_ColorGrabberBrush>},
          {"KVX_TextureGrabberBrush", Make<KVX_TextureGrabberBrush>},
          {nullptr, nullptr},
          {"KVX_ProjectionBrush", Make<KVX_ProjectionBrush>}}},
        // The views are made in the order move, rotate, zoom (see CreateTools).
        {&KVX_ToolManager::NavigateTransformTools,
         1558,
         1559,
         {{"KVX_MoveView", Make<KVX_MoveView>},
          {"KVX_ZoomView", Make<KVX_ZoomView>},
          {"KVX_RotateView", Make<KVX_RotateView>},
          {nullptr, nullptr},
          {"KVX_MoveTransform", Make<KVX_MoveTransform>},
          {"KVX_RotateTransform", Make<KVX_RotateTransform>},
          {"KVX_ScaleTransform", Make<KVX_ScaleTransform>}}},
        {&KVX_ToolManager::TransformationTools, 1560, 1561, {}},
    };
    return table;
}

// The tools a field of the manager keeps, by the class they are.
struct KeptTool {
    // Has to match a class name in the tool table: CreateTools looks it up among the tools it
    // made, and a name not found there leaves the field null.
    const char* ClassName;
    KVX_Tool* KVX_ToolManager::*Field;
};
constexpr KeptTool KeptTools[] = {
    {"KVX_MoveView", &KVX_ToolManager::MoveView},
    {"KVX_RotateView", &KVX_ToolManager::RotateView},
    {"KVX_ZoomView", &KVX_ToolManager::ZoomView},
    {"KVX_TileSetupTool", &KVX_ToolManager::TileSetupTool},
    {"KVX_ColorGrabberBrush", &KVX_ToolManager::ColorGrabber},
    {"KVX_TextureGrabberBrush", &KVX_ToolManager::TextureGrabber},
};

// Null counts as no navigator, since dynamic_cast of a null pointer gives null.
bool IsNavigator(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_Navigator*>(tool) != nullptr;
}

} // namespace

// ==== creation ====

KVX_ToolManager::KVX_ToolManager()
{
    // The lists exist from construction on, still empty; the tools come later with CreateTools,
    // which needs the list fields set here.
    RecentTools.SetName("%s", "Recent Tools");
    for (const ListSpec& table : ToolTable()) {
        auto list = std::make_unique<KVX_ToolList>();
        list->SetName("%s", UIText(table.Title));
        list->SetDescription("%s", UIText(table.Help));
        // The field takes the raw pointer before the next line moves the list away, as the local
        // pointer is null after the move.
        this->*table.List = list.get();
        Lists.push_back(std::move(list));
    }
}

// The body runs before the members are destroyed, so the three pointers are already null when
// OwnedTools destroys the tools.
KVX_ToolManager::~KVX_ToolManager()
{
    // The tools' destructors see no current tool of theirs.
    CurrentTool = PreviousTool = LastNonNavigatorTool = nullptr;
}

// Works in two passes, making the tools first and filing them second, because the order of making
// and the order in the lists differ for the views. The kept fields and the first current tool
// follow once the tools exist.
void KVX_ToolManager::CreateTools()
{
    // A second call must not make the tools again or append the entries to the lists twice.
    if (!OwnedTools.empty()) return;
    // Made in list order, except that the views are made move, rotate, zoom.
    std::map<std::string, KVX_Tool*> made;
    // Skips separators and classes already made. The returned pointers stay valid while OwnedTools
    // grows, because growing moves the owning pointers and not the tools.
    const auto create = [&](const ToolEntry& entry) {
        if (!entry.ClassName || made.count(entry.ClassName)) return;
        OwnedTools.push_back(entry.Factory());
        made[entry.ClassName] = OwnedTools.back().get();
    };
    // At the navigation list the three views are made first as move, rotate, zoom. The pass over
    // its entries (move, zoom, rotate) then finds them in the map and goes on to the transforms.
    for (const ListSpec& table : ToolTable()) {
        if (table.List == &KVX_ToolManager::NavigateTransformTools)
            for (const ToolEntry& view :
                 {ToolEntry{"KVX_MoveView", Make<KVX_MoveView>}, ToolEntry{"KVX_RotateView", Make<KVX_RotateView>},
                  ToolEntry{"KVX_ZoomView", Make<KVX_ZoomView>}})
                create(view);
        for (const ToolEntry& entry : table.Entries) create(entry);
    }
    // Filing follows the table, so the panels get zoom before rotate although rotate was made
    // first. A separator is filed as null.
    for (const ListSpec& table : ToolTable())
        for (const ToolEntry& entry : table.Entries) AddTool(entry.ClassName ? made[entry.ClassName] : nullptr, this->*table.List);
    for (const KeptTool& kept : KeptTools) this->*kept.Field = made[kept.ClassName];

    // Assigned directly and not through ChangeCurrentTool: PreviousTool stays null and no events
    // are posted. Entry 0 is KVX_Picker, the first row of the table.
    CurrentTool = SelectionTools->IsEmpty() ? nullptr : (*SelectionTools)[0];
    NoteRecentTool(CurrentTool);
}

// A null list is ignored, but a null tool is still appended, as the separator, before the method
// returns. The name used for filing is what the tool's GetName gives, not the table's class name.
void KVX_ToolManager::AddTool(KVX_Tool* tool, KVX_ToolList* list)
{
    if (!list) return;
    list->Add(tool);
    if (!tool) return;
    tool->OwnerList = list;
    ToolsByName[tool->GetName()] = tool;
}

KVX_Tool* KVX_ToolManager::FindToolByName(const std::string& name) const
{
    // Uses find because indexing the map would add an empty entry for an unknown name.
    const auto found = ToolsByName.find(name);
    return found == ToolsByName.end() ? nullptr : found->second;
}

bool KVX_ToolManager::IsPaintBrush(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_PaintBrush_BaseV3*>(tool) != nullptr;
}

// Asks the tool itself instead of testing its class, so a new selection tool is covered by what it
// answers to the two questions. Null gives false.
bool KVX_ToolManager::IsSelectionBrush(const KVX_Tool* tool)
{
    return tool && tool->IsSelectionTool() && tool->ShowsBrushOptions();
}

// Two casts, as either base class is enough. Null fails both and gives false.
bool KVX_ToolManager::SculptsMorphs(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_Deformer*>(tool) || dynamic_cast<const KVX_Chisel*>(tool);
}

bool KVX_ToolManager::BrushesSelections(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_SelectionBrush*>(tool) || dynamic_cast<const KVX_SelectionBrush_v4*>(tool);
}

// ==== current tool ====

void KVX_ToolManager::NoteRecentTool(KVX_Tool* tool)
{
    // Navigators are left out, so moving the view around does not push working tools off the list.
    if (!tool || IsNavigator(tool)) return;
    // The selection points at a slot, and removing and inserting shift the slots, so it is cleared
    // first.
    RecentTools.SetSelectedIndex(-1);
    // Repeats until the tool is no longer in the list; choosing a recent tool again therefore
    // moves it to the front instead of listing it twice.
    while (RecentTools.Remove(tool)) {
    }
    RecentTools.Insert(0, tool);
    // With the capacity of 6, a seventh different tool drops the one at the end, the oldest. A
    // negative capacity counts as 0; cast directly, it would become a huge number and nothing
    // would be dropped.
    while (RecentTools.Count() > static_cast<size_t>(std::max(RecentToolCapacity, 0)))
        RecentTools.RemoveAt(RecentTools.Count() - 1);
}

void KVX_ToolManager::SetCurrentTool(KVX_Mesh* mesh, KVX_Tool* tool)
{
    // A null tool passes a null list too, so no list's selection is touched.
    SetCurrentTool(mesh, tool ? tool->OwnerList : nullptr, tool);
}

void KVX_ToolManager::SetCurrentTool(KVX_Mesh*, KVX_ToolList* list, KVX_Tool* tool)
{
    // Comes before the list selection and everything else, so a refused tool leaves no trace. Null
    // passes, as it means no tool.
    if (tool && !tool->IsEnabled()) return;
    // The tile setup tool counts as painting although it is compared by pointer and not by class.
    // Null does not count.
    const auto painting = [this](const KVX_Tool* t) { return t && (IsPaintBrush(t) || t == TileSetupTool); };
    // Has to be read before ChangeCurrentTool replaces CurrentTool; the comparison with the new
    // tool then tells whether the change crosses between painting and other work.
    const bool wasPainting = painting(CurrentTool);
    if (list) list->SetSelectedIndex(tool ? list->IndexOf(tool) : -1);
    ChangeCurrentTool(tool, false, wasPainting != painting(tool));
}

// Turns a button number into a list index by counting tools and passing over separators. In
// DeformationTools, button 4 is KVX_MoveInPlane at index 5, because index 4 is a separator.
bool KVX_ToolManager::SetCurrentToolFromButton(KVX_Mesh*, KVX_ToolList* list, int n)
{
    if (!list) return false;
    std::ptrdiff_t found = -1;
    int seen = 0;
    // The counter advances just for real tools, since a null entry ends the condition before it.
    // The loop stops at the first match.
    for (size_t i = 0; i < list->Count() && found < 0; ++i)
        if ((*list)[i] && seen++ == n) found = static_cast<std::ptrdiff_t>(i);
    // A negative n matches nothing and clears the selection, as does an n beyond the last tool.
    list->SetSelectedIndex(n < 0 ? -1 : found);
    if (n < 0 || found < 0) return false;
    KVX_Tool* tool = (*list)[static_cast<size_t>(found)];
    if (!tool->IsEnabled()) return false;
    // As a button change it shows the status line and leaves out the tool window's rebuild event.
    ChangeCurrentTool(tool, true, false);
    return true;
}

// Swaps the tools when they differ, then refreshes what depends on the current tool. The second
// part also runs when the same tool is chosen again, so that choice still resamples the brush tip,
// redraws and posts the panel events.
void KVX_ToolManager::ChangeCurrentTool(KVX_Tool* tool, bool fromButton, bool paintingChanged)
{
    // Restores the arrow when there is no new tool or the new one leaves the system cursor
    // visible.
    if (!tool || !tool->HidesSystemCursor()) ShowArrowCursor();
    if (tool != CurrentTool) {
        // The view-dependent jobs (the culler, the touch-up render) follow the tool.
        if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateViewDependent();
        KVX_Tool* old = CurrentTool;
        // The old tool is deactivated while it is still current, and the new one is activated
        // after it has become current, so both find themselves in CurrentTool.
        if (old) old->Deactivate();
        PreviousTool = old;
        // Navigators do not replace this pointer. Going from the picker to KVX_MoveView and then
        // KVX_RotateView leaves PreviousTool at KVX_MoveView, but LastNonNavigatorTool at the
        // picker.
        if (old && !IsNavigator(old)) LastNonNavigatorTool = old;
        CurrentTool = tool;
        NoteRecentTool(tool);
        if (tool) {
            tool->Activate();
            if (fromButton) WEMSystem().ShowStatus("%s", FillTextSlot(UsingToolTextID, tool->GetName()).c_str());
            // Cleared before the rebuild, so the options are built from an empty set after
            // activation.
            tool->ClearParameters();
            tool->RebuildParameters();
        }
    }
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = GetViewportManager();
    // Between painting and other tools the viewports show other things.
    if (paintingChanged && views) {
        views->ViewChanging = 0;
        views->RedrawAllViewports();
    }
    // The cast also rejects a null CurrentTool, which makes the calls on it below valid. Without a
    // current viewport there is nothing to sample the tip for.
    if (dynamic_cast<KVX_Brush*>(CurrentTool) && views && views->GetCurrentViewport() && managers &&
        managers->BrushShapeManager) {
        // The old shape is dropped first, then sampled with the size and hardness of the tool that
        // is now current.
        managers->BrushShapeManager->Invalidate();
        managers->BrushShapeManager->SampleShape(views->GetCurrentViewport(), CurrentTool->GetSize(),
                                                 CurrentTool->GetHardness());
    }
    if (KVX_SymmetryManager* symmetry = GetSymmetryManager()) symmetry->UpdateAllSymmetry();
    if (views) views->RedrawAllViewports();
    if (KVX_CullingManager* culling = GetCullingManager()) culling->UpdateCullingMethod();
    if (!fromButton) PostEventID(RebuildToolWindowEvent);
    PostEventID(RebuildToolPanelsEvent);
    PostEventID(RefreshToolOptionsEvent);
}

// Goes through SetCurrentTool, which makes the tool just left the previous one. Calling this twice
// therefore returns to the starting tool, as long as both are enabled.
void KVX_ToolManager::UsePreviousTool()
{
    if (!PreviousTool || PreviousTool == CurrentTool) return;
    WEMSystem().ShowStatusIfNew("%s", FillTextSlot(UsingPreviousToolTextID, PreviousTool->GetName()).c_str());
    SetCurrentTool(nullptr, PreviousTool->OwnerList, PreviousTool);
}

void KVX_ToolManager::OpenBrushTileSetup()
{
    if (TileSetupTool && CurrentTool == TileSetupTool) {
        // Going back is posted as an event; this method does not change the tool itself.
        PostEventID(UsePreviousToolEvent);
        return;
    }
    if (!TileSetupTool) return;
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    // Without a tile manager or a brush image the user gets a warning, and the tool, the panel
    // mode and the tiling stay as they are.
    if (!tiles || !tiles->HasBrushImage) {
        WEMSystem().ShowWarningIfNew("%s",
                                     FillTextSlot(NeedsBrushImageTextID, UIText(BrushTileSetupTextID)).c_str());
        return;
    }
    // The panel mode and the tiling are set before the tool change, so they are in place when the
    // tool is activated; the menu frame event follows last.
    if (KVX_Application* app = GetApplication()) app->SetToolMode(TileSetupPanelMode);
    tiles->TileBrushTexture = 1;
    SetCurrentTool(nullptr, TileSetupTool->OwnerList, TileSetupTool);
    PostEventID(ShowMenuFrameEvent);
}

// ==== settings ====

void KVX_ToolManager::ResetSettings()
{
    // The values equal the initial ones in the class and have to be changed together with them.
    // The current tool, the recent tools and their capacity are not touched.
    BrushAdjustmentMode = 0;
    MirrorX = MirrorY = 0;
    ExtraSoftBrushStrokes = 0;
    LockAlphaMask = 0;
    UseBrushImageAsStencil = 0;
    LockX = LockY = LockZ = 0;
    AntiAlias = 1;
    // With this channel on and the others off, strokes go just to the channel shown.
    PaintChannelCurrent = 1;
    PaintChannelColor = PaintChannelBump = PaintChannelTransparency = PaintChannelDisplacement = 0;
    PaintChannelAmbient = PaintChannelSpecular = PaintChannelSpare = 0;
}

// The setting itself is kept while a tool without the flag is current; mirroring is back as soon
// as a tool that allows it is chosen. MirrorY works the same way.
bool KVX_ToolManager::GetMirrorX() const
{
    return MirrorX && CurrentTool && (CurrentTool->BehaviourFlags & KVX_Tool::MirrorPaintingAllowed);
}

bool KVX_ToolManager::GetMirrorY() const
{
    return MirrorY && CurrentTool && (CurrentTool->BehaviourFlags & KVX_Tool::MirrorPaintingAllowed);
}

void KVX_ToolManager::SetToolKeyCapture(unsigned char capture)
{
    // The points go while the capture byte still has its old value. Turning capture on leaves them
    // alone.
    if (!capture && CurrentTool) CurrentTool->ClearBrushPoints();
    KeyCapture = capture;
}

bool KVX_ToolManager::SwapColours()
{
    // The colours must stay the same from the start to the end of a stroke.
    if (StrokeActive) return false;
    KVX_Application* app = GetApplication();
    if (!app) return false;
    std::swap(app->PrimaryColor, app->SecondaryColor);
    if (KVX_WorkerManager* managers = GetManagers()) {
        // Both steps come after the swap, so whatever they read of the colours is the new pair.
        // Either manager may be absent, and the swap still counts as done.
        if (managers->BrushTileManager) managers->BrushTileManager->PrepareTileImage();
        if (managers->BrushShapeManager) managers->BrushShapeManager->Invalidate();
    }
    WEMSystem().ShowStatusIfNew("%s", UIText(SwapColoursTextID));
    return true;
}
