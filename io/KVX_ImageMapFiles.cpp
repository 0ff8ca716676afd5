// Image maps in and out of image files: a file as a new map, a file reloaded into a map or
// read into its current layer, and maps written flattened, from their current layer, or one
// after another in a batch.
//
//   shared        the export file choice, the alpha check, names of two slots
//   import        ImportImageMap, LoadMapSourceImage, ImportImageIntoCurrentLayer
//   export        ExportImageMap, ExportMapFromCurrentLayer, ExportImageMapInBatch,
//                 ExportImageMaps
//
// Writes go through the image saver, which writes beside the target and renames over it,
// so a failed export keeps the old file.
//
// Map of this file:
//   shared
//   import
//   export
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "platform/AtomicFile.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int MapFilesCannotCreateTextID = 1020;
constexpr int MapFilesCannotOpenTextID = 1021;
constexpr int MapFilesRenamedTextID = 1221;
constexpr int MapFilesNoLayerDataTextID = 1633;
constexpr int MapFilesAlphaNeedsLayerTextID = 1643;
constexpr int MapFilesNewMapNameTextID = 1065;
constexpr int32_t MapFilesRefreshObjectsEvent = 1009;
constexpr int32_t MapFilesRefreshMapsEvent = 12017;
constexpr int32_t MapFilesRefreshMapTreeEvent = 12018;
constexpr int32_t MapFilesLayersChangedEvent = 12019;

// ==== shared ====

void MapFilesFreePaintMemory()
{
    if (KVX_Application* app = GetApplication()) app->FreeTemporaryPaintMemory();
}

// Position in the save table of the format whose extension is the text's, ignoring case;
// -1 for none.
int MapFilesSaveFormatOf(const KVX_IOManager& io, std::string_view text)
{
    std::string extension;
    CopyExtension(extension, text);
    if (extension.empty()) return -1;
    for (size_t i = 0; i < io.ImageSaveFormats.Count(); ++i)
        if (io.ImageSaveFormats[i] && CompareNoCase(io.ImageSaveFormats[i]->Extension, extension) == 0) return int(i);
    return -1;
}

// Formats whose files keep an alpha channel; the others drop it.
bool MapFilesFormatKeepsAlpha(std::string_view path)
{
    std::string extension;
    CopyExtension(extension, path);
    for (const char* keeps : {"png", "tga", "tif", "tiff"})
        if (CompareNoCase(extension, keeps) == 0) return true;
    return false;
}

// Whether the image has a mask that is not wholly opaque.
bool MapFilesHasTransparency(TWEMMaterialMapSource& image)
{
    // The map's lock before its mask's, as the map's own code takes them.
    TWEMRecursiveLockScope mapScope(image.GetLock());
    TWEMImageMap& mask = image.GetMask();
    TWEMRecursiveLockScope maskScope(mask.GetLock());
    const unsigned char* bytes = mask.GetPixels();
    if (!bytes || !image.IsMaskSizeValid()) return false;
    const size_t count = mask.GetByteCount();
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 255) return true;
    return false;
}

void MapFilesWarnAlphaDropped(TWEMMaterialMapSource& image, const std::string& path)
{
    if (MapFilesFormatKeepsAlpha(path) || !MapFilesHasTransparency(image)) return;
    WEMSystem().ShowWarning("The file %s was written without the map's transparency: its format has no alpha channel.",
                            path.c_str());
}

// The dialog and the name rules of the three exports. True with the path to write and the
// position of its format in the save table (-1 when the extension was added).
bool MapFilesChooseExportFile(KVX_IOManager& io, const std::string& defaultName, std::string& path, int& format)
{
    std::string filter;
    io.BuildImageSaveFilter(filter);
    KVX_Application* app = GetApplication();
    std::string scratchFolder;
    std::string& folder = app ? app->ExportPath : scratchFolder;
    if (!WEMSystem().SaveFileDialogSimple(path, folder, filter.c_str(), defaultName.c_str(), true)) return false;

    format = MapFilesSaveFormatOf(io, path);
    if (format >= 0 || io.ImageSaveFormats.IsEmpty()) return true;
    // The extension is the file name's own: a '.' in a folder does not start one.
    std::string base, extension;
    SplitExtension(path, &base, extension);
    path = base + "." + io.ImageSaveFormats[0]->Extension;
    if (FileExists(path) && !WEMSystem().Confirm(false, "The file %s exists.\n\nDo you want to overwrite it?", path.c_str()))
        return false;
    return true;
}

std::string MapFilesDefaultName(const KVX_IOManager& io, const TWEMMaterialMapSource& map)
{
    const std::string name = map.GetName();
    if (MapFilesSaveFormatOf(io, name) >= 0 || io.ImageSaveFormats.IsEmpty()) return name;
    return name + "." + io.ImageSaveFormats[0]->Extension;
}

// Composites the layers for the file and writes the map; the display composite follows on
// the next draw.
bool MapFilesWriteFlattened(TWEMMaterialMapSource& map, const std::string& path)
{
    map.MarkAllTilesChanged();
    map.CompositeLayers(true);
    const bool saved = map.SaveToFile(path);
    if (saved) MapFilesWarnAlphaDropped(map, path);
    map.MarkAllTilesChanged();
    return saved;
}

