// Model files into the scene: a new object read from an OBJ file, the user's import
// options on the current object, and an OBJ file as a morph target of the current mesh.
//
// Map of this file:
//   helpers                      texts, timing
//   the option passes on a mesh
//   object import                ImportObjectFile, ReadMeshFile, ReportImportFailure
//   import options               ApplyImportOptions
//   morph import                 ImportOBJAsMorph
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_UtilityManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <new>
#include <string>

namespace {
namespace object_import {

// ==== helpers ====

constexpr int AllPolygonsLockedTextID = 761;
constexpr int AllPolygonsHiddenTextID = 762;
constexpr int NoCurrentObjectTextID = 259;
constexpr const char* OutOfMemoryText = "Not enough memory to read the file";
constexpr const char* MorphReadErrorFormat = "Error importing the OBJ file %s";
constexpr const char* MorphCountErrorFormat =
    "Cannot import this object as a morph target since it has a differet number of vertices as the current "
    "object (%d, should be %d)";
const std::string MorphCacheValid = "AllDeformationsMinusCurrent_Valid";

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// ==== the option passes on a mesh ====

// u -> 1 - u and/or v -> 1 - v for every texture vertex.
void FlipTextureVertices(TWEMPolyMesh& mesh, bool horizontally, bool vertically)
{
    if (!horizontally && !vertically) return;
    KVX_VertexMap2D& uvs = mesh.GetTextureCoordinates();
    uvs.PopFromVirtualMemory();
    float* data = uvs.GetData();
    const size_t n = uvs.GetCount();
    for (size_t i = 0; data && i < n; ++i) {
        if (horizontally) data[2 * i] = 1.0f - data[2 * i];
        if (vertically) data[2 * i + 1] = 1.0f - data[2 * i + 1];
    }
}

// c0, c1, ..., cn-1 becomes c0, cn-1, ..., c1; a corner keeps its vertex and texture vertex.
void ReverseCornerOrder(TWEMPolyMesh& mesh)
{
    TWEMPolygon* polygons = mesh.GetPolygons();
    for (int32_t p = 0; polygons && p < mesh.GetPCount(); ++p) {
        TWEMPolygon& polygon = polygons[p];
        if (polygon.CornerCount > 2 && polygon.Corners) std::reverse(polygon.Corners + 1, polygon.Corners + polygon.CornerCount);
    }
}

// Centring uses the box the mesh computed when it was loaded; scaling follows without a
// new box, so both act on the same numbers.
void PlaceBaseVertices(TWEMPolyMesh& mesh, bool centre, bool scale, float factor)
{
    KVX_VertexMap3D& positions = mesh.GetBasePositions();
    positions.PopFromVirtualMemory();
    float* data = positions.GetData();
    const size_t n = positions.GetCount();
    float middle[3] = {0.0f, 0.0f, 0.0f};
    if (centre)
        for (int a = 0; a < 3; ++a) middle[a] = (mesh.BaseBoxMin[a] + mesh.BaseBoxMax[a]) / 2;
    for (size_t i = 0; data && i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            float& x = data[3 * i + a];
            if (centre) x -= middle[a];
            if (scale) x *= factor;
        }
    mesh.UpdateBounds();
    // The octree's cells and the visible lists describe the old places.
    mesh.DeleteOctreeAndLists();
}

// Whether the scaling (after the centring, when asked) keeps every base position a finite
// number. The box bounds the positions and both steps are monotonic, so its corners decide.
bool ScalingStaysFinite(const TWEMPolyMesh& mesh, bool centre, float factor)
{
    if (!std::isfinite(factor)) return false;
    for (int a = 0; a < 3; ++a) {
        const float low = mesh.BaseBoxMin[a], high = mesh.BaseBoxMax[a];
        const float middle = centre ? (low + high) / 2 : 0.0f;
        if (!std::isfinite((low - middle) * factor) || !std::isfinite((high - middle) * factor)) return false;
    }
    return true;
}

std::string ScaleRefusal(float factor)
{
    char text[160];
    std::snprintf(text, sizeof text, "The scale factor %g makes the coordinates too large", double(factor));
    return text;
}

// What the import options do; normalsFollow: the caller updates every object and
// recomputes its normals afterwards (the import's finish does), so this pass leaves that.
void ApplyOptions(KVX_IOManager& files, bool keepGeometry, bool loadImages, bool normalsFollow)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return;
    if (managers->UtilityManager) managers->UtilityManager->RebuildGroupTrees();
    KVX_Object* object = managers->ObjectManager->GetCurrentObject();
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) return;

