// The map commands of the map manager: what the user starts on the maps highlighted in the
// map tree. Every pixel change is preceded by a map-image undo record of the image it
// changes; the record finds its image again by id, so deleting maps keeps the history.
//
// Map of this file:
//   helpers          registry, highlighted maps, target images, refusals
//   exports, import  ExportImageMap, ExportMapFromCurrentLayer, ImportMapIntoCurrentLayer
//   clear, delete    CopyPasteImageMap, ClearImageMaps, DeleteImageMaps,
//                    DeleteHighlightedMaps
//   colours          InvertImageMaps, NormalizeImageMaps, ConvertImageMapsToGreyscale
//   new map, resize  CreateImageMap, ResizeImageMaps (sizes checked, memory taken first)
#include "materials/KVX_MapManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/MapColourKernels.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t HighlightMapsEvent = 1009;
constexpr int32_t ManagerTreesEvent = 12017;
constexpr int32_t MapsNodeEvent = 12018;
constexpr int32_t LayerPanelEvent = 12030;

constexpr int ConvertedToGreyTextID = 230;
constexpr int DeleteOneItemTextID = 304;
constexpr int ResetMapTransparencyTextID = 636;
constexpr int InvertedTextID = 773;
constexpr int ResizedOneTextID = 1104;
constexpr int ResizedSeveralTextID = 1105;
constexpr int ClearedOneTextID = 1106;
constexpr int ClearedSeveralTextID = 1107;
constexpr int NameInUseTextID = 1215;
constexpr int HighlightAMapTextID = 1541;
constexpr int CopyPasteTextID = 1632;

constexpr const char* DeleteSeveralText = "Are you sure you want to delete the %d selected items?";
constexpr const char* SizeRefusedText = "A map must be %d to %d pixels wide and high; %d x %d cannot be made.";
constexpr const char* OutOfMemoryText = "There is not enough memory for a map of %d x %d pixels; nothing was changed.";

// ==== helpers ====

using MapCommandBuffer = std::unique_ptr<unsigned char, MemFreeDeleter>;

KVX_UndoManager* MapCommandUndo()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->UndoManager : nullptr;
}

void RedrawViewportsForMaps()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

void PushImageUndo(TWEMMaterialMapSource* image)
{
    if (KVX_UndoManager* undo = MapCommandUndo()) undo->PushMapImageUndo(image, false);
}

// The common refusal; post adds event 1009.
void RefuseNoHighlightedMap(bool post)
{
    WEMSystem().ShowWarningIfNew("%s", UIText(HighlightAMapTextID));
    if (post) PostEventID(HighlightMapsEvent);
}

bool IsSideInRange(int32_t side)
{
    return side >= KVX_MapManager::MinCommandMapSide && side <= MaxMapSize;
}

bool IsCommandSizeValid(int32_t width, int32_t height)
{
    if (IsSideInRange(width) && IsSideInRange(height)) return true;
    WEMSystem().ShowError(SizeRefusedText, KVX_MapManager::MinCommandMapSide, MaxMapSize, width, height);
    return false;
}

// Every transparency channel in the scene's meshes whose map is one of the given maps.
std::vector<TWEMMaterialChannel*> TransparencyChannelsUsing(const std::deque<TWEMMaterialMapSource*>& maps)
{
    std::vector<TWEMMaterialChannel*> found;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return found;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0)) {
        if (!object || !object->Mesh) continue;
        const TWEMMaterialList& materials = object->Mesh->GetMaterialList();
        for (int32_t i = 0; i < materials.GetCount(); ++i) {
            TWEMMaterial* material = materials.GetItem(i);
            TWEMMaterialChannel* channel = material ? material->GetChannel("Transparency") : nullptr;
            if (!channel || channel->GetMapID() == 0) continue;
            const auto* materialMap = GetThingyAs<TWEMMaterialMap>(channel->GetMapID());
            TWEMMaterialMapSource* source = materialMap ? materialMap->GetSource() : nullptr;
            if (source && std::find(maps.begin(), maps.end(), source) != maps.end()) found.push_back(channel);
        }
    }
    return found;
}

// Runs change (map, target image) for every highlighted map whose target image exists (none
// is created), then marks the map changed. With no map changed: the common refusal.
template <class Change>
void ChangeHighlightedTargets(KVX_MapManager& manager, Change&& change)
{
    KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(manager.GetLayerStack());
    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(manager.GetMapTree(), maps, true);
    int processed = 0;
    for (TWEMMaterialMapSource* map : maps) {
        TWEMMaterialMapSource* target = layer ? map->GetLayerImage(layer, false) : map;
        if (!target) continue;
        change(*map, *target);
        manager.MapChanged(map);
        ++processed;
    }
    if (processed == 0) RefuseNoHighlightedMap(true);
}

