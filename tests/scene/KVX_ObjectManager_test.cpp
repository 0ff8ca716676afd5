// The object manager: which objects the scene operations get, the current object, and
// deleting highlighted objects and folders.
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/scene/CountedSelectionMesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace object_manager_test {

// The object tree takes the new object over, so callers do not delete the pointer they get back. A
// null folder puts the object at the root. The name is passed through "%s" because SetName takes a
// format. The selected count goes to the mesh and decides whether the object passes the
// UnlockedWithSelection filter.
KVX_Object* AddObject(KVX_ObjectManager& objects, KVX_TreeGroup* folder, const char* name, int32_t selected = 0)
{
    auto* object = new KVX_Object();
    object->SetName("%s", name);
    object->Mesh = std::make_unique<CountedSelectionMesh>(selected);
    objects.AddObject(object, folder);
    return object;
}

// The parent takes the folder over, and it is later deleted through the tree. A folder must
// therefore not be used after it, or a folder above it, has been deleted.
KVX_TreeGroup* AddFolder(KVX_TreeGroup* parent, const char* name)
{
    auto* folder = new KVX_TreeGroup();
    folder->SetName("%s", name);
    parent->AddChild(folder);
    return folder;
}

// Joins the names with single spaces, so one string comparison checks which objects are listed and
// in what order. No objects give an empty string.
std::string NamesOf(KVX_ObjectManager& objects, int flags)
{
    std::deque<KVX_Object*> list;
    std::string names;
    for (KVX_Object* object : objects.GetObjects(list, flags))
        names += std::string(names.empty() ? "" : " ") + object->GetName();
    return names;
}

TEST(ObjectManager, GetObjectsWalksFoldersInPreOrderAndAppliesEveryFlagBit)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_TopTreeGroup* root = objects.GetObjectTree();
    // root: a, b; folder F: c, with subfolder G: d; folder H (after F): e.
    KVX_TreeGroup* f = AddFolder(root, "F");
    KVX_TreeGroup* g = AddFolder(f, "G");
    KVX_TreeGroup* h = AddFolder(root, "H");
    // The objects are added in the order e, d, c, a, b, so a result of "a b c d e" can come from
    // walking the tree and not from the order of creation. A folder's own objects are listed
    // before those of its subfolders.
    AddObject(objects, h, "e", 3);
    AddObject(objects, g, "d", 1)->SetSelected(true);
    KVX_Object* c = AddObject(objects, f, "c", 0);
    AddObject(objects, nullptr, "a", 2)->SetBoolProperty("COMPLETELY_LOCKED", true);
    KVX_Object* b = AddObject(objects, nullptr, "b", 0);
    b->SetSelected(true);
    c->SetSelected(true);
    root->AddMember(new KVX_Thingy()); // not an object: never listed

    // Flag bits narrow the result together. HighlightedObjects alone gives b, c and d, and
    // UnlockedWithSelection alone gives d and e, so both together leave d. With no bit set,
    // nothing is filtered out and the locked object is listed too.
    const struct {
        int Flags;
        const char* Names;
    } cases[] = {
        {0, "a b c d e"},
        {KVX_ObjectManager::NotCompletelyLocked, "b c d e"},
        {KVX_ObjectManager::UnlockedWithSelection, "d e"}, // a has a selection but is locked
        {KVX_ObjectManager::HighlightedObjects, "b c d"},
        {KVX_ObjectManager::HighlightedObjects | KVX_ObjectManager::UnlockedWithSelection, "d"},
        {KVX_ObjectManager::HighlightedObjects | KVX_ObjectManager::NotCompletelyLocked, "b c d"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(NamesOf(objects, test.Flags), test.Names) << "flags " << test.Flags;

    // The list is replaced, not appended to.
    std::deque<KVX_Object*> list(3, nullptr);
    // Three objects are highlighted and the list already held three null entries, so a size of 3
    // means they were replaced; appending would give 6.
    EXPECT_EQ(objects.GetObjects(list, KVX_ObjectManager::HighlightedObjects).size(), 3u);
    // GetObjectCount also takes in the plain KVX_Thingy, so five objects make six. The editable
    // count is the five objects with a mesh, the completely locked one among them.
    EXPECT_EQ(objects.GetObjectCount(), 6u);
    EXPECT_EQ(objects.CountEditableObjects(false), 5);

    // The meshes in the same order, objects without a mesh left out.
    objects.NewObject()->SetName("%s", "f");
    // The caller owns the returned list, so it is held in a unique_ptr.
    std::unique_ptr<WEMList<KVX_Mesh*>> meshes(objects.NewMeshList());
    std::deque<KVX_Object*> all;
    objects.GetObjects(all, 0);
    EXPECT_EQ(NamesOf(objects, 0), "a b f c d e");
    // The object without a mesh stands at position 2, after the root's other objects, so the
    // expected meshes skip from all[1] to all[3].
    const std::vector<TWEMPolyMesh*> expected = {all[0]->Mesh.get(), all[1]->Mesh.get(), all[3]->Mesh.get(),
                                                 all[4]->Mesh.get(), all[5]->Mesh.get()};
    EXPECT_EQ(std::vector<TWEMPolyMesh*>(meshes->begin(), meshes->end()), expected);
}

TEST(ObjectManager, EverySingleObjectFlagCaseOfALoneObject)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    // A lone object gets no special treatment: with nothing selected, or when completely locked,
    // it is filtered out and the list may come back empty.
    KVX_Object* only = AddObject(objects, nullptr, "only", 0);
    EXPECT_EQ(NamesOf(objects, KVX_ObjectManager::UnlockedWithSelection), "");
    EXPECT_EQ(NamesOf(objects, KVX_ObjectManager::NotCompletelyLocked), "only");
    only->SetBoolProperty("COMPLETELY_LOCKED", true);
    EXPECT_EQ(NamesOf(objects, KVX_ObjectManager::NotCompletelyLocked), "");
    EXPECT_EQ(NamesOf(objects, 0), "only");
}

TEST(ObjectManager, CurrentObjectNotifiesOnlyOnChangeAndForgetsADeletedObject)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_ViewportManager& views = *engine.Managers->ViewportManager;
    EXPECT_EQ(objects.GetCurrentObject(), nullptr);
    EXPECT_EQ(objects.GetCurrentMesh(), nullptr);

    KVX_Object* first = AddObject(objects, nullptr, "first");
    KVX_Object* second = AddObject(objects, nullptr, "second");
    // An object change leaves the quick-render view, which shows the change as a signal.
    views.SpecialViewMode = 3;
    objects.SetCurrentObject(first);
    EXPECT_EQ(views.SpecialViewMode, 0);
    EXPECT_EQ(objects.GetCurrentObject(), first);
    EXPECT_EQ(objects.GetActiveObject(), first);
    EXPECT_EQ(objects.GetCurrentMesh(), first->Mesh.get());
    EXPECT_TRUE(first->IsCurrent());

    // The mode is set to 3 again before each step, because the value after the call is the test's
    // evidence: 0 means that the change was announced, 3 that it was not.
    views.SpecialViewMode = 3;
    objects.SetCurrentObject(first);
    EXPECT_EQ(views.SpecialViewMode, 3) << "re-setting the current object notified";

    objects.SetCurrentObject(second);
    EXPECT_EQ(views.SpecialViewMode, 0);
    EXPECT_EQ(objects.GetCurrentObject(), second);
    // IsCurrent can be true for more than one object, so the current object has to be asked of the
    // manager and not found by this flag.
    EXPECT_TRUE(first->IsCurrent()) << "the previous object keeps its flag";

    views.SpecialViewMode = 3;
    // Setting null does clear the current object, but it sends no notification, so the view mode
    // stays at 3.
    objects.SetCurrentObject(nullptr);
    EXPECT_EQ(views.SpecialViewMode, 3) << "no object is no change";
    EXPECT_EQ(objects.GetCurrentObject(), nullptr);

    // The object is made current again before it is deleted, so that the manager holds the ID of
    // an object that no longer exists. The lookups must then give null rather than a dangling
    // pointer.
    objects.SetCurrentObject(second);
    second->SetSelected(true);
    objects.DeleteSelectedObjects();
    EXPECT_EQ(objects.GetCurrentMesh(), nullptr);
    EXPECT_EQ(objects.GetCurrentObjectID(), 0u) << "the stale id is cleared";
    EXPECT_EQ(objects.GetActiveObject(), nullptr);
}

