// Display-group states, the current group, colours and what a project load leaves of the
// groups and their bits.
//
// Map of this file:
//   states
//   current group
//   colours
//   loading
#include "materials/KVX_LayerManager.h"

#include "foundation/Random.h"
#include "io/KVX_IOManager.h"
#include "tests/materials/DisplayGroupScene.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace display_groups_test {

class DisplayGroupsTest : public DisplayGroupScene {
protected:
    std::vector<int32_t> States()
    {
        std::vector<int32_t> states;
        for (int32_t slot = 0; slot < KVX_LayerManager::DisplayGroupCount; ++slot)
            states.push_back(KVX_LayerManager::GetDisplayGroupStateIndex(&Group(slot)));
        return states;
    }
    std::array<float, 3> ColorOf(int32_t slot) { return {Group(slot).Color[0], Group(slot).Color[1], Group(slot).Color[2]}; }
};

// ==== states ====

TEST_F(DisplayGroupsTest, GroupZerosStateSpreadsToSlotsOneToTwentyNineOnly)
{
    UseGroups(3);
    KVX_Object* object = AddGrid("grid");
    for (int32_t state : {1, 2, 0}) {
        SCOPED_TRACE(state);
        Layers.SetDisplayGroupState(&Group(0), state, false);
        std::vector<int32_t> expected(KVX_LayerManager::DisplayGroupCount, state);
        expected[30] = 2; // hidden, as ever
        expected[31] = 1; // locked, as ever
        EXPECT_EQ(States(), expected);
    }
    // Locked everywhere locks every polygon; undoing gives the visible groups back.
    NextAction();
    Layers.SetDisplayGroupState(&Group(0), 1, false);
    EXPECT_EQ(PolygonStates(object), "LLLL");
    M.UndoManager->Undo();
    EXPECT_EQ(States()[0], 0);
    EXPECT_EQ(States()[17], 0);
    EXPECT_EQ(PolygonStates(object), "....");
}

TEST_F(DisplayGroupsTest, TogglingCyclesLockedHiddenVisibleOverTheHighlightedGroups)
{
    UseGroups(5);
    Group(3).SetSelected(true);
    Group(4).SetSelected(true);
    Group(30).SetSelected(true); // never takes part
    const int32_t cycle[] = {1, 2, 0, 1};
    for (int32_t state : cycle) {
        Layers.ToggleDisplayGroupState(&Group(2), true);
        const std::vector<int32_t> states = States();
        EXPECT_EQ((std::vector<int32_t>{states[1], states[2], states[3], states[4], states[5], states[30], states[31]}),
                  (std::vector<int32_t>{0, state, state, state, 0, 2, 1}))
            << state;
    }
    // Without applyToHighlighted only the group itself moves on (locked -> hidden).
    Layers.ToggleDisplayGroupState(&Group(2), false);
    EXPECT_EQ(States()[2], 2);
    EXPECT_EQ(States()[3], 1);
}

// ==== current group ====

TEST_F(DisplayGroupsTest, ACurrentGroupOutOfUseFallsBackToGroupZeroWithOneFlash)
{
    UseGroups(3);
    unsigned char& flash = M.ViewportManager->FlashDisplayGroupsPending;
    struct Case {
        int32_t Current;
        bool Flashes; // and posts the layer-window rebuild
    };
    const Case cases[] = {{5, true}, {0, false}, {40, false}, {-1, false}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Current);
        flash = 0;
        Group(0).SetSelected(false);
        Layers.CurrentGroup = c.Current;
        const int32_t expected = c.Current == 2 ? 2 : 0;
        EXPECT_EQ(Layers.GetCurrentDisplayGroup(), &Group(expected));
        EXPECT_EQ(Layers.CurrentGroup, expected);
        EXPECT_EQ(flash, c.Flashes ? 1 : 0);
        EXPECT_EQ(Group(0).IsSelected(), c.Flashes);
        EXPECT_EQ(TakeEvents(), c.Flashes ? std::vector<int32_t>{12019} : std::vector<int32_t>{});
    }
}

