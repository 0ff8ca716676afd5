// Map of this file:
//   stack
//   map layer stack
#include "materials/KVX_LayerGroup.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/StringUtils.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

namespace {

// Deletes the images the scene's maps hold for the member when it is a layer.
void DetachLayerData(KVX_Thingy* member)
{
    auto* layer = dynamic_cast<KVX_LayerDefinition*>(member);
    if (!layer) return;
    // Taken as a copy, because DetachFromDataSet makes the layer forget each set, which would
    // change the layer's own map in the middle of the walk.
    const std::map<int32_t, int32_t> sets = layer->GetDataSetIDs();
    for (const auto& entry : sets) layer->DetachFromDataSet(static_cast<uint32_t>(entry.first));
}

} // namespace

KVX_LayerGroup* FindLayerGroupByID(uint32_t id) { return id ? GetThingyAs<KVX_LayerGroup>(id) : nullptr; }

// ==== stack ====

KVX_TreeGroup* KVX_LayerGroup::GetRootGroup()
{
    KVX_TreeGroup* group = this;
    while (KVX_TreeGroup* parent = group->GetParentGroup()) group = parent;
    return group;
}

// Null when the top of the tree is not itself a layer stack, so callers in this class test the
// result before they use it.
KVX_LayerGroup* KVX_LayerGroup::GetRootStack() { return dynamic_cast<KVX_LayerGroup*>(GetRootGroup()); }

KVX_LayerDefinition* KVX_LayerGroup::CreateLayer()
{
    KVX_LayerDefinition* layer = NewLayerObject();
    if (!layer) return nullptr;
    // The id is the root's even when this group is nested, so every layer of one tree names the
    // same stack. Under a root that is no layer stack the layer keeps id 0.
    if (KVX_LayerGroup* root = GetRootStack()) layer->SetStackID(root->GetID());
    AddMember(layer);
    return layer;
}

void KVX_LayerGroup::SetCurrentLayer(KVX_LayerDefinition* layer)
{
    // Only the root's field is written. A null layer stores 0, after which GetCurrentLayer falls
    // back to the root's first member.
    if (KVX_LayerGroup* root = GetRootStack()) root->CurrentLayerID = layer ? layer->GetID() : 0;
}

void KVX_LayerGroup::DeleteAllLayers()
{
    WEMList<KVX_Thingy*> members;
    CollectAllMembers(this, members);
    // The data has to go while the layers still exist, since only they know which data sets hold
    // something for them. DeleteContents comes after.
    for (KVX_Thingy* member : members) DetachLayerData(member);
    DeleteContents();
    // The lookup fails once the layer is deleted. A current layer that sits in another branch of
    // the tree is still found and stays current.
    if (KVX_LayerGroup* root = GetRootStack(); root && !FindLayerDefinitionByID(root->CurrentLayerID))
        root->CurrentLayerID = 0;
}

KVX_LayerDefinition* KVX_LayerGroup::GetCurrentLayer()
{
    KVX_LayerGroup* root = GetRootStack();
    if (!root) return nullptr;
    if (KVX_LayerDefinition* current = FindLayerDefinitionByID(root->CurrentLayerID)) return current;
    WEMList<KVX_Thingy*>& members = root->GetMembers();
    if (members.IsEmpty()) return nullptr;
    // Only the root's first direct member is tried. If it is not a layer, the result is null and
    // the stored id is left as it was.
    auto* first = dynamic_cast<KVX_LayerDefinition*>(members[0]);
    if (first) root->CurrentLayerID = first->GetID();
    return first;
}

// ==== map layer stack ====

KVX_LayerDefinition* KVX_MapLayerGroup::NewLayerObject() { return new KVX_MapLayer; }