TEST(ObjectManager, DeleteSelectedObjectsTakesHighlightedFoldersWholeAndHighlightedMembers)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_TopTreeGroup* root = objects.GetObjectTree();
    KVX_TreeGroup* keep = AddFolder(root, "Keep");
    KVX_TreeGroup* gone = AddFolder(root, "Gone");
    KVX_TreeGroup* inner = AddFolder(gone, "Inner");
    AddObject(objects, nullptr, "a");
    AddObject(objects, nullptr, "b")->SetSelected(true);
    AddObject(objects, keep, "c");
    AddObject(objects, keep, "d")->SetSelected(true);
    // IDs are noted before the deletion, since the pointers are invalid after it. Looking each ID
    // up afterwards shows that the things are destroyed and not merely unlinked from the tree.
    const uint32_t innerObject = AddObject(objects, inner, "e")->GetID();
    const uint32_t goneObject = AddObject(objects, gone, "f")->GetID();
    const uint32_t goneID = gone->GetID(), innerID = inner->GetID();
    // Neither Inner nor the objects e and f are highlighted themselves; they must go because the
    // folder above them does. In Keep, which is not highlighted, just the highlighted member d
    // goes.
    gone->SetSelected(true);
    root->SetSelected(true); // the root itself is never deleted

    const uint32_t culling = engine.Managers->CullingManager->GetInvalidationCount();
    objects.DeleteSelectedObjects();

    EXPECT_EQ(NamesOf(objects, 0), "a c");
    EXPECT_EQ(objects.GetObjectCount(), 2u);
    for (uint32_t id : {innerObject, goneObject, goneID, innerID})
        EXPECT_EQ(GetThingyByID(id), nullptr) << "id " << id;
    // Keep must now be the root's one remaining folder, which shows that the sibling links were
    // repaired when Gone was taken out.
    EXPECT_EQ(root->GetFirstChildGroup(), keep);
    EXPECT_EQ(keep->GetNextSiblingGroup(), nullptr);
    EXPECT_GT(engine.Managers->CullingManager->GetInvalidationCount(), culling);

    // Nothing highlighted: nothing happens.
    root->SetSelected(false);
    objects.DeleteSelectedObjects();
    EXPECT_EQ(NamesOf(objects, 0), "a c");
}

