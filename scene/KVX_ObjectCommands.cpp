// The object manager's commands that talk to the user: deleting highlighted objects and
// folders (with the maps only they used), the reference object made from an image, the
// status note on why a press may change nothing, and the named commands of the objects
// panel.
//
// Map of this file:
//   helpers           registry access, map highlights, placement arithmetic
//   delete            DeleteObjectorFolder
//   reference object  CreateReferenceObject, ImportImageAsReferenceObject
//   paint problems    ReportPaintProblemAt
//   named commands    HandleCommand
#include "scene/KVX_ObjectManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_ShellHost.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace {
namespace object_commands {

constexpr int DeleteOneItemTextID = 304;
constexpr int RootFolderTextID = 305;
constexpr int NothingHighlightedTextID = 1061;
constexpr int DeleteSeveralTextID = 1062;
constexpr int DeleteMapsTextID = 1289;
constexpr int UseExistingMapTextID = 1220;
constexpr int NoUVMappingTextID = 1190;
constexpr int NoChannelMapTextID = 1257;
constexpr int SymmetrySideTextID = 1192;
constexpr int SelectionNoteTextID = 1247;
constexpr int CannotOpenFileTextID = 1021;

constexpr int32_t HighlightMessagesEvent = 12001;

constexpr int FrameEveryObjectMode = 2;
// Where the reference object may land, in scene sizes around the scene centre.
constexpr float PlacementReach = 8.0f;

// ==== helpers ====

// Sets the highlight of the image map behind every material map of mesh.
void HighlightMapSources(KVX_Mesh& mesh, bool highlight)
{
    for (TWEMMaterialMap* materialMap : mesh.GetMaterialMaps())
        if (TWEMMaterialMapSource* source = materialMap ? materialMap->GetSource() : nullptr)
            source->SetSelected(highlight);
}

// The first object of the tree in pre-order, skipping hidden folders with their subtrees.
KVX_Object* FirstVisibleObject(KVX_TreeGroup* root)
{
    return dynamic_cast<KVX_Object*>(KVX_ManagerTreeServices::FindFirstVisibleMember(root));
}

// The row vector (x, y, z, 1) times m, divided by its w when that is usable.
void ApplyRowMatrix(const TWEMMatrix4& m, const float* in, float* out)
{
    const float* e = m.m;
    float w = in[0] * e[3] + in[1] * e[7] + in[2] * e[11] + e[15];
    if (!std::isfinite(w) || w == 0.0f) w = 1.0f;
    for (int a = 0; a < 3; ++a) out[a] = (in[0] * e[a] + in[1] * e[4 + a] + in[2] * e[8 + a] + e[12 + a]) / w;
}

float ClampUnit(float value)
{
    return std::clamp(value, -1.0f, 1.0f);
}

// The map the quad shows: an existing map of the object's name when the user takes it,
// otherwise the image imported as a new map. Null when the image cannot be read.
TWEMMaterialMapSource* ChooseReferenceMap(KVX_WorkerManager& managers, const std::string& path,
                                          const std::string& objectName)
{
    if (path.empty() || !managers.IOManager) return nullptr;
    std::string fileName;
    GetFileNameOfPath(fileName, path, false);
    std::string_view base, extension;
    SplitMapFileName(fileName, base, extension);
    // Maps are named by file name with extension; the object took the name without it.
    const std::string candidate = extension.empty() ? objectName : objectName + "." + std::string(extension);
    const bool nameIsNew = !managers.UtilityManager ||
                           managers.UtilityManager->ValidateMapFileName(candidate, nullptr, nullptr);
    if (!nameIsNew && managers.MapManager) {
        for (TWEMMaterialMapSource* map : managers.MapManager->GetMaps()) {
            std::string_view mapBase, mapExtension;
            SplitMapFileName(map->GetName(), mapBase, mapExtension);
            if (CompareNoCase(mapBase, objectName) != 0) continue;
            if (WEMSystem().Confirm(true, UIText(UseExistingMapTextID), map->GetName())) return map;
            break;
        }
    }
    TWEMMaterialMapSource* imported = managers.IOManager->ImportImageMap(path);
    // The import names no file it was given; the quad stays, so the user must hear why.
    if (!imported) WEMSystem().ShowWarning("%s", FillTextSlot(CannotOpenFileTextID, path).c_str());
    return imported;
}

} // namespace object_commands
} // namespace

