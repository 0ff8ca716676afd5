#include "scene/KVX_Mesh.h"

// Map of this file:
//   helpers        channel walks, the vertex material table, image reading
//   refresh        RefreshMaterialMaps, RemoveUnusedMaterialMaps, BuildMapPolygonList
//   queries        MarkMapsChanged, FindMaterialMapForSource
//   image loading  LoadMaterialMapImages, LoadChannelMaps

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/WEMList.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "materials/WEMPolyMesh2_Materials.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// ==== helpers ====

namespace {

constexpr int MapImageLoadErrorTextID = 1016;
const float MapImageFallbackColour[3] = {1.0f, 1.0f, 1.0f};

// Per vertex, the one material index of the polygons around it, or one of these.
constexpr int32_t MaterialMapsNoneSeen = std::numeric_limits<int32_t>::min();
constexpr int32_t MaterialMapsMixed = std::numeric_limits<int32_t>::min() + 1;

template <class Fn>
void MaterialMapsForEachChannel(const TWEMPolyMesh& mesh, Fn&& fn)
{
    const TWEMMaterialList& materials = mesh.GetMaterialList();
    for (int32_t m = 0; m < materials.GetCount(); ++m) {
        TWEMMaterial* material = materials.GetMaterial(m);
        if (!material) continue;
        for (TWEMMaterialChannel* channel : material->GetChannels())
            if (channel) fn(*channel);
    }
}

// The file name without any folder, whichever separator wrote it, so that a name from
// another system's file never reaches the disk with its folders ("..\maps\x.png").
std::string MapImageFileNameOnly(std::string_view name)
{
    std::string file;
    GetFileNameOfPath(file, name, false);
    return file;
}

struct MapImageBufferFree {
    void operator()(unsigned char* p) const { MemFree(p); }
};

// Only a regular file is opened: a pipe or device under an image's name would block or
// never end.
bool ReadMapImageFile(const std::string& path, TWEMMaterialMapSource& map)
{
    if (!FileExists(path)) return false;
    unsigned char* raw = nullptr;
    int width = 0, height = 0;
    if (!LoadImageFile(path, raw, width, height, nullptr, true, false)) return false;
    std::unique_ptr<unsigned char, MapImageBufferFree> pixels(raw);
    map.SetRGBPixels(width, height, pixels.get());
    return true;
}

} // namespace

// ==== refresh ====

void KVX_Mesh::RefreshMaterialMaps()
{
    InvalidateDisplayLists();
    RemoveUnusedMaterialMaps();
    TWEMMaterialMapList& maps = GetMaterialMaps();
    for (size_t k = 0; k < maps.Count(); ++k) BuildMapPolygonList(maps[k], static_cast<int32_t>(k));

    // One pass gives each vertex the material of its polygons, or "mixed"; a polygon then
    // borders another material exactly when one of its corners is mixed. Both passes run
    // on the workers: a vertex's answer does not depend on the order its polygons come in
    // (the first material seen stays unless another comes, and mixed stays), so the
    // polygons may set it at once, each by one exchange.
    const int32_t vertexCount = GetVCount();
    const int32_t polygonCount = GetPCount();
    int32_t* flags = GetPolygonFlags();
    const TWEMVertexRecord* records = GetVertexRecords();
    if (flags && polygonCount > 0) {
        const int32_t recordCount = records ? std::min(GetVertexRecordCount(), vertexCount) : 0;
        std::vector<int32_t> vertexMaterial(static_cast<size_t>(vertexCount > 0 ? vertexCount : 0), MaterialMapsNoneSeen);
        TWEMThreadCruncher& pool = GetThreadCruncher();
        pool.ParallelFor(polygonCount, [&](int32_t begin, int32_t end) {
            for (int32_t p = begin; p < end; ++p) {
                const TWEMPolygon& polygon = GetPolygon(p);
                const int32_t material = polygon.MaterialIndex;
                for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                    const int32_t v = CornerVertex(polygon, c);
                    if (v < 0 || v >= vertexCount) continue;
                    std::atomic_ref<int32_t> seen(vertexMaterial[static_cast<size_t>(v)]);
                    int32_t now = seen.load(std::memory_order_relaxed);
                    while (now != material && now != MaterialMapsMixed) {
                        const int32_t next = now == MaterialMapsNoneSeen ? material : MaterialMapsMixed;
                        if (seen.compare_exchange_weak(now, next, std::memory_order_relaxed)) break;
                    }
                }
            }
        });
        pool.ParallelFor(polygonCount, [&](int32_t begin, int32_t end) {
            for (int32_t p = begin; p < end; ++p) {
                const TWEMPolygon& polygon = GetPolygon(p);
                bool band = false;
                for (int32_t c = 0; c < polygon.CornerCount && !band; ++c) {
                    const int32_t v = CornerVertex(polygon, c);
                    if (v < 0 || v >= vertexCount) continue;
                    band = vertexMaterial[static_cast<size_t>(v)] == MaterialMapsMixed ||
                           (v < recordCount && (records[v].Flags & (VertexBorder | VertexSeam)) != 0);
                }
                if (band) flags[p] |= PolygonEdgeBand;
                else flags[p] &= ~PolygonEdgeBand;
            }
        });
    }
    UpdateMaxDisplacement();
}

