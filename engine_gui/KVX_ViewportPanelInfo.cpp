// What lies under the pointer over a viewport panel: the polygon nearest the viewer, the
// first reason it would not take a stroke (with its warning icon at the pointer), and the
// details text about the polygon, its nearest corner, its UV and its display groups.
//
// Map of this file:
//   mesh queries
//   hover pick
//   numbers
//   information text
//   passive motion
//   the described viewport
#include "engine_gui/KVX_ViewportPanel.h"

#include "core/KVX_Application.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <cmath>
#include <cstdio>

// Each pointer move runs one chain: the panel pixel becomes a viewport point, the polygon there is
// picked once, and the pick is ranked into a single reason that drives the icon and the warning.
// The same pick feeds the details text, so the warning and the description concern the same
// polygon. The text, its viewport's ID and its viewport line are then kept in g_described.
// FollowDescribedViewport later swaps just that line when the display mode changes, without
// picking again. While the view is changing or a tool's input is busy, picking is off and the text
// is left with its viewport line.
std::string HoverWarningText;

namespace {

// The details text the pointer last showed, with the viewport it names and that viewport's
// line in it, so that the line follows the viewport's display mode.
struct DescribedDetails {
    // Zero means nothing has been described yet, or that the described viewport has gone. An ID is
    // kept rather than a pointer, so the viewport is looked up again before each use.
    uint32_t ViewportID = 0;
    std::string Text;
    // Must be the exact piece of text that Text contains, because FollowDescribedViewport finds
    // the place to replace by searching for it.
    std::string ViewportLine;
};
// Written by OnPassiveMotion and updated by FollowDescribedViewport. All panels share it, so it
// describes the last viewport hovered.
DescribedDetails g_described;

// Catalogue numbers for UIText, one for each hover reason; HoverReasonTextID maps between the two.
constexpr int LockedTextID = 1663, ReferenceTextID = 1760, MirrorDrivenTextID = 1592, WeakSelectionTextID = 1664,
              OverlappingTextID = 1665, CulledTextID = 1666, FadeTextID = 1667;
constexpr int GroupColoursTextID = 1133, MaterialColoursTextID = 1134, ShinyGreyTextID = 1135;
constexpr int PaintToolMode = 3;
// A polygon counts as fading away when its angle fade is below this, so 0.39 raises the reason and
// 0.5 does not.
constexpr float WeakFadeFactor = 0.4f;
// Keeps the details short for polygons with many corners: with 12 corners, ten are listed and
// "..." follows.
constexpr int MaxListedCorners = 10;

// ==== mesh queries ====

// Culling is in force for the current tool and a corner of the polygon is culled.
bool IsPolygonCulledForTool(KVX_Mesh& mesh, int32_t polygon)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_CullingManager* culling = managers ? managers->CullingManager : nullptr;
    const KVX_Tool* tool = managers && managers->ToolManager ? managers->ToolManager->GetCurrentTool() : nullptr;
    // Leaving here also skips PrepareCulling below, so a tool without culling, or method 0, never
    // triggers that work on a hover.
    if (!culling || !tool || !tool->UsesCulling() || culling->GetCullingMethod() == 0) return false;
    // The pointer may hover before any stroke ran a pass for this view (the tool's method
    // takes effect after its activation, a view change drops the result): without one every
    // vertex answers hidden.
    culling->PrepareCulling(true);
    // One culled corner is enough to report the whole polygon as culled.
    const int32_t corners = mesh.GetPolygonCornerCount(polygon);
    for (int32_t c = 0; c < corners; ++c)
        if (culling->IsVertexCulled(&mesh, mesh.GetPolygonVertex(polygon, c))) return true;
    return false;
}