void MapFilesTakeFile(TWEMMaterialMapSource& map, const std::string& path)
{
    std::string name;
    GetFileNameOfPath(name, path, false);
    map.SetName("%s", name.c_str());
    map.SetMapFileName(path);
}

KVX_MapLayer* MapFilesCurrentLayer(KVX_WorkerManager& managers)
{
    return TWEMMaterialMapSource::GetCurrentLayer(managers.MapManager->GetLayerStack());
}

} // namespace

// ==== import ====

TWEMMaterialMapSource* KVX_IOManager::ImportImageMap(const std::string& chosenPath)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return nullptr;
    MapFilesFreePaintMemory();
    std::string path = chosenPath;
    const bool asked = path.empty();
    if (asked) {
        std::string filter;
        BuildFileDialogFilter(filter, ImageOpenFormats, "All Image Files");
        KVX_Application* app = GetApplication();
        std::string scratchFolder;
        std::string& folder = app ? app->ImportPath : scratchFolder;
        if (!WEMSystem().OpenFileDialogSimple(path, folder, filter.c_str(), "", true)) return nullptr;
    }

    // Loaded before it joins the scene: a file that cannot be read leaves nothing behind.
    KVX_MapManager& maps = *managers->MapManager;
    auto made = std::make_unique<TWEMMaterialMapSource>();
    made->SetName("%s", UIText(MapFilesNewMapNameTextID));
    made->SetLayerStack(maps.GetLayerStack());
    if (!made->LoadFromFile(path)) {
        // Callers that pass a path report it; a file chosen here only this call can name.
        if (asked) {
            const std::string warning = FillTextSlot(MapFilesCannotOpenTextID, path);
            WEMSystem().ShowWarning("%s", warning.c_str());
        }
        return nullptr;
    }

    std::string fileName, unique;
    GetFileNameOfPath(fileName, path, false);
    managers->UtilityManager->MakeUniqueMapFileName(fileName, unique);
    TWEMMaterialMapSource* map = maps.AddMap(std::move(made));

    KVX_MapLayerGroup* stack = maps.GetLayerStack();
    if (stack->GetMembers().IsEmpty()) {
        if (!MapFilesHasTransparency(*map)) {
            map->GetMask().SetSize(0, 0, 1);
        } else if (WEMSystem().Confirm(true, "%s", UIText(MapFilesAlphaNeedsLayerTextID))) {
            if (KVX_LayerDefinition* layer = stack->CreateLayer()) {
                layer->SetName("%s", "Background");
                stack->SetCurrentLayer(layer);
            }
            maps.RefreshCurrentMapLayers();
            managers->ViewportManager->RedrawAllViewports();
            PostEventID(MapFilesLayersChangedEvent);
        } else {
            map->GetMask().SetSize(0, 0, 1);
        }
    }

    map->SetName("%s", unique.c_str());
    if (CompareNoCase(unique, fileName) != 0) {
        const std::string warning = FillTextSlots(MapFilesRenamedTextID, fileName, unique);
        WEMSystem().ShowWarning("%s", warning.c_str());
    }
    map->SetMapFileName(path);

    // The picture becomes the content of the first layer.
    if (KVX_MapLayer* first = TWEMMaterialMapSource::GetFirstLayer(stack)) {
        TWEMMaterialMapSource* image = map->GetLayerImage(first, true);
        if (image && image != map) {
            image->CopyFrom(*map);
            if (map->GetMaskPixels()) image->GetMask().CopyPixelsFrom(map->GetMask());
        }
        map->MarkAllTilesChanged();
    }

    managers->DeselectOtherTrees(nullptr);
    maps.GetMapTree()->Select(map->GetID(), false, false);
    PostEventID(MapFilesRefreshObjectsEvent);
    PostEventID(MapFilesRefreshMapsEvent);
    PostEventID(MapFilesRefreshMapTreeEvent);
    return map;
}

bool KVX_IOManager::LoadMapSourceImage(TWEMMaterialMapSource* map, const std::string& path)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!map || !managers || !map->LoadFromFile(path)) return false;
    // The load has set the aspect from the file's own sides.
    managers->MapManager->MapChanged(map);
    map->SetMapFileName(path);
    managers->MapManager->RenderOverdrawMaps();
    PostEventID(MapFilesRefreshMapsEvent);
    PostEventID(MapFilesRefreshMapTreeEvent);
    return true;
}

