#pragma once
// The "Groups" tree of polygon groups, the weld precision, the items highlighted in the
// manager panel and the services other managers and panels call: unique names for new
// items, names for copies, name-in-use checks, the checks on image-map file names, the
// help text of a material channel, and the choice and report of the objects an operation
// applies to, the polygon-group commands, new folders and the weld.
//
// Map of this file:
//   highlighted items
//   unique names
//   morph and selection names
//   name checks
//   other services
//   polygon groups and folders
//   selection measures and picking
#include "foundation/KVX_Manager.h"
#include "scene/KVX_ManagerTreeServices.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KVX_Mesh;
class KVX_Thingy;
class KVX_Viewport;
struct TWEMMatrix4;
class KVX_TopTreeGroup;
class KVX_TreeGroup;
class TWEMMaterialMapSource;

class KVX_UtilityManager : public KVX_Manager, public KVX_ManagerTreeServices {
public:
    KVX_UtilityManager();
    ~KVX_UtilityManager() override;
    KVX_TopTreeGroup* GetGroupTree() const { return GroupTree.get(); }

    // ==== highlighted items ====
    // The manager panel refills the list, in its order, whenever its selection changes.
    void ClearHighlightedIDs() { HighlightedIDs.clear(); }
    // Appends id when it is not 0 and names a live engine object; otherwise nothing.
    void AddHighlightedID(uint32_t id);
    size_t GetHighlightedIDCount() const { return HighlightedIDs.size(); }
    // 0 outside the list.
    uint32_t GetHighlightedID(size_t index) const;
    // The entry looked up again: null outside the list and once the object is gone.
    KVX_Thingy* GetHighlightedItem(size_t index) const;

    // ==== unique names ====
    // The base name when no item of the domain bears it (without regard to case), else
    // "name (n)" with n one above the highest number among the numbered names that follow the
    // first item bearing the plain name. Should that name be taken all the same (a numbered
    // item standing before the plain one), the next free number is used.

    // Display-group slots 0 to 29 whose group is enabled.
    void MakeUniqueDisplayGroupName(const std::string& name, std::string& out);
    // Polygon groups, and materials, of every mesh with a selected polygon, in object order.
    void MakeUniqueGroupName(const std::string& name, std::string& out);
    void MakeUniqueMaterialName(const std::string& name, std::string& out);
    // Members of node and of its child groups, depth first; group names are not examined.
    std::string MakeUniqueTreeName(KVX_TreeGroup* node, const std::string& name);
    // Every map of the map manager, by its name without the extension. The extension of
    // fileName is kept when it is a supported image format, else it becomes the first one.
    void MakeUniqueMapFileName(const std::string& fileName, std::string& out);

    // ==== morph and selection names ====
    // The selections of every mesh in object order; the morph unions of the morph
    // manager's tree in tree order.
    void MakeUniqueSelectionName(const std::string& name, std::string& out);
    void MakeUniqueMorphName(const std::string& name, std::string& out);

    // Drops a trailing "(...)" with the white space before it, then adds " Copy" unless the
    // name already ends in it; with unique, the result is made unique by that operation.
    using UniqueNameOperation = void (KVX_UtilityManager::*)(const std::string& name, std::string& out);
    void MakeCopyName(std::string& out, const std::string& name, UniqueNameOperation unique = nullptr);

    // ==== name checks ====
    // True when no item but item (null for a new one) bears name, compared whole and
    // without regard to case, also as the engine object would store it. New names look at
    // the meshes with a selected polygon; renames at the meshes that hold a highlighted
    // group (material) or item itself.
    bool IsNewGroupNameFree(const std::string& name, const KVX_Thingy* item);
    bool IsGroupRenameFree(const std::string& name, const KVX_Thingy* item);
    bool IsNewMaterialNameFree(const std::string& name, const KVX_Thingy* item);
    bool IsMaterialRenameFree(const std::string& name, const KVX_Thingy* item);

    // Selections of every mesh; morphs of the active object's mesh (false without one);
    // the unions of the morph manager's tree.
    bool IsSelectionNameFree(const std::string& name, const KVX_Thingy* item);
    bool IsMorphNameFree(const std::string& name, const KVX_Thingy* item);
    bool IsMorphUnionNameFree(const std::string& name, const KVX_Thingy* item);

    // The extension equals one of the file manager's image-saving formats (without regard
    // to case).
    static bool IsSupportedImageFormat(std::string_view extension);
    // False when the extension is not a supported format (errorText, when given, explains)
    // or when another map than item bears the name without its extension.
    bool ValidateMapFileName(const std::string& name, const TWEMMaterialMapSource* item, std::string* errorText);

    // ==== other services ====
    // The help text of a material channel row (the name without regard to case); a channel
    // the renderer does not show gets its name and a note.
    static void GetChannelHelpText(std::string& out, std::string_view channelName);
    // Which objects an operation applies to. Both flags start false, which means all
    // objects. No object: false. One: onlyCurrent. Several with some highlighted:
    // onlyHighlighted. Several, none highlighted: with requireHighlight, warningText (when
    // given) as a warning and false; otherwise the Yes/No question confirmText, in which
    // "%d" stands for the object count, and No sets onlyCurrent. True in those cases.
    bool ChooseObjectScope(bool& onlyHighlighted, bool& onlyCurrent, const char* confirmText, bool requireHighlight,
                           const char* warningText);
    // A status line naming the objects that pass every given condition: "label for n
    // objects", "label for the object "name"", or that none applies.
    void ReportObjectScope(const char* label, bool onlyHighlighted, bool onlyCurrent, bool onlyWithSelection);

    // ==== polygon groups and folders (KVX_GroupCommands.cpp) ====
    // The trees of groups and of materials list items that their meshes own: they never
    // destroy them, and an item's entries go before the item does.