// Symmetry is active for the mesh and the polygon takes its shape from its mirror twin.
bool IsPolygonMirrorDriven(KVX_Mesh& mesh, int32_t polygon)
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_SymmetryManager* symmetry = managers ? managers->SymmetryManager : nullptr;
    if (!symmetry || !symmetry->IsSymmetryActive(&mesh)) return false;
    // The map holds a polygon index for each polygon. An entry equal to its own index means the
    // polygon is not driven by another, and without a map no polygon counts as driven.
    const int32_t* map = mesh.GetActivePolygonMirrorMap1();
    return map && map[polygon] != polygon;
}

// A negative Vertex means no corner could be used. UV is meaningful only while UVIndex is not
// negative.
struct NearestCorner {
    int32_t Vertex = -1, UVIndex = -1;
    float Position[3] = {0, 0, 0};
    float UV[2] = {0, 0};
};

// The polygon corner whose projected vertex lies nearest (x, y) (the first on a tie).
NearestCorner FindNearestCorner(const KVX_Mesh& mesh, const KVX_Viewport& viewport, int32_t polygon, float x, float y)
{
    NearestCorner nearest;
    const float* positions = mesh.GetWorkingPositions().GetData();
    const auto count = static_cast<int32_t>(mesh.GetWorkingPositions().GetCount());
    // The starting value is never compared: until a vertex has been found, the test below accepts
    // the first usable corner whatever its distance.
    float best = 0.0f;
    const int32_t corners = mesh.GetPolygonCornerCount(polygon);
    for (int32_t c = 0; c < corners; ++c) {
        const int32_t v = mesh.GetPolygonVertex(polygon, c);
        // Corners whose vertex index lies outside the position array are passed over, so the
        // result can stay empty even for a polygon that has corners.
        if (v < 0 || v >= count || !positions) continue;
        float projected[3];
        viewport.WorldToViewport(positions + 3 * size_t(v), projected);
        // The squared distance is enough for ranking, and only the first two projected components
        // take part, so depth does not influence the choice.
        const float dx = projected[0] - x, dy = projected[1] - y, d = dx * dx + dy * dy;
        if (nearest.Vertex >= 0 && d >= best) continue;
        best = d;
        nearest.Vertex = v;
        for (int k = 0; k < 3; ++k) nearest.Position[k] = positions[3 * size_t(v) + k];
        // The UV index comes from the corner, not the vertex, since a vertex on a UV seam can have
        // different UVs in different polygons.
        nearest.UVIndex = mesh.GetPolygonTVertex(polygon, c);
        const float* uvs = mesh.GetTextureCoordinates().GetData();
        if (nearest.UVIndex >= 0 && nearest.UVIndex < mesh.GetTVCount() && uvs) {
            nearest.UV[0] = uvs[2 * size_t(nearest.UVIndex)];
            nearest.UV[1] = uvs[2 * size_t(nearest.UVIndex) + 1];
        } else {
            // Clears an out-of-range index so that callers need test only the sign. It also drops
            // any UV belonging to a corner that was nearest before this one.
            nearest.UVIndex = -1;
        }
    }
    return nearest;
}

// Callers treat a blocked pick as nothing under the pointer. Missing managers do not block.
bool PickingBlocked()
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    return (views && views->ViewChanging) || (tools && tools->IsInputBusy());
}

// Returns the mesh under the point, or null. Callers must go by the returned mesh rather than by
// polygon, which counts only when the mesh is not null.
KVX_Mesh* PickPolygon(KVX_Viewport* viewport, float x, float y, int32_t& polygon)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    polygon = -1;
    if (!views || !viewport) return nullptr;
    KVX_MeshRoot* root = nullptr;
    if (!views->FindClosestPolygon(viewport, root, polygon, x, y, 0, 0, nullptr)) return nullptr;
    auto* mesh = dynamic_cast<KVX_Mesh*>(root);
    // Rejects a hit that is not a KVX_Mesh or whose index is out of range. The code after a
    // successful pick indexes per-polygon arrays such as the flags without checking again.
    if (!mesh || polygon < 0 || polygon >= mesh->GetPCount()) {
        polygon = -1;
        return nullptr;
    }
    return mesh;
}

