// Map of this file:
//   group vertex lists
//   imported parts
//   the mesh's lists
#include "mesh/WEMPolyMesh2.h"

#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ints = std::vector<int32_t>;

// A mesh of quads and triangles; polygon p uses the vertices in polygons[p] and belongs to
// group groups[p]. The groups are appended with the given names.
class GroupMesh {
public:
    GroupMesh(int32_t vertexCount, const std::vector<Ints>& polygons, const Ints& groups,
              const std::vector<std::string>& names)
    {
        EXPECT_TRUE(Mesh.Create(vertexCount, 0, vertexCount, static_cast<int32_t>(polygons.size())));
        for (size_t p = 0; p < polygons.size(); ++p) {
            TWEMPolygon& polygon = Mesh.GetPolygon(static_cast<int32_t>(p));
            EXPECT_TRUE(polygon.SetCornerCount(static_cast<int32_t>(polygons[p].size())));
            for (size_t c = 0; c < polygons[p].size(); ++c) polygon.Corners[c] = {polygons[p][c], -1};
            polygon.GroupIndex = static_cast<int16_t>(groups[p]);
        }
        for (const std::string& name : names) {
            auto* group = new TWEMGroup2;
            group->SetName("%s", name.c_str());
            Mesh.GetGroupList().AddMember(group);
        }
    }

    TWEMGroup2& Group(int32_t g) { return *Mesh.GetGroupList().GetItem(g); }
    Ints Vertices(int32_t g) { return Group(g).Vertices; }
    std::vector<uint8_t> Shared(int32_t g) { return Group(g).Shared; }
    Ints FlaggedVertices()
    {
        Ints flagged;
        for (int32_t v = 0; v < Mesh.GetVCount(); ++v)
            if (Mesh.GetVertexRecords()[v].Flags & VertexSelected) flagged.push_back(v);
        return flagged;
    }

    TWEMPolyMesh Mesh;
};

} // namespace

// ==== group vertex lists ====

