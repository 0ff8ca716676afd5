// Map of this file:
//   maps and layers
//   material maps
//   painting
//   export names
//   collecting maps
#include "materials/KVX_MapManager.h"

#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "materials/WEMPolyMesh2_Materials.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_ToolManager.h"

#include <string>

namespace {

constexpr int NewMapNameTextID = 1065;
// Used as a format string with one channel name as its argument, so each translation needs exactly
// one string placeholder.
constexpr int ViewDependentChannelTextID = 463;
constexpr int32_t BaseLayerMadeCurrentEvent = 12019;

// The standard channels with their switches, in the order the warnings name them.
struct PaintChannelSwitch {
    const char* Name;
    // A pointer to member, so the table holds no state and reads the switch from whichever tool
    // manager it is applied to; nonzero is on.
    unsigned char KVX_ToolManager::*Switch;
};
constexpr PaintChannelSwitch PaintChannelSwitches[] = {
    {"Color", &KVX_ToolManager::PaintChannelColor},
    {"Bump", &KVX_ToolManager::PaintChannelBump},
    {"Transparency", &KVX_ToolManager::PaintChannelTransparency},
    {"Displacement", &KVX_ToolManager::PaintChannelDisplacement},
    {"Ambient", &KVX_ToolManager::PaintChannelAmbient},
    {"Specular", &KVX_ToolManager::PaintChannelSpecular},
};

// Whether the channel is a standard one (exact name) whose switch is on.
bool IsSwitchedOn(const KVX_ToolManager& tools, std::string_view channelName)
{
    // A channel name outside the table counts as switched off, so such a channel can be painted
    // only as the shown one, through PaintChannelCurrent.
    for (const PaintChannelSwitch& entry : PaintChannelSwitches)
        if (channelName == entry.Name) return tools.*entry.Switch != 0;
    return false;
}

// Blur and Smudge take their colours from what the viewport shows, so they can only paint
// the shown channel.
bool IsViewDependentStroke(const KVX_ToolManager& tools)
{
    // The cast also gives null when there is no current tool, which then counts as an ordinary
    // stroke.
    const auto* brush = dynamic_cast<const KVX_TouchupBrush*>(tools.GetCurrentTool());
    if (!brush) return false;
    const int32_t mode = brush->GetBlendMode();
    return mode == KVX_PaintBrush_BaseV3::BlendBlur || mode == KVX_PaintBrush_BaseV3::BlendSmudge;
}

KVX_ObjectManager* GetObjectManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ObjectManager : nullptr;
}

// Every object's mesh, in object order.
template <class Fn>
void ForEachMesh(Fn&& fn)
{
    // Without an object manager nothing is visited and no error is raised, so callers do their
    // work on the maps and skip the meshes. Objects without a mesh are passed over.
    KVX_ObjectManager* objects = GetObjectManager();
    if (!objects) return;
    std::deque<KVX_Object*> list;
    for (KVX_Object* object : objects->GetObjects(list, 0))
        if (object->Mesh) fn(*object->Mesh);
}

} // namespace

// ==== maps and layers ====

KVX_MapManager::KVX_MapManager()
    : LayerStack(std::make_unique<KVX_MapLayerGroup>()), MapTree(std::make_unique<KVX_TopTreeGroup>())
{
    LayerStack->SetName("Image Map Layers");
    LayerStack->SetBoolProperty("NO_RENAME", true);
    LayerStack->SetBoolProperty("DISPLAY_REVERSED", true);
    MapTree->SetName("Image Maps");
    MapTree->SetBoolProperty("NO_RENAME", true);
}

KVX_MapManager::~KVX_MapManager()
{
    // The maps first: their layer images are tied to the layers of the stack.
    MapTree.reset();
    LayerStack.reset();
}

TWEMMaterialMapSource* KVX_MapManager::CreateMap()
{
    auto map = std::make_unique<TWEMMaterialMapSource>();
    // SetName takes a format, so the text goes in as an argument and a percent sign in it stays
    // plain text.
    map->SetName("%s", WEMLanguage().GetText(NewMapNameTextID));
    const float white[3] = {1.0f, 1.0f, 1.0f};
    // The unique_ptr still owns the map here, so an exception while the pixels are made frees it
    // and the tree never sees a half-made map.
    map->CreateFilled(DefaultMapSize, DefaultMapSize, white);
    return AddMap(std::move(map));
}

