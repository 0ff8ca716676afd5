#pragma once
// The scene objects: the "Objects" tree that owns them, the current object, object queries
// and edits, and the scene box that framing and the camera tools use.
//
// Map of this file:
//   subdivision levels
//   commands that talk to the user
#include "foundation/KVX_Manager.h"
#include "foundation/KVX_TreeGroup.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class KVX_Object;
class KVX_Mesh;
class KVX_SubDMesh;
class KVX_Viewport;

// A folder of the object tree. Its block holds "object" blocks and nested folders of the
// same kind.
class KVX_ObjectTreeGroup : public KVX_TopTreeGroup {
public:
    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
    // An "object" block becomes a member when it brought a mesh; one without is dropped.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
};

class KVX_ObjectManager : public KVX_Manager {
public:
    KVX_ObjectManager();
    ~KVX_ObjectManager() override;
    KVX_TopTreeGroup* GetObjectTree() const { return ObjectTree.get(); }

    // Flag bits of GetObjects; an object passes when every set bit's condition holds.
    static constexpr int HighlightedObjects = 4;      // highlighted in the manager tree
    static constexpr int UnlockedWithSelection = 1;   // as below, and a selected vertex
    static constexpr int NotCompletelyLocked = 2;     // "COMPLETELY_LOCKED" is false

    // Clears out and fills it with the objects of the tree in pre-order (a folder's own
    // objects, then each child folder's subtree in sibling order); returns out.
    std::deque<KVX_Object*>& GetObjects(std::deque<KVX_Object*>& out, int flags) const;

    // Null when none is current; an id whose object is gone is cleared here.
    KVX_Object* GetCurrentObject();
    // The object the object-wide morph and selection commands act on: the current one.
    KVX_Object* GetActiveObject() { return GetCurrentObject(); }
    KVX_Mesh* GetCurrentMesh();
    // Setting the object that is already current notifies nothing. The previous object
    // keeps its Current flag.
    void SetCurrentObject(KVX_Object* object);
    // The same for a loader whose finish brings every object up to date (the IO manager's
    // FinishLoading: placements, normals, hidden polygons, and with them the octrees): a
    // change of the current object only marks the objects changed and redraws, and builds
    // nothing the finish would throw away.
    void SetCurrentObjectBeforeFinish(KVX_Object* object);
    uint32_t GetCurrentObjectID() const { return CurrentObjectID; }

    // Entries of every member list of the tree (the tree lists nothing but objects).
    size_t GetObjectCount() const;
    // Objects that have a mesh; with report, a warning when there is none.
    int CountEditableObjects(bool report);
    // The meshes of all objects in GetObjects order; the caller owns and deletes the list.
    WEMList<KVX_Mesh*>* NewMeshList() const;

    // Every mesh's stored selections and morphs name that mesh as their owner again (after
    // a selection or morph set was read, and when presets are applied).
    void RestampOwnerIDs();

    // A new object without a mesh, appended to the root folder; not made current.
    KVX_Object* NewObject();
    // Appends object (ownership passes) to folder, the root when null. Imports come here,
    // so the view-dependent jobs stop before the tree changes under them.
    void AddObject(KVX_Object* object, KVX_TreeGroup* folder = nullptr);

    // Null objects and objects without a mesh are left alone. update: the object's
    // matrices and working positions first. redraw: every shown viewport afterwards.
    void ObjectChanged(KVX_Object* object, bool redraw, bool update);
    void ObjectsChanged(bool redraw, bool update);

    // Deletes the highlighted folders with everything in them and the highlighted objects
    // of the other folders. The root must not be highlighted (the command refuses first).
    void DeleteSelectedObjects();
    // Deletes a folder of the object tree below the root with its objects and sub-folders.
    // False (nothing deleted) for the root and for a group that is not in this tree.
    bool DeleteFolder(KVX_TreeGroup* folder);
    // Invalidates every manager first, so that no background job walks the tree while it
    // changes; then deletes every object, in tree order, and every folder. The root stays.
    void DeleteAllObjects();
    // A full redraw of the four viewports and a new display-list generation.
    void InvalidateDisplayLists();