// ==== delete ====

void KVX_ObjectManager::DeleteObjectorFolder()
{
    using namespace object_commands;
    KVX_TopTreeGroup* root = ObjectTree.get();
    if (root->IsSelected()) {
        WEMSystem().ShowWarning("%s", UIText(RootFolderTextID));
        return;
    }

    // A highlighted folder goes with everything in it, so all of that counts as highlighted.
    std::unique_ptr<WEMList<KVX_Thingy*>> folders = KVX_TreeGroup::CollectThingies(root, true, false, true);
    for (KVX_Thingy* entry : *folders) {
        auto* folder = dynamic_cast<KVX_TreeGroup*>(entry);
        if (!folder) continue;
        for (KVX_Thingy* member : folder->GetMembers())
            if (member) member->SetSelected(true);
        SetTreeSelected(folder->GetFirstChildGroup(), true);
    }

    const int highlighted = KVX_TreeGroup::CountSelected(root, true, true);
    if (highlighted == 0) {
        WEMSystem().ShowWarning("%s", UIText(NothingHighlightedTextID));
        PostEventID(ShowManagerPanelEvent);
        return;
    }
    const bool agreed = highlighted == 1 ? WEMSystem().Confirm(false, "%s", UIText(DeleteOneItemTextID))
                                         : WEMSystem().Confirm(false, UIText(DeleteSeveralTextID), highlighted);
    if (!agreed) return;

    KVX_WorkerManager* managers = GetManagers();
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    if (maps) {
        // Only the maps of the doomed objects may be offered: highlights the user left in
        // the map tree (a folder among them) would otherwise be deleted too.
        KVX_TopTreeGroup* mapTree = maps->GetMapTree();
        mapTree->DeselectAll();
        std::deque<KVX_Object*> objects;
        GetObjects(objects, 0);
        for (KVX_Object* object : objects) {
            if (!object->Mesh || !object->IsSelected()) continue;
            object->Mesh->RemoveUnusedMaterialMaps();
            HighlightMapSources(*object->Mesh, true);
        }
        for (KVX_Object* object : objects)
            if (object->Mesh && !object->IsSelected()) HighlightMapSources(*object->Mesh, false);

        std::deque<TWEMMaterialMapSource*> doomedMaps;
        CollectMapSourcesInTree(mapTree, doomedMaps, true);
        const int mapCount = static_cast<int>(doomedMaps.size());
        if (mapCount > 0 && WEMSystem().Confirm(false, UIText(DeleteMapsTextID), mapCount)) {
            managers->InvalidateViewDependent();
            maps->DeleteHighlightedMaps();
        }
        mapTree->DeselectAll();
    }

    DeleteSelectedObjects();
    // The Materials and Groups trees list items the deleted meshes owned.
    if (managers && managers->UtilityManager) managers->UtilityManager->RebuildGroupTrees();
    if (!GetCurrentObject()) SetCurrentObject(FirstVisibleObject(root));

    if (managers && managers->SelectionManager) managers->SelectionManager->SelectionChanged(true, false);
    if (maps) maps->RenderOverdrawMaps();
    if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
    PostEventID(RefreshAllEvent);
}

// ==== reference object ====

