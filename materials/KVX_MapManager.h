#pragma once
// The scene's image maps and the one layer stack they share: the stack "Image Map Layers",
// the map tree "Image Maps", making, finding and deleting maps, the meshes' material maps
// that tie channels to maps, and the paint targets of a stroke. The one manager belongs to
// the registry (GetManagers()->MapManager); it overrides none of the manager hooks.
//
// Everything runs on the GUI thread, except GetPaintChannels, which the touch-up brush's
// workers also call during a stroke.
//
// Map of this file:
//   material maps
//   painting
//   map commands on the maps highlighted in the map tree
#include "foundation/KVX_Manager.h"

#include "foundation/WEMList.h"
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

class KVX_MapLayer;
class KVX_MapLayerGroup;
class KVX_TopTreeGroup;
class KVX_TreeGroup;
class KVX_Viewport;
class TWEMMaterial;
class TWEMMaterialChannel;
class TWEMMaterialMap;
class TWEMMaterialMapSource;
class TWEMPolyMesh;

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
    // The same as a new list; the caller deletes the list, not the maps.
    WEMList<TWEMMaterialMapSource*>* CreateMapList() const;

    // ==== material maps ====

    // The mesh's first material map naming the map; with create, a new one when there is
    // none. Null without a mesh or a map.
    TWEMMaterialMap* GetMaterialMapForSource(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map, bool create);
    // A new material map of the mesh (which owns it) naming the map; without a map, a new
    // one is made first. Null without a mesh.
    TWEMMaterialMap* CreateMaterialMap(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map);
    // Points the material's channel of that name (ignoring case) at the mesh's material map
    // for the map, making it when needed. A missing mesh, map or material is ignored. For
    // code that knows the channel exists (the map-assignment command): a missing channel is
    // a programming mistake and raises the internal error.
    void AssignMapToMaterialChannel(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map, TWEMMaterial* material,
                                    std::string_view channelName);
    // The same for channel names that come from files (project reader, imports): raises
    // nothing and changes nothing when the assignment cannot be made, so the reader can
    // report a reading error. True when the channel now names the map; false when the mesh,
    // the map or the material is missing or the material has no channel of that name.
    bool TryAssignMapToMaterialChannel(TWEMPolyMesh* mesh, TWEMMaterialMapSource* map, TWEMMaterial* material,
                                       std::string_view channelName);
    // Drops, in every object's mesh, the material maps that no channel uses or whose map
    // is gone.
    void RemoveUnusedMaterialMaps();
    // The map (when given) is marked changed, and every object's mesh wholly dirty, whether
    // it uses the map or not.
    void MapChanged(TWEMMaterialMapSource* map);

    // ==== painting ====

    // The material's channel shown in the viewport (name compared ignoring case); null
    // without a viewport or a material, or when no channel matches.
    TWEMMaterialChannel* GetViewportChannel(const KVX_Viewport* viewport, const TWEMMaterial* material) const;
    // Whether a stroke in the viewport writes into the material map, from the tool
    // manager's paint-channel switches, the current brush's blend mode and the channels of
    // the mesh that use the material map (names compared exactly). On the GUI thread a
    // brush whose result depends on the view (Blur, Smudge) names each switched-on channel
    // it cannot paint in a warning shown only when new; on a worker thread the call only
    // reads.
    bool GetPaintChannels(const TWEMMaterialMap* materialMap, const TWEMPolyMesh* mesh,
                          const KVX_Viewport* viewport) const;
    // Rewrites PaintTarget of every object's material maps from GetPaintChannels.
    void PreparePaintTargets(const KVX_Viewport* viewport);
    // Before an export: every map a channel uses takes the file name "<folder of its file
    // name><map name>", and each such channel the same; a channel whose map is gone gets
    // an empty file name. Both setters then keep only the file name.
    void PrefixMapFileNames();

    // The first member of the stack that is a map layer with IsBase set.
    KVX_MapLayer* GetBaseLayer() const;
    // Makes sure the stack has a current layer (falling back to the base layer, which posts
    // event 12019), then numbers the layers in list order: their order numbers are the
    // compositing order.
    void RefreshCurrentMapLayers();
    // Display composite of every map.
    void CompositeAllMaps();
    // Rebuilds every map's overdraw map for the current viewport (KVX_OverdrawMaps.cpp):
    // 255 where a fan triangle of a painted polygon covers the texel centre, 127 and 63 in
    // a two-texel fringe, 0 elsewhere; all 255 for a map no painted material map draws.
    void RenderOverdrawMaps();

    // Deletes every layer (and child group) of the stack, with the images the maps hold for
    // them; the maps stay, showing what they showed. The scene reset runs this first...
    void DeleteAllMapLayers();
    // ...and then this: deletes every map of the tree, with its layer images, empties it and
    // drops the material maps left without a map.
    void DeleteAllMaps();

    // ==== map commands on the maps highlighted in the map tree (KVX_MapCommands.cpp) ====
    // Sides a command may give a map; sizes from dialogs outside this are refused.
    static constexpr int32_t MinCommandMapSide = 2;
    // Each export answers the event it posted: 1009 when nothing was highlighted, else 12018.
    int32_t ExportImageMap();
    int32_t ExportMapFromCurrentLayer();
    void ImportMapIntoCurrentLayer();
    void CopyPasteImageMap();
    void ClearImageMaps();
    void DeleteImageMaps();
    // Deletes the maps highlighted in the map tree and those in highlighted folders,
    // without asking: the layers forget them first, then every mesh drops the material maps
    // left without a map. The callers stop the view jobs first.
    void DeleteHighlightedMaps();
    void InvertImageMaps();
    void NormalizeImageMaps();
    void ConvertImageMapsToGreyscale();
    // False, with a box saying why and nothing made, for a refused name or size or when
    // the memory cannot be had.
    bool CreateImageMap(const std::string& name, int32_t width, int32_t height);
    // False, with nothing resized, when nothing is highlighted, the size is refused or the
    // memory for the new images cannot be had.
    bool ResizeImageMaps(int32_t width, int32_t height);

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

// Overdraw maps (KVX_OverdrawMaps.cpp).
// Adds the two-texel fringe to a one-byte image in place: a zero texel with a non-zero
// texel among its eight neighbours (clipped at the borders) becomes 127, then, in a second
// pass, one next to any non-zero texel becomes 63.
void DilateOverdrawMap(unsigned char* pixels, int32_t width, int32_t height);
