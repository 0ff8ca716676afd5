#pragma once
// The side panel's Manager page: the scene as one tree of rows. Objects in their folders
// (with their counts, display and symmetry controls when expanded), the selection presets,
// the morphs with their strength gauges, and the "Materials" and "Groups" sections. Rows
// name what they stand for by id; every click is an event whose handler selects in the
// manager's tree and asks for a rebuild only when a selected flag changed.
#include "engine_gui/KVX_ManagerNode.h"

#include <cstdint>

class KVX_Object;
class KVX_TopTreeGroup;
class KVX_TreeGroup;
class TGui_Gauge;

class KVX_ObjectManagerNode : public KVX_ManagerNode {
public:
    explicit KVX_ObjectManagerNode(TGui_Node* parent);

    void UpdatePlacement() override;
    void Rebuild() override;
    // A rebuild asked for by the refresh events: at once when the panel can be seen;
    // otherwise the trees it shows are brought in order now (their unions synchronised,
    // presets and morphs sorted, as a rebuild does) and the rows wait until the panel is
    // shown (the main window's layout) or built by hand. Inside the shell the side panel
    // lies behind the viewport panels: nobody sees it.
    void RequestRebuild();
    bool IsSeen();
    bool HasStaleRows() const { return StaleRows; }

    void AddObjectTree(KVX_TreeGroup* first, int depth);
    void AddMaterials(KVX_Object* object, int depth, const char* title);
    void AddPolygonGroups(KVX_Object* object, int depth, const char* title);
    void AddSelectionPresets(KVX_TreeGroup* first, int depth);
    void AddMorphs(KVX_TreeGroup* first, int depth);

    // ==== row handlers ====
    static bool SelectObjectRow(WEMEvent* event);
    static bool SelectObjectPolygons(WEMEvent* event);
    static bool ShowObjectMenu(WEMEvent* event);
    static bool SelectMaterialRow(WEMEvent* event);
    static bool SelectMaterialPolygons(WEMEvent* event);
    static bool SelectGroupRow(WEMEvent* event);
    static bool SelectGroupPolygons(WEMEvent* event);
    static bool SelectFolderRow(WEMEvent* event);
    static bool ToggleMaterialEditor(WEMEvent* event);
    static bool SelectPresetRow(WEMEvent* event, bool pressOnly);
    static bool SelectMorphRow(WEMEvent* event, bool pressOnly);
    static bool OnPresetPress(WEMEvent* event);
    static bool OnPresetDoubleClick(WEMEvent* event);
    static bool ShowPresetMenu(WEMEvent* event);
    static bool OnMorphPress(WEMEvent* event);
    static bool ShowMorphMenu(WEMEvent* event);
    static bool SelectFolderInTree(WEMEvent* event, KVX_TopTreeGroup* tree);
    static bool OnMorphFolderPress(WEMEvent* event);
    static bool OnPresetFolderPress(WEMEvent* event);

    // The tree-selection step: the tree's flags noted, the other trees deselected, the item
    // selected with Shift as range and Alt as toggle, 12022 when any flag changed.
    static bool SelectInTree(KVX_TopTreeGroup* tree, uint32_t id);

    // The morph rows' strength gauges, for the tests and the limit fields.
    TGui_Gauge* MorphGauge(uint32_t unionID) const;

private:
    void PrepareTrees();
    bool StaleRows = false;
};