void KVX_Mesh::RemoveUnusedMaterialMaps()
{
    ::RemoveUnusedMaterialMaps(*this);
    MaterialMapsForEachChannel(*this, [](TWEMMaterialChannel& channel) {
        if (channel.GetMapID() != 0 && !GetMaterialMapByID(channel.GetMapID())) channel.SetMapID(0);
    });
}

void KVX_Mesh::BuildMapPolygonList(TWEMMaterialMap* map, int32_t k)
{
    if (!map) return;
    map->MapIndex = k;
    if (!map->GetSource()) return;
    // Whether each material uses the map, decided once per material rather than per polygon.
    const TWEMMaterialList& materials = GetMaterialList();
    const int32_t materialCount = materials.GetCount();
    std::vector<unsigned char> uses(static_cast<size_t>(materialCount > 0 ? materialCount : 0), 0);
    for (int32_t m = 0; m < materialCount; ++m) {
        const TWEMMaterial* material = materials.GetMaterial(m);
        uses[static_cast<size_t>(m)] = material && material->UsesMap(map) ? 1 : 0;
    }
    std::vector<int32_t> polygons;
    const int32_t polygonCount = GetPCount();
    for (int32_t p = 0; p < polygonCount; ++p) {
        const int32_t m = GetPolygon(p).MaterialIndex;
        if (m >= 0 && m < materialCount && uses[static_cast<size_t>(m)]) polygons.push_back(p);
    }
    map->Polygons = std::move(polygons);
}

// ==== queries ====

void KVX_Mesh::MarkMapsChanged()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->MapManager) return;
    for (TWEMMaterialMap* map : GetMaterialMaps())
        if (TWEMMaterialMapSource* source = map ? map->GetSource() : nullptr) managers->MapManager->MapChanged(source);
}

bool KVX_Mesh::FindMaterialMapForSource(const TWEMMaterialMapSource* source) const
{
    if (!source) return false;
    const uint32_t id = source->GetID();
    for (const TWEMMaterialMap* map : GetMaterialMaps())
        if (map && map->MapSourceID == id) return true;
    return false;
}

// ==== image loading ====

void KVX_Mesh::LoadMaterialMapImages()
{
    KVX_Application* app = GetApplication();
    if (!MapsReadWithProject) {
        for (TWEMMaterialMap* materialMap : GetMaterialMaps()) {
            TWEMMaterialMapSource* map = materialMap ? materialMap->GetSource() : nullptr;
            if (!map) continue;
            std::string name = MapImageFileNameOnly(map->GetMapFileName());
            bool read = false;
            if (app && app->FindFileInSearchPaths(name, true, nullptr)) {
                read = ReadMapImageFile(name, *map);
                if (!read) WEMSystem().ShowWarning(WEMLanguage().GetText(MapImageLoadErrorTextID), name.c_str());
            }
            // A map that already holds pixels (one the user may have painted, shared with
            // another mesh) keeps them rather than turning white.
            if (!read && !map->HasPixels()) map->CreateDefault(MapImageFallbackColour);
            map->SetMapFileName(name);
        }
    }
    RefreshMaterialMaps();
}

void KVX_Mesh::LoadChannelMaps()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_IOManager* io = managers ? managers->IOManager : nullptr;
    KVX_MapManager* mapManager = managers ? managers->MapManager : nullptr;
    if (io && !io->ImportMaps) {
        MaterialMapsForEachChannel(*this, [](TWEMMaterialChannel& channel) { channel.SetMapFileName(""); });
        return;
    }
    if (!GetMaterialMaps().IsEmpty() || !mapManager) return;

    KVX_Application* app = GetApplication();
    std::vector<std::string> missing;
    bool userCancelled = false;
    auto reportedMissing = [&missing](const std::string& name) {
        for (const std::string& m : missing)
            if (CompareNoCase(m, name) == 0) return true;
        return false;
    };
    MaterialMapsForEachChannel(*this, [&](TWEMMaterialChannel& channel) {
        const std::string name = MapImageFileNameOnly(channel.GetMapFileName());
        if (name.empty()) {
            channel.SetMapID(0);
            return;
        }
        for (TWEMMaterialMapSource* map : mapManager->GetMaps()) {
            if (map && CompareNoCase(map->GetName(), name) == 0) {
                TWEMMaterialMap* materialMap = mapManager->GetMaterialMapForSource(this, map, true);
                channel.SetMapID(materialMap ? materialMap->GetID() : 0);
                return;
            }
        }
        channel.SetMapID(0);
        std::string path = name;
        const bool ask = !userCancelled && !reportedMissing(name);
        bool cancelled = false;
        const bool found = app && app->FindFileInSearchPaths(path, ask, &cancelled);
        if (cancelled) userCancelled = true;
        if (!found) {
            if (!reportedMissing(name)) missing.push_back(name);
            return;
        }
        TWEMMaterialMapSource* imported = io ? io->ImportImageMap(path) : nullptr;
        if (!imported) return;
        imported->SetName("%s", name.c_str());
        if (TWEMMaterialMap* materialMap = mapManager->CreateMaterialMap(this, imported))
            channel.SetMapID(materialMap->GetID());
    });
    RefreshMaterialMaps();
}
