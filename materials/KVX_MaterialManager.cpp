/*
 * Creates, assigns, deletes, copies and pastes the materials that meshes own, and edits the map,
 * strength, offset and colour of highlighted channels. The commands find their targets through the
 * selection flags in the meshes' own lists, except the colour command, which reads the utility
 * manager's highlighted items. A polygon names its material by position in its mesh's list, so
 * adding and deleting go through shared list edits that receive the undo functions and the polygon
 * field to adjust. The material tree holds bare pointers to materials it does not own, so a
 * deletion has to drop them there too. Panels learn of changes through posted events, meshes
 * through invalidated display lists or dirty marks.
 */
#include "materials/KVX_MaterialManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"
#include "scene/PolygonListEdits.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace material_manager_detail {

constexpr int MaterialsTextID = 346;
constexpr int DefaultMaterialCreatedTextID = 150;
constexpr int HighlightOneMaterialTextID = 162;
constexpr int SelectPolygonsForNewMaterialTextID = 170;
constexpr int CreateNewMaterialTextID = 220;
constexpr int DeletedMaterialsTextID = 296;
constexpr int DeleteMaterialsTextID = 299;
constexpr int CopiedMaterialTextID = 323;
constexpr int PastedMaterialTextID = 324;
constexpr int HighlightAMaterialTextID = 325;
constexpr int ClipboardEmptyTextID = 326;
constexpr int ResetTransparencyTextID = 635;
constexpr int HighlightSomeMaterialTextID = 1060;
constexpr int DefaultMaterialNameTextID = 1122;
constexpr int AppliedMapTextID = 1254;
constexpr int ClearedMapTextID = 1255;
// Serves twice in AssignMaterialToSelection: as the label of the undo step and as the status text
// on success.
constexpr int AssignSelectionTextID = 1367;
constexpr int SelectPolygonsTextID = 1539;

constexpr int32_t RefreshMaterialWindowsEvent = 12017;

// The clipboard is an ordinary material, so emptiness is told by this name alone; PasteMaterial
// compares it ignoring case and refuses to paste on a match.
constexpr const char* EmptyClipboardName = "__KVX_EMPTY__";
// Polygon records hold the material index in 16 bits.
constexpr size_t MaterialIndexLimit = PolygonIndexLimit;

// One handler for the whole program, set through a static method; while it is null,
// CreateNewMaterial posts no editor event.
WEMEventHandler MaterialEditorHandler = nullptr;

// The catalogue text with each "%s" or "%d" filled in turn; never used as a format.
std::string FillMaterialTextSlots(int number, std::initializer_list<std::string_view> values)
{
    const std::string_view text = UIText(number);
    std::string out;
    auto value = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        // "%s" and "%d" are treated alike because the values arrive as text. With the values
        // {"3"}, "Deleted %d of %d" becomes "Deleted 3 of %d": once the values run out, later
        // slots are copied as they stand, and surplus values are dropped.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') &&
            value != values.end()) {
            out += *value++;
            // Steps over the letter after the percent sign; the loop's own increment passes the
            // sign itself.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

KVX_UndoManager* MaterialUndo()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->UndoManager : nullptr;
}

KVX_MapManager* MaterialMaps()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->MapManager : nullptr;
}

// Callers dereference object->Mesh without a test, so they rely on the collected objects all
// having a mesh.
std::vector<KVX_Object*> AllMaterialObjects()
{
    return CollectMeshObjects(0);
}

// The two ways the shared list edits record undo: the material state of an object, and its
// polygons' material indices.
constexpr ListUndoRecords MaterialUndoRecords{&KVX_UndoManager::PushMaterialStateUndo,
                                              &KVX_UndoManager::PushPolygonMaterialUndo};

KVX_TreeGroup& MaterialListOf(KVX_Mesh& mesh)
{
    return mesh.GetMaterialList();
}

// The position counts list members, the same numbering that polygons store. A position where
// GetMaterial answers null counts as not highlighted.
bool IsHighlightedMaterial(const KVX_TreeGroup& list, size_t position)
{
    const TWEMMaterial* material = static_cast<const TWEMMaterialList&>(list).GetMaterial(static_cast<int64_t>(position));
    return material && material->IsSelected();
}

