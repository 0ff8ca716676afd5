#pragma once
// Layer stacks: tree groups whose members are paint layers in compositing order (the first
// member is the bottom layer). The root group of a stack keeps the current layer; every
// group of the tree answers for it by walking up to the root.
#include "foundation/KVX_TreeGroup.h"

#include <cstdint>
#include <cstdio>

class KVX_LayerDefinition;
class KVX_MapLayer;

// A top tree group whose members are of type T.
template <class T>
class KVX_UnionGroup : public KVX_TopTreeGroup {
public:
    using MemberType = T;
};

class KVX_LayerGroup : public KVX_UnionGroup<KVX_MapLayer> {
public:
    KVX_LayerGroup() = default;

    // A new layer of the stack's kind, not yet in any list; the plain stack makes none.
    virtual KVX_LayerDefinition* NewLayerObject() { return nullptr; }
    // Makes a layer, records the root stack in it and appends it to this group's members.
    // Null when NewLayerObject makes none.
    virtual KVX_LayerDefinition* CreateLayer();
    // Asks every image that holds a layer of this group's own list to composite again.
    virtual void MarkAllLayersChanged() {}
    // Deletes the child groups and the members, each layer after its data in every data set
    // that holds data for it; a current layer that went is cleared.
    void DeleteAllLayers();

    // Both work from any group of the tree, on its root (when the root is a layer stack).
    void SetCurrentLayer(KVX_LayerDefinition* layer);
    // The stored layer while it exists; otherwise the root's first member, which is then
    // made current; null for an empty stack (nothing is stored then).
    KVX_LayerDefinition* GetCurrentLayer();
    uint32_t GetCurrentLayerID() const { return CurrentLayerID; }

    // The top of this group's tree, and the same as a layer stack (null when it is none).
    KVX_TreeGroup* GetRootGroup();
    KVX_LayerGroup* GetRootStack();

private:
    uint32_t CurrentLayerID = 0;
};

// The scene's stack of paint layers for image maps.
class KVX_MapLayerGroup : public KVX_LayerGroup {
public:
    KVX_MapLayerGroup() = default;

    // A KVX_MapLayer with its defaults.
    KVX_LayerDefinition* NewLayerObject() override;
    // As the base; when the new layer is the first of this group's list, every image map of
    // the scene gets an image for it holding a copy of the map's pixels and mask, and is
    // marked changed in all its tiles.
    KVX_LayerDefinition* CreateLayer() override;
    void MarkAllLayersChanged() override;
    // Every image map that keeps an image for a layer of this group or the groups below it
    // lists all its tiles as changed and composites them again, each map once: after a
    // reorder the composite depends on every tile, not only on those marked before.
    void RecompositeMaps();

    // Nested "group" blocks become child stacks.
    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
    // "mapLayer" (any case) creates a layer and lets it read its block.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
};

// Registry lookup and type check: null for 0, a gone id or another type.
KVX_LayerGroup* FindLayerGroupByID(uint32_t id);
