// The general commands 1000-1045: drops in the manager trees, the side panel pages, the
// end of start-up, undo and redo, tool switches, symmetry, the tool window's panel
// states, colours, material channels, welding, the CR2 export choices and the painting
// benchmark. Every command finds its managers through the application when it runs.
//
// Map of this file:
//   helpers         registry access, drop texts
//   start-up        1011
//   benchmark       1033
//   channel colour  1040
//   rename window   1023
//   HandleSceneCommand
#include "core/CommandHandlers.h"

#include "brushes/KVX_PaintBrush_BaseV3.h"
#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "core/TreeMoves.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/GLHelpers.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/Random.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "foundation/WordList.h"
#include "host/KVX_ShellHost.h"
#include "host/KVX_WindowHost.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <optional>
#include <string>

PaintBenchmarkTotals PaintBenchmark;

namespace {
namespace scene_commands {

constexpr int32_t ToolPanelRefreshEvent = 12015;
constexpr int32_t RefreshActionPanelRequest = 15002;
constexpr int32_t ChannelPanelRefreshEvent = 12017;
constexpr int32_t OpenExportWindowEvent = 11033;
constexpr int32_t PaintBenchmarkEvent = 1033;
constexpr int PaintBenchmarkRequestRuns = 100;

constexpr int FirstHintTextID = 176;
constexpr int SymmetryOnTextID = 399;
constexpr int SymmetryOffTextID = 400;
constexpr int BrushImageSymmetryTextID = 425;
constexpr int OnTextID = 1463;
constexpr int OffTextID = 1464;
constexpr int PreviousToolTextID = 572;
constexpr int UnweldedTextID = 610;
constexpr int NoObjectSelectedTextID = 1540;
constexpr int Running64BitTextID = 1695;
constexpr int Running32BitTextID = 1694;
constexpr int WelcomeTextID = 565;

// ==== helpers ====

KVX_Mesh* CurrentMesh(KVX_WorkerManager& managers)
{
    return managers.ObjectManager ? managers.ObjectManager->GetCurrentMesh() : nullptr;
}

// The drag text of a tree row: its kind, a blank and its id.
struct DropText {
    bool Empty = true;
    std::string Kind;
    std::optional<uint32_t> ID; // absent for one word or a word that is no id
};

DropText ReadDropText(const WEMEvent& event)
{
    DropText drop;
    TWEMTokenList words(event.GetStringParameter(0));
    if (words.Count() == 0) return drop;
    drop.Empty = false;
    drop.Kind = words.Get(0);
    if (words.Count() > 1 && words.Get(1)) drop.ID = ParseEntryID(words.Get(1));
    return drop;
}

bool IsKind(const DropText& drop, const char* kind)
{
    return drop.ID && CompareNoCase(drop.Kind, kind) == 0;
}

// 1001, 1002 and the "Object2" drop of 1003: false without the target group or when the
// dragged entry is gone (the tree's selection would move without it).
bool DropIntoTree(KVX_TopTreeGroup* tree, const WEMEvent& event, uint32_t draggedID, KVX_Thingy* target,
                  bool keepFirst)
{
    KVX_TreeGroup* group = GetThingyAs<KVX_TreeGroup>(event.IDParameters[0]);
    KVX_Thingy* dragged = GetThingyAs<KVX_Thingy>(draggedID);
    if (!group || !dragged) return false;
    DropIntoTreeGroup(tree, dragged, target, group, &event, std::nullopt, keepFirst);
    return true;
}

bool DropObject(KVX_WorkerManager& managers, const WEMEvent& event)
{
    const DropText drop = ReadDropText(event);
    if (drop.Empty) return false;
    bool handled = true;
    KVX_TopTreeGroup* tree = managers.ObjectManager ? managers.ObjectManager->GetObjectTree() : nullptr;
    if (tree && IsKind(drop, "Object")) {
        if (*drop.ID <= static_cast<uint32_t>(INT32_MAX))
            MoveInObjectTree(tree, static_cast<int32_t>(*drop.ID), event.IntParameter);
    } else if (tree && IsKind(drop, "Object2")) {
        handled = DropIntoTree(tree, event, *drop.ID, GetThingyAs<KVX_Object>(event.IDParameters[1]), false);
    }
    PostEventID(RefreshManagerPanelsEvent);
    return handled;
}

// 1010: the roots of the trees stay; folders of the object tree go through their manager.
bool DeleteTreeGroup(KVX_WorkerManager& managers, const WEMEvent& event)
{
    KVX_TreeGroup* group = event.GetTargetTreeGroup();
    if (!group || !group->GetParentGroup()) return false;
    if (!managers.ObjectManager || !managers.ObjectManager->DeleteFolder(group)) {
        group->Detach();
        delete group;
    }
    PostEventID(RefreshManagerPanelsEvent);
    return true;
}

// 1006-1009: the side panel shows that page, laid out at once; a tab not shown before
// flashes when a command switches to it.
void ShowSidePage(int page, bool flash = true)
{
    GetEngineWindow().ShowSidePage(page, flash);
}

// 1007: the manager trees page, optionally with the morph (1) or object (2) tree's root
// picked.
void ShowManagerTrees(KVX_WorkerManager& managers, int32_t tree)
{
    KVX_TopTreeGroup* objects = managers.ObjectManager ? managers.ObjectManager->GetObjectTree() : nullptr;
    KVX_TopTreeGroup* morphs = managers.MorphManager ? managers.MorphManager->GetMorphTree() : nullptr;
    KVX_TopTreeGroup* pick = tree == 1 ? morphs : (tree == 2 ? objects : nullptr);
    if (pick) {
        if (objects) objects->SetCollapsed(false);
        managers.DeselectOtherTrees(nullptr);
        if (pick == morphs) morphs->SetCollapsed(false);
        pick->Select(pick->GetID(), false, false);
    }
    ShowSidePage(KVX_EngineWindow::ManagerTreesPage);
    PostEventID(RefreshManagerPanelsEvent);
}

// The wizard's choice opens the export on the figure format, whatever its row in the table.
void SetCR2ExportChoice(KVX_WorkerManager& managers, bool autoRig, bool fullBodyMorphs)
{
    if (KVX_IOManager* io = managers.IOManager) {
        io->CR2AutoRig = autoRig;
        io->CR2SaveNewOBJ = autoRig;
        io->CR2SetupFullBodyMorphs = fullBodyMorphs;
        io->SelectExportFormat("CR2");
    }
    PostEventID(OpenExportWindowEvent);
    GetEngineWindow().HideCR2ExportWindow();
}

bool SetSymmetryAxis(KVX_WorkerManager& managers, const WEMEvent& event)
{
    KVX_Mesh* mesh = nullptr;
    if (event.TargetObjectID != 0) {
        KVX_Object* object = GetThingyAs<KVX_Object>(event.TargetObjectID);
        mesh = object ? object->Mesh.get() : nullptr;
    } else {
        mesh = CurrentMesh(managers);
    }
    const int32_t axis = event.IntParameter;
    if (!mesh || axis < 0 || axis > 2 || mesh->SymmetryAxis == axis) return false;
    mesh->SymmetryAxis = axis;
    if (managers.SymmetryManager) managers.SymmetryManager->InvalidateAllSymmetry(true);
    PostEventID(RefreshToolsEvent);
    return true;
}

// UseSymmetry, FlipSymmetry: bool switches bound as flag bytes. True when the value changed.
bool BindBoolSwitch(WEMEvent& event, bool& value)
{
    unsigned char flag = value ? 1 : 0;
    event.BindFlag(flag, 0);
    const bool changed = (flag != 0) != value;
    value = flag != 0;
    return changed;
}

bool BindByteSwitch(WEMEvent& event, unsigned char& flag)
{
    const bool before = flag != 0;
    event.BindFlag(flag, 0);
    return (flag != 0) != before;
}

void RedrawViewports(KVX_WorkerManager& managers)
{
    if (managers.ViewportManager) managers.ViewportManager->RedrawAllViewports();
}

bool BindUseSymmetry(KVX_Application* app, KVX_WorkerManager& managers, WEMEvent& event)
{
    KVX_SymmetryManager* symmetry = managers.SymmetryManager;
    if (!symmetry) return false;
    if (BindBoolSwitch(event, symmetry->UseSymmetry)) {
        RedrawViewports(managers);
        WEMSystem().ShowStatusIfNew("%s", UIText(symmetry->UseSymmetry ? SymmetryOnTextID : SymmetryOffTextID));
        symmetry->InvalidateAllSymmetry(true);
    }
    if (event.Mode == WEMEvent::ModeSet) {
        if (app && app->ToolMode == 3 && symmetry->UseSymmetry) symmetry->CheckSymmetry();
        PostEventID(ToolPanelRefreshEvent);
    }
    return true;
}

bool UsePreviousNonNavigatorTool(KVX_WorkerManager& managers)
{
    KVX_ToolManager* tools = managers.ToolManager;
    if (!tools || !tools->PreviousTool) return false;
    KVX_Tool* last = tools->LastNonNavigatorTool;
    if (last && last != tools->CurrentTool) {
        WEMSystem().ShowStatus("%s", FillTextSlot(PreviousToolTextID, last->GetName()).c_str());
        tools->SetCurrentTool(CurrentMesh(managers), last);
    }
    return true;
}

bool UnweldSelected(KVX_WorkerManager& managers)
{
    KVX_ObjectManager* objects = managers.ObjectManager;
    if (!objects) return false;
    std::deque<KVX_Object*> chosen;
    int count = 0;
    for (KVX_Object* object : objects->GetObjects(chosen, KVX_ObjectManager::UnlockedWithSelection)) {
        if (!object->Mesh) continue;
        object->Mesh->Unweld();
        objects->ObjectChanged(object, true, true);
        ++count;
    }
    if (count > 0)
        WEMSystem().ShowStatusIfNew(UIText(UnweldedTextID), count);
    else
        WEMSystem().ShowWarningIfNew("%s", UIText(NoObjectSelectedTextID));
    return true;
}

// ==== start-up (1011) ====

// The environment object. A file that cannot be read leaves start-up without it, silently:
// the environment is decoration, not the user's work.
void LoadEnvironmentObject(KVX_Application& app)
{
    const std::string folder = WEMSystem().DataRoot + "Data/";
    const std::string path = folder + "Environment.OBJ";
    if (!FileExists(path) || !FileExists(folder + "EnvironmentMap_Grey.BMP")) return;
    auto mesh = std::make_unique<KVX_Mesh>();
    KVX_IOManager::OBJReadOptions options;
    options.Quiet = true;
    KVX_IOManager::ReadError error;
    if (KVX_IOManager::ReadOBJFile(path, *mesh, options, &error)) {
        // The reader has rebuilt the mesh.
        mesh->ResetWorkingVertices();
        mesh->LoadChannelMaps();
        mesh->LoadMaterialMapImages();
        mesh->MarkMapsChanged();
        app.EnvironmentMesh = std::move(mesh);
    } else {
        app.EnvironmentMesh.reset();
    }
    PostEventID(RefreshAllEvent);
}

bool FinishStartup(KVX_Application* app)
{
    if (!app) return false;
    app->SplashStopwatch.Start();
    GetShellHost().RestoreLayout();
    // The tool window is a page of the side panel, which every layout puts at the right edge.
    if (KVX_EngineWindow& window = GetEngineWindow(); window.IsBuilt()) {
        window.UpdateLayout();
        window.ShowSplashWindow();
        window.ShowHint(UIText(FirstHintTextID));
    }
    LoadEnvironmentObject(*app);
    app->EngineReady = 1;
    GetShellHost().CreateMenuFrame();
    GetShellHost().LayoutViewports();
    WEMSystem().ShowStatus("%s", UIText(sizeof(void*) >= 8 ? Running64BitTextID : Running32BitTextID));
    WEMSystem().ShowStatus("%s", UIText(WelcomeTextID));
    ShowMainFrame(true);
    GetShellHost().ShowCurrentToolMenu();
    return true;
}

// ==== benchmark (1033) ====

// One dab per call; the first request runs PaintBenchmarkRequestRuns of them, one per
// pump call, by posting itself. The dab is a press and release of the current paint brush
// at a random point of the current viewport in a random colour; with another tool current
// the bracket alone is timed.
bool RunPaintBenchmark(KVX_WorkerManager& managers)
{
    KVX_ToolManager* tools = managers.ToolManager;
    KVX_Mesh* mesh = CurrentMesh(managers);
    if (!tools || !mesh) return false;
    FinishGL();
    TWEMStopwatch watch;
    watch.Start();
    tools->BeforePaint(nullptr);
    if (auto* brush = dynamic_cast<KVX_PaintBrush_BaseV3*>(tools->CurrentTool)) {
        const float x = static_cast<float>(RandomBelow(100)) / 50.0f - 1.0f;
        const float y = static_cast<float>(RandomBelow(100)) / 50.0f - 1.0f;
        if (brush->PrimaryColour)
            for (int c = 0; c < 3; ++c) brush->PrimaryColour[c] = static_cast<float>(RandomBelow(255)) / 255.0f;
        KVX_Viewport* viewport = managers.ViewportManager ? managers.ViewportManager->GetCurrentViewport() : nullptr;
        brush->OnMouse(mesh, viewport, 0, 0, x, y);
        brush->OnMouse(mesh, viewport, 0, 1, x, y);
    }
    FinishGL();
    watch.Stop();
    PaintBenchmark.TotalMilliseconds += static_cast<int>(watch.Elapsed() * 1000.0);
    ++PaintBenchmark.Runs;
    const float average = static_cast<float>(PaintBenchmark.TotalMilliseconds) / PaintBenchmark.Runs;
    SetMainFrameTitle(FormatLimited(255, "Time = %.4f", average).c_str());
    tools->AfterPaint();
    if (PaintBenchmark.Runs < PaintBenchmarkRequestRuns) PostEventID(PaintBenchmarkEvent);
    return true;
}

// ==== channel colour (1040) ====

bool PickChannelColour(const WEMEvent& event)
{
    TWEMMaterial* material = GetMaterialByID(event.IDParameters[0]);
    const char* name = event.GetStringParameter(0);
    TWEMMaterialChannel* channel = material && name ? material->GetChannel(name) : nullptr;
    if (!channel) return false;
    KVX_Mesh* mesh = GetThingyAs<KVX_Mesh>(event.IDParameters[1]);
    if (!mesh) return true;
    float colour[3];
    if (!WEMSystem().PickColour(colour, channel->Color)) return true;
    if (KVX_ViewportManager::IsHeightMapChannel(channel))
        mesh->MarkAllDirty();
    else
        mesh->InvalidateDisplayLists();
    for (int c = 0; c < 3; ++c) channel->Color[c] = colour[c];
    PostEventID(ChannelPanelRefreshEvent);
    PostEventID(RefreshToolsEvent);
    return true;
}

// 1041 (strength) and 1042 (offset): the sending gauge's value, kept within its range, x 0.01,
// on the editor's own channel (the material manager's form acts on the highlighted channels,
// which need not be the one whose gauge moved). An offset for a channel the material lacks
// is no failure: only height channels carry one.
bool SetChannelValue(const WEMEvent& event, bool offset)
{
    TWEMMaterial* material = GetMaterialByID(event.IDParameters[0]);
    auto* mesh = GetThingyAs<KVX_Mesh>(event.IDParameters[1]);
    KVX_GaugeInfo gauge;
    if (!material || !mesh || !GetWindowHost().GetGauge(event.GetSourceObjectID(), gauge)) return false;
    const char* name = event.GetStringParameter(0);
    TWEMMaterialChannel* channel = name ? material->GetChannel(name) : nullptr;
    if (!channel) return offset;
    if (!std::isfinite(gauge.Value)) return false;
    const float low = std::min(gauge.Min, gauge.Max), high = std::max(gauge.Min, gauge.Max);
    (offset ? channel->Offset : channel->Strength) = std::clamp(gauge.Value, low, high) * 0.01f;
    if (KVX_ViewportManager::IsHeightMapChannel(channel)) mesh->MarkAllDirty();
    else mesh->InvalidateDisplayLists();
    PostEventID(RefreshToolsEvent);
    return true;
}

// ==== rename window (1023) ====

// 1023: the rename window on the target; OK posts IntParameters[0], Cancel posts
// IntParameters[1] (when it names a command) with the target.
bool OpenRenameWindow(const WEMEvent& e)
{
    KVX_Thingy* target = e.GetTargetThingy();
    if (!target) return false;
    KVX_RenameRequest request;
    request.TargetID = target->GetID();
    request.Text = target->GetName();
    request.OkEvent = e.IntParameters[0];
    if (e.IntParameters[1] > 0) request.CancelEvent = e.IntParameters[1];
    if (const char* title = e.GetStringParameter(0)) request.Title = title;
    if (const char* label = e.GetStringParameter(1)) request.Label = label;
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

} // namespace scene_commands
} // namespace

// ==== HandleSceneCommand ====

bool HandleSceneCommand(WEMEvent* event)
{
    using namespace scene_commands;
    KVX_Application* app = GetApplication();
    KVX_WorkerManager* registry = GetManagers();
    if (!event || !registry) return false;
    KVX_WorkerManager& managers = *registry;
    WEMEvent& e = *event;

    switch (e.ID) {
    case 1000:
    case 1013:
    case 1024:
    case 1034: return true;
    case 1001:
    case 1002: {
        const bool morphs = e.ID == 1001;
        const DropText drop = ReadDropText(e);
        if (drop.Empty) return false;
        if (!IsKind(drop, morphs ? "MorphUnion" : "SelectionUnion")) return true;
        KVX_TopTreeGroup* tree = morphs ? (managers.MorphManager ? managers.MorphManager->GetMorphTree() : nullptr)
                                        : (managers.SelectionManager ? managers.SelectionManager->GetSelectionTree()
                                                                     : nullptr);
        KVX_Thingy* target = morphs ? static_cast<KVX_Thingy*>(GetMorphUnionByID(e.IDParameters[1]))
                                    : GetThingyAs<KVX_SelectionUnion>(e.IDParameters[1]);
        return tree && DropIntoTree(tree, e, *drop.ID, target, true);
    }
    case 1003: return DropObject(managers, e);
    case 1004:
        if (managers.ObjectManager) managers.ObjectManager->ObjectsChanged(true, true);
        return true;
    case 1005: GetEngineWindow().RebuildOpenedMenu(1005); return true;
    case 1006: ShowSidePage(e.IntParameters[0], false); return true;
    case 1007: ShowManagerTrees(managers, e.IntParameters[0]); return true;
    case 1008:
        ShowSidePage(KVX_EngineWindow::ToolWindowPage);
        if (KVX_EngineWindow& window = GetEngineWindow(); window.IsBuilt()) {
            window.BuildWorkModeTabs();
            // The tool's options are made anew: the shell's tool page follows at once.
            window.RefreshToolWindow();
            SendEventNow(HandleHostCommand, 0, RefreshActionPanelRequest);
        }
        return true;
    case 1009: ShowSidePage(KVX_EngineWindow::MapsPage); return true;
    case 1010: return DeleteTreeGroup(managers, e);
    case 1011: return FinishStartup(app);
    case 1012: return BindUseSymmetry(app, managers, e);
    case 1014:
        if (!app) return false;
        if (BindByteSwitch(e, app->BrushImageSymmetry)) {
            RedrawViewports(managers);
            WEMSystem().ShowStatus("%s - %s", UIText(BrushImageSymmetryTextID),
                                   UIText(app->BrushImageSymmetry ? OnTextID : OffTextID));
        }
        return true;
    case 1015:
        if (!managers.SymmetryManager) return false;
        if (BindBoolSwitch(e, managers.SymmetryManager->FlipSymmetry)) {
            RedrawViewports(managers);
            managers.SymmetryManager->InvalidateAllSymmetry(false);
        }
        return true;
    case 1016: return GetEngineWindow().ToggleToolPanel(PanelBrushControl);
    case 1017: return GetEngineWindow().ToggleToolPanel(PanelTablet);
    case 1018: return GetEngineWindow().ToggleToolPanel(PanelPaintChannels);
    case 1019: return GetEngineWindow().ToggleToolPanel(PanelMouseWheel);
    case 1020: return GetEngineWindow().ToggleToolPanel(PanelFifth);
    case 1021: return GetEngineWindow().ToggleToolPanel(PanelMirrorAndSymmetry);
    case 1022: return SetSymmetryAxis(managers, e);
    case 1023: return OpenRenameWindow(e);
    case 1025: SetCR2ExportChoice(managers, false, false); return true;
    case 1026: SetCR2ExportChoice(managers, false, true); return true;
    case 1027: SetCR2ExportChoice(managers, true, true); return true;
    case 1028:
        if (managers.UndoManager) managers.UndoManager->Undo();
        return true;
    case 1029:
        if (managers.UndoManager) managers.UndoManager->Redo();
        return true;
    case 1030: {
        KVX_Tool* tool = GetThingyAs<KVX_Tool>(e.TargetObjectID);
        if (!tool || !managers.ToolManager) return false;
        managers.ToolManager->SetCurrentTool(CurrentMesh(managers), tool);
        return true;
    }
    case 1031:
        if (managers.ToolManager) managers.ToolManager->UsePreviousTool();
        return true;
    case 1032: return UsePreviousNonNavigatorTool(managers);
    case 1033: return RunPaintBenchmark(managers);
    case 1035:
    case 1036:
    case 1037:
    case 1038:
    case 1039: {
        KVX_ViewportManager* views = managers.ViewportManager;
        if (!views) return false;
        if (e.ID == 1035) views->ChangeBackgroundColor1();
        if (e.ID == 1036) views->ChangeBackgroundColor2();
        if (e.ID == 1037) views->ChangeBothBackgroundColors();
        if (e.ID == 1038) views->RevertBackgroundColors();
        if (e.ID == 1039) views->ChangeWireframeColor();
        return true;
    }
    case 1040: return PickChannelColour(e);
    // The strength and offset come from the sending gauge; there are no gauges, so the
    // sender never resolves.
    case 1041:
    case 1042: return SetChannelValue(e, e.ID == 1042);
    case 1043:
    case 1044:
        if (managers.UtilityManager) managers.UtilityManager->WeldVertices(e.ID == 1044);
        return true;
    case 1045: return UnweldSelected(managers);
    default: return false;
    }
}