// Handed to the list deletion as the maker of a replacement entry. The material comes back as a
// raw pointer, so whoever calls this must put it in a list that owns it.
KVX_Thingy* MakeDefaultMaterial()
{
    auto* fallback = new TWEMMaterial();
    fallback->SetName("%s", UIText(DefaultMaterialNameTextID));
    return fallback;
}

// Returns a separate list of pointers, so a caller's loop does not walk the mesh's own list; the
// materials themselves stay owned by the mesh.
std::vector<TWEMMaterial*> MaterialsOf(const KVX_Mesh& mesh)
{
    std::deque<TWEMMaterial*> found;
    CollectMaterials(mesh.GetMaterialList(), found);
    return {found.begin(), found.end()};
}

int CountHighlightedMaterials(const std::vector<KVX_Object*>& objects)
{
    int count = 0;
    for (KVX_Object* object : objects)
        for (TWEMMaterial* material : MaterialsOf(*object->Mesh))
            if (material->IsSelected()) ++count;
    return count;
}

void PostMaterialEvents(std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids) PostEventID(id);
}

// A channel whose change the displacement follows redraws the whole mesh.
void ChannelChanged(KVX_Mesh& mesh, const TWEMMaterialChannel& channel)
{
    if (KVX_ViewportManager::IsHeightMapChannel(&channel))
        mesh.MarkAllDirty();
    else
        mesh.InvalidateDisplayLists();
}

// Selection is read afresh on each call, so a second walk reaches the channels highlighted at that
// moment. The visitor gets the owning object and material as well, since redrawing is decided per
// mesh and status texts name all three.
template <class Visit>
void ForEachHighlightedChannel(Visit visit)
{
    for (KVX_Object* object : AllMaterialObjects())
        for (TWEMMaterial* material : MaterialsOf(*object->Mesh))
            for (TWEMMaterialChannel* channel : material->GetChannels())
                if (channel && channel->IsSelected()) visit(*object, *material, *channel);
}

// A value that is not finite would spread through the shading and the displacement bound.
void SetHighlightedChannelValue(float TWEMMaterialChannel::*field, float value)
{
    if (!std::isfinite(value)) return;
    // The pointer to member lets strength and offset share one path, including the finite check
    // and the choice of redraw.
    ForEachHighlightedChannel([field, value](KVX_Object& object, TWEMMaterial&, TWEMMaterialChannel& channel) {
        channel.*field = value;
        ChannelChanged(*object.Mesh, channel);
    });
    PostEventID(RefreshToolsEvent);
}

} // namespace material_manager_detail
} // namespace

using namespace material_manager_detail;

KVX_MaterialManager::KVX_MaterialManager()
    : MaterialTree(std::make_unique<KVX_TopTreeGroup>())
{
    MaterialTree->SetName("%s", WEMLanguage().GetText(MaterialsTextID));
    MaterialTree->SetBoolProperty("NO_RENAME", true);
}

KVX_MaterialManager::~KVX_MaterialManager()
{
    // The tree lists materials that their meshes own and destroy.
    MaterialTree->ClearMembersEverywhere();
}

void KVX_MaterialManager::SetMaterialEditorHandler(WEMEventHandler handler)
{
    MaterialEditorHandler = handler;
}

void KVX_MaterialManager::DropTreeEntry(KVX_Thingy* material)
{
    // The tree lists materials it does not own; a destroyed one must not stay listed.
    MaterialTree->RemoveMemberEverywhere(material);
}

