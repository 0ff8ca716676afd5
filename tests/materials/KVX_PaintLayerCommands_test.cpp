// Map of this file:
//   names
//   creating
//   settings
//   deleting
//   merging
//   layer events
#include "materials/KVX_LayerManager.h"

#include "core/CommandHandlers.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace map_test;

namespace {

// The tests compare this number with what the manager leaves in the event queue, and the last test
// hands it straight to the window command handler.
constexpr int32_t RebuildEvent = 12019;
// Every scene map has 8 x 4 = 32 pixels, so its RGB buffer takes 96 bytes and a one-channel mask
// takes 32.
constexpr int32_t W = 8;
constexpr int32_t H = 4;

// Googletest builds a fresh fixture for each test, but shift, alt, the event queues and the undo
// lists are reached through global accessors. SetUp and TearDown therefore reset them, so that one
// test cannot change the result of the next.
class PaintLayerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        // Several tests compare the whole queue or the whole box log, so anything left from
        // starting the engine has to go before the test body runs.
        ClearEventQueues();
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, perhaps with a modifier still down; releasing both
        // keys here keeps later click tests unaffected.
        WEMSystem().SetShiftDown(0);
        WEMSystem().SetAltDown(0);
        ClearEventQueues();
        // Both undo lists are emptied before virtual memory shuts down, so no undo entry outlives
        // it.
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        VirtualMemoryShutdown();
    }

    static KVX_LayerManager& Layers() { return *GetManagers()->LayerManager; }
    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }
    static KVX_MapLayerGroup& Stack() { return *Maps().GetLayerStack(); }
    static KVX_UndoManager& Undo() { return *GetManagers()->UndoManager; }

    // The map manager takes ownership, so the returned pointer is only borrowed. Different seeds
    // give the tests different pixel patterns to recognise.
    static TWEMMaterialMapSource* SceneMap(unsigned seed)
    {
        TWEMMaterialMapSource* map = Maps().AddMap(std::make_unique<TWEMMaterialMapSource>());
        map->SetRGBPixels(W, H, Pattern(size_t(W) * H * 3, seed).data());
        return map;
    }
    // Layers straight on the stack, bottom first, none highlighted.
    static std::vector<KVX_MapLayer*> MakeLayers(const std::vector<std::string>& names)
    {
        std::vector<KVX_MapLayer*> layers;
        for (const std::string& name : names) {
            auto* layer = dynamic_cast<KVX_MapLayer*>(Stack().CreateLayer());
            // The name is passed as an argument to a format string, so a percent sign in it is not
            // read as a conversion. Setting it directly also skips the uniqueness check, which
            // lets tests build any mix of names.
            layer->SetName("%s", name.c_str());
            layers.push_back(layer);
        }
        return layers;
    }
    // A map composited over the layers A, B and C, with an image for one of them.
    struct MapOverLayers {
        // Both members borrow: the map belongs to the map manager and the layers were created on
        // the stack.
        TWEMMaterialMapSource* Map;
        std::vector<KVX_MapLayer*> Layers;
    };
    static MapOverLayers CompositedThreeLayers(unsigned seed, size_t withImage, std::initializer_list<size_t> highlighted)
    {
        TWEMMaterialMapSource* map = SceneMap(seed);
        const std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B", "C"});
        map->GetLayerImage(layers[withImage], true);
        for (size_t i : highlighted) layers[i]->SetSelected(true);
        // Compositing comes last, after the image and the highlights are in place, so the map
        // starts with no changed tiles. A later count above zero can then only come from the
        // command under test.
        map->CompositeLayers(false);
        return {map, layers};
    }
    static std::vector<std::string> StackNames()
    {
        std::vector<std::string> names;
        for (KVX_Thingy* member : Stack().GetMembers()) names.push_back(member->GetName());
        return names;
    }
    // The IDs come in stack order, bottom first, not in the order of the clicks, so expected lists
    // must be written that way.
    static std::vector<uint32_t> Highlighted()
    {
        std::vector<uint32_t> ids;
        for (KVX_Thingy* member : Stack().GetMembers())
            if (member->IsSelected()) ids.push_back(member->GetID());
        return ids;
    }
    // A null layer is sent as ID 0. The integer carries the stack's ID for those events that name
    // their stack themselves, and the result is what the handler reported.
    static bool Send(int32_t number, const KVX_Thingy* layer, int32_t integer = 0)
    {
        WEMEvent event(&KVX_LayerManager::HandleLayerItemEvent, layer ? layer->GetID() : 0, number);
        event.IntParameters[0] = integer;
        return event.Dispatch();
    }
    // What the rename window does on OK with the typed text.
    bool ConfirmRename(const std::string& text)
    {
        // Callers must have opened a rename window first, because back() needs at least one
        // request.
        const KVX_RenameRequest& request = Windows.RenameRequests.back();
        // A refused text ends here: no name is set and no event is sent, as when the window stays
        // open.
        if (request.Check && !request.Check(text)) return false;
        if (KVX_Thingy* target = GetThingyAs<KVX_Thingy>(request.TargetID)) target->SetName("%s", text.c_str());
        // The typed text has to be in the window host before the OK event goes out, since a target
        // that does not exist yet cannot carry the name to the handler.
        Windows.RenameText = text;
        WEMEvent event(request.Handler, request.TargetID, request.OkEvent);
        event.IntParameters[0] = request.Parameter;
        event.Dispatch();
        return true;
    }
    // ASSERT macros need a function returning void, and they leave only this helper, not the
    // calling test. The undo goes in before the redo, and both lists are then checked to be
    // filled, so a later "empty" result means something.
    void FillUndoLists(TWEMMaterialMapSource* map)
    {
        Undo().PushMapImageUndo(map, false);
        Undo().PushMapImageRedo(map);
        ASSERT_TRUE(Undo().CanUndo());
        ASSERT_TRUE(Undo().CanRedo());
    }

    // Members are built in this order and destroyed in reverse, so the engine exists before the
    // window host and outlives it.
    TestEngine Engine;
    ScriptedWindowHost Windows{0, 0};
};