TWEMMaterialMapSource* KVX_IOManager::ImportImageIntoCurrentLayer(TWEMMaterialMapSource* map, const std::string& path)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!map || !managers) return nullptr;
    MapFilesFreePaintMemory();
    KVX_MapLayer* layer = MapFilesCurrentLayer(*managers);
    if (!layer) return nullptr;

    // Read and sized apart: the layer, its image and the undo list change only once the
    // file has been read.
    TWEMMaterialMapSource scratch;
    if (!scratch.LoadFromFile(path)) {
        const std::string warning = FillTextSlot(MapFilesCannotOpenTextID, path);
        WEMSystem().ShowWarning("%s", warning.c_str());
        return nullptr;
    }
    const int32_t width = map->GetWidth(), height = map->GetHeight();
    if (width > 0 && height > 0 && (scratch.GetWidth() != width || scratch.GetHeight() != height))
        scratch.ResizeWithLayers(width, height);
    const unsigned char* pixels = scratch.GetPixels();
    if (!pixels) return nullptr;

    TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
    if (image) managers->UndoManager->PushMapImageUndo(image, false);
    else image = map->GetLayerImage(layer, true);
    if (!image) return nullptr;
    image->SetRGBPixels(scratch.GetWidth(), scratch.GetHeight(), pixels);
    if (scratch.GetMaskPixels()) {
        image->GetMask().CopyPixelsFrom(scratch.GetMask());
        image->GetMask().MarkChanged();
    }
    map->MarkAllTilesChanged();
    managers->ViewportManager->RedrawAllViewports();
    PostEventID(MapFilesRefreshMapsEvent);
    PostEventID(MapFilesRefreshMapTreeEvent);
    return map;
}

// ==== export ====

bool KVX_IOManager::ExportImageMap(TWEMMaterialMapSource* map)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!map || !managers) return false;
    MapFilesFreePaintMemory();
    PreferredImageFormatIndex = MapFilesSaveFormatOf(*this, map->GetName());
    std::string path;
    int format = -1;
    if (!MapFilesChooseExportFile(*this, MapFilesDefaultName(*this, *map), path, format)) return false;
    if (format >= 0) map->SetFileFormat(ImageSaveFormats[size_t(format)]->Extension);
    if (!map->GetCompositedPixels()) return false;
    if (!MapFilesWriteFlattened(*map, path)) {
        const std::string warning =
            platform::WithReplacementRefusal(FillTextSlot(MapFilesCannotCreateTextID, path), path);
        WEMSystem().ShowWarning("%s", warning.c_str());
        return false;
    }
    MapFilesTakeFile(*map, path);

    // Every channel that paints this map now names the new file.
    std::unique_ptr<WEMList<KVX_Mesh*>> meshes(managers->ObjectManager->NewMeshList());
    for (KVX_Mesh* mesh : *meshes) {
        if (!mesh) continue;
        std::deque<TWEMMaterial*> materials;
        CollectMaterials(mesh->GetMaterialList(), materials);
        for (TWEMMaterial* material : materials)
            for (TWEMMaterialChannel* channel : material->GetChannels()) {
                const TWEMMaterialMap* materialMap = channel ? GetMaterialMapByID(channel->GetMapID()) : nullptr;
                if (materialMap && materialMap->MapSourceID == map->GetID()) channel->SetMapFileName(path);
            }
    }
    return true;
}

bool KVX_IOManager::ExportMapFromCurrentLayer(TWEMMaterialMapSource* map)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!map || !managers) return false;
    MapFilesFreePaintMemory();
    // Checked before the dialog: there is nothing to ask a file name for.
    KVX_MapLayer* layer = MapFilesCurrentLayer(*managers);
    TWEMMaterialMapSource* image = layer ? map->GetLayerImage(layer, false) : nullptr;
    if (!image) {
        WEMSystem().ShowWarning("%s", UIText(MapFilesNoLayerDataTextID));
        return false;
    }
    std::string path;
    int format = -1;
    if (!MapFilesChooseExportFile(*this, MapFilesDefaultName(*this, *map), path, format)) return false;
    if (format >= 0) map->SetFileFormat(ImageSaveFormats[size_t(format)]->Extension);
    if (!image->GetPixels()) return false;
    if (!image->SaveToFile(path)) {
        const std::string warning =
            platform::WithReplacementRefusal(FillTextSlot(MapFilesCannotCreateTextID, path), path);
        WEMSystem().ShowWarning("%s", warning.c_str());
        return false;
    }
    MapFilesWarnAlphaDropped(*image, path);
    return true;
}

bool KVX_IOManager::ExportImageMapInBatch(TWEMMaterialMapSource* map)
{
    if (!map) return false;
    std::string path;
    int format = -1;
    if (!MapFilesChooseExportFile(*this, map->GetName(), path, format)) return false;
    if (!MapFilesWriteFlattened(*map, path)) {
        WEMSystem().ShowError("Error saving the file...\n\n%s", platform::WithReplacementRefusal(path, path).c_str());
        return false;
    }
    // A copy for another program: the project's map keeps its name, file and format.
    return true;
}

void KVX_IOManager::ExportImageMaps(bool onlyHighlighted)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(managers->MapManager->GetMapTree(), maps, false);
    int count = 0;
    for (TWEMMaterialMapSource* map : maps) {
        if (onlyHighlighted && !map->IsSelected()) continue;
        if (!ExportImageMapInBatch(map)) break;
        ++count;
    }
    WEMSystem().ShowStatus("Exported %d image maps", count);
}