// A null name asks the utility manager for a unique one; an empty string is taken as given. The
// name is settled once, before the loop, so all the materials made by one call share it.
void KVX_MaterialManager::CreateNewMaterial(const char* name)
{
    std::string materialName = name ? name : "";
    KVX_WorkerManager* managers = GetManagers();
    if (!name && managers && managers->UtilityManager)
        managers->UtilityManager->MakeUniqueMaterialName("New Material", materialName);

    // Collected before any highlight is cleared, so a call without a usable selection warns and
    // leaves the highlights as they were.
    const std::vector<KVX_Object*> objects = CollectMeshObjects(KVX_ObjectManager::UnlockedWithSelection);
    if (objects.empty()) {
        WEMSystem().ShowWarningIfNew("%s", UIText(SelectPolygonsForNewMaterialTextID));
        return;
    }
    if (managers) managers->DeselectOtherTrees(nullptr);
    // The materials tree may not list every mesh's materials yet; their highlights go too.
    for (KVX_Object* object : AllMaterialObjects())
        for (TWEMMaterial* material : MaterialsOf(*object->Mesh)) material->SetSelected(false);

    for (KVX_Object* object : objects) {
        KVX_Mesh& mesh = *object->Mesh;
        TWEMMaterialList& list = mesh.GetMaterialList();
        // Runs before the material is allocated, so a mesh that is refused is skipped with nothing
        // to free, and the remaining objects still get theirs.
        if (!OpenListForNewEntry(*object, list, "material", MaterialUndoRecords, UIText(CreateNewMaterialTextID)))
            continue;

        auto* material = new TWEMMaterial();
        material->SetName("%s", materialName.c_str());
        material->SetSelected(true);
        list.AddMember(material);
        // The new material is the last member, so its index is the count after adding, less one: a
        // list of three grows to four and the index is 3. The narrowing to 16 bits relies on the
        // full-list refusal above.
        const auto index = static_cast<int16_t>(list.GetMembers().Count() - 1);

        AssignPolygonsByCorners(mesh, &TWEMPolygon::MaterialIndex, index, PolygonSelectedAbove);
        mesh.InvalidateDisplayLists();

        if (MaterialEditorHandler) {
            // The event carries ids instead of pointers, so the handler has to look up the object
            // and the material itself.
            auto opened = std::make_unique<WEMEvent>(MaterialEditorHandler, object->GetID(),
                                                     static_cast<int32_t>(material->GetID()));
            opened->SetIntParameter(1);
            PostEvent(std::move(opened));
        }
        // Resolved channels are rebuilt for the mesh's whole material list, not just for the new
        // entry.
        for (TWEMMaterial* each : MaterialsOf(mesh)) {
            each->ClearResolvedChannels();
            each->ResolveChannels();
        }
    }
    PostMaterialEvents({RefreshToolsEvent, ShowManagerPanelEvent, RefreshManagerPanelsEvent});
}

void KVX_MaterialManager::AssignMaterialToSelection()
{
    const std::vector<KVX_Object*> objects = AllMaterialObjects();
    // The count runs over all objects together: one highlighted material in each of two meshes
    // makes two, and the command refuses.
    if (CountHighlightedMaterials(objects) != 1) {
        WEMSystem().ShowWarningIfNew("%s", UIText(HighlightOneMaterialTextID));
        PostEventID(ShowManagerPanelEvent);
        return;
    }
    bool changed = false;
    for (KVX_Object* object : objects) {
        KVX_Mesh& mesh = *object->Mesh;
        const WEMList<KVX_Thingy*>& members = mesh.GetMaterialList().GetMembers();
        // Stays -1 for a mesh without the highlighted material, which is then skipped: an index
        // has meaning only within its own mesh's list.
        int32_t index = -1;
        for (size_t i = 0; i < members.Count() && i < MaterialIndexLimit; ++i) {
            const TWEMMaterial* material = mesh.GetMaterialList().GetMaterial(static_cast<int64_t>(i));
            if (material && material->IsSelected()) {
                index = static_cast<int32_t>(i);
                break;
            }
        }
        if (index < 0) continue;
        // Pushed before the polygons are touched, so the step holds the old indices. It is pushed
        // even when the assignment then changes nothing.
        if (KVX_UndoManager* undo = MaterialUndo()) undo->PushPolygonMaterialUndo(object, UIText(AssignSelectionTextID));
        // Kept in its own variable so that the assignment runs whatever changed already holds;
        // folded into the || below, it could be short-circuited away.
        const bool meshChanged =
            AssignPolygonsBySelection(mesh, &TWEMPolygon::MaterialIndex, static_cast<int16_t>(index), PolygonSelectedAbove);
        if (meshChanged) mesh.InvalidateDisplayLists();
        changed = changed || meshChanged;
    }
    if (changed)
        WEMSystem().ShowStatusIfNew("%s", UIText(AssignSelectionTextID));
    else
        WEMSystem().ShowWarningIfNew("%s", UIText(SelectPolygonsTextID));
    PostEventID(RefreshToolsEvent);
}