TEST(ObjectManager, TreeChangesStopTheCullerFirstAndNewObjectsAreNotCurrent)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_CullingManager& culling = *engine.Managers->CullingManager;
    const uint32_t before = culling.GetInvalidationCount();
    KVX_Object* made = objects.NewObject();
    // One new object invalidates the culling exactly once. Code that adds a tree change has to
    // keep this call, as the culler may otherwise go on with the tree as it was before.
    EXPECT_EQ(culling.GetInvalidationCount(), before + 1);
    EXPECT_EQ(made->Mesh, nullptr);
    EXPECT_EQ(objects.GetCurrentObject(), nullptr);
    EXPECT_EQ(objects.GetObjectTree()->GetMembers().IndexOf(made), 0);
    // A new object has no mesh yet, and without one it does not count as editable.
    EXPECT_EQ(objects.CountEditableObjects(false), 0);

    // Without a registry the tree still changes.
    KVX_ObjectManager alone;
    KVX_Object* lone = alone.NewObject();
    EXPECT_EQ(alone.GetObjectCount(), 1u);
    alone.ObjectChanged(lone, true, true); // no mesh: left alone
    alone.ObjectChanged(nullptr, true, true);
}

// The function returns void because ASSERT_NE needs that; a failed ASSERT leaves just this helper,
// not the calling test. The tree is changed in place.
void ReadTreeBlock(KVX_TreeGroup& tree, const std::string& text)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    // The text was written through the same stream, so the stream must be repositioned before it
    // can be read, and the reading has to start at the beginning.
    std::rewind(f);
    try {
        tree.LoadFromStream_Text(f);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
}

// Builds one object block. The name is written both in the header and as a Name line, and the
// tests below show that the Name line is the one that counts.
std::string ObjectText(const char* name, bool withMesh)
{
    return std::string("object\t") + name + "\n{\nName\t" + name + "\n" +
           (withMesh ? std::string("mesh\t") + name + "\n{\n}\n" : std::string()) + "}\n";
}

TEST(ObjectManager, TheTreeBlockBringsObjectsWithAMeshIntoObjectFoldersOfAnyDepth)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    const uint32_t culling = engine.Managers->CullingManager->GetInvalidationCount();
    // The block covers several cases at once: an object with a mesh, one without, folders nested
    // two deep, and a keyword in capitals that has no Name line and stands after the folder.
    ReadTreeBlock(*objects.GetObjectTree(),
                  "objects\t\n{\nHidden\t0\n" + ObjectText("a", true) + ObjectText("no mesh", false) +
                      "group\tF\n{\nHidden\t1\n" + ObjectText("b", true) + "group\tG\n{\n" + ObjectText("c", true) +
                      "}\n}\n" + "OBJECT\tupper\n{\nmesh\tm\n{\n}\n}\n" + "}\n");

    // The object without a mesh is dropped. The OBJECT block is accepted in capitals, but it has
    // no Name line, so it keeps the default "New Object" and not the "upper" of its header. It is
    // listed before b although it comes later in the text, because the root's own objects come
    // before those in folders.
    EXPECT_EQ(NamesOf(objects, 0), "a New Object b c");
    EXPECT_EQ(objects.GetObjectCount(), 4u);
    // The cast checks the type of the folder: groups read from the text must be object folders, at
    // the first level and, through g, at the second.
    auto* f = dynamic_cast<KVX_ObjectTreeGroup*>(objects.GetObjectTree()->GetFirstChildGroup());
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), "F");
    EXPECT_TRUE(f->IsHidden());
    auto* g = dynamic_cast<KVX_ObjectTreeGroup*>(f->GetFirstChildGroup());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetMembers().Count(), 1u);
    EXPECT_GT(engine.Managers->CullingManager->GetInvalidationCount(), culling);
}

