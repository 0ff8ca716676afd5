// The subdivide object tool: its options, and the run that turns each target's last
// subdivision level into a new object.
//
// Map of this file:
//   helpers    managers, the copy of a level into a new mesh, materials, placement
//   tool       construction, options
//   run        HandleSubdivideObjects
#include "tools/KVX_SubdivideObject.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SubDMesh.h"
#include "scene/KVX_UtilityManager.h"
#include "tools/KVX_Parameter.h"

#include <deque>
#include <new>
#include <string>

// ==== helpers ====

namespace {

// The texts named by ID are fetched through UIText at the moment of use, while the plain strings
// below are shown as written.
constexpr int SubdivideNoObjectTextID = 1540;
constexpr int SubdivideConfirmTextID = 1752;
constexpr int OffsetTextID = 1756, OffsetHelpTextID = 1757;
constexpr int ReplaceTextID = 1758, ReplaceHelpTextID = 1759;
constexpr const char* SubdivideText = "Subdivide";
constexpr const char* MaximumPolygonsText = "Maximum Polygons";
constexpr const char* SmoothVerticesText = "Smooth Vertices";
constexpr const char* SubdivideOutOfMemoryText =
    "There is not enough memory to subdivide \"%s\"; the object was left as it was.";
// A request this high leaves the polygon limit, which is set on the mesh just before the build, as
// the bound that counts.
constexpr int32_t SubdivideLevelRequest = 1000;
constexpr int32_t SubdivideRefreshPanelsEvent = 12016;
constexpr int32_t SubdivideRedrawEvent = 7033;
constexpr int32_t SubdivideViewEvent = 7025;
// The random draw is made with this bound and divided by it again, so the draw acts as a fraction.
constexpr int SubdivideSpread = 1000;

// U becomes a plain mesh of L's vertices, texture vertices and polygons; a quad whose last
// two corners name one vertex becomes a triangle. Throws std::bad_alloc when it does not fit.
void CopyLevel(const KVX_MeshRoot& level, KVX_Mesh& u)
{
    const int32_t v = level.GetVCount(), t = level.GetTVCount(), p = level.GetPCount();
    if (!u.Create(v, t, v, p)) throw std::bad_alloc();
    const float* positions = level.GetBasePositions().GetData();
    const float* uvs = level.GetTextureCoordinates().GetData();
    // An empty array is legal and is passed over; a positive count with no source data or a
    // refused copy is a failure. Failures are thrown as bad_alloc, like a failed Create, so that
    // the handler's single catch undoes them all.
    if ((v > 0 && (!positions || !u.SetBasePositions(positions, v))) ||
        (t > 0 && (!uvs || !u.SetTextureVertices(uvs, t))))
        throw std::bad_alloc();
    for (int32_t k = 0; k < p; ++k) {
        int32_t n = level.GetPolygonCornerCount(k);
        // Corners 7, 8, 9, 9 give n = 3 and the polygon 7, 8, 9. Only the last two positions are
        // compared, and the fourth corner's texture vertex is dropped with it.
        if (n == 4 && level.GetPolygonVertex(k, 2) == level.GetPolygonVertex(k, 3)) n = 3;
        TWEMPolygon& polygon = u.GetPolygon(k);
        // The count has to be accepted before Corners is written, because the loop below fills
        // entries 0 to n - 1.
        if (!polygon.SetCornerCount(n)) throw std::bad_alloc();
        for (int32_t c = 0; c < n; ++c)
            polygon.Corners[c] = {level.GetPolygonVertex(k, c), level.GetPolygonTVertex(k, c)};
        polygon.MaterialIndex = static_cast<int16_t>(level.GetPolygonMaterialIndex(k));
        // Groups are not carried over from the level: the whole copy is one group.
        polygon.GroupIndex = 0;
    }
}

// U's materials become copies of M's, each channel showing M's maps through material maps
// of U's own.
void CopyMaterials(KVX_Mesh& m, KVX_Mesh& u, KVX_MapManager* maps)
{
    // An entry the new mesh already held would come ahead of the copies and shift the indices that
    // CopyLevel wrote into the polygons.
    u.GetMaterialList().DeleteContents();
    for (int32_t i = 0; i < m.GetMaterialCount(); ++i) {
        const TWEMMaterial* source = m.GetMaterial(i);
        if (!source) continue;
        auto* copy = new TWEMMaterial();
        copy->CopyFrom(*source);
        u.GetMaterialList().AddMember(copy);
        for (const TWEMMaterialChannel* channel : source->GetChannels()) {
            TWEMMaterialChannel* target = channel ? copy->GetChannel(channel->GetName()) : nullptr;
            if (!target) continue;
            // Cleared before the lookup, so a channel without an image, or for which no map is
            // obtained, ends with ID 0 rather than with whatever CopyFrom left there. An ID
            // belonging to the source must not survive, as the source may be deleted later in the
            // run.
            target->SetMapID(0);
            const TWEMMaterialMap* shown = GetMaterialMapByID(channel->GetMapID());
            TWEMMaterialMapSource* image = shown ? shown->GetSource() : nullptr;
            // The image source is handed on as it is, so both objects show the same image; only
            // the material map around it belongs to the new mesh.
            TWEMMaterialMap* own = image && maps ? maps->GetMaterialMapForSource(&u, image, true) : nullptr;
            if (own) target->SetMapID(own->GetID());
        }
    }
}

} // namespace