    // A new group on each unlocked object with a selection, taking the polygons whose every
    // corner is selected above 0.299. Null: a unique "New Group" name. A mesh whose list
    // already fills the polygons' index range gets none.
    void CreateNewGroup(const char* name);
    // The one highlighted group takes the polygons selected above 0.299.
    void AssignGroupToSelection();
    // Kept groups keep their order; polygons of deleted ones go to the first kept. A list
    // left empty gets a "default" group. The deleted groups are destroyed.
    void DeleteGroups();
    // A "New Folder" in root, or in the folder of root that is or directly lists the one
    // highlighted item; highlighted and shown open. Null without a root.
    KVX_TreeGroup* CreateNewFolder(KVX_TreeGroup* root);
    // The materials tree and the Groups tree filled again from the meshes.
    void RebuildGroupTrees();
    // Empties every member list of root; with two objects or more, one "NO_RENAME" folder
    // per object (int property "GROUP_OBJECT_ID"), otherwise none.
    void SyncObjectFolders(KVX_TreeGroup* root);
    // Each object's groups (materials) into its folder, or into root without one.
    void FillGroupsTree(KVX_TreeGroup* root);
    void FillMaterialsTree(KVX_TreeGroup* root);
    // Takes every entry of the members of list (a mesh's group or material list), or of
    // both lists of mesh, out of the Groups and materials trees.
    void DropTreeEntriesOf(const KVX_TreeGroup& list);
    void DropTreeEntriesOf(const KVX_Mesh& mesh);
    // The named commands "CreateNewGroup", "AssignGroupToSelection", "DeleteGroups",
    // "CreateNewObjectFolder", "CreateNewSelectionFolder" and "CreateNewMorphFolder"; each
    // refreshes the frame. False for any other name.
    bool HandleNamedCommand(const char* name);
    // After a load or import: every morph and vertex selection takes its mesh's vertex
    // count, every polygon selection its polygon count (new entries zero).
    void FitMorphsAndSelections();

    // Project key "WeldThreshold": welding uses the tolerance 10^-WeldThreshold. A scene
    // reset keeps it.
    // Welds the coincident vertices (within 10^-WeldThreshold) of every unlocked object
    // with a selection. permanent: asks UI text 1708 first and rewrites the corners.
    void WeldVertices(bool permanent);

    float WeldThreshold = 8.0f;

    // ==== selection measures and picking (KVX_UtilityMeasures.cpp) ====
    // Screen space is the viewport's view-projection matrix without division (the camera is
    // orthographic); (x, y) is given in it. Hidden and locked elements are skipped.

    // The corner or the edge of polygon nearest to (x, y). A corner is answered when
    // preferVertex is set or it lies nearer than a quarter of the nearest edge's screen
    // length (at least two pixels), unless forceEdge is set: vertex and its projected point
    // (x, y, depth), secondVertex -1, secondPoint untouched. Otherwise the edge's two
    // vertices in corner order and their projected points with depth 0. Both indices are
    // -1, with the points untouched, when the polygon has no usable corner (no usable edge
    // with forceEdge); without a usable edge the corner is answered.
    void FindClosestPolygonElement(KVX_Mesh* mesh, const KVX_Viewport* viewport, int32_t polygon, float x, float y,
                                   int32_t& vertex, int32_t& secondVertex, float* point, float* secondPoint,
                                   bool preferVertex, bool forceEdge);
    // The scene point under (x, y): the picked surface point, or with snapToVertex the
    // working position of the hit polygon's nearest usable corner. False when nothing
    // (or no scene mesh) is hit or no corner can be snapped to.
    bool PickSurfacePoint(float* point, KVX_Viewport* viewport, float x, float y, bool snapToVertex);
    // The weighted centre of the selected vertices and the mean normal of the selection
    // (vertex normals by vertices, polygon normals by polygons) over the unlocked objects
    // with a selection. With useSymmetry while symmetry is on, each element's weight is its
    // mirror partner's. False, with normal (0, 0, 1) and centre (0, 0, 0), when nothing is
    // selected.
    bool GetSelectionCenterAndNormal(float* normal, float* centre, bool useSymmetry);
    // The box of the working positions (through matrix when given) of the vertices whose
    // weight, or whose mirror partner's with useSymmetry, is above 0.0499. False when there
    // is none; min and max are then meaningless.
    bool GetSelectionBounds(float* min, float* max, bool useSymmetry, const TWEMMatrix4* matrix);
    // The selection's mean normal, of unit length (unscaled when it is shorter than 1e-30),
    // and its weighted centre: GetSelectionCenterAndNormal by the name the tile setup asks.
    bool GetSelectionNormal(float* normal, float* centre, bool useSymmetry)
    {
        return GetSelectionCenterAndNormal(normal, centre, useSymmetry);
    }

private:
    std::vector<uint32_t> HighlightedIDs;
    std::unique_ptr<KVX_TopTreeGroup> GroupTree; // "Groups"
};

// The unique-name rule over names visited in order. suffix follows the number (a map's
// extension); the base is cut so that the whole name keeps within maxLength bytes.
std::string MakeUniqueNameAmong(std::string_view base, const std::vector<std::string_view>& names,
                                std::string_view suffix, size_t maxLength);
// The name without its trailing "(...)" and with " Copy" added as for MakeCopyName, kept
// within maxLength bytes.
std::string MakeCopyNameOf(std::string_view name, size_t maxLength);
// A map file name at its last '.' (a separator stops the search): base without the '.',
// extension after it (empty when there is none).
void SplitMapFileName(std::string_view name, std::string_view& base, std::string_view& extension);
// The meshes of every object, in object-tree order; empty without the object manager.
std::vector<KVX_Mesh*> CollectSceneMeshes();