// One triangle over the three points; hidden sets its hidden bit.
KVX_Object* AddTriangle(KVX_ObjectManager& objects, const float (&points)[9], bool hidden = false)
{
    // The order of the steps matters. The arrays are created before positions and corners are
    // filled in, and the hidden bit is set after RebuildAfterLoad but before BuildVisiblePolygons,
    // so that the visible polygons are built with the bit in place. Update comes last, once the
    // mesh is complete.
    KVX_Object* object = AddObject(objects, nullptr, "triangle");
    TWEMPolyMesh& mesh = *object->Mesh;
    EXPECT_TRUE(mesh.Create(3, 0, 3, 1));
    EXPECT_TRUE(mesh.SetBasePositions(points, 3));
    EXPECT_TRUE(mesh.GetPolygon(0).SetCornerCount(3));
    for (int32_t c = 0; c < 3; ++c) mesh.GetPolygon(0).Corners[c] = {c, -1};
    mesh.RebuildAfterLoad();
    if (hidden) mesh.GetPolygonFlags()[0] |= PolygonHidden;
    mesh.BuildVisiblePolygons(false);
    object->Update(true);
    return object;
}

// Each component has its own check, so a failure tells which axis is wrong, and the label tells
// which point. The comparison allows for float rounding.
void ExpectPoint(const float* actual, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(actual[0], x) << what;
    EXPECT_FLOAT_EQ(actual[1], y) << what;
    EXPECT_FLOAT_EQ(actual[2], z) << what;
}

TEST(ObjectManager, ComputeBoundsBoxesVisibleVerticesAndWidensAPointToAUnitBox)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    // Nothing to box: the default box around the origin.
    EXPECT_FLOAT_EQ(objects.ComputeBounds(), 2.0f);
    // With no vertices the box runs from -1 to 1 on each axis, which is where the returned size of
    // 2 comes from.
    ExpectPoint(objects.SceneMin, -1, -1, -1, "empty min");
    ExpectPoint(objects.SceneCentre, 0, 0, 0, "empty centre");

    // All vertices at one point: the box around it, centred there.
    AddTriangle(objects, {3, 4, 5, 3, 4, 5, 3, 4, 5});
    EXPECT_FLOAT_EQ(objects.ComputeBounds(), 2.0f);
    // Three equal points have no extent, so the box is widened by 1 on each side: x = 3 gives 2 to
    // 4, and the size becomes 2 instead of 0. In this case the centre is set as well.
    ExpectPoint(objects.SceneMin, 2, 3, 4, "point min");
    ExpectPoint(objects.SceneMax, 4, 5, 6, "point max");
    ExpectPoint(objects.SceneCentre, 3, 4, 5, "point centre");
    EXPECT_FLOAT_EQ(objects.SceneSize, 2.0f);

    // A real box: the largest extent, and the centre stays where the camera framed it.
    AddTriangle(objects, {0, 0, 0, 2, 8, 1, 1, 1, -1});
    AddTriangle(objects, {90, 90, 90, -90, 0, 0, 0, 0, 0}, true); // hidden: not counted
    // The centre is overwritten with a value the box would not give; its middle is (1.5, 4, 2).
    // Finding 7 afterwards shows that ComputeBounds leaves the centre alone when there is a real
    // box.
    for (float& c : objects.SceneCentre) c = 7.0f;
    // The earlier point (3, 4, 5) still counts, so the box is 0 to 3, 0 to 8 and -1 to 5. The
    // extents are 3, 8 and 6, and the largest is returned. The hidden triangle would have
    // stretched x to 180.
    EXPECT_FLOAT_EQ(objects.ComputeBounds(), 8.0f);
    ExpectPoint(objects.SceneMin, 0, 0, -1, "box min");
    ExpectPoint(objects.SceneMax, 3, 8, 5, "box max");
    ExpectPoint(objects.SceneCentre, 7, 7, 7, "box centre");
    EXPECT_FLOAT_EQ(objects.SceneSize, 8.0f);
}

