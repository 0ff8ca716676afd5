#pragma once
// The scene objects: the "Objects" tree that owns them and the scene box that framing and
// the camera tools use. Current objects, object queries and edits come with the objects.
#include "foundation/KVX_Manager.h"

#include <cstddef>
#include <memory>

class KVX_TopTreeGroup;

class KVX_ObjectManager : public KVX_Manager {
public:
    KVX_ObjectManager();
    ~KVX_ObjectManager() override;
    KVX_TopTreeGroup* GetObjectTree() const { return ObjectTree.get(); }

    // Entries of every member list of the tree (the tree lists nothing but objects).
    size_t GetObjectCount() const;
    // Invalidates every manager first, so that no background job walks the tree while it
    // changes; then deletes every object, in tree order, and every folder. The root stays.
    void DeleteAllObjects();
    // A full redraw of the four viewports and a new display-list generation.
    void InvalidateDisplayLists();

    // Scene box (-1, -1, -1)..(1, 1, 1), centre 0, size 2, import scale 1.
    void ResetToDefaults() override;

    float SceneMin[3] = {-1.0f, -1.0f, -1.0f};
    float SceneMax[3] = {1.0f, 1.0f, 1.0f};
    float SceneCentre[3] = {0.0f, 0.0f, 0.0f};
    // The scene radius: camera framing, zoom limits and look-at clamps use it with
    // SceneCentre. The project load recomputes it (1 for a scene without objects).
    float SceneSize = 2.0f;
    // Set by the file loader after loading and raised after imports.
    float ImportScale = 1.0f;

private:
    std::unique_ptr<KVX_TopTreeGroup> ObjectTree; // "Objects", owns the objects
};