// ==== names ====

TEST_F(PaintLayerCommandsTest, UniqueLayerNamesFollowTheSharedRule)
{
    struct Case {
        std::vector<std::string> Names;
        const char* Expected;
    };
    // Names are listed bottom first. In the fifth case the 7 stands before the plain name and is
    // ignored; after it the highest number is 2, so the result is 3. The upper-case entry shows
    // that names are compared without regard to case.
    const Case cases[] = {
        {{}, "New Layer"},
        {{"Paint"}, "New Layer"},
        // Numbers before the first plain name do not count.
        {{"New Layer (4)"}, "New Layer"},
        {{"NEW LAYER"}, "New Layer (1)"},
        {{"New Layer (7)", "New Layer", "New Layer (2)"}, "New Layer (3)"},
        // The highest number plus one is taken by a layer listed before the plain name:
        // the next free number follows instead of a second "New Layer (2)".
        {{"New Layer (2)", "New Layer", "New Layer (1)"}, "New Layer (3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        // The cases share one fixture, so each has to start from an empty stack or names of the
        // case before would count too.
        Maps().DeleteAllMapLayers();
        MakeLayers(c.Names);
        std::string out;
        Layers().MakeUniqueLayerName("New Layer", out);
        EXPECT_EQ(out, c.Expected);
    }
}

TEST_F(PaintLayerCommandsTest, RenamesAreCheckedWithinTheTargetStack)
{
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"Skin", "A_B", "Spare"});
    // The layer stays in the stack; only its name stops being reserved.
    layers[2]->Disable();
    // Without a target stack every name is acceptable.
    EXPECT_TRUE(Layers().ValidateLayerName("Skin", layers[1]));

    // From here on names are checked against this stack. The second argument is the layer being
    // renamed, whose own name is no conflict; null means that no layer is exempt.
    Layers().TargetLayerGroupID = Stack().GetID();
    EXPECT_FALSE(Layers().ValidateLayerName("sKIN", layers[1]));
    EXPECT_TRUE(Layers().ValidateLayerName("skin", layers[0])) << "its own name";
    EXPECT_FALSE(Layers().ValidateLayerName("A/B", layers[0])) << "stored as A_B";
    EXPECT_TRUE(Layers().ValidateLayerName("Spare", layers[0])) << "disabled members do not count";
    EXPECT_TRUE(Layers().ValidateLayerName("Other", nullptr));
}

// ==== creating ====