TEST(ObjectManager, TheSymmetryOffsetRangeIsTheFartherFaceOfTheSceneBoxOnTheAxis)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    // The range is the larger distance from the origin to the two faces on the axis: for -2.5 to 4
    // it is 4, for -7 to 1 it is 7. A flat box at the origin gives 0, while a NaN or infinite face
    // gives 1. An axis below 0 is taken as the first, one above 2 as the last.
    const struct {
        float Min[3], Max[3];
        int Axis;
        float Range;
    } cases[] = {
        {{-2.5f, -7, -1}, {4, 1, 1}, 0, 4.0f}, {{-2.5f, -7, -1}, {4, 1, 1}, 1, 7.0f},
        {{1, 2, 3}, {4, 5, 6}, 2, 6.0f},    // both faces on one side of the origin
        {{0, 0, 0}, {0, 0, 0}, 0, 0.0f},    // flat on the plane
        {{-1, -1, -9}, {1, 1, 1}, 7, 9.0f}, // an axis out of range is the last one
        {{-3, -1, -1}, {1, 1, 1}, -2, 3.0f},   {{-INFINITY, 0, 0}, {1, 0, 0}, 0, 1.0f}, // no finite box: a unit range
        {{NAN, 0, 0}, {5, 0, 0}, 0, 1.0f},     {{-5, 0, 0}, {NAN, 0, 0}, 0, 1.0f},
    };
    for (const auto& c : cases) {
        for (int a = 0; a < 3; ++a) {
            // The box is written straight into the manager, so each case is tested without a
            // scene, and ComputeBounds must not run in between.
            objects.SceneMin[a] = c.Min[a];
            objects.SceneMax[a] = c.Max[a];
        }
        EXPECT_EQ(objects.GetSymmetryOffsetRange(c.Axis), c.Range) << c.Axis << " " << c.Min[0];
    }
    // The box of the scene's own vertices.
    AddTriangle(objects, {-3, 0, 0, 2, 5, 0, 0, 0, 1});
    // Now the box comes from vertices: x runs from -3 to 2 and gives 3, y from 0 to 5 and gives 5.
    objects.ComputeBounds();
    EXPECT_EQ(objects.GetSymmetryOffsetRange(0), 3.0f);
    EXPECT_EQ(objects.GetSymmetryOffsetRange(1), 5.0f);
}

// Four separate triangles; polygons 0 and 1 are in display group 3, polygon 2 in group 5,
// polygon 3 in none; every vertex starts fully selected.
KVX_Object* AddGroupedMesh(KVX_ObjectManager& objects)
{
    // Builds the mesh that the display group tests share. No two polygons have a vertex in common,
    // so a bit set on the corners of one polygon cannot show up on another.
    KVX_Object* object = AddObject(objects, nullptr, "grouped");
    TWEMPolyMesh& mesh = *object->Mesh;
    EXPECT_TRUE(mesh.Create(12, 0, 12, 4));
    float points[36];
    // Each polygon owns nine floats, so i / 9 is the polygon number and shifts each triangle by a
    // different amount. Vertex 3 starts at i = 9 and lies at (2 - 1, 3 - 1, 4 - 1) = (1, 2, 3).
    for (int i = 0; i < 36; ++i) points[i] = static_cast<float>(i % 7) - static_cast<float>(i / 9);
    EXPECT_TRUE(mesh.SetBasePositions(points, 12));
    // Display group k is bit k - 1, so group 3 is 1 << 2 and group 5 is 1 << 4. Group 0 has no bit
    // of its own; the tests use it as the switch for everything.
    const uint32_t groups[4] = {1u << 2, 1u << 2, 1u << 4, 0};
    for (int32_t p = 0; p < 4; ++p) {
        EXPECT_TRUE(mesh.GetPolygon(p).SetCornerCount(3));
        for (int32_t c = 0; c < 3; ++c) mesh.GetPolygon(p).Corners[c] = {3 * p + c, -1};
        mesh.GetPolygon(p).DisplayGroups = groups[p];
    }
    mesh.RebuildAfterLoad();
    // The weights get one entry per vertex and start at 1, so that a lock which takes vertices out
    // of the selection can be seen.
    mesh.GetSelectionWeights().Resize(12);
    for (int32_t v = 0; v < 12; ++v) mesh.GetSelectionWeights().GetData()[v] = 1.0f;
    object->Update(true);
    return object;
}

