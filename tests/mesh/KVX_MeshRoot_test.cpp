/*
 * Checks the bookkeeping that a bare KVX_MeshRoot does by itself: mark passes, arrays sized by the
 * element counts, answers given without polygon data, and mirror maps. The counts tie these
 * together, since setting one resizes the per-element arrays, drops the mark passes and takes away
 * the active mirror map of that element kind. A mark is valid only for the pass it was made in and
 * while that pass keeps its stamp. Each test builds its own mesh and sets the counts it needs
 * before touching the arrays.
 */
#include "mesh/KVX_MeshRoot.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(KVX_MeshRootMarking, StampsRunFrom1To255ThenTheArraysAreCleared)
{
    KVX_MeshRoot mesh;
    mesh.SetVertexCount(4);
    mesh.SetPolygonCount(3);

    mesh.BeginMarkPass(2);
    EXPECT_EQ(mesh.GetMarkStamp(2), 1);
    mesh.MarkVertex(2, 1);
    mesh.MarkPolygon(2, 2);
    EXPECT_TRUE(mesh.IsVertexMarked(2, 1));
    EXPECT_TRUE(mesh.IsPolygonMarked(2, 2));
    EXPECT_FALSE(mesh.IsVertexMarked(2, 0));
    EXPECT_FALSE(mesh.IsVertexMarked(1, 1)); // passes are independent

    // A new pass forgets the old marks without clearing anything.
    mesh.BeginMarkPass(2);
    EXPECT_EQ(mesh.GetMarkStamp(2), 2);
    EXPECT_FALSE(mesh.IsVertexMarked(2, 1));

    // The stamp is 2 here, so these 253 calls bring it to 255, the last value before the restart.
    for (int i = 3; i <= 255; ++i) mesh.BeginMarkPass(2);
    EXPECT_EQ(mesh.GetMarkStamp(2), 255);
    // Marks from the end of the round are set too, so the checks after the restart cover both old
    // and recent stamps.
    mesh.MarkVertex(2, 3);
    mesh.MarkPolygon(2, 0);

    // Pass 256 clears both arrays and starts again at 1: stamp 1 of the first round
    // must not make vertex 1 and polygon 2 look marked again.
    mesh.BeginMarkPass(2);
    EXPECT_EQ(mesh.GetMarkStamp(2), 1);
    for (int32_t v = 0; v < 4; ++v) EXPECT_FALSE(mesh.IsVertexMarked(2, v)) << v;
    for (int32_t p = 0; p < 3; ++p) EXPECT_FALSE(mesh.IsPolygonMarked(2, p)) << p;

    // Out of range marks nothing and answers false.
    mesh.MarkVertex(2, 4);
    mesh.MarkPolygon(2, -1);
    EXPECT_FALSE(mesh.IsVertexMarked(2, 4));
    EXPECT_FALSE(mesh.IsPolygonMarked(4, 0));
}

