/*
 * Turns the first highlighted map into nine single-quad objects laid out in the view plane of the
 * current viewport. The button made by CreateParameters calls HandleCreateTileableObjects, which
 * checks option, managers, map and viewport before it creates anything and then has
 * BuildTileSquare shape each cell. Cell offset and view rotation go into the vertices, while scale
 * and position are worked out once, at the first square, and reused for the other eight. That
 * first square therefore needs its mesh, material and bounds before the view is refitted.
 */
#include "tools/KVX_TileableTextureMaker.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Parameter.h"
#include "tools/ToolDragMaths.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

namespace {

constexpr int NoHighlightedMapTextID = 1541;
constexpr int32_t RefreshPanelsEvent = 12016;
constexpr const char* CreateTileableText = "Create Tileable Objects";
// Where a square may land, in scene sizes around the scene centre.
constexpr float TileableReach = 8.0f;

// One square of the grid: the quad of cell (c, r), its y divided by the map's aspect, laid
// into the view plane. The view's turn is in the vertices rather than in the transform,
// whose pivot is each mesh's own box centre: so the nine touch edge to edge in any view.
void BuildTileSquare(KVX_Mesh& mesh, int c, int r, float aspect, const KVX_Viewport& viewport)
{
    mesh.Create(4, 4, 4, 1);
    const float fc = static_cast<float>(c), fr = static_cast<float>(r);
    // Cell (1, -1) spans x 0.5 to 1.5 and y -1.5 to -0.5. Cell (0, -1) ends at x 0.5, so
    // neighbours share an edge exactly.
    float corners[12] = {fc - 0.5f, fr - 0.5f, 0.0f, fc + 0.5f, fr - 0.5f, 0.0f,
                         fc + 0.5f, fr + 0.5f, 0.0f, fc - 0.5f, fr + 0.5f, 0.0f};
    // An aspect of 2 turns y from -0.5 to 0.5 into -0.25 to 0.25. The row offset is divided as
    // well, so rows still touch. A zero, minute, infinite or NaN aspect leaves the cell square.
    const bool proportioned = std::isfinite(aspect) && std::fabs(aspect) > 1e-30f;
    for (int v = 0; v < 4; ++v) {
        if (proportioned) corners[3 * v + 1] /= aspect;
        // The turn comes after the aspect division, because afterwards the height is no longer
        // held in y alone. The result overwrites its input.
        RotateRow(corners + 3 * v, viewport.RotationTransposed, corners + 3 * v);
    }
    // Each square runs over the full 0 to 1 range, so u = 1 on one square's right edge meets u = 0
    // on its neighbour's left edge. The order matches the corners above, which is why corner k can
    // use index k for both.
    const float uvs[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    mesh.SetBasePositions(corners, 4);
    mesh.SetTextureVertices(uvs, 4);
    TWEMPolygon& quad = mesh.GetPolygon(0);
    quad.MaterialIndex = 0;
    quad.GroupIndex = 0;
    quad.SetCornerCount(4);
    for (int32_t k = 0; k < 4; ++k) quad.Corners[k] = {k, k};
    // Subdividing or smoothing could move the corners of a lone quad, and the squares would no
    // longer meet.
    mesh.SubdivisionEnabled = false;
    mesh.SmoothVertices = false;
}

} // namespace

KVX_TileableTextureMaker::KVX_TileableTextureMaker()
{
    SetName("%s", "Tileable Texture Maker");
}

void KVX_TileableTextureMaker::CreateParameters()
{
    AddButtonParameter(CreateTileableText, CreateTileableText, HandleCreateTileableObjects, 0);
}

bool HandleCreateTileableObjects(WEMEvent* event)
{
    auto* option = event ? GetThingyAs<KVX_Parameter>(event->GetTargetObjectID()) : nullptr;
    if (!option || !dynamic_cast<KVX_TileableTextureMaker*>(option->Owner)) return false;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->MapManager || !managers->ObjectManager || !managers->ViewportManager) return false;
    KVX_MapManager& maps = *managers->MapManager;
    KVX_ObjectManager& objects = *managers->ObjectManager;
    std::deque<TWEMMaterialMapSource*> highlighted;
    CollectMapSourcesInTree(maps.GetMapTree(), highlighted, true);
    if (highlighted.empty()) {
        WEMSystem().ShowWarningIfNew("%s", UIText(NoHighlightedMapTextID));
        return false;
    }
    // With several maps highlighted, the first one collected is used and the others are ignored.
    TWEMMaterialMapSource* map = highlighted.front();
    KVX_Viewport* viewport = managers->ViewportManager->GetCurrentViewport();
    // The last exit before objects are created; past it the run goes through to the end and
    // returns true.
    if (!viewport) return false;
    const int32_t px = viewport->Width / 2, py = viewport->Height / 2;
    managers->InvalidateViewDependent();
    // Each square becomes current in the loop, so the earlier choice is kept for the end. It may
    // be null, and then nothing is restored.
    KVX_Object* previous = objects.GetCurrentObject();