// "L" for each polygon (or vertex) carrying bit, "." for the others.
std::string PolygonBits(TWEMPolyMesh& mesh, int32_t bit)
{
    // One character per polygon, in polygon order, so a failed comparison shows at once which
    // polygons differ. The letter is L for whichever bit is asked for, the hidden bit included.
    std::string out;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) out += (mesh.GetPolygonFlags()[p] & bit) ? 'L' : '.';
    return out;
}

std::string VertexBits(TWEMPolyMesh& mesh, int32_t bit)
{
    std::string out;
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) out += (mesh.GetVertexRecords()[v].Flags & bit) ? 'L' : '.';
    return out;
}

// A vertex counts as selected as soon as its weight is above 0, so partly selected vertices are
// shown as S too.
std::string SelectedVertices(TWEMPolyMesh& mesh)
{
    std::string out;
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) out += mesh.GetSelectionWeights().GetData()[v] > 0.0f ? 'S' : '.';
    return out;
}

TEST(ObjectManager, LockedDisplayGroupsBecomeLockBitsOfPolygonsAndVertices)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_LayerManager& layers = *engine.Managers->LayerManager;
    // Every group is enabled first, because a disabled group is left out of the calculation; the
    // last step of this test relies on just that.
    for (int32_t k = 0; k < KVX_LayerManager::DisplayGroupCount; ++k) layers.GetDisplayGroup(k)->SetEnabled(true);
    auto lock = [&layers](int32_t k, bool locked) { layers.GetDisplayGroup(k)->Locked = locked ? 1 : 0; };
    KVX_Object* object = AddGroupedMesh(objects);
    TWEMPolyMesh& mesh = *object->Mesh;

    // Everything locked: the unlocked groups 3 and 5 free their polygons, every vertex
    // stays locked.
    lock(0, true);
    objects.UpdateLockedPolygons();
    // Polygons 0 and 1 are freed by group 3 and polygon 2 by group 5. Polygon 3 belongs to no
    // group, so nothing frees it. As some polygons are free, the object is not completely locked,
    // although all of its vertices are.
    EXPECT_EQ(PolygonBits(mesh, PolygonLocked), "...L");
    EXPECT_EQ(VertexBits(mesh, VertexLocked), "LLLLLLLLLLLL");
    EXPECT_FALSE(object->GetBoolProperty("COMPLETELY_LOCKED"));

    // Groups 3 and 5 locked as well: nothing is free.
    lock(3, true);
    lock(5, true);
    objects.UpdateLockedPolygons();
    EXPECT_EQ(PolygonBits(mesh, PolygonLocked), "LLLL");
    // The property follows the polygons: it is set when every one is locked and must be cleared
    // again once any of them becomes free, as the next step checks.
    EXPECT_TRUE(object->GetBoolProperty("COMPLETELY_LOCKED"));

    // Only group 5 locked: its polygon and corners lock and leave the selection.
    lock(0, false);
    lock(3, false);
    objects.UpdateLockedPolygons();
    EXPECT_EQ(PolygonBits(mesh, PolygonLocked), "..L.");
    // Polygon 2 has the vertices 3 * 2 = 6 to 8, so exactly those three lock.
    EXPECT_EQ(VertexBits(mesh, VertexLocked), "......LLL...");
    // The other nine vertices are still selected although the two steps before had locked them.
    // Locking everything through group 0 thus leaves the weights as they are, while locking a
    // single group clears those of its vertices.
    EXPECT_EQ(SelectedVertices(mesh), "SSSSSS...SSS");
    EXPECT_FALSE(object->GetBoolProperty("COMPLETELY_LOCKED"));

    // A group that is not enabled counts for nothing.
    layers.GetDisplayGroup(5)->SetEnabled(false);
    // Group 5 is still marked as locked here, so it is the enabled state alone that frees polygon
    // 2 and its vertices.
    objects.UpdateLockedPolygons();
    EXPECT_EQ(PolygonBits(mesh, PolygonLocked), "....");
    EXPECT_EQ(VertexBits(mesh, VertexLocked), "............");
}