TEST(GroupVertexLists, WithoutSeveralWordNamesEachGroupListsTheStoredVerticesOfItsPolygons)
{
    // Vertex 9 is used by no polygon; polygon 3 has no group, polygon 4 a group that does
    // not exist; group 2 has no polygons.
    GroupMesh m(10, {{4, 1, 0}, {1, 2, 5}, {5, 6, 7, 1}, {8, 3, 0}, {3, 8, 2}}, {0, 1, 1, -1, 7},
                {"hip", "chest", "empty"});
    m.Mesh.GetVertexRecords()[9].Flags |= VertexSelected;
    m.Group(2).SetVertexCount(3);
    m.Mesh.BuildGroupVertexLists();

    EXPECT_EQ(m.Vertices(0), (Ints{0, 1, 4}));
    EXPECT_EQ(m.Vertices(1), (Ints{1, 2, 5, 6, 7}));
    EXPECT_EQ(m.Vertices(2), Ints{});
    for (int32_t g : {0, 1}) EXPECT_EQ(m.Group(g).Weights, std::vector<float>(m.Vertices(g).size(), 1.0f));
    EXPECT_EQ(m.Shared(0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(m.Shared(1), (std::vector<uint8_t>{1, 0, 0, 0, 0})); // vertex 1 was hip's
    EXPECT_EQ(m.FlaggedVertices(), (Ints{0, 1, 2, 4, 5, 6, 7}));
}

TEST(GroupVertexLists, PolygonsOfASeveralWordGroupCountForTheGroupsItNamesAsWholeWords)
{
    // Groups: 0 hip, 1 abdomen, 2 "hip abdomen", 3 "Hip Thigh", 4 "lhip hip", 5 "abdomenx".
    GroupMesh m(12, {{0, 1, 2}, {3, 4, 5}, {2, 6, 3}, {7, 8, 9}, {10, 11, 0}, {1, 11, 9}}, {0, 1, 2, 3, 4, 5},
                {"hip", "abdomen", "hip abdomen", "Hip Thigh", "lhip hip", "abdomenx"});
    m.Group(2).SetVertexCount(1);
    m.Group(2).Vertices[0] = 4;
    m.Mesh.BuildGroupVertexLists();

    // hip: its own polygon, "hip abdomen" and "Hip Thigh"; not "lhip hip", whose first
    // "hip" lies inside "lhip".
    EXPECT_EQ(m.Vertices(0), (Ints{0, 1, 2, 3, 6, 7, 8, 9}));
    // abdomen: its own polygon and "hip abdomen".
    EXPECT_EQ(m.Vertices(1), (Ints{2, 3, 4, 5, 6}));
    // Groups with several words keep what they had.
    EXPECT_EQ(m.Vertices(2), Ints{4});
    EXPECT_EQ(m.Vertices(3), Ints{});
    EXPECT_EQ(m.Vertices(4), Ints{});
    EXPECT_EQ(m.Vertices(5), (Ints{1, 9, 11}));

    // Vertices 2, 3 and 6 are hip's and abdomen's: shared in abdomen, the later group.
    EXPECT_EQ(m.Shared(1), (std::vector<uint8_t>{1, 1, 0, 0, 1}));
    // The kept list of "hip abdomen" names vertex 4, which abdomen listed before it.
    EXPECT_EQ(m.Shared(2), std::vector<uint8_t>{1});
    EXPECT_EQ(m.Shared(5), (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(m.FlaggedVertices(), (Ints{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
}

TEST(GroupVertexLists, SmallAndLargeGroupsOfABigMeshBothListAscendingVerticesOnce)
{
    // Of 64 vertices, group 0 names three in a polygon wound out of order and group 1 the
    // 20 vertices 60 down to 41 over two polygons sharing vertex 50 with group 0.
    Ints fan, rest;
    for (int32_t v = 60; v > 50; --v) fan.push_back(v);
    for (int32_t v = 50; v > 40; --v) rest.push_back(v);
    GroupMesh m(64, {{50, 3, 33}, fan, rest}, {0, 1, 1}, {"hand", "arm"});
    m.Mesh.BuildGroupVertexLists();

    EXPECT_EQ(m.Vertices(0), (Ints{3, 33, 50}));
    Ints arm;
    for (int32_t v = 41; v <= 60; ++v) arm.push_back(v);
    EXPECT_EQ(m.Vertices(1), arm);
    std::vector<uint8_t> shared(arm.size(), 0);
    shared[50 - 41] = 1;
    EXPECT_EQ(m.Shared(1), shared);
}

TEST(GroupVertexLists, AKeptListThatNoLongerFitsTheMeshIsLeftAloneSafely)
{
    GroupMesh m(3, {{0, 1, 2}}, {0}, {"hip", "old list"});
    m.Group(1).SetVertexCount(2);
    m.Group(1).Vertices = {1, 500}; // from before the mesh shrank
    m.Mesh.BuildGroupVertexLists();
    EXPECT_EQ(m.Vertices(1), (Ints{1, 500}));
    EXPECT_EQ(m.Shared(1), (std::vector<uint8_t>{1, 0}));
}

TEST(GroupVertexLists, SetVertexCountGivesFreshEntriesOrNone)
{
    TWEMGroup2 group;
    EXPECT_EQ(group.ListIndex, -1);
    group.SetVertexCount(2);
    group.Vertices = {7, 8};
    group.Shared = {1, 1};
    group.SetVertexCount(2);
    EXPECT_EQ(group.Vertices, (Ints{0, 0}));
    EXPECT_EQ(group.Weights, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(group.Shared, (std::vector<uint8_t>{0, 0}));
    for (int32_t n : {0, -5}) {
        group.SetVertexCount(n);
        EXPECT_EQ(group.GetVertexCount(), 0);
        EXPECT_TRUE(group.Weights.empty() && group.Shared.empty());
    }
}

// ==== imported parts ====

TEST(ImportedParts, RepeatedNamesGetNumbersFromTheLastPartOnIgnoringCase)
{
    const std::string longName(TWEMThingy::MaxNameLength, 'x');
    const struct {
        std::vector<std::string> Before;
        std::vector<std::string> After;
    } table[] = {
        {{"body", "Body", "body"}, {"body", "Body (2)", "body (1)"}},
        {{"a", "b", "c"}, {"a", "b", "c"}},
        {{"a", "a"}, {"a", "a (1)"}},
        {{"a", "a (1)", "a"}, {"a", "a (1)", "a (2)"}},
        {{"", ""}, {"", " (1)"}},
        {{"100%s %n", "100%s %n"}, {"100%s %n", "100%s %n (1)"}},
        {{longName, longName}, {longName, longName.substr(0, TWEMThingy::MaxNameLength - 4) + " (1)"}},
        {{}, {}},
    };
    for (const auto& row : table) {
        TWEMPolyMesh mesh;
        TWEMGroupList& parts = mesh.GetImportedParts();
        for (const std::string& name : row.Before) {
            auto* part = new TWEMGroup;
            part->SetName("%s", name.c_str());
            parts.Add(part);
        }
        mesh.MakeImportedPartNamesUnique();
        std::vector<std::string> after;
        for (const TWEMGroup* part : parts) after.emplace_back(part->GetName());
        EXPECT_EQ(after, row.After) << (row.Before.empty() ? "(none)" : row.Before[0]);
    }
}

TEST(ImportedParts, ANewPartHasEveryRangeUnset)
{
    TWEMGroup part;
    for (int32_t value : {part.FirstVertex, part.LastVertex, part.FirstTVertex, part.LastTVertex, part.FirstNormal,
                          part.LastNormal, part.FirstPolygon, part.LastPolygon, part.FirstLine, part.LastLine,
                          part.Spare})
        EXPECT_EQ(value, -1);
}

// ==== the mesh's lists ====

TEST(MeshLists, ANewMeshHasFourEmptyRegisteredListsAndDeletesTheirMembersWithItself)
{
    uint32_t ids[5];
    {
        TWEMPolyMesh mesh;
        ids[0] = mesh.GetMaterialList().GetID();
        ids[1] = mesh.GetGroupList().GetID();
        ids[2] = mesh.GetImportedParts().GetID();
        ids[3] = mesh.GetMaterialMaps().GetID();
        for (int i = 0; i < 4; ++i) EXPECT_NE(GetThingyByID(ids[i]), nullptr);
        EXPECT_EQ(mesh.GetMaterialList().GetCount(), 0);
        EXPECT_EQ(mesh.GetGroupList().GetCount(), 0);
        EXPECT_EQ(mesh.GetImportedParts().Count(), 0u);
        EXPECT_EQ(mesh.GetMaterialMaps().Count(), 0u);

        auto* group = new TWEMGroup2;
        ids[4] = group->GetID();
        mesh.GetGroupList().AddMember(group);
        mesh.GetImportedParts().Add(new TWEMGroup);
        mesh.GetMaterialList().AddMember(new KVX_Thingy);
    }
    for (uint32_t id : ids) EXPECT_EQ(GetThingyByID(id), nullptr);
}

TEST(MeshLists, FindMaterialIndexIgnoresCaseAndGivesTheFirstMatch)
{
    TWEMPolyMesh mesh;
    for (const char* name : {"Skin", "Eyes", "SKIN"}) {
        auto* entry = new KVX_Thingy;
        entry->SetName("%s", name);
        mesh.GetMaterialList().AddMember(entry);
    }
    const struct {
        const char* Name;
        int32_t Index;
    } table[] = {{"skin", 0}, {"SKIN", 0}, {"eyes", 1}, {"Eye", -1}, {"", -1}};
    for (const auto& row : table) EXPECT_EQ(mesh.FindMaterialIndex(row.Name), row.Index) << row.Name;
}