// Whether deleting the tree's selection deletes the map: it is selected, or a group above
// it (below the top) is.
bool IsDeletedWithSelection(KVX_TreeGroup* top, TWEMMaterialMapSource* map)
{
    if (map->IsSelected()) return true;
    for (KVX_TreeGroup* group = KVX_TreeGroup::FindGroupOfMember(top, map); group && group != top;
         group = group->GetParentGroup())
        if (group->IsSelected()) return true;
    return false;
}

// One image of a resize with its new pixels made ahead, so that a failed allocation
// leaves every image as it was.
struct StagedMapImage {
    TWEMImageMap* Image = nullptr;
    MapCommandBuffer Pixels;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Depth = 0;
};

// The image resampled (bilinear) to width x height at its own depth; throws std::bad_alloc
// when the memory cannot be had. An image without pixels gets zeroed ones, as a resample
// gives.
StagedMapImage StageResample(TWEMImageMap& image, int32_t width, int32_t height)
{
    StagedMapImage staged;
    staged.Image = &image;
    staged.Width = width;
    staged.Height = height;
    staged.Depth = image.GetBytesPerPixel();
    const size_t bytes = TWEMImageMap::ByteCount(width, height, staged.Depth);
    if (bytes == 0) return staged;
    staged.Pixels.reset(MemAllocBytes(bytes));
    TWEMRecursiveLockScope scope(image.GetLock());
    const unsigned char* source = image.GetPixels();
    if (!source || !ResizeImage(staged.Pixels.get(), width, height, source, image.GetWidth(), image.GetHeight(),
                                staged.Depth))
        std::memset(staged.Pixels.get(), 0, bytes);
    return staged;
}

// What ResizeWithLayers changes for one map: the map and its mask, and every layer image
// (and its mask) of another size.
void StageMapResize(TWEMMaterialMapSource& map, int32_t width, int32_t height, std::vector<StagedMapImage>& out)
{
    auto stageWithMask = [&out, width, height](TWEMMaterialMapSource& image) {
        if (image.GetWidth() != width || image.GetHeight() != height)
            out.push_back(StageResample(image, width, height));
        TWEMImageMap& mask = image.GetMask();
        if (mask.GetPixels() && (mask.GetWidth() != width || mask.GetHeight() != height))
            out.push_back(StageResample(mask, width, height));
    };
    stageWithMask(map);
    for (const auto& entry : map.GetDataByLayer())
        if (TWEMMaterialMapSource* image = GetMapSourceByID(entry.second); image && image != &map)
            stageWithMask(*image);
}

// Both exports: each highlighted map through the file manager's export, with its own dialog.
// Highlighted groups count as something to export. Answers the event posted.
template <class ExportFn>
int32_t ExportHighlightedMaps(KVX_TopTreeGroup& tree, ExportFn&& exportMap)
{
    if (KVX_TreeGroup::CountSelected(&tree, true, true) == 0) {
        RefuseNoHighlightedMap(true);
        return HighlightMapsEvent;
    }
    KVX_WorkerManager* managers = GetManagers();
    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(&tree, maps, true);
    if (managers && managers->IOManager)
        for (TWEMMaterialMapSource* map : maps) exportMap(*managers->IOManager, map);
    PostEventID(MapsNodeEvent);
    return MapsNodeEvent;
}

} // namespace

// ==== exports, import ====

int32_t KVX_MapManager::ExportImageMap()
{
    return ExportHighlightedMaps(*MapTree, [](KVX_IOManager& files, TWEMMaterialMapSource* map) { files.ExportImageMap(map); });
}

int32_t KVX_MapManager::ExportMapFromCurrentLayer()
{
    return ExportHighlightedMaps(*MapTree, [](KVX_IOManager& files, TWEMMaterialMapSource* map) {
        files.ExportMapFromCurrentLayer(map);
    });
}

void KVX_MapManager::ImportMapIntoCurrentLayer()
{
    if (KVX_TreeGroup::CountSelected(MapTree.get(), true, false) == 0) {
        RefuseNoHighlightedMap(false);
        return;
    }
    KVX_WorkerManager* managers = GetManagers();
    KVX_IOManager* files = managers ? managers->IOManager : nullptr;
    if (!files) return;
    std::string filter;
    files->BuildImageFileFilter(filter);
    KVX_Application* app = GetApplication();
    std::string folder = app ? app->ImportPath : std::string();
    std::string path;
    if (!WEMSystem().OpenFileDialogSimple(path, folder, filter.c_str(), "", false)) return;
    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(MapTree.get(), maps, true);
    for (TWEMMaterialMapSource* map : maps) files->ImportImageIntoCurrentLayer(map, path);
}

