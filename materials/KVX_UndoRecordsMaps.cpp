// Undo records of image maps: paint strokes (1003), map images (1005), which map each
// material channel shows (1007) and the brush tiling (1008). Each type number has its kind
// here, which restores and parks its records; the undo list reaches them through
// core/KVX_UndoRecordKind.h. Records keep ids; every restore looks its targets up again
// and skips what is gone.
//
// Map of this file:
//   helpers      status messages, the map manager, parking images
//   payloads     map assignments
//   paint        the kind of a stroke and the current stroke's payload
//   map image    the kind of a snapshot and its entries
//   assignments  the kind of the channels' maps and its entries
//   tiling       the kind of the tile settings and its entries
#include "materials/KVX_UndoRecordsMaps.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_UndoRecordKind.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "materials/WEMPolyMesh2_Materials.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

// ==== helpers ====

namespace {

using MapRecordsOwner = KVX_UndoRecordKind::Owner;

constexpr int UndoingMapAssignmentsTextID = 821;
constexpr int UndoingMapEditTextID = 822;
constexpr int UndoingPaintStrokeTextID = 823;
constexpr int RedoingMapAssignmentsTextID = 974;
constexpr int RedoingMapEditTextID = 975;
constexpr int RedoingPaintStrokeTextID = 976;

// The type's own status line, when neither a label nor the description went out.
void ShowMapRecordMessage(const KVX_UndoStep& step, int undoText, int redoText)
{
    if (step.ShowOwnMessage) WEMSystem().ShowStatusIfNew("%s", UIText(step.Undoing ? undoText : redoText));
}

void PostMapRefreshEvents()
{
    PostEventID(RefreshToolsEvent);
    PostEventID(RefreshAllEvent);
}

KVX_MapManager* MapRecordsMapManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->MapManager : nullptr;
}

// The map whose layer data lists the image as one of its layers; the image itself when it
// is no layer image of a map in the tree.
TWEMMaterialMapSource* MapRecordsShowingImage(KVX_MapManager* maps, TWEMMaterialMapSource& image)
{
    if (!maps) return &image;
    const uint32_t id = image.GetID();
    for (TWEMMaterialMapSource* map : maps->GetMaps()) {
        const auto& layers = map->GetDataByLayer();
        if (std::any_of(layers.begin(), layers.end(), [id](const auto& entry) { return entry.second == id; }))
            return map;
    }
    return &image;
}

// The map source a channel shows; null without a material map or when its map is gone.
TWEMMaterialMapSource* MapRecordsChannelSource(const TWEMMaterialChannel& channel)
{
    if (channel.GetMapID() == 0) return nullptr;
    const TWEMMaterialMap* materialMap = GetThingyAs<TWEMMaterialMap>(channel.GetMapID());
    return materialMap ? materialMap->GetSource() : nullptr;
}

// Hands an image's pixels to the store; true when it took them, so that only real work
// is timed (an image without pixels or stored already costs nothing).
bool MapRecordsParkImage(TWEMImageMap& image)
{
    if (image.IsPagedOut()) return false;
    image.PushPixelsToVirtualMemory();
    return image.IsPagedOut();
}

} // namespace

// ==== payloads ====

KVX_MapAssignments::KVX_MapAssignments() : Entries(std::make_unique<WEMList<KVX_MapAssignmentNode*>>()) {}

KVX_MapAssignments::~KVX_MapAssignments()
{
    for (KVX_MapAssignmentNode* entry : *Entries) delete entry;
}

KVX_MapAssignmentNode& KVX_MapAssignments::AddEntry()
{
    auto entry = std::make_unique<KVX_MapAssignmentNode>();
    Entries->Add(entry.get());
    return *entry.release();
}

// ==== paint ====

namespace {

// The pixels a stroke painted over, as the brush kept them while it painted. Put back, the
// pixels they replace become the opposite record's blocks, in the same order.
class MapRecordsPaintKind final : public KVX_UndoRecordKind {
public:
    MapRecordsPaintKind() : KVX_UndoRecordKind(UndoTypePaint, MapRecordsOwner::None) {}