TEST_F(PaintLayerCommandsTest, TheFirstNewLayerTakesOverEveryMapAndIsCurrentAndAloneHighlighted)
{
    TWEMMaterialMapSource* map = SceneMap(3);
    // The map gets a mask with its own pattern, so the test can tell that the first layer's image
    // receives the mask as well as the colours.
    map->GetMask().SetSize(W, H, 1);
    const Bytes mask = Pattern(size_t(W) * H, 9);
    std::copy(mask.begin(), mask.end(), map->GetMask().GetPixels());
    map->SetSelected(true);

    Layers().CreateNewImageLayer();
    ASSERT_EQ(StackNames(), std::vector<std::string>{"New Layer"});
    auto* first = dynamic_cast<KVX_MapLayer*>(Stack().GetMembers()[0]);
    // Passing false here and still getting an image shows that creating the layer already gave it
    // one.
    TWEMMaterialMapSource* image = map->GetLayerImage(first, false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Contents(*image), Contents(*map));
    EXPECT_EQ(Contents(image->GetMask()), mask);
    EXPECT_FALSE(map->IsSelected()) << "other trees lose their highlights";
    EXPECT_EQ(Stack().GetCurrentLayerID(), first->GetID());
    // Taking the IDs also empties the queue, so each such check covers only what happened since
    // the one before.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{RebuildEvent});

    // The second layer lands on top, at index 1. Its default name is taken by now, so it gets the
    // number 1, and both the highlight and the current layer move to it.
    Layers().CreateNewImageLayer();
    const KVX_Thingy* second = Stack().GetMembers()[1];
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"New Layer", "New Layer (1)"}));
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{second->GetID()});
    EXPECT_EQ(Stack().GetCurrentLayerID(), second->GetID());
}

TEST_F(PaintLayerCommandsTest, CreatingInAStackThatIsGoneDoesNothing)
{
    // ID 0 names no stack, which is one of two ways to have no target; the other is an ID whose
    // stack has been deleted.
    Layers().TargetLayerGroupID = 0;
    EXPECT_EQ(Layers().CreateImageLayer("X"), nullptr);
    // The ID is read while the group is alive and used after the delete, so the manager has to
    // look the stack up by ID and cope with finding none.
    auto* gone = new KVX_MapLayerGroup;
    Layers().TargetLayerGroupID = gone->GetID();
    delete gone;
    EXPECT_EQ(Layers().CreateImageLayer(nullptr), nullptr);
    EXPECT_TRUE(Stack().GetMembers().IsEmpty());
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

// ==== settings ====

TEST_F(PaintLayerCommandsTest, StrengthIsClampedAndRefusedWhenNotFinite)
{
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"A"});
    struct Case {
        float Given;
        bool Taken;
        float Stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.25f, true, 0.25f}, {1.5f, true, 1.0f}, {-2.0f, true, 0.0f},
        {std::nanf(""), false, 0.0f}, {inf, false, 0.0f}, {-inf, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        // Starting from 0 makes a refused value visible, since the old strength must remain. The
        // clamped -2 also ends at 0, and only the return value tells the two apart.
        layers[0]->SetStrength(0.0f);
        EXPECT_EQ(Layers().MapLayerStrengthChanged(layers[0], c.Given), c.Taken);
        EXPECT_EQ(layers[0]->GetStrength(), c.Stored);
    }
}

TEST_F(PaintLayerCommandsTest, StrengthOfAnUnhighlightedLayerHighlightsItAloneAndChangesOnlyIt)
{
    // Only B has an image and only A and C are highlighted, so B is the layer that the highlights
    // do not cover.
    const auto [map, layers] = CompositedThreeLayers(1, 1, {0, 2});
    ASSERT_EQ(map->GetChangedTileCount(), 0);

    EXPECT_TRUE(Layers().MapLayerStrengthChanged(layers[1], 0.5f));
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{layers[1]->GetID()});
    // A and C were highlighted when the call began, yet they keep their strength: the highlight
    // moves to B first, and only then is the value given to the highlighted layers.
    EXPECT_EQ(layers[0]->GetStrength(), 1.0f);
    EXPECT_EQ(layers[1]->GetStrength(), 0.5f);
    EXPECT_EQ(layers[2]->GetStrength(), 1.0f);
    EXPECT_GT(map->GetChangedTileCount(), 0) << "the maps composite again";
    // The click that highlighted it rebuilds the window; the strength itself does not.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{RebuildEvent});

    // Highlighted layers all take it; the event speaks in percent.
    layers[2]->SetSelected(true);
    // The event's percent is divided by 100 and then clamped: 40 becomes 0.4, while 150 becomes
    // 1.5 and is stored as 1.0. A is no longer highlighted and must stay at 1.0.
    for (const auto& [percent, stored] : {std::pair{40.0f, 0.4f}, std::pair{150.0f, 1.0f}}) {
        WEMEvent set(&KVX_LayerManager::HandleLayerItemEvent, layers[2]->GetID(), 4);
        set.Mode = WEMEvent::ModeSet;
        set.FloatParameters[0] = percent;
        EXPECT_TRUE(set.Dispatch());
        EXPECT_EQ(layers[1]->GetStrength(), stored);
        EXPECT_EQ(layers[2]->GetStrength(), stored);
        EXPECT_EQ(layers[0]->GetStrength(), 1.0f);
    }
    // The clicked layer was already highlighted, so no click was simulated and no rebuild is
    // queued.
    EXPECT_TRUE(TakeQueuedEventIDs().empty());

    layers[2]->SetStrength(0.25f);
    // The same event number reads or writes depending on its mode. A query puts its answer into
    // the event itself, so the stored 0.25 comes back as 25.
    WEMEvent query(&KVX_LayerManager::HandleLayerItemEvent, layers[2]->GetID(), 4);
    query.Mode = WEMEvent::ModeQuery;
    EXPECT_TRUE(query.Dispatch());
    EXPECT_EQ(query.FloatParameters[0], 25.0f);
}