// ==== tool ====

KVX_SubdivideObject::KVX_SubdivideObject()
{
    SetName("%s", "Subdivide Object");
    SetDescription("%s", "Subdivide Object");
    // With PaintingAllowed cleared, IsPaintingEnabled answers false while this is the current
    // tool. The work starts from the button, not from strokes.
    BehaviourFlags &= ~(PaintingAllowed | SymmetryAware | TakesViewportInput);
}

// The controls are bound to the addresses of the tool's fields, so the handler reads the user's
// choices from the tool itself when the button is pressed.
void KVX_SubdivideObject::CreateParameters()
{
    AddSliderParameter(MaximumPolygonsText, MaximumPolygonsText, &MaximumPolygons, 1.0f, 1000000.0f);
    AddCheckBoxParameter(SmoothVerticesText, SmoothVerticesText, &SmoothVertices);
    AddCheckBoxParameter(UIText(ReplaceTextID), UIText(ReplaceHelpTextID), &ReplaceOriginal);
    AddCheckBoxParameter(UIText(OffsetTextID), UIText(OffsetHelpTextID), &OffsetInViewport);
    AddHeading(nullptr, nullptr);
    AddButtonParameter(SubdivideText, SubdivideText, HandleSubdivideObjects, 0);
}

// ==== run ====