// In selection mode 0 the corners decide: a single strongly selected vertex makes the polygon
// count as strong. In the other modes the polygon's own flag decides. A mesh with no selection at
// all also answers true here, so the caller checks MeshHasSelection first.
bool IsWeaklySelected(KVX_Mesh& mesh, int32_t polygon)
{
    const int32_t flags = mesh.GetPolygonFlags()[polygon];
    if (KVX_Mesh::GetSelectionMode() == 0) {
        const TWEMVertexRecord* records = mesh.GetVertexRecords();
        const int32_t corners = mesh.GetPolygonCornerCount(polygon);
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t v = mesh.GetPolygonVertex(polygon, c);
            if (records && v >= 0 && v < mesh.GetVertexRecordCount() && (records[v].Flags & VertexStronglySelected))
                return false;
        }
        return true;
    }
    return !(flags & PolygonStronglySelected);
}

// Scans the weights up to the first one above 0.0001, so tiny remainders do not count as a
// selection. An unselected mesh costs a full pass.
bool MeshHasSelection(KVX_Mesh& mesh)
{
    const float* weights = mesh.GetSelectionWeights().GetData();
    const size_t n = mesh.GetSelectionWeights().GetCount();
    for (size_t i = 0; weights && i < n; ++i)
        if (weights[i] > 0.0001f) return true;
    return false;
}

// Applies only if the tool honours angle fade, the global setting is on and the tool shows brush
// options. The fade is computed from the viewport's eye direction and the polygon's normal, stored
// as three floats per polygon.
bool FadesAway(KVX_Mesh& mesh, const KVX_Viewport& viewport, const KVX_Tool& tool, int32_t polygon)
{
    if (!(tool.BehaviourFlags & KVX_Tool::HonoursAngleFade) || !AngleFade.load() || !tool.ShowsBrushOptions())
        return false;
    const float* normals = mesh.GetPolygonNormals().GetData();
    if (!normals || size_t(polygon) >= mesh.GetPolygonNormals().GetCount()) return false;
    const float fade =
        ComputeAngleFade(FadeCutoff.load(), FadeFalloff.load(), viewport.EyeDirection, normals + 3 * size_t(polygon));
    return fade < WeakFadeFactor;
}

} // namespace

// ==== hover pick ====

KVX_HoverPick PickUnderPointer(KVX_Viewport* viewport, float x, float y)
{
    KVX_HoverPick pick;
    // Reason None therefore covers both a polygon with no problem and no polygon at all; Mesh
    // tells them apart.
    if (PickingBlocked()) return pick;
    pick.Mesh = PickPolygon(viewport, x, y, pick.Polygon);
    if (!pick.Mesh) return pick;
    KVX_Mesh& mesh = *pick.Mesh;
    const int32_t p = pick.Polygon;
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    const KVX_Application* app = GetApplication();
    const int32_t flags = mesh.GetPolygonFlags()[p];
    const bool locked = (flags & PolygonLocked) != 0;
    const bool overlapping = (flags & PolygonUVOverlap) && app && app->ToolMode == PaintToolMode;
    // Evaluated before the ranking below, so when culling is in force its preparation runs for
    // every polygon hit, even one that ends up reported as locked.
    const bool culled = IsPolygonCulledForTool(mesh, p);
    const bool mirrorDriven = IsPolygonMirrorDriven(mesh, p);
    // The order of the tests matters for cost and meaning: the weight scan runs only for a tool
    // limited to the selection, and without any selection no polygon is called weak.
    const bool weak = tool && tool->LimitedToSelection() && MeshHasSelection(mesh) && IsWeaklySelected(mesh, p);
    const bool fades = tool && FadesAway(mesh, *viewport, *tool, p);
    const bool reference = mesh.ForceColorTextureDisplay && tools && tools->IsPaintBrushCurrent();
    // The first that applies names the problem, in the order the user is told them.
    if (locked) pick.Reason = KVX_HoverReason::Locked;
    else if (reference) pick.Reason = KVX_HoverReason::ReferenceObject;
    else if (mirrorDriven) pick.Reason = KVX_HoverReason::MirrorDriven;
    else if (weak) pick.Reason = KVX_HoverReason::WeakSelection;
    else if (overlapping) pick.Reason = KVX_HoverReason::Overlapping;
    else if (culled) pick.Reason = KVX_HoverReason::Culled;
    else if (fades) pick.Reason = KVX_HoverReason::FadeByAngle;
    return pick;
}