// ==== clear, delete ====

void KVX_MapManager::CopyPasteImageMap()
{
    WEMSystem().ShowMessage("%s", UIText(CopyPasteTextID));
}

void KVX_MapManager::ClearImageMaps()
{
    const int highlighted = KVX_TreeGroup::CountSelected(MapTree.get(), true, false);
    if (highlighted == 0) {
        RefuseNoHighlightedMap(false);
        return;
    }
    KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(LayerStack.get());
    KVX_Application* app = GetApplication();
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float* colour = app ? app->SecondaryColor : white;
    const bool alt = WEMSystem().IsAltDown();
    WEMSystem().Tick();

    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(MapTree.get(), maps, true);
    for (TWEMMaterialMapSource* map : maps) {
        TWEMMaterialMapSource* target = layer ? map->GetLayerImage(layer, alt) : map;
        if (!target) continue;
        PushImageUndo(target);
        target->FillWithColor(colour[0], colour[1], colour[2]);
        if (target->IsMaskSizeValid()) target->GetMask().Fill(alt ? 255 : 0);
        map->MarkAllTilesChanged();
        MapChanged(map);
        if (highlighted == 1) WEMSystem().ShowStatusIfNew("%s", FillTextSlot(ClearedOneTextID, map->GetName()).c_str());
    }
    if (highlighted > 1) WEMSystem().ShowStatus(UIText(ClearedSeveralTextID), highlighted);
    RedrawViewportsForMaps();
    PostEventID(LayerPanelEvent);
    PostEventID(ManagerTreesEvent);
}

void KVX_MapManager::DeleteImageMaps()
{
    const int highlighted = KVX_TreeGroup::CountSelected(MapTree.get(), true, false);
    if (highlighted == 0) {
        RefuseNoHighlightedMap(true);
        return;
    }
    const bool agreed = highlighted == 1 ? WEMSystem().Confirm(false, "%s", UIText(DeleteOneItemTextID))
                                         : WEMSystem().Confirm(false, DeleteSeveralText, highlighted);
    if (!agreed) return;

    std::deque<TWEMMaterialMapSource*> highlightedMaps;
    CollectMapSourcesInTree(MapTree.get(), highlightedMaps, true);
    const std::vector<TWEMMaterialChannel*> transparency = TransparencyChannelsUsing(highlightedMaps);
    if (!transparency.empty() && WEMSystem().Confirm(false, "%s", UIText(ResetMapTransparencyTextID)))
        for (TWEMMaterialChannel* channel : transparency) channel->Strength = 0.0f;

    InvalidateDisplayLists();
    DeleteHighlightedMaps();
    PostEventID(RefreshToolsEvent);
    PostEventID(RefreshAllEvent);
}

void KVX_MapManager::DeleteHighlightedMaps()
{
    // The layers forget the doomed maps, so that none lists a deleted map as its data set.
    // Undo records of their images stay and skip them: they find images by id.
    for (TWEMMaterialMapSource* map : GetMaps()) {
        if (!IsDeletedWithSelection(MapTree.get(), map)) continue;
        for (const auto& entry : map->GetDataByLayer())
            if (KVX_LayerDefinition* layerDefinition = FindLayerDefinitionByID(entry.first))
                layerDefinition->RemoveDataSetID(static_cast<int32_t>(map->GetID()));
    }
    MapTree->DeleteSelected();
    RemoveUnusedMaterialMaps();
}

// ==== colours ====

// The walks use the target's own size and depth and touch colour bytes only; a mask is
// read only when it has the target's size.

void KVX_MapManager::InvertImageMaps()
{
    ChangeHighlightedTargets(*this, [](TWEMMaterialMapSource& map, TWEMMaterialMapSource& target) {
        PushImageUndo(&target);
        InvertImageColours(target);
        WEMSystem().ShowStatus("%s", FillTextSlot(InvertedTextID, map.GetName()).c_str());
    });
    PostEventID(ManagerTreesEvent);
}

void KVX_MapManager::NormalizeImageMaps()
{
    ChangeHighlightedTargets(*this, [](TWEMMaterialMapSource&, TWEMMaterialMapSource& target) {
        WEMSystem().Tick();
        PushImageUndo(&target);
        WEMSystem().Tick();
        const MapColourRange range = FindImageColourRange(target, &target.GetMask());
        StretchImageColours(target, &target.GetMask(), range);
        WEMSystem().Tick();
    });
    PostEventID(RefreshToolsEvent);
    PostEventID(ManagerTreesEvent);
}