    // Filled by the brush during the stroke.
    bool Capture(KVX_Undo_Node& node, KVX_Object*) const override
    {
        node.Payload = std::make_unique<KVX_Undo_Node_Paint>();
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        if (auto* paint = dynamic_cast<KVX_Undo_Node_Paint*>(node.Payload.get())) {
            ShowMapRecordMessage(step, UndoingPaintStrokeTextID, RedoingPaintStrokeTextID);
            KVX_Undo_Node_Paint* opposite = nullptr;
            if (step.OtherList)
                if (KVX_Undo_Node* record = undo.CreateAndPushNode(*step.OtherList, step.Object, UndoTypePaint, 3,
                                                                   node.Description.c_str()))
                    opposite = dynamic_cast<KVX_Undo_Node_Paint*>(record->Payload.get());
            for (KVX_Undo_Node_Paint_Map* part : *paint->Maps) {
                TWEMMaterialMapSource* source = GetMapSourceByID(part->ImageID);
                if (!source) continue;
                WEMSystem().Tick();
                KVX_Undo_Node_Paint_Map* newPart = nullptr;
                if (opposite) {
                    auto made = std::make_unique<KVX_Undo_Node_Paint_Map>();
                    made->ImageID = part->ImageID;
                    made->CurrentLayerImageID = part->CurrentLayerImageID;
                    made->Width = source->GetWidth();
                    made->Height = source->GetHeight();
                    opposite->Maps->Add(made.get());
                    newPart = made.release();
                }
                part->Restore(source, newPart);
            }
        }
        KVX_WorkerManager* managers = GetManagers();
        if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
    }

    // Images deleted since take their blocks along; a stroke with none left is gone.
    bool IsStillValid(KVX_Undo_Node& node) const override
    {
        if (auto* paint = dynamic_cast<KVX_Undo_Node_Paint*>(node.Payload.get()))
            return paint->DropRecordsOfDeletedImages() != 0;
        return true;
    }

    // A pass cut short leaves the record unparked; blocks stored by it cost nothing the
    // next time, so the next pass goes on where this one stopped.
    bool Park(KVX_Undo_Node& node, const KVX_UndoBudget& budget) const override
    {
        if (auto* paint = dynamic_cast<KVX_Undo_Node_Paint*>(node.Payload.get())) {
            for (KVX_Undo_Node_Paint_Map* map : *paint->Maps)
                for (KVX_Undo_Node_Paint_SparceBlock* block : *map->Blocks) {
                    if (MapRecordsParkImage(block->Pixels) && budget.Spent()) return false;
                    if (MapRecordsParkImage(block->Alpha) && budget.Spent()) return false;
                }
        }
        node.Parked = 1;
        return true;
    }
};

const MapRecordsPaintKind MapRecordsPaintRecords;

} // namespace

KVX_Undo_Node_Paint* KVX_UndoManager::GetCurrentPaintUndo()
{
    if (!UndoList) return nullptr;
    return dynamic_cast<KVX_Undo_Node_Paint*>(UndoList->FindLast()->Payload.get());
}

// ==== map image ====

namespace {

// A copy of a map source with its mask, written back into the source it was copied from.
class MapRecordsImageKind final : public KVX_UndoRecordKind {
public:
    MapRecordsImageKind() : KVX_UndoRecordKind(UndoTypeMapImage, MapRecordsOwner::None) {}

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        auto* snapshot = dynamic_cast<TWEMMaterialMapSource*>(node.Payload.get());
        TWEMMaterialMapSource* target = snapshot ? GetMapSourceByID(snapshot->GetSourceMapID()) : nullptr;
        if (!target) return;
        WEMSystem().Tick();
        ShowMapRecordMessage(step, UndoingMapEditTextID, RedoingMapEditTextID);
        // The replaced image goes to the other list; redoing keeps what is left to redo.
        if (step.Undoing)
            undo.PushMapImageRedo(target);
        else
            undo.PushMapImageUndo(target, true);
        target->CopyFrom(*snapshot);
        target->GetMask().CopyPixelsFrom(snapshot->GetMask());