TEST(ObjectManager, HiddenDisplayGroupsHidePolygonsAndTheSceneBoxFollowsTheVisibleVertices)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_LayerManager& layers = *engine.Managers->LayerManager;
    for (int32_t k = 0; k < KVX_LayerManager::DisplayGroupCount; ++k) layers.GetDisplayGroup(k)->SetEnabled(true);
    auto hide = [&layers](int32_t k, bool hidden) {
        // Works on a reference to the flags and changes just the Hidden bit, so the other display
        // flags of the group are kept.
        int32_t& flags = layers.GetDisplayGroup(k)->DisplayFlags;
        flags = hidden ? (flags | KVX_Layer::Hidden) : (flags & ~KVX_Layer::Hidden);
    };
    KVX_Object* object = AddGroupedMesh(objects);
    TWEMPolyMesh& mesh = *object->Mesh;

    // Group 3 hidden: the box of polygons 2 and 3 (vertices 6..11).
    hide(3, true);
    // This call does two jobs: it sets the hidden bits of the polygons and then recomputes the
    // scene box from the vertices that remain visible. The test needs no separate ComputeBounds.
    objects.UpdateHiddenPolygons();
    EXPECT_EQ(PolygonBits(mesh, PolygonHidden), "LL..");
    EXPECT_EQ(objects.SceneBoundsValid, 1);
    float boxMin[3], boxMax[3];
    for (int a = 0; a < 3; ++a) {
        // The starting values lie far outside the mesh, whose coordinates run from -3 to 6, so the
        // first vertex replaces them.
        boxMin[a] = 1e9f;
        boxMax[a] = -1e9f;
    }
    const float* points = mesh.GetWorkingPositions().GetData();
    for (int32_t v = 6; v < 12; ++v)
        for (int a = 0; a < 3; ++a) {
            boxMin[a] = std::min(boxMin[a], points[3 * v + a]);
            boxMax[a] = std::max(boxMax[a], points[3 * v + a]);
        }
    ExpectPoint(objects.SceneMin, boxMin[0], boxMin[1], boxMin[2], "visible min");
    ExpectPoint(objects.SceneMax, boxMax[0], boxMax[1], boxMax[2], "visible max");
    const float dx = boxMax[0] - boxMin[0], dy = boxMax[1] - boxMin[1], dz = boxMax[2] - boxMin[2];
    // The size here is half the diagonal of the box, not the largest extent that ComputeBounds
    // gives. The box spans 5, 6 and 7, so the size is half the square root of 110, about 5.24.
    // Code that reads SceneSize has to allow for both measures.
    EXPECT_FLOAT_EQ(objects.SceneSize, 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz));

    // Everything hidden (no other group enabled to show its polygons): no vertex, so the
    // fixed box whose minimum has z = +1.
    hide(0, true);
    // The loop starts at 1 so that group 0 stays enabled and goes on hiding everything. Group 5 is
    // not hidden, so if it were left enabled it would show polygon 2 again.
    for (int32_t k = 1; k < KVX_LayerManager::DisplayGroupCount; ++k) layers.GetDisplayGroup(k)->SetEnabled(false);
    objects.UpdateHiddenPolygons();
    EXPECT_EQ(PolygonBits(mesh, PolygonHidden), "LLLL");
    EXPECT_EQ(objects.SceneBoundsValid, 0);
    ExpectPoint(objects.SceneMin, -1, -1, 1, "hidden min");
    ExpectPoint(objects.SceneMax, 1, 1, 1, "hidden max");
    ExpectPoint(objects.SceneCentre, 0, 0, 1, "hidden centre");
    // The fixed box is 2 by 2 by 0, and half its diagonal is half the square root of 8, about
    // 1.41421.
    EXPECT_NEAR(objects.SceneSize, 1.4142135f, 1e-6f);
}

TEST(ObjectManager, PaintedLeavesMarkTheirAncestorsUpToTheRootAndNothingElse)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    TWEMPolyMesh& mesh = *AddGroupedMesh(objects)->Mesh;
    // The depth has to be set before the octree is built, since it decides how far the build may
    // split.
    mesh.SetOctreeDepth(3);
    mesh.BuildOctree();
    std::vector<TWEMOctreeNode<int>*> leaves;
    mesh.GetLeafNodes(leaves);
    ASSERT_GE(leaves.size(), 2u);
    TWEMOctreeNode<int>* painted = nullptr;
    // Takes the first leaf that has a parent, then prefers any later leaf that also has a
    // grandparent. The mark then has to climb more than one level wherever the tree is deep
    // enough. If the root is itself the one leaf, nothing is found and the check below stops the
    // test.
    for (TWEMOctreeNode<int>* leaf : leaves)
        if (leaf->Parent && (!painted || leaf->Parent->Parent)) painted = leaf;
    ASSERT_NE(painted, nullptr) << "the octree has no split";
    painted->Flags |= OctreeNodePaintMarkA;
    // The redraw request is cleared first, so the value 1 after the call can be traced to
    // PropagatePaintedNodes.
    engine.Managers->ViewportManager->GetViewport(2)->ClearRedrawRequest();

    objects.PropagatePaintedNodes();
    EXPECT_EQ(engine.Managers->ViewportManager->GetViewport(2)->PendingRedraw, 1);
    // Follows the parent links from the painted leaf to the root, whose parent is null, and
    // expects the mark on every node on the way.
    for (TWEMOctreeNode<int>* node = painted; node; node = node->Parent)
        EXPECT_TRUE(node->Flags & OctreeNodePaintMarkA);
    for (TWEMOctreeNode<int>* leaf : leaves) {
        if (leaf != painted) {
            // Marks go upwards and not sideways or down: a leaf that shares a marked ancestor must
            // stay unmarked.
            EXPECT_FALSE(leaf->Flags & OctreeNodePaintMarkA);
        }
    }
}