    // The display groups' Locked states become the lock bit of every mesh's polygons and
    // vertices: group 0 locks everything and then other unlocked groups free their
    // polygons; otherwise locked groups lock their polygons and corner vertices and drop
    // those vertices from the selection. "COMPLETELY_LOCKED" follows for meshes with polygons.
    void UpdateLockedPolygons();
    // The same for Hidden and the hidden bit of the polygons; then the scene box from the
    // visible vertices: SceneSize is half its diagonal, and a box of no size becomes
    // (-1, -1, 1)..(1, 1, 1).
    void UpdateHiddenPolygons();

    // After a stroke: a redraw request on every viewport, and the paint mark of each leaf
    // passes up to the root, so the renderer's descent from the root reaches it.
    void PropagatePaintedNodes();

    // The scene box from the working positions of every visible vertex; SceneSize becomes
    // the largest extent (1 when that is nil). A box shrunk to a point becomes the point
    // -+ (1, 1, 1) around it and the centre moves there; a larger box keeps the centre the
    // camera frames with. Returns the largest extent.
    float ComputeBounds();
    // How far the symmetry plane's offset slides either way on an axis (clamped to 0..2):
    // the scene box's face farther from the origin; 1 when the box holds no finite number.
    float GetSymmetryOffsetRange(int axis) const;

    // Scene box (-1, -1, -1)..(1, 1, 1), centre 0, size 2, import scale 1.
    void ResetToDefaults() override;

    // ==== subdivision levels ====
    // Creates level n of mesh and stores it as the mesh's property "SUBD_LEVEL_<n>": level
    // 0 from the mesh, a higher one from level n - 1 (fully, or with limited set by the
    // mesh's polygon limit). Null, with no property left behind, when level n - 1 is
    // missing, the limited split refuses, or the level does not fit in memory. Stops the
    // managers' scene-dependent work first when an application runs; needs none.
    static KVX_SubDMesh* CreateSubDLevel(KVX_Mesh* mesh, int32_t level, bool noMirrorMaps, bool limited);

    // ==== commands that talk to the user (KVX_ObjectCommands.cpp) ====
    // The "Delete" command of the objects panel: the highlighted objects and folders (a
    // folder with everything below it) after a Yes/No question, then, after a second
    // question, the image maps that only the deleted objects used. The root folder is
    // refused. The first visible object becomes current when the current one went.
    void DeleteObjectorFolder();
    // A flat, double-sided quad showing the image, scaled by the image's aspect and the
    // viewport's zoom, facing the viewport's camera at the pixel (px, py). The object that
    // was current stays current. The quad is kept without a map when the image cannot be
    // read. Returns the new object.
    KVX_Object* CreateReferenceObject(KVX_Viewport* viewport, const std::string& path, int32_t px, int32_t py);
    // What the image import does with "As Reference Object" set: a reference object at the
    // centre of the current viewport, then every viewport framed around the scene.
    KVX_Object* ImportImageAsReferenceObject(const std::string& path);
    // Explains in the status line why a press at (x, y) (the viewport's normalised
    // coordinates) may change nothing: no UV mapping or no map in the shown channel (with
    // checkMapping), the far side of a symmetric object (noteSymmetry), or an active
    // selection (noteSelection). Posts 12001 after a message.
    void ReportPaintProblemAt(KVX_Viewport* viewport, float x, float y, bool checkMapping, bool noteSelection,
                              bool noteSymmetry);
    // The named commands of the objects panel; false for a name this manager does not know.
    bool HandleCommand(const char* name);

    unsigned char SceneBoundsValid = 0; // UpdateHiddenPolygons found a visible vertex
    float SceneMin[3] = {-1.0f, -1.0f, -1.0f};
    float SceneMax[3] = {1.0f, 1.0f, 1.0f};
    float SceneCentre[3] = {0.0f, 0.0f, 0.0f};
    // The scene radius: camera framing, zoom limits and look-at clamps use it with
    // SceneCentre. The project load recomputes it (1 for a scene without objects).
    float SceneSize = 2.0f;
    // Set by the file loader after loading and raised after imports.
    float ImportScale = 1.0f;

private:
    // ObjectChanged up to its normals and octree: the view jobs stopped, the placement
    // (update), the quick-render view left, the whole mesh marked dirty.
    void MarkObjectChanged(KVX_Object* object, bool update = false);

    std::unique_ptr<KVX_ObjectTreeGroup> ObjectTree; // "Objects", owns the objects
    uint32_t CurrentObjectID = 0;                  // 0: none
};
