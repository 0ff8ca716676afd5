// The viewport panel's own answers: numbers for the details text, orientation names and
// menus, the display-mode menu, the banner, what it draws over the viewport, what it
// reports about the polygon under the pointer, and the menus of the engine menu bar.
//
// Map of this file:
//   the panel
//   the engine menu bar
#include "EngineWindowScene.h"

#include "bench/scene/QuadGridMesh.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/EventPump.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Layer.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ViewNavigators.h"

#include <cmath>
#include <limits>

namespace {

// Drives the viewport panel's free functions and the engine window's menu builders directly, then
// reads back the texts, enabled states, draw commands and globals they leave. Tests set state on
// the viewports, tools or managers first and call the builder afterwards, because a menu or
// overlay shows the state at the time it was built. Entries and EnabledOf reduce a menu to text
// and state pairs, LinesOf reduces a draw list to line segments, and AddGrid supplies a mesh of
// known place for the picking tests.
class ViewportPanelTest : public EngineWindowScene {
protected:
    // The enabled states and texts of a menu's entries, separators left out.
    static std::vector<std::pair<std::string, bool>> Entries(TGui_Node* menu)
    {
        std::vector<std::pair<std::string, bool>> out;
        // Follows the sibling chain, so the result keeps the menu's order and front() and back()
        // are its first and last lines. Children that are not a TGui_MenuText are skipped as well.
        for (TGui_Node* child = menu->FirstChild; child; child = child->NextSibling)
            if (auto* item = dynamic_cast<TGui_MenuText*>(child); item && !item->IsDivider())
                out.emplace_back(item->GetName(), item->IsEnabled());
        return out;
    }
    // Matches by prefix and takes the first hit: "Undo" finds the Undo entry and not "Undo
    // Navigation" because Undo stands first in the Edit menu. A missing entry records a failure
    // before returning false, so an EXPECT_FALSE on a misspelt name cannot pass unnoticed.
    static bool EnabledOf(TGui_Node* menu, const std::string& text)
    {
        for (const auto& [name, enabled] : Entries(menu))
            if (name.find(text) == 0) return enabled;
        ADD_FAILURE() << "no entry " << text;
        return false;
    }

