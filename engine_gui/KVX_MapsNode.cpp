/*
 * Lays out one thumbnail per map and turns clicks, drags and drops on it into events that carry
 * the map's id. KVX_MapsNode::Rebuild creates the thumbnails and fills their event templates; the
 * handlers later read the ids back from IDParameters, so the slot numbers on both sides must
 * agree. A thumbnail holds no pointer to its map but looks it up by id whenever it draws or is
 * pressed, so it can outlive the map. The selection itself lives in the map manager's tree, where
 * Draw finds it through the map.
 */
#include "engine_gui/KVX_MapsNode.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ObjectManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Node.h"
#include "tgui/TGui_Paint.h"

namespace {

constexpr int32_t ThumbnailRefreshEvent = 12018, ThumbnailDropEvent = 11011;
constexpr int NoMapsLineTextID = 258, ThumbnailHintTextID = 683;

KVX_MapManager* MapManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->MapManager : nullptr;
}

// The hint "Name: %s\n\nSize: %d x %d" filled by hand: a map's name is no format.
std::string MapHint(const TWEMMaterialMapSource& map)
{
    std::string hint = FillTextSlot(ThumbnailHintTextID, map.GetName());
    // Each pass fills the first "%d" that is left, so width must come before height: for a 512 x
    // 256 map "%d x %d" becomes "512 x %d", then "512 x 256". A translated text with fewer slots
    // just drops the rest.
    for (int32_t side : {map.GetWidth(), map.GetHeight()})
        if (const size_t slot = hint.find("%d"); slot != std::string::npos) hint.replace(slot, 2, std::to_string(side));
    return hint;
}

} // namespace

// ==== the thumbnail ====

KVX_MapNode::KVX_MapNode(TGui_Node* parent, uint32_t mapID) : TGui_Node(parent), MapID(mapID)
{
    SetText("", false);
    Clickable = true;
}

bool KVX_MapNode::OnClick(int x, int y)
{
    // The base class handles the click before the refresh is posted, so the refresh comes after
    // the selection has changed.
    TGui_Node::OnClick(x, y);
    PostEventID(ThumbnailRefreshEvent);
    return true;
}

bool KVX_MapNode::OnRightClick(int x, int y)
{
    TGui_Node::OnRightClick(x, y);
    KVX_WorkerManager* managers = GetManagers();
    KVX_Mesh* mesh = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
    if (mesh) {
        // The list is indexed by position and MapID is a registry id: this finds no entry.
        TWEMMaterialMapList& list = mesh->GetMaterialMaps();
        const bool inList = MapID < list.Count() && list[MapID];
        list.CursorIndex = inList ? std::ptrdiff_t(MapID) : -1;
    }
    PostEventID(ThumbnailRefreshEvent);
    return true;
}

void KVX_MapNode::Draw()
{
    using namespace TGuiPaint;
    const float w = float(Width), h = float(Height);
    SetColour(FaceColour, false);
    Quad(0, 0, w, h);
    // Looked up anew at each draw: once the map is gone this is null, and the steps that need it
    // are skipped.
    TWEMMaterialMapSource* map = MapID ? GetMapSourceByID(MapID) : nullptr;
    if (map) {
        const float* colour = map->GetDefaultColor();
        Colour(colour[0], colour[1], colour[2]);
        Quad(0, 0, w, h);
        // The upload comes before the name is asked for; while the name is 0 the map's plain
        // colour stays visible.
        map->UploadPreviewTexture();
        if (const uint32_t texture = map->GetPreviewTextureName()) {
            BindNearestTexture(texture);
            Colour(1, 1, 1);
            // On a 90 pixel thumbnail the picture spans 2 to 88 both ways, and the whole texture
            // is stretched over that square whatever the map's proportions.
            const Vertex corners[4] = {{2, 2, 1, 1, 1, 1, 0, 0},
                                       {w - 2, 2, 1, 1, 1, 1, 1, 0},
                                       {w - 2, h - 2, 1, 1, 1, 1, 1, 1},
                                       {2, h - 2, 1, 1, 1, 1, 0, 1}};
            Quad(corners, false, true);
            BindNearestTexture(0);
        }
    }
    // Texturing has to be off before the frame and the outline, which are drawn in plain colours.
    Texturing(false);
    DrawBevel(0, 0, Width, Height, false, 1);
    if (map && map->IsSelected()) {
        LineWidth(4);
        Colour(1, 1, 0);
        const float outline[8] = {1, 0, w - 1, 0, w - 1, h - 2, 1, h - 2};
        LineLoop(outline, 4);
        // Line width is drawing state that outlasts this node, so it goes back to 1 for whatever
        // is drawn next.
        LineWidth(1);
    }
}