TWEMMaterialMapSource* KVX_MapManager::AddMap(std::unique_ptr<TWEMMaterialMapSource> map)
{
    if (!map) return nullptr;
    // The stack is set before the map joins the tree, so that no map found through the tree lacks
    // its layers.
    map->SetLayerStack(LayerStack.get());
    // Taken before release() empties the pointer. From then on the tree owns the map and the
    // caller only borrows it.
    TWEMMaterialMapSource* result = map.get();
    MapTree->AddMember(map.release());
    return result;
}

TWEMMaterialMapSource* KVX_MapManager::GetMap(int32_t index) const
{
    const WEMList<KVX_Thingy*>& members = MapTree->GetMembers();
    // The index counts the direct members of the tree, groups included. An entry that is not a map
    // gives null, so a null result does not mean the end of the list; GetMaps also finds the maps
    // inside groups.
    if (index < 0 || size_t(index) >= members.Count()) return nullptr;
    return dynamic_cast<TWEMMaterialMapSource*>(members[size_t(index)]);
}

TWEMMaterialMapSource* KVX_MapManager::FindMap(uint32_t id) const
{
    if (!id) return nullptr;
    return dynamic_cast<TWEMMaterialMapSource*>(KVX_TopTreeGroup::FindByID(MapTree.get(), id, true, false));
}

std::vector<TWEMMaterialMapSource*> KVX_MapManager::GetMaps() const
{
    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(MapTree.get(), maps, false);
    // A copy of the pointers, so the tree may change while a caller walks it; the pointers
    // themselves do not outlive their maps.
    return {maps.begin(), maps.end()};
}

WEMList<TWEMMaterialMapSource*>* KVX_MapManager::CreateMapList() const
{
    // The caller must delete the list, but not the maps in it, which stay with the tree.
    auto* list = new WEMList<TWEMMaterialMapSource*>();
    for (TWEMMaterialMapSource* map : GetMaps()) list->Add(map);
    return list;
}

KVX_MapLayer* KVX_MapManager::GetBaseLayer() const
{
    // Looks at the direct members of the stack only and takes the first layer flagged as base, so
    // a second flagged one has no effect here.
    for (KVX_Thingy* member : LayerStack->GetMembers())
        if (auto* layer = dynamic_cast<KVX_MapLayer*>(member); layer && layer->IsBase()) return layer;
    return nullptr;
}

void KVX_MapManager::RefreshCurrentMapLayers()
{
    KVX_MapLayer* base = GetBaseLayer();
    // A current layer that is already set is left alone, and the event goes out only when the base
    // layer really takes over.
    if (!TWEMMaterialMapSource::GetCurrentLayer(LayerStack.get()) && base) {
        LayerStack->SetCurrentLayer(base);
        PostEventID(BaseLayerMadeCurrentEvent);
    }
    // Numbers follow the stack order from 0, and an empty entry uses none up: layer, null, layer
    // gives 0 and 1.
    int32_t position = 0;
    for (KVX_Thingy* member : LayerStack->GetMembers())
        if (member) member->SetOrderNumber(position++);
}

void KVX_MapManager::CompositeAllMaps()
{
    for (TWEMMaterialMapSource* map : GetMaps()) map->CompositeLayers(false);
}

void KVX_MapManager::DeleteAllMapLayers()
{
    LayerStack->DeleteAllLayers();
}

void KVX_MapManager::DeleteAllMaps()
{
    // The layers forget the maps first, so that no layer lists a deleted map as its data set.
    for (TWEMMaterialMapSource* map : GetMaps())
        for (const auto& entry : map->GetDataByLayer())
            if (KVX_LayerDefinition* layer = FindLayerDefinitionByID(entry.first))
                layer->RemoveDataSetID(static_cast<int32_t>(map->GetID()));
    MapTree->DeleteContents();
    // Runs after the maps are gone, as in DeleteHighlightedMaps, so that the meshes are swept in
    // their final state.
    RemoveUnusedMaterialMaps();
}

// ==== material maps ====