    // A 4 x 4 grid over the main viewport, which is fitted to it.
    KVX_Mesh& AddGrid()
    {
        KVX_Object* object = Engine.Managers->ObjectManager->NewObject();
        object->Mesh = MakeQuadGridMesh(4, object);
        KVX_Mesh& mesh = *object->Mesh;
        // The positions are edited in a copy and handed back through SetBasePositions, three
        // floats to a vertex.
        std::vector<float> xyz(mesh.GetBasePositions().GetData(),
                               mesh.GetBasePositions().GetData() + 3 * size_t(mesh.GetVCount()));
        // Moves x and y by half a unit and leaves z alone, which centres the grid on the origin:
        // its vertex columns lie at x = -0.5, -0.25, 0, 0.25 and 0.5. The culling test depends on
        // these numbers.
        for (size_t v = 0; v < xyz.size(); v += 3) xyz[v] -= 0.5f, xyz[v + 1] -= 0.5f;
        EXPECT_TRUE(mesh.SetBasePositions(xyz.data(), mesh.GetVCount()));
        // The working vertices, normals and octree are made again after the move, so that picking
        // meets the grid where it now lies.
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        KVX_Viewport& v = *Views().GetViewport(0);
        // The view is set before the bounds are taken for it, and the projection is then fitted to
        // those bounds. Objects added later do not change this fit.
        v.SetFrontView(false);
        float min[3], max[3];
        Views().GetSceneBounds(&v, min, max);
        v.SetupProjection(min, max);
        return mesh;
    }
};

// ==== the panel ====

TEST(AppendNumberTest, DecimalsFallWithTheMagnitudeNonFiniteAsPrintfWritesThem)
{
    struct Case {
        double Value;
        int Digits;
        const char* Text;
    };
    // The digits argument is not a fixed count of decimals: with 4, the value 0.5 gets three,
    // 123.456 gets one and 12345.6 none. -2.5 without decimals gives "-2" because printf rounds an
    // exact tie to the even digit. Zero and 1e-40 both come out as a bare "0".
    const Case cases[] = {
        {123.456, 4, "123.5"},
        {0.5, 4, "0.500"},
        {0.0, 4, "0"},
        {0.05, 4, "0.1"},
        {12345.6, 4, "12346"},
        {-2.5, 1, "-2"},
        {1e-40, 4, "0"},
        {7.25, 0, "7"},
        {std::numeric_limits<double>::infinity(), 4, "inf"},
        {-std::numeric_limits<double>::infinity(), 1, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 4, "nan"},
    };
    for (const Case& c : cases) {
        // The text starts non-empty to show that the number is appended and what was there is
        // kept.
        std::string text = "x=";
        AppendNumber(text, c.Value, c.Digits);
        EXPECT_EQ(text, std::string("x=") + c.Text) << c.Value;
    }
}

TEST_F(ViewportPanelTest, TheOrientationNamesTheStandardViewOrUser)
{
    KVX_Viewport& v = *Views().GetViewport(1);
    v.SetFrontView(false);
    EXPECT_EQ(GetOrientationText(v), "Front");
    v.SetTopView(false);
    EXPECT_EQ(GetOrientationText(v), "Top");
    // Changing one element of the rotation is enough for the matrix to match no standard view.
    v.RotationMatrix.m[1] += 0.25f;
    EXPECT_EQ(GetOrientationText(v), "User");
    // With the auto view on and a view to copy, the text names the copied view instead of "User".
    v.SetAutoView(true);
    v.CopyViewportIndex = 2;
    EXPECT_EQ(GetOrientationText(v), "Copy Main (Auto)");
    // The box is compared only after Update, which brings the viewport's present text to it.
    Panel(1).Update();
    EXPECT_STREQ(Panel(1).GetOrientationBox()->GetName(), "Copy Main (Auto)");
}

TEST_F(ViewportPanelTest, TheOrientationMenuOffersCopyMainOnlyForAuxViewsAndIsGreyWhileLocked)
{
    FillOrientationMenu(Panel(0).GetOrientationBox(), &Panel(0));
    TGui_Menu* menu = Panel(0).GetOrientationBox()->GetMenu();
    EXPECT_EQ(Entries(menu).size(), 8u); // title, Lock, six views
    // Locked before the menu is filled, so that the entries are made for a locked view. Lock
    // itself must stay enabled while the views and the copy entries turn grey.
    Views().GetViewport(1)->LockView();
    FillOrientationMenu(Panel(1).GetOrientationBox(), &Panel(1));
    const auto entries = Entries(Panel(1).GetOrientationBox()->GetMenu());
    EXPECT_EQ(entries.size(), 16u);
    EXPECT_TRUE(EnabledOf(Panel(1).GetOrientationBox()->GetMenu(), "Lock"));
    EXPECT_FALSE(EnabledOf(Panel(1).GetOrientationBox()->GetMenu(), "Front"));
    EXPECT_FALSE(EnabledOf(Panel(1).GetOrientationBox()->GetMenu(), "Copy Main"));
}

TEST_F(ViewportPanelTest, TheDisplayModeMenuChecksTheViewportsModeAndNamesItOnTheBox)
{
    KVX_Viewport& v = *Views().GetViewport(0);
    v.DisplayMode = 3;
    v.SetMaterialChannelName("bump");
    TGui_DropDownBox* box = Panel(0).GetOrientationBox();
    // The orientation box only lends its menu here; the function fills whatever menu it is given
    // and writes the mode's name on the box passed last.
    FillViewportDisplayModeMenu(box->GetMenu(), &v, Panel(0).GetID(), box);
    EXPECT_STREQ(box->GetName(), "Bump Maps");
    bool hinted = false;
    for (TGui_Node* child = box->GetMenu()->FirstChild; child; child = child->NextSibling)
        hinted =
            hinted || std::string(child->GetDescription()).find("the Bump Maps being displayed") != std::string::npos;
    EXPECT_TRUE(hinted) << "the channel's hint names it in both slots";
    v.DisplayMode = 4;
    // Fills the same menu a second time. Had the old entries stayed, the check on Bump Maps would
    // still be there and the count below would be 2.
    FillViewportDisplayModeMenu(box->GetMenu(), &v, Panel(0).GetID(), box);
    EXPECT_STREQ(box->GetName(), "Shiny Grey");
    int checked = 0;
    for (TGui_Node* child = box->GetMenu()->FirstChild; child; child = child->NextSibling)
        if (auto* item = dynamic_cast<TGui_MenuText*>(child); item && item->ShowsCheck && item->Down) ++checked;
    EXPECT_EQ(checked, 1);
}

TEST_F(ViewportPanelTest, TheBannerNamesTheSpecialViewInTheMainViewportOnly)
{
    const std::pair<int, const char*> banners[] = {{0, ""},
                                                   {2, "Brush Tile View - (Hot Key 'V')"},
                                                   {3, "Quick Render View - (Hot Key 'R')"},
                                                   {4, "Resolution Visualizer"}};
    for (const auto& [mode, text] : banners) {
        // The mode belongs to the viewport manager and not to a panel, so one assignment is put to
        // both panels.
        Views().SpecialViewMode = mode;
        EXPECT_EQ(Panel(0).GetBannerText(), text);
        EXPECT_EQ(Panel(1).GetBannerText(), "");
    }
    Views().SpecialViewMode = 0;
}

// The lines of the list, as (x0, y0, x1, y1) with the width they were drawn with.
struct Line {
    float X0, Y0, X1, Y1, Width;
};
// Replays the commands as a small state machine. The width holds from one LineWidth command to the
// next, starts at 1, and each line gets the width in force at its End. Vertices outside a Lines
// block are ignored, and only x and y are kept.
std::vector<Line> LinesOf(const KVX_ToolDrawList& list)
{
    std::vector<Line> lines;
    float width = 1.0f;
    bool inLines = false;
    std::vector<float> points;
    for (const KVX_DrawCommand& c : list.GetCommands()) {
        if (c.Op == KVX_DrawOp::LineWidth) width = c.V[0];
        // The comma keeps both actions under the if: each Begin also empties the points, so no
        // vertex carries over from an earlier block.
        if (c.Op == KVX_DrawOp::Begin) inLines = c.Primitive == KVX_DrawPrimitive::Lines, points.clear();
        if (c.Op == KVX_DrawOp::Vertex && inLines) points.insert(points.end(), {c.V[0], c.V[1]});
        if (c.Op == KVX_DrawOp::End && inLines)
            for (size_t i = 0; i + 3 < points.size(); i += 4)
                lines.push_back({points[i], points[i + 1], points[i + 2], points[i + 3], width});
    }
    return lines;
}

TEST_F(ViewportPanelTest, TheSymmetryLinesFollowTheNavigatorsMirrorSettings)
{
    KVX_MoveView pan;
    UseTool(pan);
    KVX_ToolDrawList list(100, 100);
    Panel(0).BuildOverlay(list);
    EXPECT_TRUE(LinesOf(list).empty());
    Tools().MirrorX = 1;
    // The list gathers commands until it is cleared, so the first overlay has to go before the
    // second is counted.
    list.Clear();
    Panel(0).BuildOverlay(list);
    const std::vector<Line> lines = LinesOf(list);
    ASSERT_EQ(lines.size(), 2u); // black and wide, then white and thin
    EXPECT_FLOAT_EQ(lines[0].Width, 3.0f);
    EXPECT_FLOAT_EQ(lines[1].Width, 1.0f);
    // Mirroring in X draws a vertical line at x = 0 from y = -1 to 1. The list is 100 by 100, so
    // these are not pixel coordinates.
    EXPECT_FLOAT_EQ(lines[1].X0, 0.0f);
    EXPECT_FLOAT_EQ(lines[1].Y0, -1.0f);
    EXPECT_FLOAT_EQ(lines[1].Y1, 1.0f);
}

TEST_F(ViewportPanelTest, TheBrushTilesReferenceIsDrawnWhileTheTileIsInUseWhateverToolIsCurrent)
{
    KVX_MoveView pan;
    UseTool(pan);
    KVX_BrushTileManager& tiles = *Engine.Managers->BrushTileManager;
    // Builds a fresh list on each call, so a count reflects the present state alone and never adds
    // up over the steps.
    const auto loops = [&] {
        KVX_ToolDrawList list(100, 100);
        Panel(0).BuildOverlay(list);
        int n = 0;
        for (const KVX_DrawCommand& c : list.GetCommands())
            n += c.Op == KVX_DrawOp::Begin && c.Primitive == KVX_DrawPrimitive::LineLoop;
        return n;
    };
    EXPECT_EQ(loops(), 0) << "no brush image";
    const unsigned char grey[3] = {90, 90, 90};
    ASSERT_TRUE(tiles.SetBrushTexture(grey, 1, 1, 3, nullptr));
    tiles.TileBrushTexture = 1;
    tiles.SetTilingStyle(1);
    EXPECT_EQ(loops(), 2) << "the plane, dark and light";
    tiles.TileBrushTexture = 0;
    EXPECT_EQ(loops(), 0);
    tiles.TileBrushTexture = 1;
    // Only in the paint tools' mode.
    Engine.App->ToolMode = 1;
    // The tile is still in use at this point; the tool mode alone takes the outline away.
    EXPECT_EQ(loops(), 0);
    Engine.App->ToolMode = 3;
    tiles.HasBrushImage = 0;
}

TEST_F(ViewportPanelTest, TheHoverPickGivesTheFirstReasonAndTheDetailsDescribeThePolygon)
{
    KVX_Mesh& mesh = AddGrid();
    KVX_Viewport& v = *Views().GetViewport(0);
    KVX_HoverPick pick = PickUnderPointer(&v, 0.1f, 0.1f);
    ASSERT_NE(pick.Mesh, nullptr);
    EXPECT_EQ(pick.Reason, KVX_HoverReason::None);
    // Kept so that the lock goes on exactly the polygon the pointer hits, and so that the details
    // text can be compared with its index.
    const int32_t p = pick.Polygon;

    mesh.ForceColorTextureDisplay = true; // a reference object: only for a paint brush
    EXPECT_EQ(PickUnderPointer(&v, 0.1f, 0.1f).Reason, KVX_HoverReason::None);
    // Sets the one bit and clears it again further down, leaving the polygon's other flags as they
    // were.
    mesh.GetPolygonFlags()[p] |= PolygonLocked;
    pick = PickUnderPointer(&v, 0.1f, 0.1f);
    EXPECT_EQ(pick.Reason, KVX_HoverReason::Locked);
    EXPECT_EQ(HoverReasonTextID(pick.Reason), 1663);
    EXPECT_STREQ(HoverReasonIcon(pick.Reason), "Lock_icon");
    EXPECT_STREQ(HoverReasonIcon(KVX_HoverReason::Culled), "Attention_Icon");
    mesh.GetPolygonFlags()[p] &= ~PolygonLocked;

    const std::string text = BuildInformationText(&v, 0.1f, 0.1f, "Careful");
    // rfind with position 0 finds the string only at the very start, so the caller's message must
    // come first, on a line of its own, with the viewport line right after it.
    EXPECT_EQ(text.rfind("Careful\n[b]Viewport:[/b] Main [b]Display Mode:[/b] Color Maps\n", 0), 0u) << text;
    EXPECT_NE(text.find("[b]Polygon:[/b] " + std::to_string(p) + "    [b]Select:[/b] 0"), std::string::npos) << text;
    EXPECT_NE(text.find("[b]Point Count:[/b]: 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[b]Vertex:[/b] "), std::string::npos);
    // BuildInformationText also records which polygon and mesh it described. Each call replaces
    // that record, and a point with no polygon under it leaves -1.
    EXPECT_EQ(DescribedPolygon, p);
    EXPECT_EQ(DescribedMeshID, mesh.GetID());

    // Nothing under a point off the grid.
    EXPECT_EQ(PickUnderPointer(&v, 0.99f, 0.99f).Mesh, nullptr);
    EXPECT_EQ(BuildInformationText(&v, 0.99f, 0.99f, "").find("[b]Object:[/b]"), std::string::npos);
    EXPECT_EQ(DescribedPolygon, -1);
}

TEST_F(ViewportPanelTest, TheHoverPickWithAPaintBrushCallsCulledOnlyWhatTheViewHides)
{
    VirtualMemoryInit();
    {
        // A strip in front of the grid hides the grid's middle column of vertices; the paint
        // brush culls per vertex.
        KVX_Mesh& grid = AddGrid();
        KVX_Object* strip = Engine.Managers->ObjectManager->NewObject();
        strip->Mesh = MakeQuadGridMesh(1, strip);
        // Four corners at z = 0.3, from x = -0.02 to 0.02 and y = -0.6 to 0.6. The strip is taller
        // than the grid, which ends at 0.5, so it covers the vertex column at x = 0 from end to
        // end.
        const float quad[12] = {-0.02f, -0.6f, 0.3f, 0.02f, -0.6f, 0.3f, -0.02f, 0.6f, 0.3f, 0.02f, 0.6f, 0.3f};
        ASSERT_EQ(strip->Mesh->GetVCount(), 4);
        ASSERT_TRUE(strip->Mesh->SetBasePositions(quad, 4));
        strip->Mesh->ResetWorkingVertices();
        strip->Mesh->RecomputeNormals(false);
        strip->Mesh->BuildOctree();
        // The strip was added after the grid, so the grid is made current explicitly before the
        // brush is chosen.
        Engine.Managers->ObjectManager->SetCurrentObject(grid.GetObject());
        KVX_Viewport& v = *Views().GetViewport(0);
        Views().SetCurrentViewportIndex(0);
        UseTool(*Tools().FindToolByName("Paint Brush"));
        // The expectations below hold only for culling per vertex, so the method is checked first.
        ASSERT_EQ(Engine.Managers->CullingManager->GetCullingMethod(), 3);
        // Takes a point on the grid's plane and projects it, so the hover points can be given in
        // the grid's own coordinates.
        auto at = [&](float x, float y) {
            const float world[3] = {x, y, 0.0f};
            float out[3];
            v.WorldToViewport(world, out);
            return PickUnderPointer(&v, out[0], out[1]);
        };
        // In the grid's outer column every corner shows; next to the strip one is hidden.
        EXPECT_EQ(at(0.4f, 0.1f).Reason, KVX_HoverReason::None);
        // x = 0.15 lies in the column from 0 to 0.25, whose left corners are behind the strip. The
        // polygon counts as culled although the strip does not cover the point itself. At 0.4 the
        // corners are at 0.25 and 0.5, clear of the strip.
        EXPECT_EQ(at(0.15f, 0.1f).Reason, KVX_HoverReason::Culled);
        // A new view drops the culling result; the next hover still sees what shows.
        v.SetFrontView(false);
        Engine.Managers->CullingManager->Invalidate();
        EXPECT_EQ(at(0.4f, -0.1f).Reason, KVX_HoverReason::None);
        // Dropped once more after the last hover, ahead of the virtual memory shutdown.
        Engine.Managers->CullingManager->Invalidate();
    }
    VirtualMemoryShutdown();
}

// ==== the engine menu bar ====

TEST_F(ViewportPanelTest, MenuItemsFollowTheStateOfTheManagers)
{
    Window().BuildEditMenu();
    EXPECT_FALSE(EnabledOf(Window().EditMenu, "Undo"));
    EXPECT_FALSE(EnabledOf(Window().EditMenu, "Undo Navigation"));
    Window().BuildMorphsMenu();
    EXPECT_FALSE(EnabledOf(Window().MorphsMenu, "Rename"));
    EXPECT_FALSE(EnabledOf(Window().MorphsMenu, "Duplicate"));
    EXPECT_TRUE(EnabledOf(Window().MorphsMenu, "Spawn"));

    Window().BuildViewportsMenu();
    const auto entries = Entries(Window().ViewportsMenu);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().first, "Current Viewport is Main");
    EXPECT_EQ(entries.back().first, "Maximize the viewport Main");
    Window().SetMaximizedPanel(&Panel(0));
    // The entry's text is fixed when the menu is built, so the change of state shows only after
    // building it again.
    Window().BuildViewportsMenu();
    EXPECT_EQ(Entries(Window().ViewportsMenu).back().first, "Restore the viewport configuration");
}