TEST(KVX_MeshRootMarking, ChangingACountDropsEveryPass)
{
    // The counts start at 4 vertices and 3 polygons. The last entry sets the polygon count it
    // already has, and the passes are expected to drop all the same.
    const std::function<void(KVX_MeshRoot&)> changes[] = {
        [](KVX_MeshRoot& m) { m.SetVertexCount(6); },
        [](KVX_MeshRoot& m) { m.SetVertexCount(2); },
        [](KVX_MeshRoot& m) { m.SetPolygonCount(5); },
        [](KVX_MeshRoot& m) { m.SetPolygonCount(3); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        KVX_MeshRoot mesh;
        mesh.SetVertexCount(4);
        mesh.SetPolygonCount(3);
        for (int n = 0; n < KVX_MeshRoot::MarkPassCount; ++n) {
            // Two calls bring the stamp to 2, so the 1 expected after the change shows a fresh
            // start and not a stamp carried on to 3.
            mesh.BeginMarkPass(n);
            mesh.BeginMarkPass(n);
            mesh.MarkVertex(n, 1);
            mesh.MarkPolygon(n, 1);
        }
        changes[i](mesh);
        for (int n = 0; n < KVX_MeshRoot::MarkPassCount; ++n) {
            // Stamp 0 means that no pass has begun. An array entry of 0 would equal it, yet
            // nothing may count as marked in that state.
            EXPECT_EQ(mesh.GetMarkStamp(n), 0) << i;
            EXPECT_FALSE(mesh.IsVertexMarked(n, 1)) << i;
            EXPECT_FALSE(mesh.IsPolygonMarked(n, 1)) << i;
            mesh.BeginMarkPass(n);
            EXPECT_EQ(mesh.GetMarkStamp(n), 1) << i;
            EXPECT_FALSE(mesh.IsVertexMarked(n, 1)) << i;
            EXPECT_FALSE(mesh.IsPolygonMarked(n, 1)) << i;
        }
    }
}

TEST(KVX_MeshRoot, GrowingKeepsElementsAndZeroesNewOnes)
{
    KVX_MeshRoot mesh;
    ASSERT_TRUE(mesh.SetVertexCount(2));
    // The values run from 1 to 6 and avoid 0, so a lost element cannot be mistaken for a
    // zero-filled one.
    for (int i = 0; i < 6; ++i) mesh.GetBasePositions().GetData()[i] = float(i + 1);
    mesh.GetSelectionWeights().GetData()[1] = 0.5f;
    mesh.GetVertexNormals().GetData()[5] = 1.0f;

    ASSERT_TRUE(mesh.SetVertexCount(5));
    EXPECT_EQ(mesh.GetVCount(), 5);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh.GetBasePositions().GetData()[i], float(i + 1));
    // Floats 6 to 14 belong to the new vertices 2 to 4, at three floats each.
    for (int i = 6; i < 15; ++i) {
        EXPECT_EQ(mesh.GetBasePositions().GetData()[i], 0.0f);
        EXPECT_EQ(mesh.GetVertexNormals().GetData()[i], 0.0f);
        EXPECT_EQ(mesh.GetWorkingPositions().GetData()[i], 0.0f);
    }
    EXPECT_EQ(mesh.GetSelectionWeights().GetData()[1], 0.5f);
    EXPECT_EQ(mesh.GetVertexNormals().GetData()[5], 1.0f);
    // Selection weights have one float per vertex, so index 4 is the last of five.
    EXPECT_EQ(mesh.GetSelectionWeights().GetData()[4], 0.0f);

    // Counts from outside are checked before use.
    EXPECT_FALSE(mesh.SetVertexCount(-1));
    EXPECT_FALSE(mesh.SetPolygonCount(-3));
    EXPECT_FALSE(mesh.SetTextureVertexCount(-2));
    // A refused count leaves the previous one in force; the polygon count was never set and is
    // still 0.
    EXPECT_EQ(mesh.GetVCount(), 5);
    EXPECT_EQ(mesh.GetPCount(), 0);
}