TEST_F(PaintLayerCommandsTest, BlendTypeGoesToEveryHighlightedLayerAndRecomposites)
{
    const auto [map, layers] = CompositedThreeLayers(2, 2, {1, 2});
    ASSERT_EQ(map->GetChangedTileCount(), 0);

    WEMEvent event(&KVX_LayerManager::HandleLayerItemEvent, layers[2]->GetID(), 2);
    // This event carries its value in IntParameter, not in the IntParameters array that Send
    // fills, so it is built by hand.
    event.IntParameter = 7;
    EXPECT_TRUE(event.Dispatch());
    EXPECT_EQ(layers[0]->GetBlendType(), 0);
    EXPECT_EQ(layers[1]->GetBlendType(), 7);
    EXPECT_EQ(layers[2]->GetBlendType(), 7);
    EXPECT_EQ(map->GetChangedTileCount(), TWEMMaterialMapSource::TileCount);
    // The target was already one of the highlighted layers, so the highlight is left as it was.
    EXPECT_EQ(Highlighted(), (std::vector<uint32_t>{layers[1]->GetID(), layers[2]->GetID()}));
}

TEST_F(PaintLayerCommandsTest, StatesAreSetAndCycled)
{
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B"});
    struct Case {
        int32_t State;
        int32_t Index;
    };
    // The states run on without a reset, so each change must also undo the one before it. A state
    // outside 0 to 2, here 5, falls back to 0.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{0, 0}, Case{1, 1}, Case{5, 0}}) {
        SCOPED_TRACE(c.State);
        Layers().MapLayerStateChanged(layers[0], c.State, false);
        EXPECT_EQ(KVX_LayerManager::GetMapLayerStateIndex(layers[0]), c.Index);
        // Locked and hidden exclude each other, whichever state came before.
        EXPECT_FALSE(layers[0]->IsLocked() && layers[0]->IsHidden());
    }
    EXPECT_EQ(KVX_LayerManager::GetMapLayerStateIndex(layers[1]), 0) << "without the highlight flag, one layer";

    // Clicking the state icon of a highlighted layer: all highlighted take the clicked one's next state.
    layers[0]->SetSelected(true);
    layers[1]->SetSelected(true);
    layers[1]->Hide();
    // A stands at 0 after the loop above while B is hidden. The first click gives both state 1, so
    // the next state is worked out from the clicked layer alone and B's own state does not matter;
    // then come 2, 0 and 1 again.
    for (int32_t expected : {1, 2, 0, 1}) {
        EXPECT_TRUE(Send(3, layers[0]));
        EXPECT_EQ(KVX_LayerManager::GetMapLayerStateIndex(layers[0]), expected);
        EXPECT_EQ(KVX_LayerManager::GetMapLayerStateIndex(layers[1]), expected);
    }
}

// ==== deleting ====