// Held at namespace scope because the recording lambda captures nothing. There is no fixture here
// to empty it, so the test clears it before use.
std::vector<std::string> Warnings;

TEST(ObjectManager, CountEditableObjectsWarnsOnlyWhenAskedAndNoneIsThere)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    Warnings.clear();
    auto record = [](const char* text) { Warnings.push_back(text); };
    // The same recorder is installed for first and repeated warnings, so a warning is counted
    // whichever of the two ways it arrives. Exactly one entry at the end means that neither the
    // silent call nor the call that found an object added another.
    WEMSystem().SetWarningCallback(record);
    WEMSystem().SetWarningRepeatCallback(record);
    EXPECT_EQ(objects.CountEditableObjects(false), 0);
    EXPECT_TRUE(Warnings.empty());
    EXPECT_EQ(objects.CountEditableObjects(true), 0);
    AddObject(objects, nullptr, "a");
    EXPECT_EQ(objects.CountEditableObjects(true), 1);
    // The callbacks are removed before the ASSERT, which leaves the test when it fails and would
    // otherwise keep the recorder installed for later tests.
    WEMSystem().SetWarningCallback(nullptr);
    WEMSystem().SetWarningRepeatCallback(nullptr);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "There are no applicable objects to perform this action on.");
}

// What a morph dial, a loaded project, an undo or a redo hands the object: its working
// positions are the base shape plus every morph at its strength, and its box follows them.
TEST(ObjectManager, AChangedObjectShowsEveryMorphAtItsStrength)
{
    TestEngine engine;
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_Object* object = AddTriangle(objects, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    KVX_Mesh& mesh = *object->Mesh;
    KVX_Morph* current = mesh.GetCurrentMorph();
    ASSERT_NE(current, nullptr);
    // The mesh already has a current morph, and this one is added beside it with the same three
    // vertices. The morph tree takes it over, so the test does not delete it.
    auto* other = new KVX_Morph(3, mesh.GetID());
    mesh.GetMorphTree()->AddMember(other);
    current->Strength = 1.0f;
    // GetVertex returns a pointer to the three floats of a vertex, so the offsets are written in
    // place. Nothing is recomputed until ObjectChanged is called.
    current->GetVertex(1)[2] = 2.0f;
    other->GetVertex(2)[0] = 4.0f;
    other->Strength = 0.5f;
    // Moving the object moves its matrix, never its working positions.
    object->Position[0] = 10.0f;

    objects.ObjectChanged(object, true, true);
    const float* w = mesh.GetWorkingPositions().GetData();
    // Vertex 1 is (1, 0, 0) in the base shape plus (0, 0, 2) at full strength. Vertex 2 is (0, 1,
    // 0) plus half of (4, 0, 0), which gives (2, 1, 0). The object's position of 10 appears in
    // neither.
    ExpectPoint(w + 3, 1, 0, 2, "the current morph");
    ExpectPoint(w + 6, 2, 1, 0, "the other morph at half strength");
    // The box follows the deformed vertices: the largest x is the 2 of vertex 2, where the base
    // shape reaches 1. In local coordinates the object's position does not enter.
    EXPECT_FLOAT_EQ(mesh.DeformedBoxMax[0], 2.0f);
    EXPECT_FLOAT_EQ(mesh.DeformedBoxMax[2], 2.0f);

    // A strength written behind the cache's back, as a project's load does, still shows.
    other->Strength = 0.0f;
    // The strength was changed by plain assignment, so the update must compare or reread strengths
    // itself and may not rely on being told. The pointer w is read again afterwards, so the
    // working positions have to keep their storage across the call.
    objects.ObjectChanged(object, true, true);
    ExpectPoint(w + 6, 0, 1, 0, "the other morph dialled out");
    EXPECT_FLOAT_EQ(mesh.DeformedBoxMax[0], 1.0f);
}

} // namespace object_manager_test