        KVX_MapManager* maps = MapRecordsMapManager();
        if (maps) {
            maps->MapChanged(MapRecordsShowingImage(maps, *target));
            maps->RenderOverdrawMaps();
        }
        WEMSystem().Tick();
        PostMapRefreshEvents();
    }

    bool Park(KVX_Undo_Node& node, const KVX_UndoBudget& budget) const override
    {
        if (auto* snapshot = dynamic_cast<TWEMMaterialMapSource*>(node.Payload.get())) {
            if (MapRecordsParkImage(*snapshot) && budget.Spent()) return false;
            MapRecordsParkImage(snapshot->GetMask());
        }
        node.Parked = 1;
        return true;
    }
};

const MapRecordsImageKind MapRecordsImageRecords;

// A type-1005 record holding a snapshot of the map source, parked at once; null when
// recording is off.
KVX_Undo_Node* MapRecordsSnapshot(KVX_UndoManager& undo, TWEMMaterialMapSource& source)
{
    KVX_Undo_Node* node = undo.CreateNode(nullptr, UndoTypeMapImage, -1);
    if (!node) return nullptr;
    std::unique_ptr<KVX_Undo_Node> owned(node);
    auto snapshot = std::make_unique<TWEMMaterialMapSource>();
    snapshot->CopyFrom(source);
    snapshot->GetMask().CopyPixelsFrom(source.GetMask());
    snapshot->PushPixelsToVirtualMemory();
    snapshot->GetMask().PushPixelsToVirtualMemory();
    owned->Payload = std::move(snapshot);
    owned->RefreshPayloadSize();
    return owned.release();
}

} // namespace

void KVX_UndoManager::PushMapImageUndo(TWEMMaterialMapSource* source, bool keepRedo)
{
    if (!source) return;
    if (!keepRedo) ClearRedoList();
    PushNode(UndoList, MapRecordsSnapshot(*this, *source));
}

void KVX_UndoManager::PushMapImageRedo(TWEMMaterialMapSource* source)
{
    if (!source) return;
    PushNode(RedoList, MapRecordsSnapshot(*this, *source));
}

// ==== assignments ====

namespace {

// Which map every channel of every material of the mesh showed, by names and ids.
class MapRecordsAssignmentsKind final : public KVX_UndoRecordKind {
public:
    MapRecordsAssignmentsKind() : KVX_UndoRecordKind(UndoTypeMapAssignments, MapRecordsOwner::Object) {}

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        ShowMapRecordMessage(step, UndoingMapAssignmentsTextID, RedoingMapAssignmentsTextID);
        if (step.OtherList) undo.RecordMapAssignments(step.Object, *step.OtherList, node.Description.c_str());
        auto* assignments = dynamic_cast<KVX_MapAssignments*>(node.Payload.get());
        KVX_MapManager* maps = MapRecordsMapManager();
        if (assignments && step.Mesh) {
            for (const KVX_MapAssignmentNode* entry : *assignments->Entries) {
                if (!entry || !entry->MaterialName || !entry->ChannelName) continue;
                TWEMMaterial* material = FindMaterialByName(step.Mesh->GetMaterialList(), *entry->MaterialName);
                TWEMMaterialChannel* channel = material ? material->GetChannel(*entry->ChannelName) : nullptr;
                if (!channel) continue;
                WEMSystem().Tick();
                TWEMMaterialMapSource* source = GetMapSourceByID(entry->TargetID);
                const TWEMMaterialMap* materialMap =
                    source && maps ? maps->GetMaterialMapForSource(step.Mesh, source, true) : nullptr;
                channel->SetMapID(materialMap ? materialMap->GetID() : 0);
            }
        }
        if (maps) maps->RenderOverdrawMaps();
        PostMapRefreshEvents();
    }
};