void KVX_MaterialManager::DeleteMaterials()
{
    // Describes the deletion to the shared list edits: where the list is, which entries go, which
    // polygon field holds the index, how to record undo and under what label, what to do with the
    // removed entries, and how to make a replacement.
    ListDeletion deletion{MaterialListOf,
                          IsHighlightedMaterial,
                          &TWEMPolygon::MaterialIndex,
                          MaterialUndoRecords,
                          UIText(DeleteMaterialsTextID),
                          [this](const std::vector<KVX_Thingy*>& removed) {
                              for (KVX_Thingy* material : removed) DropTreeEntry(material);
                          },
                          MakeDefaultMaterial};
    int count = 0;
    // Fills count and returns the objects to work on, so an empty highlight ends the command
    // before DeleteListEntries runs on any mesh.
    const std::vector<KVX_Object*> touched = PrepareListDeletion(AllMaterialObjects(), deletion, count);
    if (count == 0) {
        WEMSystem().ShowWarningIfNew("%s", UIText(HighlightSomeMaterialTextID));
        PostEventID(ShowManagerPanelEvent);
        return;
    }
    WEMSystem().ShowStatus("%s", FillMaterialTextSlots(DeletedMaterialsTextID, {std::to_string(count)}).c_str());

    for (KVX_Object* object : touched) {
        // A true result means the list was left empty and the default material was put in, which
        // the user is told.
        if (DeleteListEntries(*object->Mesh, deletion))
            WEMSystem().ShowWarningIfNew("%s", UIText(DefaultMaterialCreatedTextID));
        object->Mesh->InvalidateDisplayLists();
    }
    PostMaterialEvents({RefreshToolsEvent, RefreshManagerPanelsEvent});
}

void KVX_MaterialManager::CopyMaterial()
{
    KVX_Application* app = GetApplication();
    if (!app || !app->EmptyMaterial) return;
    for (KVX_Object* object : AllMaterialObjects())
        for (TWEMMaterial* material : MaterialsOf(*object->Mesh)) {
            if (!material->IsSelected()) continue;
            // Overwrites the clipboard material in place. Its name is replaced too, which is what
            // makes PasteMaterial stop seeing it as empty.
            app->EmptyMaterial->CopyFrom(*material);
            WEMSystem().ShowStatusIfNew("%s", FillMaterialTextSlots(CopiedMaterialTextID, {material->GetName()}).c_str());
            // Leaves both loops, so with several materials highlighted the first in tree and list
            // order wins.
            return;
        }
    WEMSystem().ShowWarning("%s", UIText(HighlightAMaterialTextID));
    PostEventID(ShowManagerPanelEvent);
}

void KVX_MaterialManager::PasteMaterial()
{
    KVX_Application* app = GetApplication();
    if (!app || !app->EmptyMaterial) return;
    const TWEMMaterial& clipboard = *app->EmptyMaterial;
    if (CompareNoCase(clipboard.GetName(), EmptyClipboardName) == 0) {
        WEMSystem().ShowWarning("%s", UIText(ClipboardEmptyTextID));
        return;
    }
    int count = 0;
    for (KVX_Object* object : AllMaterialObjects())
        for (TWEMMaterial* material : MaterialsOf(*object->Mesh)) {
            if (!material->IsSelected()) continue;
            // Taken as a copy, because CopyFrom overwrites the material's name and the old one is
            // put back afterwards.
            const std::string name = material->GetName();
            material->CopyFrom(clipboard);
            material->SetName("%s", name.c_str());
            ++count;
        }
    // Pasted channels may name other maps, which changes the material maps that strokes write
    // into, so the overdraw maps are rebuilt from the new state.
    if (KVX_MapManager* maps = MaterialMaps()) maps->RenderOverdrawMaps();
    WEMSystem().ShowStatusIfNew("%s", FillMaterialTextSlots(PastedMaterialTextID, {std::to_string(count)}).c_str());
    PostMaterialEvents({RefreshMaterialWindowsEvent, RefreshToolsEvent});
}