    if (const KVX_Layer* all = managers->LayerManager ? managers->LayerManager->GetDisplayGroup(0) : nullptr) {
        if (all->IsHidden())
            WEMSystem().ShowWarning("%s", UIText(AllPolygonsHiddenTextID));
        else if (all->IsLocked())
            WEMSystem().ShowWarning("%s", UIText(AllPolygonsLockedTextID));
    }

    if (!keepGeometry) {
        FlipTextureVertices(*mesh, files.FlipUVsHorizontallyOnImport, files.FlipUVsVerticallyOnImport);
        if (files.FlipNormalsOnImport) ReverseCornerOrder(*mesh);
    }
    if (loadImages) mesh->LoadChannelMaps();
    if (files.WeldOnImport) {
        const float threshold = managers->UtilityManager ? managers->UtilityManager->WeldThreshold : 8.0f;
        mesh->WeldCoincidentVertices(std::pow(10.0f, -threshold));
    }
    if (!keepGeometry && (files.CenterOnImport || files.ScaleOnImport)) {
        bool scale = files.ScaleOnImport;
        if (scale && !ScalingStaysFinite(*mesh, files.CenterOnImport, files.ScaleFactor)) {
            WEMSystem().ShowWarning("%s", ScaleRefusal(files.ScaleFactor).c_str());
            scale = false;
        }
        PlaceBaseVertices(*mesh, files.CenterOnImport, scale, files.ScaleFactor);
    }

    // The import's finish updates every object and recomputes its normals; doing it here
    // too would build the visible lists and normals of a million polygons twice.
    if (!normalsFollow) {
        object->Update(true);
        mesh->RecomputeNormals(false);
    }
    if (managers->SymmetryManager) managers->SymmetryManager->InvalidateMeshSymmetry(mesh, true);
    if (managers->SelectionManager) managers->SelectionManager->SelectionChanged(false, false);
}

} // namespace object_import
} // namespace

// ==== object import ====

bool KVX_IOManager::ImportObjectFile(const std::string& path)
{
    using namespace object_import;
    LastReadError.Clear();
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return false;

    // The object stays outside the scene until its mesh was read: a refused file leaves
    // nothing behind.
    const auto start = std::chrono::steady_clock::now();
    auto object = std::make_unique<KVX_Object>();
    try {
        if (!ReadMeshFile(path, object.get(), UseInternalNameforGroups)) return false;
    } catch (const std::bad_alloc&) {
        object.reset();
        LastReadError.Set(path, 0, OutOfMemoryText);
        return false;
    }

    // Infinite coordinates would reach every later step: the file is refused first.
    if (ScaleOnImport && !ScalingStaysFinite(*object->Mesh, CenterOnImport, ScaleFactor)) {
        LastReadError.Set(path, 0, ScaleRefusal(ScaleFactor) + ": the file is not imported");
        LastReadError.Shown = true;
        WEMSystem().ShowWarning("%s", LastReadError.Describe().c_str());
        return false;
    }

    KVX_ObjectManager& objects = *managers->ObjectManager;
    KVX_Object* added = object.release();
    objects.AddObject(added, objects.GetObjectTree());
    for (float& x : added->Position) x = 0.0f;
    objects.SetCurrentObjectBeforeFinish(added);
    // The finish makes current the first object flagged so; the new one must be that.
    std::deque<KVX_Object*> all;
    for (KVX_Object* other : objects.GetObjects(all, 0)) other->SetCurrent(other == added);

    ImportPhaseTimes times;
    times.Read = MillisecondsSince(start);
    auto phase = std::chrono::steady_clock::now();
    ApplyOptions(*this, false, ImportMaps, true);
    times.Options = MillisecondsSince(phase);
    phase = std::chrono::steady_clock::now();
    FinishLoading();
    times.Finish = MillisecondsSince(phase);
    LastImportTimes = times;
    return true;
}

