// The scene's managers as the registry and the scene reset see them.
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/KVX_TreeGroup.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises the scene managers reached through a KVX_WorkerManager: which of them a view change
// invalidates, what a reset restores and what it keeps, how redraw requests travel from viewport
// to window host, and how the object and union trees are emptied. Tests that need only managers
// build a bare registry or a single manager, while the rest start a TestEngine. Invalidation is
// observed through counters gathered by CountsOf, either as absolute values on a fresh registry or
// against a snapshot taken just before the call. The tree deletion tests collect ids while the
// trees are filled and look them up afterwards with ExpectGone.
struct InvalidationCounts {
    uint32_t Culling, Symmetry, Weights;
    bool operator==(const InvalidationCounts&) const = default;
};

// Returns the counters by value, so a snapshot stays as it was while the managers go on counting.
InvalidationCounts CountsOf(const KVX_WorkerManager& r)
{
    // The values are matched to the fields by position. All three are uint32_t, so swapping two of
    // them here would still compile and make failures blame the wrong manager.
    return {r.CullingManager->GetInvalidationCount(), r.SymmetryManager->GetInvalidationCount(),
            r.VertexWeightManager->GetInvalidationCount()};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InvalidationCounts. Without it a failed comparison would print the struct as raw bytes.
void PrintTo(const InvalidationCounts& c, std::ostream* os)
{
    *os << "culling " << c.Culling << ", symmetry " << c.Symmetry << ", weights " << c.Weights;
}

// Fills a tree with unions in the root and in a nested folder; returns their ids.
template <class Union, class Group>
std::vector<uint32_t> FillUnionTree(KVX_TopTreeGroup* tree)
{
    std::vector<uint32_t> ids;
    auto add = [&ids](KVX_TreeGroup* group, const char* name) {
        auto* u = new Union();
        u->SetName("%s", name);
        // Gives each union a member entry, so the deletion is not tried on empty unions alone.
        u->MemberIDs.Add(12345);
        group->AddMember(u);
        // The id is noted rather than the pointer, because the pointer cannot be used once the
        // tree has been emptied.
        ids.push_back(u->GetID());
    };
    add(tree, "Smile");
    add(tree, "Blink");
    auto* folder = new Group();
    folder->SetName("Face");
    tree->AddChild(folder);
    add(folder, "Frown");
    // The folder has an id of its own and must disappear as well. The result holds four ids: three
    // unions, then the folder.
    ids.push_back(folder->GetID());
    return ids;
}

// Looks the ids up in the global table instead of touching the old pointers, which would be
// undefined behaviour after the deletion. The id is printed to show which entry survived.
void ExpectGone(const std::vector<uint32_t>& ids)
{
    for (uint32_t id : ids)
        EXPECT_EQ(GetThingyByID(id), nullptr) << "id " << id;
}

// Keeps a window host installed for one scope. The destructor installs none rather than the
// previous host, so these scopes do not nest. Declare it after the host it points to: locals are
// destroyed in reverse order, so the host is uninstalled before it dies.
class ScopedWindowHost {
public:
    explicit ScopedWindowHost(KVX_WindowHost* host) { SetWindowHost(host); }
    ~ScopedWindowHost() { SetWindowHost(nullptr); }
};

} // namespace