// Each menu whose items follow the scene is filled by the event its opening posts, as the
// pump runs it: a menu emptied since is full again, and Undo follows the undo list.
TEST_F(ViewportPanelTest, TheSceneMenusAreRebuiltFromTheirOpeningEvents)
{
    const struct {
        TGui_Menu* Menu;
        const char* FirstEntry;
    } menus[] = {{Window().EditMenu, "Undo"},
                 {Window().ObjectsMenu, "Create Object Folder..."},
                 {Window().SelectMenu, "Create Selection Preset..."},
                 {Window().MorphsMenu, "Create New Morph..."},
                 {Window().DisplayGroupsMenu, nullptr}, // its first line names the current group
                 {Window().MaterialsMenu, "Create New Material..."},
                 {Window().GroupsMenu, "Create New Group..."},
                 {Window().ViewportsMenu, "Current Viewport is Main"}};
    // Recorded before any menu opens: Undo has something to take back, while Redo stays grey
    // because nothing has been undone.
    Engine.Managers->UndoManager->AddUndoNode(nullptr, UndoTypeLabel, 0, "a stroke", false);
    for (const auto& m : menus) {
        // Emptied first, so that entries found later can only come from the opening event.
        m.Menu->DeleteChildren();
        m.Menu->Popup(10, 10, nullptr);
        EXPECT_TRUE(Entries(m.Menu).empty()) << "rebuilt before its event ran";
        KVX_ProcessEvents();
        const auto entries = Entries(m.Menu);
        ASSERT_FALSE(entries.empty()) << (m.FirstEntry ? m.FirstEntry : "Display Groups");
        if (m.FirstEntry) EXPECT_EQ(entries.front().first, m.FirstEntry);
        // A loose lower bound, two units of height for each entry: ten entries need more than 20.
        // It catches a menu still sized for its empty state.
        EXPECT_GT(m.Menu->Height, 2 * int(entries.size())) << "laid out for what it holds";
        m.Menu->Hide();
    }
    EXPECT_TRUE(EnabledOf(Window().EditMenu, "Undo"));
    EXPECT_FALSE(EnabledOf(Window().EditMenu, "Redo"));
}

TEST_F(ViewportPanelTest, ShadingTogglesAreGreyWhileTheViewportUsesTheMainSettings)
{
    KVX_Layer& layer = Views().GetViewport(1)->GetDisplaySettings();
    auto menu = std::make_unique<TGui_Menu>(nullptr);
    layer.DisplayFlags |= KVX_Layer::UseViewportDefault;
    LayerDisplayMenu(menu.get(), &layer, true);
    EXPECT_TRUE(EnabledOf(menu.get(), "Use Main Viewport Settings"));
    EXPECT_FALSE(EnabledOf(menu.get(), "Smooth"));
    layer.DisplayFlags &= ~KVX_Layer::UseViewportDefault;
    // Refilled into the same menu. EnabledOf takes the first match, so the new Smooth entry is
    // found only if the grey one has gone.
    LayerDisplayMenu(menu.get(), &layer, true);
    EXPECT_TRUE(EnabledOf(menu.get(), "Smooth"));
    // The main viewport's own settings are what the others follow: never changed here.
    LayerDisplayMenu(menu.get(), &Views().GetViewport(0)->GetDisplaySettings(), true);
    EXPECT_FALSE(EnabledOf(menu.get(), "Use Main Viewport Settings"));
}

} // namespace