bool KVX_IOManager::ReadMeshFile(const std::string& path, KVX_Object* object, bool useInternalNames)
{
    if (!object) return false;
    if (object->Mesh) {
        // The view jobs may be reading the old mesh.
        if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateViewDependent();
        object->Mesh.reset();
    }
    KVX_Mesh& mesh = object->CreateMesh();
    ReadError error;
    OBJReadOptions options;
    options.UseInternalNames = useInternalNames;
    options.NeedsPolygons = true;
    if (!ReadOBJFile(path, mesh, options, &error)) {
        if (!error.IsSet()) error.Set(path, 0, "The file cannot be read");
        LastReadError = error;
        return false;
    }
    object->FileName = path;
    if (KVX_Application* app = GetApplication(); app && app->SceneSearchPaths)
        app->SceneSearchPaths->AddFolderOf(path, false);
    // The reader rebuilt the mesh and computed its normals; nothing has changed since.
    std::string name;
    GetFileNameOfPath(name, path, false);
    object->Rename(name.c_str());
    return true;
}

void KVX_IOManager::ReportImportFailure(const std::string& path) const
{
    if (LastReadError.Shown) return;
    if (LastReadError.IsSet())
        WEMSystem().ShowError("%s", LastReadError.Describe().c_str());
    else
        WEMSystem().ShowError(object_import::MorphReadErrorFormat, path.c_str());
}

// ==== import options ====

void KVX_IOManager::ApplyImportOptions(bool keepGeometry, bool loadImages)
{
    object_import::ApplyOptions(*this, keepGeometry, loadImages, false);
}

// ==== morph import ====

KVX_Morph* KVX_IOManager::ImportOBJAsMorph(const std::string& path)
{
    using namespace object_import;
    KVX_WorkerManager* managers = GetManagers();
    KVX_Mesh* mesh = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
    if (!mesh) {
        WEMSystem().ShowWarning("%s", UIText(NoCurrentObjectTextID));
        return nullptr;
    }

    // Only the positions are used, so a plain polygon mesh does: nothing in the scene
    // hears of it.
    auto scratch = std::make_unique<TWEMPolyMesh>();
    ReadError error;
    bool read = false;
    try {
        read = ReadOBJFile(path, *scratch, true, &error);
    } catch (const std::bad_alloc&) {
        error.Set(path, 0, OutOfMemoryText);
    }
    if (!read) {
        LastReadError = error;
        WEMSystem().ShowError(MorphReadErrorFormat, path.c_str());
        if (error.IsSet()) WEMSystem().ShowWarning("%s", error.Describe().c_str());
        return nullptr;
    }
    const int32_t count = mesh->GetVCount();
    if (scratch->GetVCount() != count) {
        WEMSystem().ShowError(MorphCountErrorFormat, scratch->GetVCount(), count);
        return nullptr;
    }

    KVX_Morph* morph = mesh->CreateMorph(mesh->GetMorphTree());
    morph->Expand();
    float* offsets = morph->GetPointerToExpandedArray();
    KVX_VertexMap3D& target = mesh->GetBasePositions();
    KVX_VertexMap3D& source = scratch->GetBasePositions();
    target.PopFromVirtualMemory();
    source.PopFromVirtualMemory();
    const float* to = source.GetData();
    const float* from = target.GetData();
    for (size_t i = 0; offsets && to && from && i < 3 * static_cast<size_t>(count); ++i) offsets[i] = to[i] - from[i];

    std::string name;
    GetFileNameOfPath(name, path, true);
    morph->SetName("%s", name.c_str());
    mesh->SetBoolProperty(MorphCacheValid, false);
    managers->ObjectManager->ObjectsChanged(true, true);
    return morph;
}