TEST(SceneManagers, OnlyCullingAndVertexWeightsAreInvalidatedByViewChanges)
{
    KVX_WorkerManager r;
    const struct {
        KVX_Manager* Manager;
        const char* Name;
        bool ViewDependent;
    } cases[] = {
        {r.CullingManager, "culling", true},   {r.SymmetryManager, "symmetry", false},
        {r.ViewportManager, "viewport", false}, {r.VertexWeightManager, "vertex weight", true},
        {r.ObjectManager, "object", false},     {r.NavigationManager, "navigation", false},
        {r.UtilityManager, "utility", false},   {r.MorphManager, "morph", false},
        {r.SelectionManager, "selection", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Manager->InvalidatesOnViewChange(), c.ViewDependent) << c.Name;

    // The counters of a fresh registry start at zero. The view-dependent pass raises culling and
    // weights to 1 and leaves symmetry at 0; the full pass then adds one to each, giving 2, 1, 2.
    r.InvalidateViewDependent();
    EXPECT_EQ(CountsOf(r), (InvalidationCounts{1, 0, 1}));
    r.InvalidateAll();
    EXPECT_EQ(CountsOf(r), (InvalidationCounts{2, 1, 2}));
}

TEST(SceneManagers, CullingMethodTakesZeroToFourMarksWeightsStaleAndRefusesOtherValues)
{
    TestEngine engine;
    KVX_CullingManager* culling = engine.Managers->CullingManager;
    KVX_VertexWeightManager* weights = engine.Managers->VertexWeightManager;
    EXPECT_EQ(culling->GetCullingMethod(), 2);
    EXPECT_EQ(culling->GetRequestedCullingMethod(), 2);

    // The rows run in order on one manager, so each refusal is checked against the last accepted
    // value: -1, 5 and INT32_MIN must all leave the 4 set by the second row. The last row leaves
    // method 1 for the check after the loop.
    const struct {
        int32_t Method;
        bool Accepted;
    } cases[] = {{0, true}, {4, true}, {-1, false}, {5, false}, {INT32_MIN, false}, {3, true}, {1, true}};
    for (const auto& c : cases) {
        const int32_t before = culling->GetCullingMethod();
        // Read anew for each row, because an accepted method adds exactly one to the count and a
        // refused one must add nothing.
        const uint32_t stale = weights->GetInvalidationCount();
        EXPECT_EQ(culling->SetCullingMethod(c.Method), c.Accepted) << c.Method;
        const int32_t expected = c.Accepted ? c.Method : before;
        EXPECT_EQ(culling->GetCullingMethod(), expected) << c.Method;
        EXPECT_EQ(culling->GetRequestedCullingMethod(), expected) << c.Method;
        EXPECT_EQ(weights->GetInvalidationCount(), stale + (c.Accepted ? 1u : 0u)) << c.Method;
    }
    // No tool is current, so nothing overrides the user's method.
    culling->UpdateCullingMethod();
    EXPECT_EQ(culling->GetCullingMethod(), 1);
}

TEST(SceneManagers, ResetToDefaultsRestoresViewportsSceneBoxAndHistoryAndKeepsUserSettings)
{
    KVX_WorkerManager r;
    KVX_ViewportManager* views = r.ViewportManager;
    KVX_ObjectManager* objects = r.ObjectManager;
    KVX_NavigationManager* navigation = r.NavigationManager;

    // Everything set from here to the reset differs from the value expected afterwards, so a field
    // the reset forgets shows up as a failure.
    views->SpecialViewMode = 3;
    views->WireframeColor[0] = 0.2f;
    views->WireframeColor[2] = 1.0f;
    views->StoreViewportConfiguration(2);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* v = views->GetViewport(i);
        v->SetName("Renamed");
        // Reverses the indices to 3, 2, 1, 0, which leaves no viewport with its own index by
        // chance.
        v->ViewportIndex = 3 - i;
        v->PolygonCullMask = v->VertexCullMask = 0;
        // Automatic view is set to the opposite of the default in each viewport: on for the first
        // and off for the other three.
        v->SetAutoView(i == 0);
        v->UnlockView();
    }
    objects->SceneMin[1] = -7.0f;
    objects->SceneMax[2] = 9.0f;
    objects->SceneCentre[0] = 4.0f;
    objects->SceneSize = 11.0f;
    objects->ImportScale = 0.01f;
    navigation->UndoStack.push_back(std::make_unique<KVX_ViewportPresetData>());
    navigation->UndoStack.push_back(std::make_unique<KVX_ViewportPresetData>());
    navigation->RedoStack.push_back(std::make_unique<KVX_ViewportPresetData>());
    // The user's settings outlive a new scene.
    r.CullingManager->SetCullingMethod(4);
    r.SymmetryManager->UseSymmetry = true;
    r.SymmetryManager->FlipSymmetry = true;
    r.UtilityManager->WeldThreshold = 3.5f;

    r.ResetAllToDefaults();

    EXPECT_EQ(views->SpecialViewMode, 0);
    EXPECT_EQ(views->WireframeColor[0], 0.0f);
    EXPECT_EQ(views->WireframeColor[1], 0.0f);
    EXPECT_EQ(views->WireframeColor[2], 0.0f);
    EXPECT_EQ(views->GetViewportConfiguration(), 5u);
    const char* names[] = {"Main", "Aux 1", "Aux 2", "Aux 3"};
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        const KVX_Viewport* v = views->GetViewport(i);
        EXPECT_STREQ(v->GetName(), names[i]);
        EXPECT_EQ(v->ViewportIndex, i);
        // Each viewport gets a cull bit of its own, starting at bit 20: viewport 0 has 1 << 20 =
        // 1048576 and viewport 3 has 1 << 23 = 8388608. Polygon and vertex masks use the same bit.
        EXPECT_EQ(v->PolygonCullMask, int32_t(1) << (20 + i)) << i;
        EXPECT_EQ(v->VertexCullMask, int32_t(1) << (20 + i)) << i;
        // The main viewport is the exception: the three auxiliary ones come back with automatic
        // view on and their view locked.
        EXPECT_EQ(v->IsAutoView(), i != 0) << i;
        EXPECT_EQ(v->ViewLocked != 0, i != 0) << i;
    }
    // The default box runs from -1 to 1 on each axis, which agrees with the centre of 0 and the
    // size of 2 checked below.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(objects->SceneMin[axis], -1.0f);
        EXPECT_EQ(objects->SceneMax[axis], 1.0f);
        EXPECT_EQ(objects->SceneCentre[axis], 0.0f);
    }
    EXPECT_EQ(objects->SceneSize, 2.0f);
    EXPECT_EQ(objects->ImportScale, 1.0f);
    EXPECT_TRUE(navigation->UndoStack.empty());
    EXPECT_TRUE(navigation->RedoStack.empty());

    EXPECT_EQ(r.CullingManager->GetCullingMethod(), 4);
    EXPECT_TRUE(r.SymmetryManager->UseSymmetry);
    EXPECT_TRUE(r.SymmetryManager->FlipSymmetry);
    EXPECT_EQ(r.UtilityManager->WeldThreshold, 3.5f);
}