void KVX_MaterialManager::MaterialChannelMapSelected(TWEMMaterialMapSource* map)
{
    KVX_MapManager* maps = MaterialMaps();
    bool askAboutTransparency = false;
    ForEachHighlightedChannel([&](KVX_Object& object, TWEMMaterial& material, TWEMMaterialChannel& channel) {
        KVX_Mesh& mesh = *object.Mesh;
        // With create set, a mesh that has no material map for this image map gets one. The result
        // is null when no map was chosen or there is no map manager, and the channel is then
        // cleared.
        TWEMMaterialMap* materialMap = map && maps ? maps->GetMaterialMapForSource(&mesh, map, true) : nullptr;
        if (materialMap) {
            // The channel stores the id of the mesh's material map, not of the image map, so
            // channels in different meshes hold different ids for the same image.
            channel.SetMapID(materialMap->GetID());
            channel.SetMapFileName(map->GetMapFileName());
            WEMSystem().ShowStatusIfNew(
                "%s", FillMaterialTextSlots(AppliedMapTextID, {map->GetName(), channel.GetName(), material.GetName(),
                                                               object.GetName()})
                          .c_str());
        } else {
            channel.SetMapID(0);
            channel.SetMapFileName("");
            WEMSystem().ShowStatusIfNew(
                "%s",
                FillMaterialTextSlots(ClearedMapTextID, {channel.GetName(), material.GetName(), object.GetName()})
                    .c_str());
            // A nearly full strength without a map would act on the whole material, hence the
            // question. A strength of 1.0 raises it and 0.5 does not; neither does a stored 0.9f,
            // which as a double is about 0.89999998.
            if (CompareNoCase(channel.GetName(), "Transparency") == 0 && static_cast<double>(channel.Strength) > 0.9)
                askAboutTransparency = true;
        }
        ChannelChanged(mesh, channel);
    });
    PostEventID(RefreshToolsEvent);
    if (maps) {
        // Also called when the map is null: no map is marked changed then, but the meshes are
        // still marked dirty.
        maps->MapChanged(map);
        // Has to follow the channel changes above, since the paint targets are worked out from the
        // maps the channels name.
        maps->RenderOverdrawMaps();
    }
    // Asked once after the walk, however many channels qualified, and only when the user chose to
    // clear. On yes, each highlighted Transparency channel goes to 0, including those whose
    // strength was 0.9 or less.
    if (askAboutTransparency && !map && WEMSystem().Confirm(true, "%s", UIText(ResetTransparencyTextID))) {
        ForEachHighlightedChannel([](KVX_Object&, TWEMMaterial&, TWEMMaterialChannel& channel) {
            if (CompareNoCase(channel.GetName(), "Transparency") == 0) channel.Strength = 0.0f;
        });
    }
    PostEventID(RefreshMaterialWindowsEvent);
}

void KVX_MaterialManager::MaterialChannelStrengthChanged(float value)
{
    SetHighlightedChannelValue(&TWEMMaterialChannel::Strength, value);
}

void KVX_MaterialManager::MaterialChannelOffsetChanged(float value)
{
    SetHighlightedChannelValue(&TWEMMaterialChannel::Offset, value);
}

void KVX_MaterialManager::MaterialChannelColorChanged()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->UtilityManager) return;
    KVX_UtilityManager& utility = *managers->UtilityManager;
    std::vector<TWEMMaterialChannel*> channels;
    for (size_t i = 0; i < utility.GetHighlightedIDCount(); ++i)
        if (auto* channel = dynamic_cast<TWEMMaterialChannel*>(utility.GetHighlightedItem(i)))
            channels.push_back(channel);
    // The picker opens on the first channel's colour, or on white when no channel is highlighted.
    float start[3] = {1.0f, 1.0f, 1.0f};
    if (!channels.empty())
        for (int k = 0; k < 3; ++k) start[k] = channels.front()->Color[k];
    float chosen[3] = {start[0], start[1], start[2]};
    // The channels are written only after the picker is confirmed, so cancelling leaves their
    // colours as they were.
    if (!WEMSystem().PickColour(chosen, start)) return;
    for (TWEMMaterialChannel* channel : channels)
        for (int k = 0; k < 3; ++k) channel->Color[k] = chosen[k];
    if (managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}