void KVX_MapManager::ConvertImageMapsToGreyscale()
{
    ChangeHighlightedTargets(*this, [](TWEMMaterialMapSource& map, TWEMMaterialMapSource& target) {
        PushImageUndo(&target);
        ConvertImageColoursToGreyscale(target);
        WEMSystem().ShowStatus("%s", FillTextSlot(ConvertedToGreyTextID, map.GetName()).c_str());
    });
    RedrawViewportsForMaps();
    PostEventID(ManagerTreesEvent);
}

// ==== new map, resize ====

bool KVX_MapManager::CreateImageMap(const std::string& name, int32_t width, int32_t height)
{
    KVX_WorkerManager* managers = GetManagers();
    std::string error;
    if (managers && managers->UtilityManager && !managers->UtilityManager->ValidateMapFileName(name, nullptr, &error)) {
        if (!error.empty())
            WEMSystem().ShowError("%s", error.c_str());
        else
            WEMSystem().ShowError("%s", FillTextSlot(NameInUseTextID, name).c_str());
        return false;
    }
    if (!IsCommandSizeValid(width, height)) return false;

    TWEMMaterialMapSource* map = nullptr;
    try {
        // The new pixels first: without them no map is made. Adopting them allocates nothing.
        MapCommandBuffer pixels(MemAllocBytes(TWEMImageMap::ByteCount(width, height, 3)));
        map = CreateMap();
        map->SetPixels(pixels.release(), width, height, 3, true);
    } catch (const std::bad_alloc&) {
        WEMSystem().ShowError(OutOfMemoryText, width, height);
        return false;
    }
    map->SetName("%s", name.c_str());
    const float* colour = map->GetDefaultColor();
    map->FillWithColor(colour[0], colour[1], colour[2]);
    map->MarkAllTilesChanged();

    MapTree->Select(map->GetID(), false, false);
    // The map panel uploads the preview of a changed map when it draws; no GL here.
    map->MarkChanged();
    map->PushPixelsToVirtualMemory();
    PostEventID(MapsNodeEvent);
    PostEventID(ManagerTreesEvent);
    PostEventID(HighlightMapsEvent);
    return true;
}

bool KVX_MapManager::ResizeImageMaps(int32_t width, int32_t height)
{
    if (KVX_Application* app = GetApplication()) app->FreeTemporaryPaintMemory();
    if (KVX_TreeGroup::CountSelected(MapTree.get(), true, false) == 0) {
        RefuseNoHighlightedMap(true);
        return false;
    }
    if (!IsCommandSizeValid(width, height)) return false;
    WEMSystem().Tick();

    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(MapTree.get(), maps, true);
    std::erase_if(maps, [width, height](TWEMMaterialMapSource* map) {
        return map->GetWidth() == width && map->GetHeight() == height;
    });

    // Every new image is made before any is changed or recorded.
    std::vector<StagedMapImage> staged;
    try {
        for (TWEMMaterialMapSource* map : maps) {
            WEMSystem().Tick();
            StageMapResize(*map, width, height, staged);
        }
    } catch (const std::bad_alloc&) {
        staged.clear();
        WEMSystem().ShowError(OutOfMemoryText, width, height);
        return false;
    }

    // Layers of child groups of the stack too: every image that changes has its record.
    WEMList<KVX_Thingy*> layers;
    KVX_TreeGroup::CollectAllMembers(LayerStack.get(), layers);
    for (TWEMMaterialMapSource* map : maps) {
        PushImageUndo(map);
        for (KVX_Thingy* member : layers)
            if (auto* layer = dynamic_cast<KVX_MapLayer*>(member))
                if (TWEMMaterialMapSource* image = map->GetLayerImage(layer, false); image && image != map)
                    PushImageUndo(image);
    }
    for (StagedMapImage& image : staged)
        image.Image->SetPixels(image.Pixels.release(), image.Width, image.Height, image.Depth, true);
    for (TWEMMaterialMapSource* map : maps) {
        map->MarkAllTilesChanged();
        WEMSystem().Tick();
        MapChanged(map);
    }

    const int resized = static_cast<int>(maps.size());
    if (resized == 1)
        WEMSystem().ShowStatus(UIText(ResizedOneTextID), width, height);
    else if (resized > 1)
        WEMSystem().ShowStatus(UIText(ResizedSeveralTextID), resized, width, height);
    WEMSystem().Tick();
    RenderOverdrawMaps();
    PostEventID(ManagerTreesEvent);
    return true;
}