TEST(SceneManagers, NewViewportsShowTheColourChannelWithTheMainViewportMaximised)
{
    KVX_ViewportManager views;
    EXPECT_EQ(views.GetCurrentViewport(), views.GetViewport(0));
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        const KVX_Viewport* v = views.GetViewport(i);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->DisplayMode, 3);
        EXPECT_EQ(v->MaterialChannelName, "Color");
        EXPECT_EQ(v->Maximized, i == 0 ? 1 : 0);
    }
    // The valid indices are 0 to 3. One below, one above and one far outside must give null.
    for (int index : {-1, 4, 1000})
        EXPECT_EQ(views.GetViewport(index), nullptr) << index;

    KVX_Viewport* v = views.GetViewport(2);
    const std::string longName(300, 'c');
    // The rows share one viewport, so the null name must also clear the "Bump" left by the row
    // before. The long name is cut from 300 to 259 characters.
    const struct {
        const char* Name;
        std::string Expected;
    } names[] = {{"Bump", "Bump"}, {nullptr, ""}, {longName.c_str(), std::string(259, 'c')}};
    for (const auto& n : names) {
        v->SetMaterialChannelName(n.Name);
        EXPECT_EQ(v->MaterialChannelName, n.Expected);
    }
}

TEST(SceneManagers, RedrawsReachOnlyShownViewportsAndIdleAsksTheWindowToRepaintThem)
{
    KVX_NullWindowHost host;
    ScopedWindowHost installed(&host);
    KVX_ViewportManager views;
    // Starts with no pending level, so the first idle call has nothing to pass on and the host's
    // count must stay at 0.
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        views.GetViewport(i)->ClearRedrawRequest();
    views.OnIdle();
    EXPECT_EQ(host.RedrawRequests, 0);

    views.GetViewport(1)->Shown = 1;
    views.GetViewport(2)->Shown = 1;
    views.RedrawAllViewports();
    // Only viewports 1 and 2 are shown, and they get level 2. The hidden ones stay at 0.
    const int32_t expected[] = {0, 2, 2, 0};
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        EXPECT_EQ(views.GetViewport(i)->PendingRedraw, expected[i]) << i;
    views.OnIdle();
    // Two viewports are waiting, yet the host is asked once: an idle call makes one request for
    // all of them together.
    EXPECT_EQ(host.RedrawRequests, 1);

    // A request never lowers a pending level, and a hidden viewport's redraw waits.
    views.GetViewport(1)->RequestRedraw(1);
    EXPECT_EQ(views.GetViewport(1)->PendingRedraw, 2);
    views.GetViewport(1)->ClearRedrawRequest();
    views.GetViewport(2)->ClearRedrawRequest();
    views.GetViewport(3)->RequestRedraw(1);
    views.OnIdle();
    // The count is still 1 because the only viewport left with a pending redraw is hidden.
    EXPECT_EQ(host.RedrawRequests, 1);
}

TEST(SceneManagers, InvalidateDisplayListsRedrawsAllFourViewportsFully)
{
    TestEngine engine;
    KVX_ViewportManager* views = engine.Managers->ViewportManager;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        views->GetViewport(i)->ClearRedrawRequest();
    // One viewport starts at level 1 and the others at 0, so the check shows that both are raised
    // to 2.
    views->GetViewport(3)->RequestRedraw(1);
    // The generation is a global counter that other tests may have advanced, so only the
    // difference counts.
    const int32_t generation = DisplayListGeneration;
    engine.Managers->ObjectManager->InvalidateDisplayLists();
    EXPECT_EQ(DisplayListGeneration, generation + 1);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        EXPECT_EQ(views->GetViewport(i)->PendingRedraw, 2) << i;
}