TWEMMaterialMap* KVX_MapManager::GetMaterialMapForSource(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map, bool create)
{
    if (!mesh || !map) return nullptr;
    const uint32_t id = map->GetID();
    // Matching by source id lets every channel of a mesh that uses the same image share one
    // material map. The first match wins.
    for (TWEMMaterialMap* materialMap : mesh->GetMaterialMaps())
        if (materialMap && materialMap->MapSourceID == id) return materialMap;
    return create ? CreateMaterialMap(mesh, map) : nullptr;
}

TWEMMaterialMap* KVX_MapManager::CreateMaterialMap(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map)
{
    if (!mesh) return nullptr;
    // A missing map means a new default one here, whereas GetMaterialMapForSource returns null for
    // it. This method also never looks for an existing material map, so calling it directly can
    // add a second one for the same image.
    if (!map) map = CreateMap();
    auto* materialMap = new TWEMMaterialMap();
    materialMap->MapSourceID = map->GetID();
    mesh->GetMaterialMaps().Add(materialMap);
    return materialMap;
}

void KVX_MapManager::AssignMapToMaterialChannel(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map,
                                                TWEMMaterial* material, std::string_view channelName)
{
    // Missing arguments are ignored quietly, while a channel name the material lacks is an error.
    // Checking the channel here keeps the two messages apart, because the Try variant answers
    // false for both causes.
    if (!mesh || !map || !material) return;
    if (!material->GetChannel(channelName)) ThrowError("Channel == NULL in AssignMapToMaterialChannel");
    if (!TryAssignMapToMaterialChannel(mesh, map, material, channelName))
        ThrowError("Map == NULL in AssignMapToMaterialChannel");
}

bool KVX_MapManager::TryAssignMapToMaterialChannel(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map,
                                                   TWEMMaterial* material, std::string_view channelName)
{
    if (!mesh || !map || !material) return false;
    // The channel first, so that a name the material lacks leaves no material map behind.
    TWEMMaterialChannel* channel = material->GetChannel(channelName);
    if (!channel) return false;
    TWEMMaterialMap* materialMap = GetMaterialMapForSource(mesh, map, true);
    if (!materialMap) return false;
    // The channel stores the id of the mesh's material map, not of the image map. The image is
    // reached in two steps, from the channel to the material map and from its MapSourceID to the
    // source.
    channel->SetMapID(materialMap->GetID());
    return true;
}

void KVX_MapManager::RemoveUnusedMaterialMaps()
{
    // The leading colons select the free function. Without them the name would find this member,
    // which takes no mesh, and the call would not compile.
    ForEachMesh([](TWEMPolyMesh& mesh) { ::RemoveUnusedMaterialMaps(mesh); });
}

void KVX_MapManager::MapChanged(TWEMMaterialMapSource* map)
{
    if (map) map->MarkChanged();
    // Every mesh is marked, whether or not it uses the map, and this happens even when map is
    // null.
    ForEachMesh([](TWEMPolyMesh& mesh) { mesh.MarkAllDirty(); });
}

// ==== painting ====

TWEMMaterialChannel* KVX_MapManager::GetViewportChannel(const KVX_Viewport* viewport, const TWEMMaterial* material) const
{
    if (!viewport || !material) return nullptr;
    return material->GetChannel(viewport->MaterialChannelName);
}

bool KVX_MapManager::GetPaintChannels(const TWEMMaterialMap* materialMap, const TWEMPolyMesh* mesh,
                                      const KVX_Viewport* viewport) const
{
    // Answers whether a stroke in this viewport may paint the material map: one paintable channel
    // that uses it, in any material of the mesh, is enough. With any of the inputs missing the
    // answer is no.
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    if (!materialMap || !mesh || !viewport || !tools) return false;
    const std::string& shown = viewport->MaterialChannelName;
    const bool viewDependent = IsViewDependentStroke(*tools);

    // The workers call this during a stroke: they must neither show nor record anything.
    if (viewDependent && WEMSystem().IsGuiThread())
        for (const PaintChannelSwitch& entry : PaintChannelSwitches)
            if (tools->*entry.Switch && CompareNoCase(entry.Name, shown) != 0)
                WEMSystem().ShowWarningIfNew(WEMLanguage().GetText(ViewDependentChannelTextID), entry.Name);

    // This switch allows the shown channel whatever its own switch says.
    const bool current = tools->PaintChannelCurrent != 0;
    const uint32_t id = materialMap->GetID();
    const TWEMMaterialList& materials = mesh->GetMaterialList();
    for (int32_t i = 0; i < materials.GetCount(); ++i) {
        const TWEMMaterial* material = materials.GetItem(i);
        if (!material) continue;
        for (const TWEMMaterialChannel* channel : material->GetChannels()) {
            if (!channel || channel->GetMapID() != id) continue;
            const std::string_view name = channel->GetName();
            const bool isShown = name == shown;
            const bool switchedOn = IsSwitchedOn(*tools, name);
            // Say Bump is shown, only the Color switch is on and PaintChannelCurrent is off. A map
            // used by Color passes the second test with an ordinary brush but fails with Blur or
            // Smudge. A map used only by Bump fails both tests until the Bump switch or
            // PaintChannelCurrent is on.
            if (isShown && (current || switchedOn)) return true;
            if (!viewDependent && switchedOn) return true;
        }
    }
    return false;
}

