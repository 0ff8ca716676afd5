#pragma once
// The picker ("Picker"), the tool the program starts with: one click selects a whole item
// of the scene, the object under the pointer or the material, image map, polygon group or
// connected element of the polygon under it, at Strength; Alt on an item that is fully
// selected unpicks it; Shift and Alt keep the rest of the selection, a plain click replaces
// it. With MirrorX or MirrorY the mirrored points are picked too. "Expose In Manager" also
// highlights the item in the manager trees.
//
// Map of this file:
//   overrides of KVX_Tool
//   a pick and its kinds
//   tests and tree exposure
//   fields
#include "tools/selection/KVX_SelectionBrush.h"

#include <cstdint>

class KVX_Object;
class KVX_TopTreeGroup;
class KVX_TreeGroup;

class KVX_Picker : public KVX_SelectionBrush {
public:
    static constexpr int32_t PickObjects = 0, PickMaterials = 1, PickMaps = 2, PickGroups = 3, PickElements = 4;

    // "Picker" (1205, 1206), the icon "Picker"; no angle fade; flags 0x4, 0x10 and 0x20000:
    // the viewport makes no mirrored copies, the picker mirrors its own picks.
    KVX_Picker();
    ~KVX_Picker() override;

    // ==== overrides of KVX_Tool ====
    bool ShowsBrushOptions() const override { return false; }
    // "Type", "Strength" and "Expose In Manager" (greyed while Type is Element).
    void CreateParameters() override;
    bool IsParameterDisabled(const KVX_Parameter* parameter) override;
    // A left press is one pick (and its mirrored picks), then the selection is refreshed
    // with a flash; every other button event is taken and ignored.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;

    // The "Type" list: Object, Material, Map, Group, Element; "Error" outside it.
    static bool PickerTypeCallback(WEMEvent* event);

    // ==== a pick and its kinds ====
    // The polygon under (x, y) and the item of Type it belongs to; false when nothing of a
    // scene object is under the point.
    bool PickAt(KVX_Viewport* viewport, float x, float y);
    void PickObject(KVX_Object* object);
    void PickMaterial(KVX_Object* object, int32_t polygon);
    // The map shown by the viewport on the polygon, on every object that uses it.
    void PickMap(KVX_Viewport* viewport, KVX_Object* object, int32_t polygon);
    // The group, with the mirror partners of its vertices (polygons) while symmetry is on.
    void PickGroup(KVX_Object* object, int32_t polygon);
    // The connected part of the surface, through hidden and locked vertices.
    void PickElement(KVX_Object* object, int32_t polygon);
    // Every vertex connected to seed (the mesh's mark pass 1 begun) gets weight s unless it
    // is hidden or locked, with its mirror partner while symmetry is on; the count written.
    int32_t FloodSelectElement(KVX_Mesh* mesh, int32_t seed, float s);

    // ==== tests and tree exposure ====
    // Every corner of the visible, unlocked polygons of the material (group; the map shown
    // by the viewport, on every object) weighs at least 0.999999; false without such a
    // polygon.
    bool IsMaterialFullySelected(KVX_Object* object, int32_t material);
    bool IsGroupFullySelected(KVX_Object* object, int32_t group);
    bool IsMapFullySelected(KVX_Viewport* viewport, uint32_t sourceID);
    // With expose: the item highlighted (or not, when unpicking) in its tree, the other
    // trees cleared (kept with Alt, Shift or a mirrored pick), its folders opened.
    void ExposeItem(bool expose, bool unpick, KVX_TopTreeGroup* root, KVX_Thingy* item);
    // The folder and every sub-folder lose their highlight; the items keep theirs.
    static void ClearFolderSelection(KVX_TreeGroup* group);

    // ==== fields ====
    int32_t Type = PickObjects;
    unsigned char ExposeInManager = 0;

private:
    // The tail every kind shares before it writes: false (with warning 1193) for a
    // read-only object; else the undo record unless mirrored, the rest of the selection
    // cleared unless Alt or Shift, and the strength to write (0 to unpick).
    bool BeginWriting(KVX_Object* object, const char* label, bool unpick, bool readOnlyCheck, float& s);
    // Every corner of polygon p (and, when given, its mirror partners) gets weight s.
    void WriteCorners(KVX_SelectionWriter& writer, int32_t p, float s, const int32_t* masters, const int32_t* partners);
};
