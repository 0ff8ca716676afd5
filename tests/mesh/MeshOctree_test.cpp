/*
 * Builds octrees over small generated meshes and checks the result against a brute-force reading
 * of the same mesh. A test sets the depth, copies the visible polygon and vertex lists, then calls
 * BuildOctree, which reorders those lists so that a node needs only a start and an end in each.
 * CheckOctree takes the copies made before the build and goes through content, node ranges, boxes,
 * leaf numbers and tags. The remaining tests pin down single rules: pruning of sparse nodes, the
 * child chosen for a vertex on a centre plane, the order inside a leaf, the facing test and when
 * the tree is dropped.
 */
#include "OctreeTestMesh.h"

#include "foundation/TWEMThreadCruncher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

using Node = TWEMOctreeNode<int>;

// Appends the leaves depth first, in child order; a node without children is its own only leaf.
// Children are followed without a null check, so a node that reports children must have every
// entry set.
void CollectLeavesUnder(Node* node, std::vector<Node*>& out)
{
    if (!node->HasChildren()) {
        out.push_back(node);
        return;
    }
    for (Node* child : node->Children) CollectLeavesUnder(child, out);
}

// The leaves under node, sorted by start, must tile the node's range with no gap and no
// overlap; start and end are read through the two member pointers.
void ExpectRangeIsUnionOfLeaves(Node* node, int32_t Node::*start, int32_t Node::*end, const char* what)
{
    std::vector<Node*> leaves;
    CollectLeavesUnder(node, leaves);
    // The end breaks ties because an empty leaf shares its start with the next one. With [4, 9)
    // sorted before [4, 4), the walk would stand at 9 when it met the empty leaf and report a
    // false overlap.
    std::sort(leaves.begin(), leaves.end(), [&](Node* a, Node* b) {
        return a->*start != b->*start ? a->*start < b->*start : a->*end < b->*end;
    });
    int32_t at = node->*start;
    for (Node* leaf : leaves) {
        // A failed ASSERT leaves only this helper; the caller goes on with its other checks.
        ASSERT_EQ(leaf->*start, at) << what << " range of a leaf at depth " << leaf->Depth;
        ASSERT_LE(leaf->*start, leaf->*end);
        at = leaf->*end;
    }
    // Catches leaves that join up but stop short of the node's end, or run past it.
    EXPECT_EQ(at, node->*end) << what << " range of a node at depth " << node->Depth;
}

