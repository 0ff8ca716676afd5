/*
 * Checks the two channel name lookups and two functions that gather map sources, one from a flat
 * list and one from a tree of groups. Both collectors fill a deque that the caller passes in, and
 * the tests hand the same deque to several calls, so the later expectations also show that old
 * results are dropped. Maps are compared by name through Names, which makes order count as much as
 * content.
 */
#include "core/AppUtilities.h"

#include "foundation/KVX_TreeGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace {

TEST(ChannelDisplayNames, SixChannelsHaveBothTextsOthersKeepTheirName)
{
    struct Case {
        const char* Name;
        const char* Display;
        const char* Short;
    };
    // Only Transparency and Displacement have a short text that differs from the display text; an
    // empty name gives empty texts.
    const Case cases[] = {
        {"Color", "Color", "Color"},
        {"Bump", "Bump", "Bump"},
        {"Transparency", "Transparency", "Transp."},
        {"Displacement", "Displacement", "Displ."},
        {"Specular", "Specular", "Specular"},
        {"Ambient", "Ambient", "Ambient"},
        // Exact, whole-string comparison: anything else is shown as it is.
        {"color", "color", "color"},
        {"Transparency ", "Transparency ", "Transparency "},
        {"Displ", "Displ", "Displ"},
        {"Glossy", "Glossy", "Glossy"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(GetChannelDisplayName(c.Name), c.Display);
        EXPECT_EQ(GetChannelShortDisplayName(c.Name), c.Short);
    }
}

// A plain tree member that is no map.
struct Other : KVX_Thingy {};

TWEMMaterialMapSource* NamedMap(const char* name, bool selected = false)
{
    // The caller takes the map over: the list test wraps it in a unique_ptr, the tree tests hand
    // it to a group.
    auto* map = new TWEMMaterialMapSource;
    map->SetName("%s", name);
    map->SetSelected(selected);
    return map;
}

std::vector<std::string> Names(const std::deque<TWEMMaterialMapSource*>& maps)
{
    std::vector<std::string> names;
    for (TWEMMaterialMapSource* map : maps) names.push_back(map->GetName());
    return names;
}

TEST(CollectMapSources, KeepsListOrderAndSkipsWhatIsNoMap)
{
    // The list below holds plain pointers, so this vector keeps the objects alive until the test
    // ends.
    std::vector<std::unique_ptr<KVX_Thingy>> owned;
    owned.emplace_back(NamedMap("b"));
    owned.emplace_back(new Other);
    owned.emplace_back(NamedMap("a"));
    owned.emplace_back(new KVX_TreeGroup);
    owned.emplace_back(NamedMap("c"));

    WEMList<KVX_Thingy*> list;
    for (auto& thing : owned) list.Add(thing.get());
    // A null entry between real ones must be skipped like the two objects that are no maps.
    list.Insert(2, nullptr);

    std::deque<TWEMMaterialMapSource*> out = {nullptr}; // emptied first
    CollectMapSources(list, out);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"b", "a", "c"}));

    // The deque still holds three maps here, so an empty list has to clear it as well.
    CollectMapSources(WEMList<KVX_Thingy*>(), out);
    EXPECT_TRUE(out.empty());
}

TEST(CollectMapSourcesInTree, MembersBeforeChildGroupsDepthFirst)
{
    // top: m1, other, m2*  / child A: a1*, (grandchild A1: g1) / child B: b1*, b2
    KVX_TopTreeGroup top;
    top.AddMember(NamedMap("m1"));
    top.AddMember(new Other);
    top.AddMember(NamedMap("m2", true));
    auto* childA = new KVX_TreeGroup;
    auto* grandchild = new KVX_TreeGroup;
    auto* childB = new KVX_TreeGroup;
    top.AddChild(childA);
    childA->AddChild(grandchild);
    top.AddChild(childB);
    // Members are added after the groups are linked, so the expected order comes from the walk and
    // not from creation: a1 precedes g1 although the grandchild was attached first.
    childA->AddMember(NamedMap("a1", true));
    grandchild->AddMember(NamedMap("g1"));
    childB->AddMember(NamedMap("b1", true));
    childB->AddMember(NamedMap("b2"));

    std::deque<TWEMMaterialMapSource*> out;
    CollectMapSourcesInTree(&top, out, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"m1", "m2", "a1", "g1", "b1", "b2"}));

    // With the last argument true only selected maps count: m1, g1 and b2 drop out, the others
    // keep their order.
    CollectMapSourcesInTree(&top, out, true);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"m2", "a1", "b1"}));

    // A subtree: its own members, then its children; never its siblings.
    CollectMapSourcesInTree(childA, out, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"a1", "g1"}));

    // A null group is accepted and still empties the result of the call before.
    CollectMapSourcesInTree(nullptr, out, false);
    EXPECT_TRUE(out.empty());
}

} // namespace