const MapRecordsAssignmentsKind MapRecordsAssignmentRecords;

} // namespace

void KVX_UndoManager::PushMapAssignmentsUndo(KVX_Object* object, const char* text, bool keepRedo)
{
    // Nothing to record, and no edit follows: the redo list stays.
    if (!object || !object->Mesh) return;
    if (!keepRedo) ClearRedoList();
    RecordMapAssignments(object, UndoList, text);
}

void KVX_UndoManager::RecordMapAssignments(KVX_Object* object, KVX_Undo_Node*& list, const char* text)
{
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) return;
    KVX_Undo_Node* node = CreateNode(object, UndoTypeMapAssignments, -1);
    if (!node) return;
    std::unique_ptr<KVX_Undo_Node> owned(node);
    if (text) owned->SetDescription(text);
    auto assignments = std::make_unique<KVX_MapAssignments>();
    const TWEMMaterialList& materials = mesh->GetMaterialList();
    for (int32_t m = 0; m < materials.GetCount(); ++m) {
        const TWEMMaterial* material = materials.GetMaterial(m);
        if (!material) continue;
        for (const TWEMMaterialChannel* channel : material->GetChannels()) {
            if (!channel) continue;
            KVX_MapAssignmentNode& entry = assignments->AddEntry();
            entry.MaterialName = material->GetName();
            entry.ChannelName = channel->GetName();
            // The map itself, not the image of its current layer: the channel shows the
            // composite of all layers.
            if (const TWEMMaterialMapSource* source = MapRecordsChannelSource(*channel))
                entry.MapSourceID = entry.TargetID = source->GetID();
        }
    }
    owned->Payload = std::move(assignments);
    PushNode(list, owned.release());
}

// ==== tiling ====

namespace {

// The tiling values of the brush tile manager.
class MapRecordsTilingKind final : public KVX_UndoRecordKind {
public:
    MapRecordsTilingKind() : KVX_UndoRecordKind(UndoTypeBrushTiling, MapRecordsOwner::None) {}

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        ShowMapRecordMessage(step, UndoingMapAssignmentsTextID, RedoingMapAssignmentsTextID);
        if (step.OtherList) undo.RecordTiling(*step.OtherList, node.Description.c_str());
        auto* tiling = dynamic_cast<KVX_Tiling_UndoNode*>(node.Payload.get());
        KVX_WorkerManager* managers = GetManagers();
        KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
        if (!tiling || !tiles) return;
        tiles->TileRotationMatrix = tiling->TileRotationMatrix;
        std::copy_n(tiling->TileCentre, 3, tiles->TileCentre);
        tiles->SetTileWidth(tiling->TileWidth);
        tiles->SetTileHeight(tiling->TileHeight);
        tiles->SetTilingStyle(tiling->BrushTilingStyle);
        PostMapRefreshEvents();
    }
};

const MapRecordsTilingKind MapRecordsTilingRecords;

} // namespace

void KVX_UndoManager::PushTilingUndo(const char* text, bool keepRedo)
{
    if (!keepRedo) ClearRedoList();
    RecordTiling(UndoList, text);
}

void KVX_UndoManager::RecordTiling(KVX_Undo_Node*& list, const char* text)
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    if (!tiles) return;
    KVX_Undo_Node* node = CreateNode(nullptr, UndoTypeBrushTiling, -1);
    if (!node) return;
    std::unique_ptr<KVX_Undo_Node> owned(node);
    if (text) owned->SetDescription(text);
    auto tiling = std::make_unique<KVX_Tiling_UndoNode>();
    tiling->BrushTilingStyle = tiles->BrushTilingStyle;
    tiling->TileRotationMatrix = tiles->TileRotationMatrix;
    std::copy_n(tiles->TileCentre, 3, tiling->TileCentre);
    tiling->TileWidth = tiles->TileWidth;
    tiling->TileHeight = tiles->TileHeight;
    owned->Payload = std::move(tiling);
    PushNode(list, owned.release());
}
