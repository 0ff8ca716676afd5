#pragma once
// The scene's image maps and the one layer stack they share: the stack "Image Map Layers",
// the map tree "Image Maps", making, finding and deleting maps. The one manager belongs to
// the registry (GetManagers()->MapManager); it overrides none of the manager hooks.
#include "foundation/KVX_Manager.h"

#include "foundation/WEMList.h"
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class KVX_MapLayer;
class KVX_MapLayerGroup;
class KVX_TopTreeGroup;
class KVX_TreeGroup;
class TWEMMaterialMapSource;

class KVX_MapManager : public KVX_Manager {
public:
    // Creates the layer stack and the map tree.
    KVX_MapManager();
    // Deletes the maps (with their layer images), then the stack with its layers.
    ~KVX_MapManager() override;

    KVX_MapLayerGroup* GetLayerStack() const { return LayerStack.get(); }
    KVX_TopTreeGroup* GetMapTree() const { return MapTree.get(); }

    // A 2048 x 2048 white map named "New Map.PNG", following the layer stack, appended to
    // the map list.
    TWEMMaterialMapSource* CreateMap();
    // Takes ownership of a map made elsewhere (reader, importer): links it to the stack and
    // appends it to the map list.
    TWEMMaterialMapSource* AddMap(std::unique_ptr<TWEMMaterialMapSource> map);
    // Position in the map list; null outside it or when that member is no map.
    TWEMMaterialMapSource* GetMap(int32_t index) const;
    // Any map of the tree by id; null when gone or not in the tree.
    TWEMMaterialMapSource* FindMap(uint32_t id) const;
    // Every map of the tree, in tree order.
    std::vector<TWEMMaterialMapSource*> GetMaps() const;

    // The first member of the stack that is a map layer with IsBase set.
    KVX_MapLayer* GetBaseLayer() const;
    // Makes sure the stack has a current layer (falling back to the base layer, which posts
    // event 12019), then numbers the layers in list order: their order numbers are the
    // compositing order.
    void RefreshCurrentMapLayers();
    // Display composite of every map.
    void CompositeAllMaps();
    // Redraws the overdraw maps for the current viewport. The overdraw maps come with the
    // map commands; until then there is nothing to draw.
    void RenderOverdrawMaps() {}

    // Deletes every layer (and child group) of the stack, with the images the maps hold for
    // them; the maps stay, showing what they showed. The scene reset runs this first...
    void DeleteAllMapLayers();
    // ...and then this: deletes every map of the tree, with its layer images, and empties it.
    void DeleteAllMaps();

private:
    std::unique_ptr<KVX_MapLayerGroup> LayerStack;
    std::unique_ptr<KVX_TopTreeGroup> MapTree;
};

// The entries of list that are image maps, in list order; out is emptied first.
void CollectMapSources(const WEMList<KVX_Thingy*>& list, std::deque<TWEMMaterialMapSource*>& out);
// The image maps among the members of top and of its child groups, depth first, each
// group's members before its children; with onlySelected, only selected members.
// out is emptied first.
void CollectMapSourcesInTree(KVX_TreeGroup* top, std::deque<TWEMMaterialMapSource*>& out, bool onlySelected);