TEST_F(PaintLayerCommandsTest, DeletingAsksFirstThenEmptiesTheUndoHistoryAndFreesTheLayersImages)
{
    TWEMMaterialMapSource* map = SceneMap(4);
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B", "C"});
    // IDs are noted before the deletion, because the pointers to the layer and its image must not
    // be used afterwards, whereas a lookup by ID can simply find nothing.
    const uint32_t gone = layers[1]->GetID();
    const uint32_t goneImage = map->GetLayerImage(layers[1], true)->GetID();
    const uint32_t keptImage = map->GetLayerImage(layers[2], true)->GetID();
    layers[1]->SetSelected(true);
    FillUndoLists(map);

    // Nothing is touched while the question is open, nor on No.
    size_t membersWhileAsked = 0;
    bool undoWhileAsked = false;
    // The callback runs while a box is open, which is the only moment to see that layers and undo
    // history are still whole before the answer. It holds references to the two locals above it.
    Engine.Host.OnBox = [&](const TWEMBoxRequest&) {
        membersWhileAsked = Stack().GetMembers().Count();
        undoWhileAsked = Undo().CanUndo();
    };
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Layers().DeleteImageMapLayers(&Stack());
    ASSERT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Engine.Host.GetLog().Boxes[0].Text,
              "Are you sure that you want to delete the layer(s)? This cannot be undone.");
    EXPECT_EQ(membersWhileAsked, 3u);
    EXPECT_TRUE(undoWhileAsked);
    EXPECT_EQ(StackNames().size(), 3u);
    EXPECT_TRUE(Undo().CanUndo());
    EXPECT_TRUE(TakeQueuedEventIDs().empty());

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    // The second round goes through the layer event instead of the direct call, so it also shows
    // that the event reaches the same question and deletion.
    EXPECT_TRUE(Send(10, layers[1]));
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(Undo().CanUndo());
    EXPECT_FALSE(Undo().CanRedo());
    EXPECT_EQ(FindLayerDefinitionByID(gone), nullptr);
    EXPECT_EQ(GetMapSourceByID(goneImage), nullptr) << "the map's image of the deleted layer is freed";
    EXPECT_EQ(map->FindMapSourceForLayer(gone), nullptr);
    EXPECT_NE(GetMapSourceByID(keptImage), nullptr);
    // Losing a layer changes the composite, so every tile is marked, not just those the layer had
    // covered.
    EXPECT_EQ(map->GetChangedTileCount(), TWEMMaterialMapSource::TileCount);
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{RebuildEvent, RebuildEvent}));

    // Nothing highlighted: nothing is asked.
    Layers().DeleteImageMapLayers(&Stack());
    // The highlighted layer is gone by now, so the count stays at the two boxes from No and Yes.
    EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), 2u);
}

TEST_F(PaintLayerCommandsTest, DeletingEveryLayerFillsTheMapsWithTheSecondaryColourWithoutMasks)
{
    TWEMMaterialMapSource* map = SceneMap(5);
    // The mask is there only so that its removal can be seen at the end.
    map->GetMask().SetSize(W, H, 1);
    for (KVX_MapLayer* layer : MakeLayers({"A", "B"})) layer->SetSelected(true);
    Engine.App->SecondaryColor[0] = 1.0f;
    Engine.App->SecondaryColor[1] = 0.5f;
    Engine.App->SecondaryColor[2] = 0.0f;

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Layers().DeleteImageMapLayers(&Stack());
    EXPECT_TRUE(Stack().GetMembers().IsEmpty());
    Bytes expected;
    // A component is scaled by 255 and its fraction dropped: 0.5 gives 127.5 and is stored as 127,
    // not 128.
    for (int32_t i = 0; i < W * H; ++i) expected.insert(expected.end(), {255, 127, 0});
    EXPECT_EQ(Contents(*map), expected);
    EXPECT_EQ(map->GetMaskPixels(), nullptr);
    EXPECT_EQ(map->GetMask().GetWidth(), 0);
}

// ==== merging ====

TEST_F(PaintLayerCommandsTest, MergingWithEveryLayerHiddenAsksNothing)
{
    SceneMap(6);
    for (KVX_MapLayer* layer : MakeLayers({"A", "B"})) layer->Hide();
    // The filled undo history is the witness here: with nothing visible to merge, it must survive
    // along with both layers.
    FillUndoLists(Maps().GetMap(0));
    Layers().MergeVisibleImageLayers();
    EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty());
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(Undo().CanUndo());
}