// Everything the octree promises about a built mesh.
void CheckOctree(OctreeTestMesh& mesh, const std::vector<int32_t>& polygonsBefore, const std::vector<int32_t>& verticesBefore)
{
    ASSERT_TRUE(mesh.HasOctree());
    Node* root = mesh.GetOctree();
    std::vector<int32_t> polygons = mesh.VisiblePolygonList();
    std::vector<int32_t> vertices = mesh.VisibleVertexList();

    // The lists are reordered, never changed in content.
    std::vector<int32_t> a = polygons, b = polygonsBefore;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    a = vertices, b = verticesBefore;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);

    // The root must span both lists completely; together with the tiling check below, this puts
    // each visible polygon and vertex in exactly one leaf.
    EXPECT_EQ(root->PolygonStart, 0);
    EXPECT_EQ(root->PolygonEnd, static_cast<int32_t>(polygons.size()));
    EXPECT_EQ(root->VertexStart, 0);
    EXPECT_EQ(root->VertexEnd, static_cast<int32_t>(vertices.size()));

    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(Node*)> visit = [&](Node* node) {
        ExpectRangeIsUnionOfLeaves(node, &Node::PolygonStart, &Node::PolygonEnd, "polygon");
        ExpectRangeIsUnionOfLeaves(node, &Node::VertexStart, &Node::VertexEnd, "vertex");
        EXPECT_EQ(node->IsSplit(), node->HasChildren());
        if (node->HasChildren()) {
            // Pairs with the sparse mesh test: 9 vertices leave the root whole, 16 split it.
            EXPECT_GE(node->GetVertexRangeCount(), 10) << "a node this sparse is pruned";
        }
        EXPECT_EQ(node->Vertices.GetCount() + node->Polygons.GetCount(), 0u) << "build arrays are freed";
        // The boxes hold every corner and every normal of the node's polygons.
        for (int32_t i = node->PolygonStart; i < node->PolygonEnd; ++i) {
            // Node ranges count positions in the visible list, so the polygon's own index has to
            // be looked up there first.
            const int32_t p = polygons[static_cast<size_t>(i)];
            for (int32_t c = 0; c < mesh.GetPolygonCornerCount(p); ++c) {
                const float* x = mesh.GetWorkingPositions().GetElement(static_cast<size_t>(mesh.GetPolygonVertex(p, c)));
                EXPECT_TRUE(OctreePointInBox(x, node->TightMin, node->TightMax));
            }
            EXPECT_TRUE(OctreePointInBox(mesh.PolygonNormal(p), node->NormalMin, node->NormalMax));
        }
        for (Node* child : node->Children)
            if (child) {
                EXPECT_EQ(child->Parent, node);
                EXPECT_EQ(child->Depth, node->Depth + 1);
                visit(child);
            }
    };
    visit(root);

    std::vector<Node*> leaves;
    mesh.GetLeafNodes(leaves);
    // Indexed by polygon, not by list position; the value is the leaf's place in the order
    // GetLeafNodes returns. The array may be null only when the mesh has no polygons.
    const int32_t* numbers = mesh.GetPolygonLeafNumbers();
    ASSERT_TRUE(numbers || mesh.GetPCount() == 0);
    for (size_t n = 0; n < leaves.size(); ++n)
        for (int32_t i = leaves[n]->PolygonStart; i < leaves[n]->PolygonEnd; ++i)
            EXPECT_EQ(numbers[polygons[static_cast<size_t>(i)]], static_cast<int32_t>(n));
    for (const int32_t p : polygons) EXPECT_TRUE(mesh.IsPolygonTagged(p));

    // A leaf's boxes are tight: its vertices and the corners of the polygons around them,
    // widened by the tolerance of its depth; the normals of those polygons.
    const float* positions = mesh.GetWorkingPositions().GetData();
    for (const Node* leaf : leaves) {
        // An empty leaf adds no points, so the expected box would stay at its infinite starting
        // values and could not be compared.
        if (leaf->GetVertexRangeCount() == 0) continue;
        // Both boxes start inside out, minimum at +infinity and maximum at -infinity, so the first
        // point added sets both sides. Entries 0 to 2 are the minimum, 3 to 5 the maximum.
        float tight[6] = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY}, normal[6];
        std::copy(tight, tight + 6, normal);
        const auto add = [](float* box, const float* x) {
            for (int a = 0; a < 3; ++a) box[a] = std::min(box[a], x[a]), box[3 + a] = std::max(box[3 + a], x[a]);
        };
        for (int32_t i = leaf->VertexStart; i < leaf->VertexEnd; ++i) {
            const int32_t v = vertices[static_cast<size_t>(i)];
            add(tight, positions + 3 * static_cast<size_t>(v));
            // Entry 0 holds the number of polygons and the indices follow from entry 1, hence the
            // loop from 1 up to and including the count. The pointer may be null, which counts as
            // no polygons.
            const int32_t* around = mesh.GetVertexPolygons(v);
            for (int32_t k = 1; around && k <= around[0]; ++k) {
                for (int32_t c = 0; c < mesh.GetPolygonCornerCount(around[k]); ++c)
                    add(tight, positions + 3 * static_cast<size_t>(mesh.GetPolygonVertex(around[k], c)));
                add(normal, mesh.PolygonNormal(around[k]));
            }
        }
        // The tolerance halves with each level: a Size of 10 gives 0.001 at the root and 0.00025
        // at depth 2. The boxes are compared exactly, so this expression must round as the build's
        // does; rewriting it on one side alone can fail the test.
        const float e = std::ldexp(mesh.Size * 0.0001f, -leaf->Depth);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(leaf->TightMin[a], tight[a] - e);
            EXPECT_EQ(leaf->TightMax[a], tight[3 + a] + e);
            // Still inside out when no polygon touches the leaf's vertices; there is then no
            // normal to compare.
            if (normal[a] <= normal[3 + a]) {
                EXPECT_EQ(leaf->NormalMin[a], normal[a]);
                EXPECT_EQ(leaf->NormalMax[a], normal[3 + a]);
            }
        }
    }
}