bool HandleSubdivideObjects(WEMEvent* event)
{
    // The event carries only an ID. It is resolved to the option and the option's Owner to the
    // tool, and a step that fails leaves null, which ends the run before anything is touched.
    auto* option = event ? GetThingyAs<KVX_Parameter>(event->GetTargetObjectID()) : nullptr;
    auto* tool = option ? dynamic_cast<KVX_SubdivideObject*>(option->Owner) : nullptr;
    KVX_WorkerManager* managers = GetManagers();
    if (!tool || !managers || !managers->ObjectManager) return false;
    KVX_ObjectManager& objects = *managers->ObjectManager;
    std::deque<KVX_Object*> targets;
    // The targets are gathered into a separate list first, because the loop below adds objects to
    // the manager and may delete some.
    objects.GetObjects(targets, KVX_ObjectManager::UnlockedWithSelection);
    TWEMSystem& system = WEMSystem();
    if (targets.empty()) {
        system.ShowWarningIfNew("%s", UIText(SubdivideNoObjectTextID));
        return false;
    }
    if (!system.Confirm(false, "%s", UIText(SubdivideConfirmTextID))) return false;
    // The history goes only after the user has agreed and before the first mesh is changed; a
    // refusal above leaves both lists intact.
    if (managers->UndoManager) {
        managers->UndoManager->ClearUndoList();
        managers->UndoManager->ClearRedoList();
    }
    KVX_MapManager* maps = managers->MapManager;

    for (KVX_Object* source : targets) {
        KVX_Mesh& m = *source->Mesh;
        // Noted before the build, so the catch can tell levels the mesh already had from levels
        // begun here and delete only the latter.
        const bool hadLevels = m.GetSubDLevel(0) != nullptr;
        // BuildSubDLevels is given just the level request, so the other settings must be on the
        // mesh before the call. The limit loses its fraction: 30000.7 becomes 30000.
        m.SubdivisionEnabled = true;
        m.LimitedSubdivision = false;
        m.SmoothVertices = tool->SmoothVertices != 0;
        m.SubDPolygonLimit = static_cast<int>(tool->MaximumPolygons);
        // Declared outside the try so that the catch can see it. Null there means the failure came
        // before an object was created, and there is nothing to delete.
        KVX_Object* made = nullptr;
        try {
            m.BuildSubDLevels(SubdivideLevelRequest);
            const KVX_SubDMesh* level = m.GetSubDLevelMesh();
            if (!level) continue;
            managers->InvalidateViewDependent();
            made = objects.NewObject();
            KVX_Mesh& u = made->CreateMesh();
            CopyLevel(*level, u);
            CopyMaterials(m, u, maps);
            u.RebuildAfterLoad();
            u.RecomputeNormals(false);
            // The base mesh is already the dense level, so the copy keeps no levels of its own on
            // top.
            u.DeleteSubDLevels();
        } catch (const std::bad_alloc&) {
            // Nothing half-made stays: the copy goes, and levels this run began with it.
            if (made) {
                // DeleteSelectedObjects works on the selection, so the copy must be alone in it;
                // the user's targets may still be selected and would go too. The copy is marked
                // again after the deselection, which may have cleared it.
                made->SetSelected(true);
                managers->DeselectOtherTrees(nullptr);
                made->SetSelected(true);
                objects.DeleteSelectedObjects();
            }
            if (!hadLevels) m.DeleteSubDLevels();
            system.ShowError(SubdivideOutOfMemoryText, source->GetName());
            continue;
        }
        KVX_Mesh& u = *made->Mesh;
        // The source is deleted only out here, after the try block: a target whose copy ran out of
        // memory has already left through continue and keeps its original.
        if (tool->ReplaceOriginal) {
            made->Rename(source->GetName());
            // The source object and its mesh are gone after DeleteSelectedObjects, so what the
            // copy needs from them is taken first. The code after this branch uses only the new
            // object.
            u.ForceColorTextureDisplay = m.ForceColorTextureDisplay;
            made->RenderDoubleSided = source->RenderDoubleSided;
            u.SymmetryAxis = m.SymmetryAxis;
            u.SymmetryOffset = m.SymmetryOffset;
            u.SymmetryPrecision = m.SymmetryPrecision;
            made->SymmetryEnabled = source->SymmetryEnabled;
            managers->DeselectOtherTrees(nullptr);
            source->SetSelected(true);
            objects.DeleteSelectedObjects();
        } else {
            const std::string name = managers->UtilityManager
                                         ? managers->UtilityManager->MakeUniqueTreeName(objects.GetObjectTree(), "subD")
                                         : std::string("subD");
            made->Rename(name.c_str());
            // Drawn before the offset option is looked at, so this step of a seeded sequence is
            // used up whether or not the copy is shifted.
            const int side = tool->Random.Uniform(2);
            if (tool->OffsetInViewport) {
                const float w = m.BaseBoxMax[0] - m.BaseBoxMin[0];
                const float d = side == 1 ? -w : w;
                const float r = static_cast<float>(tool->Random.Uniform(SubdivideSpread));
                // With a box width of 4, side 1 and r = 500, d is -4 and the shift is 500 * -2 /
                // 1000 - 4 = -6 + 1 = -5. The copy thus starts one width away and the random part
                // adds up to half a width more in the same direction.
                u.Position[0] = m.Position[0] + r * (d * 0.5f) / static_cast<float>(SubdivideSpread) + d;
                u.Position[1] = m.Position[1];
                u.Position[2] = m.Position[2];
                u.UpdateTransform();
            }
        }
        objects.SetCurrentObject(made);
        if (managers->IOManager) {
            managers->IOManager->ApplyImportOptions(false, false);
            // The loading finish makes current the first object flagged Current.
            std::deque<KVX_Object*> all;
            for (KVX_Object* each : objects.GetObjects(all, 0)) each->SetCurrent(each == made);
            managers->IOManager->FinishLoading();
        }
        // From here on the steps run once for each finished target, so the panels and views follow
        // every new object; a skipped target posts nothing.
        u.MarkMapsChanged();
        if (maps) maps->RenderOverdrawMaps();
        objects.ObjectChanged(made, true, true);
        PostEventID(SubdivideRefreshPanelsEvent);
        PostEventID(SubdivideRedrawEvent);
        PostEventID(SubdivideViewEvent);
    }
    return true;
}