KVX_Object* KVX_ObjectManager::CreateReferenceObject(KVX_Viewport* viewport, const std::string& path, int32_t px,
                                                     int32_t py)
{
    using namespace object_commands;
    KVX_WorkerManager* managers = GetManagers();
    if (managers) managers->InvalidateViewDependent();

    KVX_Object* object = NewObject();
    KVX_Mesh& mesh = object->CreateMesh();
    mesh.Create(4, 4, 4, 1);
    // The colour map is drawn whatever the viewport's display mode.
    mesh.ForceColorTextureDisplay = true;
    const float corners[12] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
    const float uvs[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    mesh.SetBasePositions(corners, 4);
    mesh.SetTextureVertices(uvs, 4);
    auto* material = new TWEMMaterial();
    material->SetName("%s", "Material");
    mesh.GetMaterialList().AddMember(material);
    TWEMPolygon& quad = mesh.GetPolygon(0);
    quad.MaterialIndex = 0;
    quad.SetCornerCount(4);
    for (int32_t c = 0; c < 4; ++c) quad.Corners[c] = {c, c};
    mesh.SubdivisionEnabled = false;
    mesh.LimitedSubdivision = false;
    mesh.RebuildAfterLoad();
    mesh.RecomputeNormals(false);

    object->RenderDoubleSided = 1;
    object->SymmetryEnabled = 0;
    std::string name;
    GetFileNameOfPath(name, path, true);
    object->Rename(name.c_str());

    KVX_Object* previous = GetCurrentObject();
    SetCurrentObject(object);
    if (managers && managers->IOManager) managers->IOManager->ApplyImportOptions(false, false);

    TWEMMaterialMapSource* map = managers ? ChooseReferenceMap(*managers, path, object->GetName()) : nullptr;
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    if (maps) maps->AssignMapToMaterialChannel(&mesh, map, material, "Color");

    // A map without pixels has no height to divide by: the quad stays square.
    const float aspect = map && map->GetHeight() > 0 ? map->GetAspectRatio() : 0.0f;
    if (std::isfinite(aspect) && std::fabs(aspect) > 1e-30f) {
        KVX_VertexMap3D& positions = mesh.GetBasePositions();
        positions.PopFromVirtualMemory();
        float* xyz = positions.GetData();
        float low = 0.0f, high = 0.0f;
        for (int32_t v = 0; xyz && v < mesh.GetVCount(); ++v) {
            float& y = xyz[3 * v + 1];
            y /= aspect;
            low = v == 0 ? y : std::min(low, y);
            high = v == 0 ? y : std::max(high, y);
        }
        mesh.BaseBoxMin[1] = low;
        mesh.BaseBoxMax[1] = high;
    }

    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (viewport) {
        float boxMin[3] = {-1.0f, -1.0f, -1.0f}, boxMax[3] = {1.0f, 1.0f, 1.0f};
        if (views) views->GetSceneBounds(viewport, boxMin, boxMax);
        viewport->SetupProjection(boxMin, boxMax);
        const float zoom = viewport->GetEffectiveZoom();
        const float ndc[3] = {ClampUnit(viewport->ScreenToNDCX(static_cast<float>(px))),
                              ClampUnit(viewport->ScreenToNDCY(static_cast<float>(py))), 0.0f};
        float world[3];
        ApplyRowMatrix(viewport->InverseViewProjectionMatrix, ndc, world);
        for (float& s : mesh.Scale) s = zoom;
        TWEMMatrix4::Transpose(mesh.Rotation, viewport->RotationMatrix);
        for (int a = 0; a < 3; ++a) {
            const float reach = PlacementReach * SceneSize;
            mesh.Position[a] = std::clamp(world[a], SceneCentre[a] - reach, SceneCentre[a] + reach);
        }
        mesh.UpdateTransform();
    }

    mesh.MarkMapsChanged();
    if (maps) maps->RenderOverdrawMaps();
    ObjectChanged(object, true, true);

    if (previous && previous != object) SetCurrentObject(previous);
    // The loading finish makes current the first object flagged Current, and an object
    // keeps that flag when another becomes current.
    KVX_Object* current = GetCurrentObject();
    std::deque<KVX_Object*> objects;
    for (KVX_Object* each : GetObjects(objects, 0)) each->SetCurrent(each == current);

    if (managers && managers->IOManager) managers->IOManager->FinishLoading();
    PostEventID(RefreshAllEvent);
    return object;
}

KVX_Object* KVX_ObjectManager::ImportImageAsReferenceObject(const std::string& path)
{
    using namespace object_commands;
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    const int32_t px = viewport ? viewport->Width / 2 : 0;
    const int32_t py = viewport ? viewport->Height / 2 : 0;
    KVX_Object* object = CreateReferenceObject(viewport, path, px, py);
    if (views && GetObjectCount() > 0)
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            if (KVX_Viewport* each = views->GetViewport(i)) each->FrameView(nullptr, FrameEveryObjectMode);
    return object;
}

// ==== paint problems ====

void KVX_ObjectManager::ReportPaintProblemAt(KVX_Viewport* viewport, float x, float y, bool checkMapping,
                                             bool noteSelection, bool noteSymmetry)
{
    using namespace object_commands;
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (!views || !viewport) return;
    KVX_MeshRoot* picked = nullptr;
    int32_t polygon = -1;
    if (!views->FindClosestPolygon(viewport, picked, polygon, x, y, 0, 0, nullptr)) return;
    // A subdivision level is not a scene mesh and says nothing about the object's data.
    auto* mesh = dynamic_cast<KVX_Mesh*>(picked);
    KVX_Object* object = mesh ? mesh->GetObject() : nullptr;
    if (!object || polygon < 0 || polygon >= mesh->GetPCount()) return;

    int64_t selected = 0;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* each : GetObjects(objects, UnlockedWithSelection))
        if (each->Mesh) selected += each->Mesh->GetSelectedVertexCount();

    bool oppositeSide = false;
    if (const int32_t* master = mesh->GetActiveVertexMirrorMap1()) {
        const int32_t vertices = mesh->GetVCount();
        for (int32_t c = 0; c < mesh->GetPolygonCornerCount(polygon) && !oppositeSide; ++c) {
            const int32_t v = mesh->GetPolygonVertex(polygon, c);
            oppositeSide = v >= 0 && v < vertices && master[v] != v;
        }
    }

    const int32_t materialIndex = mesh->GetPolygonMaterialIndex(polygon);
    TWEMMaterial* material = materialIndex >= 0 && materialIndex < mesh->GetMaterialCount()
                                 ? mesh->GetMaterial(materialIndex)
                                 : nullptr;
    TWEMMaterialChannel* channel =
        material && managers->MapManager ? managers->MapManager->GetViewportChannel(viewport, material) : nullptr;
    const bool hasMap = channel && channel->GetMapID() != 0;

    // The names are the user's: they go in as arguments, never as the format.
    const char* objectName = object->GetName();
    bool shown = true;
    if (checkMapping && mesh->GetTVCount() == 0) {
        WEMSystem().ShowStatusIfNew(UIText(NoUVMappingTextID), objectName);
    } else if (checkMapping && material && channel && !hasMap) {
        WEMSystem().ShowStatusIfNew(UIText(NoChannelMapTextID), objectName, channel->GetName(), material->GetName());
    } else if (noteSymmetry && oppositeSide && object->SymmetryEnabled) {
        WEMSystem().ShowStatusIfNew("%s", UIText(SymmetrySideTextID));
    } else if (noteSelection && selected > 0) {
        WEMSystem().ShowStatusIfNew("%s", UIText(SelectionNoteTextID));
    } else {
        shown = false;
    }
    if (shown) PostEventID(HighlightMessagesEvent);
}

// ==== named commands ====

bool KVX_ObjectManager::HandleCommand(const char* name)
{
    if (!name || std::strcmp(name, "DeleteObjectorFolder") != 0) return false;
    DeleteObjectorFolder();
    GetShellHost().RefreshAll();
    return true;
}