KVX_LayerDefinition* KVX_MapLayerGroup::CreateLayer()
{
    KVX_LayerDefinition* layer = KVX_LayerGroup::CreateLayer();
    if (!layer) return nullptr;
    // Counted after the base call has appended the new layer, so 1 means it is the first and a
    // second layer gives 2 and returns early. Only this group's own list counts, so the first
    // layer of a nested group takes copies too.
    size_t layers = 0;
    for (KVX_Thingy* member : GetMembers())
        if (dynamic_cast<KVX_LayerDefinition*>(member)) ++layers;
    if (layers != 1) return layer;

    // The first layer takes over what every map of the scene shows so far.
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->MapManager) return layer;
    std::deque<TWEMMaterialMapSource*> maps;
    CollectMapSourcesInTree(managers->MapManager->GetMapTree(), maps, false);
    for (TWEMMaterialMapSource* map : maps) {
        TWEMMaterialMapSource* image = map->GetLayerImage(layer, true);
        // A map that answers with itself is passed over, as it would otherwise be copied onto
        // itself.
        if (!image || image == map) continue;
        // The copy's resize leaves the image's mask opaque, as a map without a mask is.
        image->CopyFrom(*map);
        if (map->GetMaskPixels()) image->GetMask().CopyPixelsFrom(map->GetMask());
        map->MarkAllTilesChanged();
    }
    return layer;
}

void KVX_MapLayerGroup::MarkAllLayersChanged()
{
    // Walks a copy of the member list, and only this group's own; layers in child groups are not
    // reached, unlike in RecompositeMaps.
    std::deque<KVX_Thingy*> members = GetMembers().ToDeque();
    for (KVX_Thingy* member : members)
        if (auto* layer = dynamic_cast<KVX_MapLayer*>(member)) layer->MarkDataChanged();
}

void KVX_MapLayerGroup::RecompositeMaps()
{
    WEMList<KVX_Thingy*> members;
    CollectAllMembers(this, members);
    std::vector<uint32_t> maps;
    for (KVX_Thingy* member : members) {
        const auto* layer = dynamic_cast<KVX_MapLayer*>(member);
        if (!layer) continue;
        for (const auto& entry : layer->GetDataSetIDs()) {
            const auto id = static_cast<uint32_t>(entry.first);
            // Keeps each id once: layers with data in maps 5 and 9 and in map 5 give 5, 9, so map
            // 5 is composited a single time.
            if (std::find(maps.begin(), maps.end(), id) == maps.end()) maps.push_back(id);
        }
    }
    for (const uint32_t id : maps) {
        // A layer's data sets can also be vertex maps, and an id may outlive its map; the type
        // check drops both.
        auto* map = GetThingyAs<TWEMMaterialMapSource>(id);
        if (!map) continue;
        map->MarkAllTilesChanged();
        map->CompositeLayers(false);
    }
}

bool KVX_MapLayerGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    auto* child = new KVX_MapLayerGroup;
    // The name goes through "%s" so that a percent sign in the file's text is not taken for a
    // format.
    child->SetName("%s", value);
    // Linked before it is read, so that its layers find the root stack. A block that raises
    // an error is taken out again with the layers and images it made: no half-read group
    // stays behind, as with every other tree.
    AddChild(child);
    try {
        child->LoadFromStream_Text(stream);
    } catch (...) {
        WEMList<KVX_Thingy*> made;
        CollectAllMembers(child, made);
        for (KVX_Thingy* member : made) DetachLayerData(member);
        child->Detach();
        delete child;
        throw;
    }
    return true;
}

bool KVX_MapLayerGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    // A false from the base is handed on at once, before the key is compared here.
    if (!KVX_TreeGroup::LoadFromStream_Text_ConsiderCommand(stream, key, value)) return false;
    if (CompareNoCase(key, "mapLayer") != 0) return true;
    KVX_LayerDefinition* layer = CreateLayer();
    if (!layer) return true;
    try {
        layer->LoadFromStream_Text(stream);
    } catch (...) {
        // The layer joined the list, and may have received images from CreateLayer, before its
        // block was read. So its images go first, then its list entry, then the layer, and the
        // error travels on to the caller.
        DetachLayerData(layer);
        GetMembers().Remove(layer);
        delete layer;
        throw;
    }
    return true;
}