// A new reason needs its case here and a place in the ranking in PickUnderPointer; a value without
// a case yields 0.
int HoverReasonTextID(KVX_HoverReason reason)
{
    switch (reason) {
    case KVX_HoverReason::Locked: return LockedTextID;
    case KVX_HoverReason::ReferenceObject: return ReferenceTextID;
    case KVX_HoverReason::MirrorDriven: return MirrorDrivenTextID;
    case KVX_HoverReason::WeakSelection: return WeakSelectionTextID;
    case KVX_HoverReason::Overlapping: return OverlappingTextID;
    case KVX_HoverReason::Culled: return CulledTextID;
    case KVX_HoverReason::FadeByAngle: return FadeTextID;
    case KVX_HoverReason::None: break;
    }
    return 0;
}

const char* HoverReasonIcon(KVX_HoverReason reason)
{
    // There is no icon name for None, so OnPassiveMotion rules that reason out before looking up
    // the texture.
    if (reason == KVX_HoverReason::None) return nullptr;
    return reason == KVX_HoverReason::Locked ? "Lock_icon" : "Attention_Icon";
}

// ==== numbers ====

void AppendNumber(std::string& text, double value, int digits)
{
    char buffer[64];
    // Handled first because the logarithm of an infinity or NaN cannot be converted to an int.
    if (!std::isfinite(value)) {
        std::snprintf(buffer, sizeof buffer, "%f", value);
        text += buffer;
        return;
    }
    const double a = std::fabs(value);
    int decimals = 0;
    // Zero has no finite logarithm, so it skips the calculation and prints without decimals.
    if (a > 1e-30) {
        const int d = static_cast<int>(std::log10(a)); // toward zero
        // With digits 4, 123.456 gives d = 2 and 4 - 2 - 1 = 1 decimal, "123.5"; 0.5 gives d = 0
        // and prints "0.500". With digits 0 this branch is never taken, which is how the point
        // count prints as a whole number.
        if (d >= 0 && d < digits) decimals = digits - d - 1;
        else if (d < 0) decimals = std::min(-d, digits);
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    text += buffer;
}

// ==== information text ====

namespace {

// Builds the line both for the details text and for g_described.ViewportLine. Both must come from
// here, or the later search for the line would miss. A display mode outside 1 to 4 leaves the mode
// name empty.
std::string ViewportDetailsLine(const KVX_Viewport& viewport)
{
    std::string mode;
    switch (viewport.DisplayMode) {
    case 1: mode = UIText(GroupColoursTextID); break;
    case 2: mode = UIText(MaterialColoursTextID); break;
    case 3: mode = viewport.MaterialChannelName + " Maps"; break;
    case 4: mode = UIText(ShinyGreyTextID); break;
    default: break;
    }
    return "[b]Viewport:[/b] " + std::string(viewport.GetName()) + " [b]Display Mode:[/b] " + mode + "\n";
}

} // namespace

std::string BuildInformationText(KVX_Viewport* viewport, float x, float y, const std::string& warning,
                                 const KVX_HoverPick* pick)
{
    std::string text;
    if (!viewport) return text;
    const std::string viewportLine = ViewportDetailsLine(*viewport);

    // Reset before picking, so a hover over empty space or a blocked pick does not leave the
    // previous polygon described. A null viewport returns earlier and leaves both values as they
    // were.
    DescribedPolygon = -1;
    DescribedMeshID = 0;
    std::string objectLine, polygonLines, vertexLine, uvLine, layerLines;
    int32_t polygon = -1;
    KVX_Mesh* mesh = nullptr;
    // A pick that was passed in but holds no mesh is taken as the answer; the polygon is not
    // searched for a second time.
    if (pick) {
        mesh = pick->Mesh;
        polygon = pick->Polygon;
    } else if (!PickingBlocked()) {
        mesh = PickPolygon(viewport, x, y, polygon);
    }
    if (mesh) {
        DescribedPolygon = polygon;
        DescribedMeshID = mesh->GetID();
        const KVX_Object* object = mesh->GetObject();
        objectLine = "[b]Object:[/b] " + std::string(object ? object->GetName() : "");
        if (object && object->IsReadOnly()) objectLine += " , Read-Only";
        objectLine += "\n";

        const int32_t corners = mesh->GetPolygonCornerCount(polygon);
        polygonLines = "[b]Polygon:[/b] " + std::to_string(polygon) + "    [b]Select:[/b] ";
        // Selection values are shown as percentages: 0.5 becomes 50 and is written as "50".
        AppendNumber(polygonLines, mesh->GetPolygonSelection(polygon) * 100.0, 1);
        polygonLines += "\n    [b]Point Count:[/b]: ";
        AppendNumber(polygonLines, corners, 0);
        polygonLines += "\n    [b]Points:[/b] ";
        for (int32_t c = 0; c < corners && c < MaxListedCorners; ++c) {
            if (c) polygonLines += ", ";
            // Each corner reads as {vertex, UV}, for example {17, 42}, or {17} when it has no UV
            // index.
            polygonLines += " {" + std::to_string(mesh->GetPolygonVertex(polygon, c));
            const int32_t uv = mesh->GetPolygonTVertex(polygon, c);
            if (uv >= 0) polygonLines += ", " + std::to_string(uv);
            polygonLines += "}";
        }
        if (corners > MaxListedCorners) polygonLines += "...";
        polygonLines += "\n";

        const NearestCorner corner = FindNearestCorner(*mesh, *viewport, polygon, x, y);
        // Without a usable corner both the vertex and UV lines stay empty, while the polygon and
        // layer lines still appear.
        if (corner.Vertex >= 0) {
            vertexLine = "[b]Vertex:[/b] " + std::to_string(corner.Vertex) + ", {";
            for (int k = 0; k < 3; ++k) {
                if (k) vertexLine += ", ";
                AppendNumber(vertexLine, corner.Position[k], 4);
            }
            vertexLine += "}    [b]Select:[/b] ";
            AppendNumber(vertexLine, mesh->GetVertexSelection(corner.Vertex) * 100.0, 1);
            vertexLine += "\n";
            if (corner.UVIndex >= 0) {
                uvLine = "[b]UV:[/b] " + std::to_string(corner.UVIndex) + ", {";
                AppendNumber(uvLine, corner.UV[0], 4);
                uvLine += ", ";
                AppendNumber(uvLine, corner.UV[1], 4);
                uvLine += "}\n";
            }
        }

        // A bit mask with one bit per display group. The loop below tests groups 1 to 29 and skips
        // a set bit whose group no longer resolves.
        const uint32_t membership = mesh->GetPolygonLayerFlags(polygon);
        if (membership) {
            layerLines = "[b]In Layers...[/b]\n";
            KVX_WorkerManager* managers = GetManagers();
            KVX_LayerManager* layers = managers ? managers->LayerManager : nullptr;
            for (int g = 1; g <= 29 && layers; ++g)
                if (membership & KVX_LayerManager::GroupBit(g))
                    if (const KVX_Layer* group = layers->GetDisplayGroup(g))
                        layerLines += "    " + std::string(group->GetName()) + "\n";
        }
    }
    if (!warning.empty()) text += warning + "\n";
    // The vertex line is placed ahead of the polygon lines although it is built after them. Parts
    // that were not filled are empty strings and leave no blank line.
    text += viewportLine + objectLine + vertexLine + polygonLines + uvLine + layerLines;
    return text;
}

// ==== passive motion ====

void KVX_ViewportPanel::OnPassiveMotion(int x, int y)
{
    TGui_Node::OnPassiveMotion(x, y);
    KVX_MainWindow* window = GetActiveMainWindow();
    KVX_Viewport* viewport = GetViewport();
    float vx = 0.0f, vy = 0.0f;
    if (!viewport || !KVX_ViewportInput::PixelToViewport(Width, Height, float(x), float(y), vx, vy)) return;

    // The warning icon beside the pointer, tinted with the polygon's display group.
    HoverWarningText.clear();
    // Hidden before each pick, so that moving from a problem polygon to one without a reason, or
    // to empty space, leaves no old icon standing.
    if (window) window->HideLockIcon();
    const KVX_HoverPick pick = PickUnderPointer(viewport, vx, vy);
    if (pick.Reason != KVX_HoverReason::None && window && window->GetLockIcon()) {
        TGui_Node* icon = window->GetLockIcon();
        if (KVX_GL_Texture* texture = FindTexture(HoverReasonIcon(pick.Reason))) {
            icon->SetIcon(texture);
            // The size is set before the placement below, which subtracts the icon's height.
            icon->Width = texture->Width;
            icon->Height = texture->Height;
        }
        // The mesh needs no null check here, because PickUnderPointer sets a reason only after it
        // has found one.
        if (const KVX_Layer* group = pick.Mesh->GetPolygonDisplayGroup(pick.Polygon))
            for (int c = 0; c < 3; ++c) icon->FaceColour[c] = group->Color[c];
        // With the panel at (200, 100), the pointer at (30, 50) and an icon 32 high, the icon goes
        // to (240, 108). It ends at 140, ten pixels short of the pointer's 150, so it does not
        // cover the spot being pointed at.
        icon->SetScreenPosition(ScreenX + x + 10, ScreenY + y - 10 - icon->Height);
        icon->Show();
        icon->BringToFront();
        HoverWarningText = UIText(HoverReasonTextID(pick.Reason));
    }

    KVX_WorkerManager* managers = GetManagers();
    if (KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr) {
        views->PointerNDC[0] = vx;
        views->PointerNDC[1] = vy;
    }
    // The hover pick's polygon is the one the details describe: the pick, the costliest part
    // of a hover, runs once.
    g_described = {viewport->GetID(), BuildInformationText(viewport, vx, vy, HoverWarningText, &pick),
                   ViewportDetailsLine(*viewport)};
    // The text goes through "%s" because it contains object, viewport and group names; a percent
    // sign in one of them would otherwise be read as a format instruction.
    WEMSystem().ShowDetails("%s", g_described.Text.c_str());
    const KVX_Tool* tool = managers && managers->ToolManager ? managers->ToolManager->GetCurrentTool() : nullptr;
    if (tool) {
        if (tool->HidesSystemCursor()) GetWindowHost().HideCursor();
        RequestRedraw();
    }
}

// ==== the described viewport ====

void FollowDescribedViewport()
{
    if (!g_described.ViewportID) return;
    const KVX_Viewport* viewport = GetThingyAs<KVX_Viewport>(g_described.ViewportID);
    // The viewport was removed after it was described. Clearing the record makes later calls
    // return at the first test.
    if (!viewport) {
        g_described = {};
        return;
    }
    const std::string line = ViewportDetailsLine(*viewport);
    // Comparing the finished lines catches a changed viewport name or material channel as well as
    // a changed mode, and avoids showing identical details again.
    if (line == g_described.ViewportLine) return;
    const size_t at = g_described.Text.find(g_described.ViewportLine);
    if (at != std::string::npos) {
        g_described.Text.replace(at, g_described.ViewportLine.size(), line);
        WEMSystem().ShowDetails("%s", g_described.Text.c_str());
    }
    // Stored after the replacement, since the search above needs the old line. The next change
    // will look for this one.
    g_described.ViewportLine = line;
}