TEST_F(PaintLayerCommandsTest, MergingReplacesTheVisibleLayersByOneHoldingEveryStroke)
{
    TWEMMaterialMapSource* map = SceneMap(7);
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"Base", "Hidden", "Top"});
    layers[1]->Hide();
    TWEMMaterialMapSource* base = map->GetLayerImage(layers[0], false);
    ASSERT_NE(base, nullptr);
    // The top image is transparent, so merging must give exactly the base layer's pixels, which
    // makes the expected result simple to state.
    const uint32_t topImage = map->GetLayerImage(layers[2], true)->GetID(); // transparent
    map->CompositeLayers(false);
    FillUndoLists(map);

    // A stroke into the base layer that has not been composited yet.
    const Bytes stroke = Pattern(size_t(W) * H * 3, 42);
    // The bytes go in behind the map's back, so the tiles have to be marked by hand. The map's
    // last composite still shows the old pixels, and a merge that reused it would lose this
    // stroke.
    std::copy(stroke.begin(), stroke.end(), base->GetPixels());
    map->MarkAllTilesChanged();

    // No: nothing changes.
    Layers().MergeVisibleImageLayers();
    // No answer was queued for this box and it counts as No. It is still logged, which is why two
    // boxes are expected after the second merge.
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"Base", "Hidden", "Top"}));
    EXPECT_TRUE(Undo().CanUndo());

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Send(15, layers[2]));
    ASSERT_EQ(Engine.Host.GetLog().Boxes.size(), 2u);
    EXPECT_EQ(Engine.Host.GetLog().Boxes[1].Text, UIText(1708));
    EXPECT_FALSE(Undo().CanUndo());
    EXPECT_FALSE(Undo().CanRedo());
    // The hidden layer is kept, and the merged one goes on top of it.
    ASSERT_EQ(StackNames(), (std::vector<std::string>{"Hidden", "Merged Layers"}));
    EXPECT_EQ(GetMapSourceByID(topImage), nullptr);

    auto* merged = dynamic_cast<KVX_MapLayer*>(Stack().GetMembers()[1]);
    // Blend type 0, full strength and state 0 are the settings of a fresh layer, so the blending
    // already worked into the pixels is not applied a second time.
    EXPECT_EQ(merged->GetBlendType(), 0);
    EXPECT_EQ(merged->GetStrength(), 1.0f);
    EXPECT_EQ(KVX_LayerManager::GetMapLayerStateIndex(merged), 0);
    EXPECT_EQ(Stack().GetCurrentLayerID(), merged->GetID());
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{merged->GetID()});
    TWEMMaterialMapSource* image = map->GetLayerImage(merged, false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Contents(*image), stroke);
    // The merged image is opaque throughout: one mask byte of 255 for each of the 32 pixels.
    EXPECT_EQ(Contents(image->GetMask()), Bytes(size_t(W) * H, 255));
    EXPECT_EQ(map->GetChangedTileCount(), TWEMMaterialMapSource::TileCount) << "the display composite follows";
}

// ==== layer events ====

TEST_F(PaintLayerCommandsTest, ClicksHighlightWithTheModifiersAndOnlyAPlainClickMakesCurrent)
{
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B", "C", "D"});
    TWEMMaterialMapSource* map = SceneMap(8);
    // A is made current first so that the plain click on B has something to change.
    Stack().SetCurrentLayer(layers[0]);

    map->SetSelected(true);
    EXPECT_TRUE(Send(0, layers[1]));
    EXPECT_FALSE(map->IsSelected());
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{layers[1]->GetID()});
    EXPECT_EQ(Stack().GetCurrentLayerID(), layers[1]->GetID());
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{RebuildEvent});

    WEMSystem().SetShiftDown(1);
    // Shift fills the range: B was highlighted, D is clicked, and C between them joins in. The
    // current layer stays B.
    EXPECT_TRUE(Send(0, layers[3]));
    EXPECT_EQ(Highlighted(), (std::vector<uint32_t>{layers[1]->GetID(), layers[2]->GetID(), layers[3]->GetID()}));
    EXPECT_EQ(Stack().GetCurrentLayerID(), layers[1]->GetID());
    WEMSystem().SetShiftDown(0);

    WEMSystem().SetAltDown(1);
    // Alt takes the clicked layer out of the highlight and leaves the others, so B and D remain.
    EXPECT_TRUE(Send(0, layers[2]));
    EXPECT_EQ(Highlighted(), (std::vector<uint32_t>{layers[1]->GetID(), layers[3]->GetID()}));
    WEMSystem().SetAltDown(0);

    // Event 1 highlights like a plain click but does not make the layer current, so B stays
    // current though only A is highlighted.
    EXPECT_TRUE(Send(1, layers[0]));
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{layers[0]->GetID()});
    EXPECT_EQ(Stack().GetCurrentLayerID(), layers[1]->GetID());
}