void KVX_MapManager::PreparePaintTargets(const KVX_Viewport* viewport)
{
    // The second pass only ever sets the flag, so marks left from an earlier viewport or other
    // switches must be cleared first.
    ForEachMesh([](TWEMPolyMesh& mesh) {
        for (TWEMMaterialMap* materialMap : mesh.GetMaterialMaps())
            if (materialMap) materialMap->PaintTarget = false;
    });
    // With a null viewport GetPaintChannels refuses every map, so all of them stay unmarked.
    ForEachMesh([this, viewport](TWEMPolyMesh& mesh) {
        for (TWEMMaterialMap* materialMap : mesh.GetMaterialMaps())
            if (materialMap && GetPaintChannels(materialMap, &mesh, viewport)) materialMap->PaintTarget = true;
    });
}

// ==== export names ====

void KVX_MapManager::PrefixMapFileNames()
{
    // Gives each map in use a file name made of its old folder and its present name, and copies
    // that to the channels using it. A map shared by several channels is handled once per channel.
    ForEachMesh([](TWEMPolyMesh& mesh) {
        const TWEMMaterialList& materials = mesh.GetMaterialList();
        for (int32_t i = 0; i < materials.GetCount(); ++i) {
            TWEMMaterial* material = materials.GetItem(i);
            if (!material) continue;
            for (TWEMMaterialChannel* channel : material->GetChannels()) {
                if (!channel || channel->GetMapID() == 0) continue;
                const auto* materialMap = GetThingyAs<TWEMMaterialMap>(channel->GetMapID());
                // If the material map itself cannot be found, the channel keeps its file name; if
                // only the image behind it is missing, the name is cleared.
                if (!materialMap) continue;
                TWEMMaterialMapSource* map = materialMap->GetSource();
                if (!map) {
                    channel->SetMapFileName("");
                    continue;
                }
                // Files written on either system name their folders with either separator.
                std::string name;
                GetFolderOfPath(name, map->GetMapFileName());
                // No separator is added, so the folder text has to end with its own. The old file
                // name is dropped together with its extension.
                name += map->GetName();
                WEMSystem().ShowStatus("%s", name.c_str());
                map->SetMapFileName(name);
                channel->SetMapFileName(name);
            }
        }
    });
}

// ==== collecting maps ====

void CollectMapSources(const WEMList<KVX_Thingy*>& list, std::deque<TWEMMaterialMapSource*>& out)
{
    // Earlier contents of out are dropped, so results of several calls do not add up.
    out.clear();
    for (KVX_Thingy* entry : list)
        if (auto* map = dynamic_cast<TWEMMaterialMapSource*>(entry)) out.push_back(map);
}

void CollectMapSourcesInTree(KVX_TreeGroup* top, std::deque<TWEMMaterialMapSource*>& out, bool onlySelected)
{
    WEMList<KVX_Thingy*> members;
    // Goes down into child groups too, so out also receives maps that are not direct members of
    // top.
    KVX_TreeGroup::CollectAllMembers(top, members);
    CollectMapSources(members, out);
    // Tests the map's own flag only: an unselected map inside a selected group is left out,
    // although deleting the selection would remove it. The remaining maps keep their order.
    if (onlySelected) std::erase_if(out, [](TWEMMaterialMapSource* map) { return !map->IsSelected(); });
}