TEST(SceneManagers, DeleteAllObjectsWorksOnAnEmptySceneWithOrWithoutARegistry)
{
    KVX_ObjectManager alone;
    alone.DeleteAllObjects();
    EXPECT_EQ(alone.GetObjectCount(), 0u);

    TestEngine engine;
    KVX_ObjectManager* objects = engine.Managers->ObjectManager;
    const InvalidationCounts before = CountsOf(*engine.Managers);
    objects->DeleteAllObjects();
    EXPECT_EQ(objects->GetObjectCount(), 0u);
    // An empty scene is no shortcut: the call still invalidates each of the three managers once.
    EXPECT_EQ(CountsOf(*engine.Managers), (InvalidationCounts{before.Culling + 1, before.Symmetry + 1, before.Weights + 1}));
}

TEST(SceneManagers, DeleteAllObjectsDeletesEveryObjectAndFolderAndKeepsTheRoot)
{
    TestEngine engine;
    KVX_ObjectManager* objects = engine.Managers->ObjectManager;
    KVX_TopTreeGroup* tree = objects->GetObjectTree();
    std::vector<uint32_t> ids;
    auto add = [&ids](KVX_TreeGroup* group) {
        auto* object = new KVX_Thingy();
        group->AddMember(object);
        ids.push_back(object->GetID());
    };
    add(tree);
    add(tree);
    auto* folder = new KVX_TreeGroup();
    tree->AddChild(folder);
    add(folder);
    auto* inner = new KVX_TreeGroup();
    folder->AddChild(inner);
    add(inner);
    ids.push_back(folder->GetID());
    ids.push_back(inner->GetID());
    // The count includes objects at every depth, two in the root and one in each nested folder,
    // but not the two folders themselves.
    ASSERT_EQ(objects->GetObjectCount(), 4u);

    const InvalidationCounts before = CountsOf(*engine.Managers);
    objects->DeleteAllObjects();

    EXPECT_EQ(objects->GetObjectCount(), 0u);
    EXPECT_TRUE(tree->GetMembers().IsEmpty());
    EXPECT_EQ(tree->GetFirstChildGroup(), nullptr);
    ExpectGone(ids);
    // One invalidation covers the whole deletion. Four objects and two folders still add only one
    // to each counter.
    EXPECT_EQ(CountsOf(*engine.Managers), (InvalidationCounts{before.Culling + 1, before.Symmetry + 1, before.Weights + 1}));
    // The root must survive as the same object, with its name, keyword and rename protection,
    // since callers may hold the pointer.
    EXPECT_EQ(objects->GetObjectTree(), tree);
    EXPECT_STREQ(tree->GetName(), "Objects");
    EXPECT_STREQ(tree->GetKeyword(), "objects");
    EXPECT_TRUE(tree->GetBoolProperty("NO_RENAME"));
}

TEST(SceneManagers, DeleteAllUnionsEmptiesTheMorphAndSelectionTrees)
{
    KVX_WorkerManager r;
    KVX_TopTreeGroup* morphs = r.MorphManager->GetMorphTree();
    KVX_TopTreeGroup* selections = r.SelectionManager->GetSelectionTree();
    // The roots must be of the union group types and not plain tree groups.
    ASSERT_NE(dynamic_cast<KVX_MorphUnionGroup*>(morphs), nullptr);
    ASSERT_NE(dynamic_cast<KVX_SelectionUnionGroup*>(selections), nullptr);
    const std::vector<uint32_t> morphIDs = FillUnionTree<KVX_MorphUnion, KVX_MorphUnionGroup>(morphs);
    const std::vector<uint32_t> selectionIDs = FillUnionTree<KVX_SelectionUnion, KVX_SelectionUnionGroup>(selections);

    r.MorphManager->DeleteAllUnions();
    EXPECT_TRUE(morphs->GetMembers().IsEmpty());
    EXPECT_EQ(morphs->GetFirstChildGroup(), nullptr);
    ExpectGone(morphIDs);
    // Counts the root's direct members only: "Smile" and "Blink" remain, while "Frown" sits in the
    // folder.
    EXPECT_EQ(selections->GetMembers().Count(), 2u) << "the selection tree is not the morph manager's";

    r.SelectionManager->DeleteAllUnions();
    EXPECT_TRUE(selections->GetMembers().IsEmpty());
    EXPECT_EQ(selections->GetFirstChildGroup(), nullptr);
    ExpectGone(selectionIDs);

    EXPECT_STREQ(morphs->GetName(), "Morphs");
    EXPECT_STREQ(selections->GetName(), "Selection Presets");
    EXPECT_TRUE(morphs->GetBoolProperty("NO_RENAME"));
    EXPECT_TRUE(selections->GetBoolProperty("NO_RENAME"));
}