TEST_F(PaintLayerCommandsTest, EventsForAMissingLayerAreRefusedExceptTheClicks)
{
    // The clicks report success even without a layer, but the empty queue at the end shows that
    // they did nothing.
    for (int32_t number : {0, 1}) EXPECT_TRUE(Send(number, nullptr)) << number;
    for (int32_t number : {2, 3, 4, 5, 7, 9, 10, 11, 15}) EXPECT_FALSE(Send(number, nullptr)) << number;
    // A layer outside any stack has no group.
    KVX_MapLayer loose;
    // This layer can be found by its ID, so the refusal comes from its having no group, and here
    // that covers the clicks too.
    for (int32_t number : {0, 1, 2, 3, 9, 10, 11}) EXPECT_FALSE(Send(number, &loose)) << number;
    EXPECT_TRUE(Send(6, &loose)) << "numbers the window does not send";
    EXPECT_TRUE(Send(99, nullptr));
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
    EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty());
}

TEST_F(PaintLayerCommandsTest, TheContextMenuOpensOnAHighlightedLayer)
{
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B"});
    layers[0]->SetSelected(true);
    // The layer does belong to a stack, but the handler goes by the ID in the event, and 0 names
    // none.
    EXPECT_FALSE(Send(5, layers[1], 0)) << "the stack is named by the event";

    EXPECT_TRUE(Send(5, layers[1], int32_t(Stack().GetID())));
    // B was not highlighted when it was right-clicked, so it replaces A as the only highlight, and
    // the menu acts on what the user pointed at.
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{layers[1]->GetID()});
    ASSERT_EQ(Windows.LayerMenus.size(), 1u);
    EXPECT_EQ(Windows.LayerMenus[0].LayerGroupID, Stack().GetID());
    EXPECT_EQ(Windows.LayerMenus[0].LayerID, layers[1]->GetID());

    // Right-clicking one of several highlighted layers keeps them.
    layers[0]->SetSelected(true);
    EXPECT_TRUE(Send(5, layers[0], int32_t(Stack().GetID())));
    EXPECT_EQ(Highlighted().size(), 2u);

    // The stack's own right click (no layer) opens its menu and selects nothing.
    EXPECT_TRUE(Send(5, nullptr, int32_t(Stack().GetID())));
    ASSERT_EQ(Windows.LayerMenus.size(), 3u);
    EXPECT_EQ(Windows.LayerMenus[2].LayerID, 0u);
    EXPECT_EQ(Highlighted().size(), 2u);
}

TEST_F(PaintLayerCommandsTest, NewLayerAndRenameGoThroughTheRenameWindow)
{
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B"});
    // Clearing the target shows that the event sets it. The window's name check depends on it,
    // because without a target every name passes.
    Layers().TargetLayerGroupID = 0;
    EXPECT_TRUE(Send(7, layers[0], int32_t(Stack().GetID())));
    ASSERT_EQ(Windows.RenameRequests.size(), 1u);
    EXPECT_EQ(Windows.RenameRequests[0].Text, "New Layer");
    EXPECT_EQ(Windows.RenameRequests[0].Title, UIText(1332));
    EXPECT_EQ(Layers().TargetLayerGroupID, Stack().GetID());
    // "b" clashes with "B" because case is ignored, and since the check fails no layer is created.
    EXPECT_FALSE(ConfirmRename("b")) << "taken in the stack";
    EXPECT_TRUE(ConfirmRename("Shading"));
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"A", "B", "Shading"}));
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{Stack().GetMembers()[2]->GetID()});

    Layers().TargetLayerGroupID = 0;
    // Renaming sends no stack ID, so the target has to come from the layer's own group.
    EXPECT_TRUE(Send(9, layers[1]));
    ASSERT_EQ(Windows.RenameRequests.size(), 2u);
    EXPECT_EQ(Windows.RenameRequests[1].TargetID, layers[1]->GetID());
    // The window has already named the target when OK is sent, so a rebuild is all that is left to
    // do.
    EXPECT_EQ(Windows.RenameRequests[1].OkEvent, RebuildEvent);
    EXPECT_EQ(Layers().TargetLayerGroupID, Stack().GetID());
    EXPECT_FALSE(Windows.RenameRequests[1].Check("shading"));
    // The layer may keep its own name, even written in another case.
    EXPECT_TRUE(Windows.RenameRequests[1].Check("b"));
}