bool KVX_MapNode::OnPress(WEMEvent* event)
{
    const uint32_t id = event ? event->IDParameters[1] : 0;
    TWEMMaterialMapSource* map = id ? GetMapSourceByID(id) : nullptr;
    KVX_MapManager* maps = MapManager();
    if (!map || !maps) return false;
    maps->GetMapTree()->Select(map->GetID(), WEMSystem().IsShiftDown(), WEMSystem().IsAltDown());
    return true;
}

// ==== the panel ====

KVX_MapsNode::KVX_MapsNode(TGui_Node* parent) : TGui_Node(parent)
{
    SetText("", false);
}

void KVX_MapsNode::Rebuild()
{
    DeleteChildren();
    // Made on the first Rebuild and kept, since it depends only on the panel's id. It names no map
    // in IDParameters[1], unlike the thumbnails' templates below.
    if (!RightClickTemplate) {
        RightClickTemplate = std::make_unique<WEMEvent>(&KVX_MainWindow::ShowMapsMenuAtPointer, GetID(), -1);
        RightClickTemplate->IDParameters[2] = GetID();
    }
    int x = HorizontalPadding, y = VerticalSpacing;
    KVX_MapManager* maps = MapManager();
    const std::vector<TWEMMaterialMapSource*> all = maps ? maps->GetMaps() : std::vector<TWEMMaterialMapSource*>();
    // Covers both a missing map manager and a manager without maps.
    if (all.empty()) {
        auto* none = new TGui_Text(this);
        none->SetText(UIText(NoMapsLineTextID), true);
        none->SetPosition(x, y);
        return;
    }
    constexpr int side = KVX_MapNode::Side;
    for (TWEMMaterialMapSource* map : all) {
        auto* node = new KVX_MapNode(this, map->GetID());
        node->SetPosition(x, y);
        node->Width = node->Height = side;
        // Draw covers this white face with the map's default colour, so it shows only after the
        // map is gone.
        for (float& c : node->FaceColour) c = 1.0f;
        node->BrightnessApplies = false;
        node->SetDescription("%s", MapHint(*map).c_str());
        node->ClickTemplate = std::make_unique<WEMEvent>(&KVX_MapNode::OnPress, node->GetID(), -1);
        node->ClickTemplate->IDParameters[1] = map->GetID();
        // GetID() here is the panel's id, whereas the click template above targets the thumbnail
        // itself.
        node->RightClickTemplate = std::make_unique<WEMEvent>(&KVX_MainWindow::ShowMapsMenuAtPointer, GetID(), -1);
        node->RightClickTemplate->IDParameters[1] = map->GetID();
        node->RightClickTemplate->IDParameters[2] = GetID();
        node->DragTextSource = true;
        node->DragText = "Map " + std::to_string(map->GetID());
        node->DropTemplate = std::make_unique<WEMEvent>(ThumbnailDropEvent);
        // The drop event carries the map in slot 0, while the click templates use slot 1.
        node->DropTemplate->IDParameters[0] = map->GetID();
        x += HorizontalPadding + side;
        // Wraps when the next thumbnail would cross the right edge. With a padding of 4 and a
        // width of 230, thumbnails go to x 4 and 98; the next x, 192, exceeds 140 and starts a new
        // row. The test comes after placing, so even a narrow panel gets one per row. Width is
        // read only here, so a resized panel needs another Rebuild to wrap anew.
        if (x > Width - side) {
            x = HorizontalPadding;
            y += VerticalSpacing + side;
        }
    }
}