// What a bare root answers: it has no polygons, materials or object.
TEST(KVX_MeshRoot, BareRootSeesNoPolygons)
{
    KVX_MeshRoot mesh;
    mesh.SetPolygonCount(2);
    // Polygon 0 is within the count, but a count alone gives it no corners, so each corner query
    // answers -1.
    EXPECT_EQ(mesh.GetPolygonVertex(0, 0), -1);
    EXPECT_EQ(mesh.GetPolygonTVertex(0, 0), -1);
    EXPECT_EQ(mesh.GetPolygonStoredVertex(0, 0), -1);
    EXPECT_EQ(mesh.GetPolygonMaterialIndex(0), -1);
    EXPECT_EQ(mesh.GetPolygonCornerCount(0), -1);
    EXPECT_EQ(mesh.GetSourcePolygon(1), 1);
    EXPECT_EQ(mesh.GetMaterial(-1), nullptr);
    EXPECT_EQ(mesh.GetMaterial(mesh.GetMaterialCount()), nullptr);
    EXPECT_FALSE(mesh.IsRenderDoubleSided());
    // No vertex count has been set yet: a vertex answers as fully selected, a polygon as not
    // selected.
    EXPECT_EQ(mesh.GetVertexSelection(0), 1.0f);
    EXPECT_EQ(mesh.GetPolygonSelection(0), 0.0f);
    EXPECT_EQ(mesh.GetBaseMesh(), nullptr);
    EXPECT_EQ(mesh.GetOctreeDepth(), 2);

    // The table over a mesh without polygons is empty, one list per vertex.
    mesh.SetVertexCount(3);
    mesh.BuildVertexPolygonTable();
    EXPECT_EQ(mesh.GetVertexPolygonTable().KeyCount, 3);
    ASSERT_NE(mesh.GetVertexPolygons(2), nullptr);
    // An existing vertex without polygons has a list whose count is 0; an index past the last
    // vertex gets null instead.
    EXPECT_EQ(mesh.GetVertexPolygons(2)[0], 0);
    EXPECT_EQ(mesh.GetVertexPolygons(3), nullptr);

    // The root marks the visible lists valid without building them.
    EXPECT_EQ(mesh.GetVisiblePolygonCount(), 0);
    EXPECT_TRUE(mesh.AreVisibleListsValid());
}

TEST(KVX_MeshRootMirror, SideChoosesTheActiveMapsAndResizingClearsThem)
{
    KVX_MeshRoot mesh;
    mesh.SetVertexCount(3);
    mesh.SetPolygonCount(2);
    mesh.SetSymmetrySide(true, false);
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), nullptr); // never computed

    mesh.CreateMirrorMaps();
    // Vertices 0 and 2 are partners, with one direction stored in each map.
    mesh.GetVertexMirrorMapA()[0] = 2;
    mesh.GetVertexMirrorMapB()[2] = 0;

    // With maps to point at, side 1 makes B the first active map and A the second; side 2 swaps
    // them.
    mesh.SetSymmetrySide(true, false);
    EXPECT_EQ(mesh.GetSymmetrySide(), 1);
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), mesh.GetVertexMirrorMapB());
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap2(), mesh.GetVertexMirrorMapA());
    EXPECT_EQ(mesh.GetActivePolygonMirrorMap1(), mesh.GetPolygonMirrorMapB());

    mesh.SetSymmetrySide(false, false);
    EXPECT_EQ(mesh.GetSymmetrySide(), 2);
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), mesh.GetVertexMirrorMapA());
    EXPECT_EQ(mesh.GetActivePolygonMirrorMap2(), mesh.GetPolygonMirrorMapB());

    // A true second argument overrides the first and leaves no side active.
    mesh.SetSymmetrySide(true, true);
    EXPECT_EQ(mesh.GetSymmetrySide(), 0);
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), nullptr);
    EXPECT_EQ(mesh.GetActivePolygonMirrorMap1(), nullptr);

    // Growing keeps the partners and makes every new element its own partner.
    mesh.SetSymmetrySide(false, false);
    mesh.SetVertexCount(5);
    // The maps survive the resize but the active pointer does not, so the side must be chosen
    // again before it is used.
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), nullptr);
    EXPECT_NE(mesh.GetActivePolygonMirrorMap1(), nullptr); // polygons did not change
    EXPECT_EQ(mesh.GetVertexMirrorMapA()[0], 2);
    EXPECT_EQ(mesh.GetVertexMirrorMapB()[2], 0);
    EXPECT_EQ(mesh.GetVertexMirrorMapA()[3], 3);
    EXPECT_EQ(mesh.GetVertexMirrorMapB()[4], 4);

    mesh.SetNoMirrorMaps(true);
    EXPECT_FALSE(mesh.HasMirrorMaps());
    EXPECT_EQ(mesh.GetVertexMirrorMapA(), nullptr);
    EXPECT_EQ(mesh.GetPolygonMirrorMapB(), nullptr);
    // While mirror maps are switched off, asking for them creates nothing.
    mesh.CreateMirrorMaps();
    EXPECT_EQ(mesh.GetVertexMirrorMapA(), nullptr);
}

} // namespace