TEST(MeshOctree, EveryNodeRangeIsTheUnionOfItsLeavesOnRandomMeshes)
{
    struct Case {
        uint32_t Seed;
        int32_t Vertices, Polygons, Depth;
        bool HideSome;
    };
    const Case cases[] = {{1, 300, 400, 2, false}, {2, 2000, 3000, 4, true}, {3, 40, 15, 4, false},
                          {4, 5000, 2000, 3, true}, {5, 12, 30, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Seed);
        // Odd seeds use the polygon mesh's own visible lists, ordered by material.
        OctreeTestMesh::Shape shape = RandomShape(c.Seed, c.Vertices, c.Polygons);
        // Polygons 0, 1, 2 get materials -1, 0, 1 and so on in turn, which fits the two materials
        // the mesh is created with.
        for (size_t p = 0; p < shape.Faces.size(); ++p) shape.Materials.push_back(static_cast<int16_t>(p % 3) - 1);
        OctreeTestMesh mesh(shape, 2, c.Seed % 2 == 1);
        mesh.SetOctreeDepth(c.Depth);
        std::vector<int32_t> hiddenTagged;
        if (c.HideSome) {
            // Every 7th polygon is hidden but only every 14th is tagged, so polygon 0 is hidden
            // and tagged while polygon 7 is hidden and untagged. The checks after the build need
            // both kinds.
            for (int32_t p = 0; p < mesh.GetPCount(); p += 7) mesh.GetPolygonFlags()[p] |= PolygonHidden;
            for (int32_t p = 0; p < mesh.GetPCount(); p += 14) {
                mesh.TagPolygon(p);
                hiddenTagged.push_back(p);
            }
            // The hidden flags were set directly, so lists made earlier would still contain these
            // polygons. Dropping them has the lists below made from the new flags.
            mesh.DeleteOctreeAndLists();
        }
        // Copied before the build, which reorders the lists in place; CheckOctree needs the
        // earlier content to compare with.
        const std::vector<int32_t> polygons = mesh.VisiblePolygonList();
        const std::vector<int32_t> vertices = mesh.VisibleVertexList();
        mesh.RecomputeNormals(true);
        mesh.BuildOctree();
        CheckOctree(mesh, polygons, vertices);
        if (c.HideSome) {
            for (const int32_t p : hiddenTagged) EXPECT_TRUE(mesh.IsPolygonTagged(p)) << "hidden polygons keep their tag";
            EXPECT_FALSE(mesh.IsPolygonTagged(7)) << "hidden and untagged stays untagged";
        }

        // Ordering again, alone, keeps the order and every property.
        const std::vector<int32_t> ordered = mesh.VisiblePolygonList();
        mesh.OrderVisibleListsByOctree();
        CheckOctree(mesh, polygons, vertices);
        EXPECT_EQ(mesh.VisiblePolygonList(), ordered);
    }
}