TEST_F(DisplayGroupsTest, SettingTheCurrentGroupHighlightsItAndMapsBadIndicesToZero)
{
    UseGroups(3);
    EXPECT_TRUE(Layers.SetCurrentDisplayGroup(3, true));
    EXPECT_EQ(Layers.CurrentGroup, 3);
    EXPECT_TRUE(Group(3).IsSelected());
    EXPECT_EQ(TakeEvents(), std::vector<int32_t>{12019});

    Group(3).SetSelected(false);
    EXPECT_FALSE(Layers.SetCurrentDisplayGroup(3, true));
    EXPECT_TRUE(Group(3).IsSelected());
    EXPECT_TRUE(TakeEvents().empty());

    EXPECT_TRUE(Layers.SetCurrentDisplayGroup(32, false));
    EXPECT_EQ(Layers.CurrentGroup, 0);
    EXPECT_TRUE(TakeEvents().empty());
    // Another highlight stays: setting the current group clears none.
    EXPECT_TRUE(Group(3).IsSelected());
}

// ==== colours ====

TEST_F(DisplayGroupsTest, AChosenColourGoesToTheCurrentAndHighlightedGroupsAndADarkOneIsWarnedAbout)
{
    UseGroups(3);
    Layers.CurrentGroup = 2;
    Group(3).SetSelected(true);
    Group(5).SetSelected(true); // not in use: keeps its colour
    const std::array<float, 3> first = ColorOf(1), fifth = ColorOf(5), before = ColorOf(2);

    Engine.Host.QueueColourAnswer({51, 51, 51});
    Layers.DisplayGroupColorChanged();
    const std::array<float, 3> grey = {0.2f, 0.2f, 0.2f};
    EXPECT_EQ(ColorOf(2), grey);
    EXPECT_EQ(ColorOf(3), grey);
    EXPECT_EQ(ColorOf(1), first);
    EXPECT_EQ(ColorOf(5), fifth);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"This color is very dark and may not be suitable for Display "
                                                   "Groups. Please consider choosing a lighter color."});
    EXPECT_EQ(Windows.LayerWindowRebuilds, 1);
    EXPECT_EQ(UndoCount(), 1);
    M.UndoManager->Undo();
    EXPECT_EQ(ColorOf(2), before);

    // A light colour warns of nothing; a cancelled dialog changes nothing, records nothing
    // and still flashes.
    Warnings().clear();
    Engine.Host.QueueColourAnswer({200, 200, 200});
    Layers.DisplayGroupColorChanged();
    EXPECT_TRUE(Warnings().empty());
    const int undo = UndoCount();
    M.ViewportManager->FlashDisplayGroupsPending = 0;
    Engine.Host.QueueColourCancel();
    Layers.DisplayGroupColorChanged();
    EXPECT_FLOAT_EQ(Group(2).Color[0], 200.0f / 255.0f);
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(M.ViewportManager->FlashDisplayGroupsPending, 1);
}

TEST_F(DisplayGroupsTest, PickingAColourIsDeterministicUnderAnInjectedSource)
{
    // Channels come in triples; the first triple is too dark and is not counted.
    struct Source {
        std::vector<int> Triples;
        int Calls = 0;
        int operator()(int n)
        {
            EXPECT_EQ(n, 256);
            const size_t i = size_t(Calls++);
            return i < Triples.size() ? Triples[i] : Triples[Triples.size() - 3 + i % 3];
        }
    };
    auto pick = [this](Source& source) {
        Layers.SetRandomSource([&source](int n) { return source(n); });
        std::array<float, 3> out{};
        Layers.PickDisplayGroupColor(out.data());
        return out;
    };
    const std::vector<int> darkCyanThenBlue = {10, 10, 10, 0, 255, 255, 0, 0, 255};

    // Only group 0 (0.7, 0.7, 0.8) is in use: blue lies farthest from it and from white,
    // red and yellow; its later copies only tie and do not replace it.
    Source source{darkCyanThenBlue};
    EXPECT_EQ(pick(source), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(source.Calls, 3 * 1001);

    // A blue group in use makes blue score 0: cyan wins.
    UseGroups(1);
    for (float& c : Group(1).Color) c = 0.0f;
    Group(1).Color[2] = 1.0f;
    Source again{darkCyanThenBlue};
    EXPECT_EQ(pick(again), (std::array<float, 3>{0.0f, 1.0f, 1.0f}));

    // A source of nothing but black ends with the starting grey.
    Source black{{0, 0, 0}};
    EXPECT_EQ(pick(black), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));

    // The program's generator gives the same colour for the same seed.
    Layers.SetRandomSource(nullptr);
    std::array<float, 3> a{}, b{};
    SeedRandom(1234);
    Layers.PickDisplayGroupColor(a.data());
    SeedRandom(1234);
    Layers.PickDisplayGroupColor(b.data());
    EXPECT_EQ(a, b);
    EXPECT_GT(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 0.36f);
}

