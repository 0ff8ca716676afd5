#include "materials/KVX_MapManager.h"

#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/TWEMMaterialMapSource.h"

namespace {

constexpr int NewMapNameTextID = 1065;
constexpr int32_t BaseLayerMadeCurrentEvent = 12019;

} // namespace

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
    map->SetName("%s", WEMLanguage().GetText(NewMapNameTextID));
    const float white[3] = {1.0f, 1.0f, 1.0f};
    map->CreateFilled(DefaultMapSize, DefaultMapSize, white);
    return AddMap(std::move(map));
}

TWEMMaterialMapSource* KVX_MapManager::AddMap(std::unique_ptr<TWEMMaterialMapSource> map)
{
    if (!map) return nullptr;
    map->SetLayerStack(LayerStack.get());
    TWEMMaterialMapSource* result = map.get();
    MapTree->AddMember(map.release());
    return result;
}

TWEMMaterialMapSource* KVX_MapManager::GetMap(int32_t index) const
{
    const WEMList<KVX_Thingy*>& members = MapTree->GetMembers();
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
    return {maps.begin(), maps.end()};
}

KVX_MapLayer* KVX_MapManager::GetBaseLayer() const
{
    for (KVX_Thingy* member : LayerStack->GetMembers())
        if (auto* layer = dynamic_cast<KVX_MapLayer*>(member); layer && layer->IsBase()) return layer;
    return nullptr;
}

void KVX_MapManager::RefreshCurrentMapLayers()
{
    KVX_MapLayer* base = GetBaseLayer();
    if (!TWEMMaterialMapSource::GetCurrentLayer(LayerStack.get()) && base) {
        LayerStack->SetCurrentLayer(base);
        PostEventID(BaseLayerMadeCurrentEvent);
    }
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
    // The meshes' material maps that referred to these maps go once the scene holds meshes.
}

void CollectMapSources(const WEMList<KVX_Thingy*>& list, std::deque<TWEMMaterialMapSource*>& out)
{
    out.clear();
    for (KVX_Thingy* entry : list)
        if (auto* map = dynamic_cast<TWEMMaterialMapSource*>(entry)) out.push_back(map);
}

void CollectMapSourcesInTree(KVX_TreeGroup* top, std::deque<TWEMMaterialMapSource*>& out, bool onlySelected)
{
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(top, members);
    CollectMapSources(members, out);
    if (onlySelected) std::erase_if(out, [](TWEMMaterialMapSource* map) { return !map->IsSelected(); });
}