TEST(MeshOctree, SparseMeshesEndWithTheRootAsTheOnlyLeaf)
{
    struct Case {
        const char* Name;
        OctreeTestMesh::Shape Shape;
        bool RootOnly;
    };
    OctreeTestMesh::Shape empty;
    OctreeTestMesh::Shape triangle{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}, {}, {}};
    // Four corners at one point: the mesh has no extent to divide and the polygon has no area.
    OctreeTestMesh::Shape point{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {{0, 1, 2, 3}}, {}, {}};
    const Case cases[] = {
        {"empty mesh", empty, true},      {"triangle", triangle, true}, {"zero-size quad", point, true},
        {"9 vertices", GridShape(2), true}, {"16 vertices", GridShape(3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OctreeTestMesh mesh(c.Shape);
        mesh.SetOctreeDepth(2);
        const std::vector<int32_t> polygons = mesh.VisiblePolygonList();
        const std::vector<int32_t> vertices = mesh.VisibleVertexList();
        mesh.BuildOctree();
        std::vector<Node*> leaves;
        mesh.GetLeafNodes(leaves);
        if (c.RootOnly) {
            ASSERT_EQ(leaves.size(), 1u);
            EXPECT_EQ(leaves[0], mesh.GetOctree());
            EXPECT_FALSE(mesh.GetOctree()->IsSplit());
        } else {
            EXPECT_GT(leaves.size(), 1u);
        }
        CheckOctree(mesh, polygons, vertices);
        // CheckOctree skips leaves without vertices, so only this loop looks at the box values of
        // the empty mesh.
        for (int a = 0; a < 3; ++a) {
            EXPECT_TRUE(std::isfinite(mesh.GetOctree()->TightMin[a]) && std::isfinite(mesh.GetOctree()->TightMax[a]));
            EXPECT_TRUE(std::isfinite(mesh.GetOctree()->NormalMin[a]) && std::isfinite(mesh.GetOctree()->NormalMax[a]));
        }
    }
}

// The expected children run round the square in x and y, first for low z and then for high z: 0 is
// (low, low, low), 1 (high, low, low), 2 (high, high, low), 3 (low, high, low), 4 (low, low,
// high). That differs from the bit order used for the corner positions below.
TEST(MeshOctree, BoundaryVertexGoesToTheFirstChildInChildOrder)
{
    // Depth 1 over the box [0, 2]^3: eight corner vertices and extra ones keep the root
    // split. The probes lie on the centre planes.
    OctreeTestMesh::Shape shape;
    // Bit 0 of i selects x, bit 1 y and bit 2 z, so i = 5 gives (2, 0, 2).
    for (int i = 0; i < 8; ++i)
        shape.Positions.insert(shape.Positions.end(), {float(i & 1) * 2, float((i >> 1) & 1) * 2, float((i >> 2) & 1) * 2});
    struct Probe {
        float X, Y, Z;
        int Child;
    };
    // x on the plane with y high: child 2 (high, high, low) comes before 3 (low, high, low).
    const Probe probes[] = {{1, 2, 0, 2}, {1, 0, 0, 0}, {2, 1, 0, 1}, {0, 1, 2, 4}, {1, 1, 1, 0}, {0.5f, 1.5f, 1.5f, 7}};
    for (const Probe& p : probes) shape.Positions.insert(shape.Positions.end(), {p.X, p.Y, p.Z});
    const int32_t count = static_cast<int32_t>(shape.Positions.size() / 3);
    // The visible list holds only vertices that some polygon uses, so each probe needs a face.
    // With 14 vertices the loop makes faces from 0, 3, 6 and 9, and the extra face picks up 12 and
    // 13.
    for (int32_t v = 0; v + 2 < count; v += 3) shape.Faces.push_back({v, v + 1, v + 2});
    shape.Faces.push_back({count - 2, count - 1, 0});

    OctreeTestMesh mesh(shape);
    mesh.SetOctreeDepth(1);
    mesh.BuildOctree();
    Node* root = mesh.GetOctree();
    ASSERT_TRUE(root->HasChildren());
    const std::vector<int32_t> vertices = mesh.VisibleVertexList();
    for (size_t i = 0; i < std::size(probes); ++i) {
        const int32_t v = 8 + static_cast<int32_t>(i);
        const Node* child = root->Children[probes[i].Child];
        // A vertex missing from the list yields the list's size, which lies outside every child's
        // range, so the check fails as it should.
        const auto at = std::find(vertices.begin(), vertices.end(), v) - vertices.begin();
        EXPECT_TRUE(at >= child->VertexStart && at < child->VertexEnd) << "probe " << i;
    }
}

TEST(MeshOctree, LeafPolygonsAreListedInReverseOfAssignment)
{
    // Depth 0, one leaf: polygons are assigned through the vertices' lists in visible
    // order, so in index order here, and come out reversed.
    OctreeTestMesh mesh(GridShape(2));
    mesh.SetOctreeDepth(0);
    mesh.BuildOctree();
    // Vertex 0 brings in polygon 0, vertex 1 adds 1, vertex 3 adds 2 and vertex 4 adds 3;
    // reversed, that is 3, 2, 1, 0.
    EXPECT_EQ(mesh.VisiblePolygonList(), (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(mesh.VisibleVertexList(), (std::vector<int32_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

// The expected answers follow one rule: true when some point of the box has a dot product of zero
// or more with the direction. In the last case the best point is (0, 0.5, 0.5), whose product is
// -1, so the answer is false.
TEST(MeshOctree, NormalBoxMayFace)
{
    struct Case {
        float Min[3], Max[3], Direction[3];
        bool Faces;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, true},
        {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}, false},
        {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, true},       // perpendicular: dot 0
        {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}, true},      // no normals known
        {{0, 0, -1}, {0, 0, 1}, {0, 0, -1}, true},     // spans both ways
        {{-1, 0, 0.5f}, {0, 0, 1}, {0, 0, -1}, false}, // every corner points up
        {{0, 0.5f, 0.5f}, {0, 1, 1}, {0, -1, -1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVX_MeshRoot::NormalBoxMayFace(c.Min, c.Max, c.Direction), c.Faces)
            << c.Min[0] << ' ' << c.Min[1] << ' ' << c.Min[2] << " to " << c.Max[0] << ' ' << c.Max[1] << ' ' << c.Max[2];
}

TEST(MeshOctree, DepthChangeAndListDeletionDropTheTree)
{
    OctreeTestMesh mesh(GridShape(4));
    mesh.BuildOctree();
    ASSERT_TRUE(mesh.HasOctree());
    // Setting the depth it already has must keep the tree. The next call needs a real change, so
    // this test relies on the starting depth not being 3.
    mesh.SetOctreeDepth(mesh.GetOctreeDepth());
    EXPECT_TRUE(mesh.HasOctree());
    mesh.SetOctreeDepth(3);
    EXPECT_FALSE(mesh.HasOctree());
    // The leaf numbers refer to leaves of the dropped tree, so they have to go with it.
    EXPECT_EQ(mesh.GetPolygonLeafNumbers(), nullptr);
    mesh.RecomputeNodeBounds();
    EXPECT_TRUE(mesh.HasOctree()) << "bounds build a missing tree";
    mesh.DeleteOctreeAndLists();
    EXPECT_FALSE(mesh.HasOctree());
    EXPECT_FALSE(mesh.AreVisibleListsValid());
}

} // namespace