// The empty stack's own menu names no layer: its new layer still comes from the window.
TEST_F(PaintLayerCommandsTest, AnEmptyStackGetsItsFirstLayerThroughTheRenameWindow)
{
    ASSERT_EQ(Stack().GetMembers().Count(), 0u);
    // With no layer to ask, the stack can only come from the integer in the event.
    EXPECT_TRUE(Send(7, nullptr, int32_t(Stack().GetID())));
    ASSERT_EQ(Windows.RenameRequests.size(), 1u);
    EXPECT_TRUE(ConfirmRename("Base"));
    EXPECT_EQ(StackNames(), std::vector<std::string>{"Base"});
}

TEST_F(PaintLayerCommandsTest, DroppingALayerMovesItInTheStack)
{
    struct Case {
        int From;
        int Onto;
        std::vector<std::string> Order;
    };
    // A layer lands directly above the one it is dropped on: 0 onto 2 gives 1, 2, 0, 3. If it
    // already sits there, it goes directly below instead, so 3 onto 2 gives 0, 1, 3, 2 and the
    // drop still has an effect.
    const Case cases[] = {
        {3, 2, {"0", "1", "3", "2"}},
        {0, 2, {"1", "2", "0", "3"}},
        {2, 0, {"0", "2", "1", "3"}},
        {1, 0, {"1", "0", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << " onto " << c.Onto);
        Maps().DeleteAllMapLayers();
        const std::vector<KVX_MapLayer*> layers = MakeLayers({"0", "1", "2", "3"});
        // The event is addressed to the layer dropped onto, while the dragged one is named in the
        // text by its kind and ID.
        WEMEvent drop(&KVX_LayerManager::HandleLayerItemEvent, layers[size_t(c.Onto)]->GetID(), 11);
        drop.AddStringParameter("GenericLayer " + std::to_string(layers[size_t(c.From)]->GetID()), 0);
        EXPECT_TRUE(drop.Dispatch());
        EXPECT_EQ(StackNames(), c.Order);
        EXPECT_EQ(Highlighted(), std::vector<uint32_t>{layers[size_t(c.From)]->GetID()});
        // The order number must match the layer's new index in the stack, counted from 0 at the
        // bottom.
        EXPECT_EQ(layers[size_t(c.From)]->GetOrderNumber(),
                  std::find(c.Order.begin(), c.Order.end(), std::to_string(c.From)) - c.Order.begin());
    }
}

TEST_F(PaintLayerCommandsTest, BadDropsChangeNothing)
{
    const std::vector<KVX_MapLayer*> layers = MakeLayers({"0", "1", "2"});
    // A second group outside the map manager's stack supplies a real layer with a valid ID that
    // still must not be moved into this stack.
    KVX_MapLayerGroup other;
    KVX_LayerDefinition* stranger = other.CreateLayer();
    const std::string id0 = std::to_string(layers[0]->GetID());
    struct Case {
        std::string Text;
        bool Handled;
    };
    // Another kind of item counts as handled although nothing moves. A layer drop is refused
    // unless its ID is a plain number with nothing after it, fits in 32 bits and names a different
    // layer of the same stack; 99999999999 is above the limit of 4294967295.
    const Case cases[] = {
        {"", false},
        {"GenericLayer", false},
        {"Map " + id0, true},
        {"GenericLayer " + id0 + "abc", false},
        {"GenericLayer -" + id0, false},
        {"GenericLayer 99999999999", false},
        {"GenericLayer " + std::to_string(layers[1]->GetID()), false}, // onto itself
        {"GenericLayer " + std::to_string(stranger->GetID()), false},
        {"GenericLayer " + std::to_string(other.GetID()), false}, // no layer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        WEMEvent drop(&KVX_LayerManager::HandleLayerItemEvent, layers[1]->GetID(), 11);
        drop.AddStringParameter(c.Text, 0);
        EXPECT_EQ(drop.Dispatch(), c.Handled);
        EXPECT_EQ(StackNames(), (std::vector<std::string>{"0", "1", "2"}));
    }
    // One check after the loop is enough, since a rebuild queued by any of the cases would still
    // be waiting here.
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

TEST_F(PaintLayerCommandsTest, TheRebuildEventRebuildsTheLayerWindow)
{
    // The event is built without a handler and passed to the window command function directly, so
    // the queue plays no part.
    WEMEvent rebuild(RebuildEvent);
    EXPECT_TRUE(HandleWindowCommand(&rebuild));
    EXPECT_EQ(Windows.LayerWindowRebuilds, 1);
}

} // namespace