    // The number runs from 0 at cell (-1, -1) to 8 at cell (1, 1), with the centre cell at 4. Zoom
    // and place live outside the loops because square 0 fills them for all the others.
    int number = 0;
    float zoom = 1.0f, place[3] = {0.0f, 0.0f, 0.0f};
    for (int r = -1; r <= 1; ++r)
        for (int c = -1; c <= 1; ++c, ++number) {
            KVX_Object* object = objects.NewObject();
            const std::string name = managers->UtilityManager
                                         ? managers->UtilityManager->MakeUniqueTreeName(
                                               objects.GetObjectTree(), FormatLimited(64, ".tileable-%d", number))
                                         : FormatLimited(64, ".tileable-%d", number);
            object->Rename(name.c_str());
            KVX_Mesh& mesh = object->CreateMesh();
            BuildTileSquare(mesh, c, r, map->GetAspectRatio(), *viewport);
            auto* material = new TWEMMaterial();
            material->SetName("%s", "Material");
            // The quad already refers to material 0, so a material is added before the mesh is
            // rebuilt.
            mesh.GetMaterialList().AddMember(material);
            mesh.RebuildAfterLoad();
            mesh.RecomputeNormals(false);
            object->CanCastShadows = 1;
            object->RenderDoubleSided = 1;
            object->SymmetryEnabled = 0;
            objects.SetCurrentObject(object);
            if (managers->IOManager) managers->IOManager->ApplyImportOptions(false, false);
            maps.AssignMapToMaterialChannel(&mesh, map, material, "Color");
            // Brought up to date before the refit below, which fits the view to the scene.
            mesh.UpdateBounds();

            // Placed once, from the first square's refit: each refit moves the depth that the
            // view's centre pixel reaches, and the nine must share one transform to touch.
            if (number == 0) {
                RefitViewToScene(viewport);
                zoom = viewport->GetEffectiveZoom();
                const float centre[3] = {std::clamp(viewport->ScreenToNDCX(static_cast<float>(px)), -1.0f, 1.0f),
                                         std::clamp(viewport->ScreenToNDCY(static_cast<float>(py)), -1.0f, 1.0f), 0.0f};
                viewport->ViewportToWorld(centre, place);
                // Read after the refit. With a scene size of 10 each coordinate of the place may
                // lie at most 80 from the scene centre, so an extreme unprojected point cannot
                // carry the squares far off.
                const float reach = TileableReach * objects.SceneSize;
                for (int a = 0; a < 3; ++a)
                    place[a] = std::clamp(place[a], objects.SceneCentre[a] - reach, objects.SceneCentre[a] + reach);
            }
            for (int a = 0; a < 3; ++a) {
                // One factor on all three axes keeps the proportions that were built into the
                // vertices.
                mesh.Scale[a] = zoom;
                mesh.Position[a] = place[a];
            }
            // The view's turn is already in the vertices; a rotation here would turn each square
            // about its own centre and pull the edges apart.
            mesh.Rotation.SetIdentity();
            mesh.UpdateTransform();
            mesh.MarkMapsChanged();
            objects.ObjectChanged(object, true, true);
        }
    maps.RenderOverdrawMaps();
    // Done before FinishLoading, which settles the current object from the objects' flags.
    if (previous) objects.SetCurrentObject(previous);
    if (managers->IOManager) managers->IOManager->FinishLoading();
    PostEventID(RefreshPanelsEvent);
    return true;
}
