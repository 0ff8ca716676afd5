#pragma once
// The scene's image maps and the one layer stack they share. This is the part of the map
// manager that layers and compositing need: the stack "Image Map Layers", the map tree
// "Image Maps", making maps and finding them. Until the application keeps a registry of
// managers, the one manager is a process-wide object reached through GetMapManager().
#include "foundation/KVX_Manager.h"

#include <cstdint>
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

private:
    std::unique_ptr<KVX_MapLayerGroup> LayerStack;
    std::unique_ptr<KVX_TopTreeGroup> MapTree;
};

// The process-wide manager, made on first use.
KVX_MapManager& GetMapManager();
// Deletes the manager with every map and layer (tests, scene reset); the next
// GetMapManager() makes a fresh one.
void ResetMapManager();

// The maps among the members of the tree below top (with its child groups), in tree order;
// out is emptied first.
void CollectMapSourcesInTree(KVX_TreeGroup* top, std::vector<TWEMMaterialMapSource*>& out, bool onlySelected);