// ==== loading ====

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DisplayGroupsTest, LoadingPurgesTheBitsOfUnusedGroupsAndRestoresTheSystemGroups)
{
    UseGroups(3);
    Group(2).Locked = 1;
    Group(0).DisplayFlags &= ~KVX_Layer::UseViewportDefault;
    KVX_Object* object = AddGrid("grid");
    Word(object, 0) = ~uint32_t(0);
    Word(object, 1) = Bit(5);
    const std::string path = Engine.Root + "groups.velvoraPrism";
    ASSERT_TRUE(M.IOManager->SaveProjectFile(path, false));

    ASSERT_TRUE(M.IOManager->LoadProjectFile(path));
    std::deque<KVX_Object*> objects;
    M.ObjectManager->GetObjects(objects, 0);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Word(objects[0], 0), Bit(1) | Bit(2) | Bit(3) | Bit(30) | Bit(31) | Bit(0));
    EXPECT_EQ(Word(objects[0], 1), 0u);
    std::vector<int32_t> expected(KVX_LayerManager::DisplayGroupCount, 0);
    expected[2] = 1;
    expected[30] = 2;
    expected[31] = 1;
    EXPECT_EQ(States(), expected);
    for (int32_t slot = 0; slot < KVX_LayerManager::DisplayGroupCount; ++slot)
        EXPECT_EQ(Group(slot).IsEnabled(), slot <= 3 || slot >= 30) << slot;
    EXPECT_TRUE(Group(0).DisplayFlags & KVX_Layer::UseViewportDefault);
    EXPECT_EQ(Layers.CurrentGroup, 0);
}

TEST_F(DisplayGroupsTest, GroupBlocksBeyondTheUserSlotsLeaveTheSystemGroupsTheirStatesAndNames)
{
    UseGroups(29);
    const std::string path = Engine.Root + "full.velvoraPrism";
    ASSERT_TRUE(M.IOManager->SaveProjectFile(path, false));

    // Two more blocks after the 29th user group: one locked, one hidden.
    std::string text = ReadWholeFile(path);
    const size_t start = text.find("\tlayer\tDisplay Group 29\n");
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find("\t}\n", start) + 3;
    const std::string block = text.substr(start, end - start);
    std::string locked = block, hidden = block;
    locked.replace(locked.find("Locked\t0"), 8, "Locked\t1");
    hidden.replace(hidden.find("\tHidden\t0"), 9, "\tHidden\t1");
    text.insert(end, locked + hidden);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

    ASSERT_TRUE(M.IOManager->LoadProjectFile(path));
    EXPECT_EQ(Group(30).GetName(), std::string("Hidden Layer"));
    EXPECT_EQ(Group(31).GetName(), std::string("Locked Layer"));
    EXPECT_EQ(States()[30], 2);
    EXPECT_EQ(States()[31], 1);
    EXPECT_FALSE(Group(31).IsHidden());
    EXPECT_TRUE(Group(30).IsSystemGroup() && Group(31).IsSystemGroup());
    EXPECT_TRUE(Group(29).IsEnabled());
}

} // namespace display_groups_test
