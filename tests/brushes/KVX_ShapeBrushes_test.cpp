// The shape, line and flood fill brushes driven through the tool framework's input driver
// on the paint scene's grid (the view looks straight down, so viewport and scene x and y
// agree, and the map's texel (i, j) lies under viewport ((i + 0.5) / 32 - 1, ...)): their
// options, the custom mapping, the previews, the viewport switch, and the texels each
// paints, with undo.
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/shapes/KVX_CombinedGeometryBrush.h"
#include "brushes/shapes/KVX_ConnectedLineBrush.h"
#include "brushes/shapes/KVX_FloodFillBrush.h"
#include "core/KVX_UndoManager.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/support/QueuedEvents.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolInputDriver.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t MapSide = 64;
constexpr int32_t ViewSide = 128;

std::vector<std::string>& ShapeToolTexts()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string> OptionNames(const KVX_Tool& tool)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < tool.GetParameterCount(); ++i) names.push_back(tool.GetParameter(i)->GetName());
    return names;
}

KVX_Parameter* Option(const KVX_Tool& tool, const std::string& name)
{
    for (size_t i = 0; i < tool.GetParameterCount(); ++i)
        if (name == tool.GetParameter(i)->GetName()) return tool.GetParameter(i);
    return nullptr;
}

// The primitives a draw list opens, in order.
std::vector<KVX_DrawPrimitive> Primitives(const KVX_ToolDrawList& list)
{
    std::vector<KVX_DrawPrimitive> out;
    for (const KVX_DrawCommand& c : list.GetCommands())
        if (c.Op == KVX_DrawOp::Begin) out.push_back(c.Primitive);
    return out;
}

} // namespace

class ShapeBrushTest : public PaintSceneTest {
protected:
    ShapeBrushTest()
    {
        VirtualMemoryInit();
        BuildBlendTables();
        BuildGammaTable();
        SetTopView(Main(), ViewSide, ViewSide);
        Managers().BrushShapeManager->LoadDefaultShape(false);
        const float red[3] = {1.0f, 0.0f, 0.0f};
        std::copy(red, red + 3, GetApplication()->PrimaryColor);
        Shape.SetStrength(1.0f);
        KVX_CombinedGeometryBrush::CreateFromCenter = 0;
        KVX_CombinedGeometryBrush::UseBrushShape = 0;
        ShapeToolTexts().clear();
        WEMSystem().SetToolTextCallback([](const char* text) { ShapeToolTexts().push_back(text); });
        TakeQueuedEventIDs();
    }
    ~ShapeBrushTest() override
    {
        WEMSystem().SetToolTextCallback(nullptr);
        KVX_CombinedGeometryBrush::CreateFromCenter = 1;
        Tiles().HasBrushImage = 0;
        Tiles().TileBrushTexture = 1;
        Tiles().CustomMapping = 0;
        Tools().MirrorX = 0;
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }
    KVX_BrushTileManager& Tiles() { return *Managers().BrushTileManager; }
    void Use(KVX_Tool& tool)
    {
        Tools().CurrentTool = &tool;
        tool.ClearParameters();
        tool.RebuildParameters();
    }
    const uint8_t* Texel(int32_t x, int32_t y) { return Map->GetPixels() + (size_t(y) * MapSide + size_t(x)) * 3; }
    bool IsRed(int32_t x, int32_t y)
    {
        const uint8_t* t = Texel(x, y);
        return t[0] == 255 && t[1] == 0 && t[2] == 0;
    }
    // The red texels as a box; Count red texels in all.
    struct Box {
        int32_t X0 = MapSide, Y0 = MapSide, X1 = -1, Y1 = -1, Count = 0, Other = 0;
    };
    Box Painted()
    {
        Box b;
        for (int32_t y = 0; y < MapSide; ++y)
            for (int32_t x = 0; x < MapSide; ++x) {
                const uint8_t* t = Texel(x, y);
                if (IsRed(x, y)) {
                    b.X0 = std::min(b.X0, x), b.X1 = std::max(b.X1, x);
                    b.Y0 = std::min(b.Y0, y), b.Y1 = std::max(b.Y1, y);
                    ++b.Count;
                } else if (t[0] || t[1] || t[2]) {
                    ++b.Other;
                }
            }
        return b;
    }
    bool MapUntouched()
    {
        const uint8_t* p = Map->GetPixels();
        return std::all_of(p, p + MapSide * MapSide * 3, [](uint8_t b) { return b == 0; });
    }
    // A 5 x 5 RGBA brush image: blue with a green 3 x 3 middle.
    void LoadBrushImage()
    {
        uint8_t image[5 * 5 * 4];
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                uint8_t* p = image + (y * 5 + x) * 4;
                const bool middle = x >= 1 && x <= 3 && y >= 1 && y <= 3;
                p[0] = 0, p[1] = middle ? 255 : 0, p[2] = middle ? 0 : 255, p[3] = 255;
            }
        ASSERT_TRUE(Tiles().SetBrushTexture(image, 5, 5, 4, nullptr));
    }
    // The view's picture and depth the flood fill reads: colour by column band, depth where
    // covered; picture and depth of the viewport's size unless told.
    void SetPicture(const std::function<void(int32_t x, int32_t y, uint8_t* rgb, float& depth)>& pixel,
                    int32_t w = ViewSide, int32_t h = ViewSide)
    {
        KVX_Renderer4State& state = *Main().r4s;
        state.RenderedPixels.SetSize(w, h, 4);
        state.DepthBuffer.SetSize(size_t(w), size_t(h));
        uint8_t* p = state.RenderedPixels.GetPixels();
        float* z = state.DepthBuffer.GetDataFloat();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                p[4 * i + 3] = 255;
                pixel(x, y, p + 4 * i, z[i]);
            }
    }

    KVX_CombinedGeometryBrush Shape;
    KVX_ConnectedLineBrush Line;
    KVX_FloodFillBrush Fill;
};

TEST_F(ShapeBrushTest, TheOptionsStartWithTheShapesOwnAndHoldNoTypeSizeSpacingDensityOrDirections)
{
    struct Case {
        KVX_Tool* Tool;
        std::vector<std::string> Names;
    };
    const Case cases[] = {
        {&Shape, {"Type", "Thickness", "Strength", "Hardness", "Use Brush Shape", "Create from Center", "Freehand"}},
        {&Line, {"Thickness", "Strength", "Hardness", "Close Path", "Freehand"}},
        {&Fill, {"Strength", "Hardness", "Tolerance"}},
    };
    for (const Case& c : cases) {
        Use(*c.Tool);
        EXPECT_EQ(OptionNames(*c.Tool), c.Names) << c.Tool->GetName();
        EXPECT_FALSE(c.Tool->BehaviourFlags & 0x400000u);
    }
    // The shape brush's "Type" is its own list, not the touch-up modes.
    EXPECT_EQ(Option(Shape, "Type")->Handler, &KVX_CombinedGeometryBrush::FormatShapeType);
    EXPECT_EQ(Option(Line, "Thickness")->Value, &Line.Thickness);
    EXPECT_TRUE(Option(Line, "Thickness")->ShowAsPercent);
    // Only the flood fill paints mirrored copies.
    EXPECT_FALSE(Shape.BehaviourFlags & KVX_Tool::MirrorPaintingAllowed);
    EXPECT_FALSE(Line.BehaviourFlags & KVX_Tool::MirrorPaintingAllowed);
    EXPECT_TRUE(Fill.BehaviourFlags & KVX_Tool::MirrorPaintingAllowed);
}

TEST_F(ShapeBrushTest, TheTypeListNamesThreeShapesAndEnablesTheOptionsOfTheChosenOne)
{
    Use(Shape);
    KVX_Parameter* type = Option(Shape, "Type");
    int32_t count = 0;
    ASSERT_TRUE(type->AskChoice(KVX_Parameter::RequestCount, count));
    EXPECT_EQ(count, 3);
    const auto text = [&](int32_t request, int32_t item) {
        WEMEvent event(type->GetID(), request);
        event.IntParameter = item;
        EXPECT_TRUE(KVX_CombinedGeometryBrush::FormatShapeType(&event));
        return std::string(event.GetStringParameter(0) ? event.GetStringParameter(0) : "");
    };
    EXPECT_EQ(text(KVX_Parameter::RequestItemName, 0), "Rectangle");
    EXPECT_EQ(text(KVX_Parameter::RequestItemName, 1), "Ellipse");
    EXPECT_EQ(text(KVX_Parameter::RequestItemName, 2), "Polygon");
    EXPECT_EQ(text(KVX_Parameter::RequestItemName, 3), "ERROR");
    EXPECT_EQ(text(KVX_Parameter::RequestItemHelp, 3), "");
    EXPECT_EQ(text(KVX_Parameter::RequestItemHelp, 0).rfind("Rectangle\n- Click in the viewport", 0), 0u);

    struct Case {
        int32_t Type;
        bool CreateFromCenter, Freehand;
    };
    for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{0, true, false}}) {
        ASSERT_TRUE(type->ChooseItem(c.Type));
        EXPECT_EQ(Shape.ShapeType, c.Type);
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
        Use(Shape);
        type = Option(Shape, "Type");
        EXPECT_EQ(Option(Shape, "Create from Center")->IsEnabled(), c.CreateFromCenter) << c.Type;
        EXPECT_EQ(Option(Shape, "Freehand")->IsEnabled(), c.Freehand) << c.Type;
        int32_t selected = -1;
        EXPECT_TRUE(type->AskChoice(KVX_Parameter::RequestSelected, selected));
        EXPECT_EQ(selected, c.Type);
    }
    // An entry the list does not hold is refused, as the touch-up Type list refuses one.
    for (const int32_t item : {3, -1}) {
        WEMEvent choose(type->GetID(), KVX_Parameter::RequestChoose);
        choose.IntParameter = item;
        EXPECT_FALSE(KVX_CombinedGeometryBrush::FormatShapeType(&choose));
        EXPECT_EQ(Shape.ShapeType, 0);
    }
    WEMEvent other(type->GetID(), 5);
    EXPECT_FALSE(KVX_CombinedGeometryBrush::FormatShapeType(&other));
    Use(Line);
    WEMEvent notAShape(Option(Line, "Thickness")->GetID(), KVX_Parameter::RequestCount);
    EXPECT_FALSE(KVX_CombinedGeometryBrush::FormatShapeType(&notAShape));
}

TEST_F(ShapeBrushTest, ARectangleDraggedOutPaintsTheTexelsItCoversAndUndoTakesThemBack)
{
    Use(Shape);
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    EXPECT_TRUE(MapUntouched());
    input.Drag(0.0f, 0.0f);
    input.Drag(0.25f, 0.5f);
    ASSERT_TRUE(input.Release(0, 0.25f, 0.5f));
    // Viewport -0.5 .. 0.25 across and -0.5 .. 0.5 up: texels 16 .. 39 and 16 .. 47.
    const Box b = Painted();
    EXPECT_EQ(b.X0, 16);
    EXPECT_EQ(b.X1, 39);
    EXPECT_EQ(b.Y0, 16);
    EXPECT_EQ(b.Y1, 47);
    EXPECT_EQ(b.Count, 24 * 32);
    EXPECT_EQ(b.Other, 0);
    EXPECT_FALSE(Tools().IsStrokeActive());
    Managers().UndoManager->Undo();
    EXPECT_TRUE(MapUntouched());
}

TEST_F(ShapeBrushTest, AnEllipseFromItsCentrePaintsARoundPatch)
{
    Use(Shape);
    Shape.ShapeType = KVX_CombinedGeometryBrush::Ellipse;
    KVX_CombinedGeometryBrush::CreateFromCenter = 1;
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, 0.0f, 0.0f));
    input.Drag(0.5f, 0.5f);
    ASSERT_TRUE(input.Release(0, 0.5f, 0.5f));
    // A circle of radius 0.5 about the middle: 16 texels.
    EXPECT_TRUE(IsRed(32, 32));
    EXPECT_TRUE(IsRed(32, 17));
    EXPECT_TRUE(IsRed(17, 32));
    EXPECT_FALSE(IsRed(20, 20)) << "outside the circle, inside its box";
    EXPECT_FALSE(IsRed(32, 50));
    EXPECT_EQ(Painted().Other, 0);
}

TEST_F(ShapeBrushTest, APolygonWithoutFreehandTakesACornerPerPressAndPaintsWithEnter)
{
    Use(Shape);
    Shape.ShapeType = KVX_CombinedGeometryBrush::Polygon;
    Shape.Freehand = 0;
    KVX_ToolInputDriver input(&Main());
    const KVX_ToolPoint corners[3] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}};
    for (const KVX_ToolPoint& c : corners) {
        ASSERT_TRUE(input.Press(0, c.x, c.y));
        input.Release(0, c.x, c.y);
    }
    EXPECT_EQ(Shape.GetPoints().size(), 3u) << "one corner a press, none a release";
    EXPECT_TRUE(MapUntouched());
    // The preview shows the path while it is open.
    KVX_ToolDrawList list(ViewSide, ViewSide);
    input.DrawOverlay(list, 0.2f, 0.2f);
    EXPECT_FALSE(Primitives(list).empty());
    ASSERT_TRUE(input.Type('\r'));
    EXPECT_TRUE(IsRed(20, 20));
    EXPECT_TRUE(IsRed(20, 40));
    EXPECT_FALSE(IsRed(40, 40)) << "beyond the diagonal";
    EXPECT_TRUE(Shape.GetPoints().empty());
    EXPECT_FALSE(Tools().IsToolKeyCaptured());
}

TEST_F(ShapeBrushTest, TheRectanglePreviewShowsOnlyWhileTheButtonIsHeld)
{
    Use(Shape);
    KVX_ToolInputDriver input(&Main());
    KVX_ToolDrawList list(ViewSide, ViewSide);
    input.DrawOverlay(list, 0.0f, 0.0f);
    EXPECT_TRUE(Primitives(list).empty());
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    input.Drag(0.5f, 0.25f);
    list.Clear();
    input.DrawOverlay(list, 0.5f, 0.25f);
    // The dotted outline, in the viewport's pixels: its dots run from (32, 32) to (96, 80).
    ASSERT_EQ(Primitives(list), std::vector<KVX_DrawPrimitive>{KVX_DrawPrimitive::Points});
    float minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const KVX_DrawCommand& c : list.GetCommands())
        if (c.Op == KVX_DrawOp::Vertex)
            minX = std::min(minX, c.V[0]), maxX = std::max(maxX, c.V[0]), maxY = std::max(maxY, c.V[1]);
    EXPECT_NEAR(minX, 32.0f, 1.0f);
    EXPECT_NEAR(maxX, 96.0f, 1.0f);
    EXPECT_NEAR(maxY, 80.0f, 1.0f);
    // With a brush image, not tiled, the image over the rectangle first.
    LoadBrushImage();
    Tiles().TileBrushTexture = 0;
    list.Clear();
    input.DrawOverlay(list, 0.5f, 0.25f);
    EXPECT_EQ(Primitives(list), (std::vector<KVX_DrawPrimitive>{KVX_DrawPrimitive::Quads, KVX_DrawPrimitive::Points}));
    input.Release(0, 0.5f, 0.25f);
    list.Clear();
    input.DrawOverlay(list, 0.5f, 0.25f);
    EXPECT_TRUE(Primitives(list).empty()) << "released: no preview, even before a redraw";
}

TEST_F(ShapeBrushTest, AnEllipsePreviewUnderAPixelDrawsNothing)
{
    Use(Shape);
    Shape.ShapeType = KVX_CombinedGeometryBrush::Ellipse;
    KVX_CombinedGeometryBrush::CreateFromCenter = 1;
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, 0.0f, 0.0f));
    KVX_ToolDrawList list(ViewSide, ViewSide);
    input.Drag(0.01f, 0.3f); // 0.64 pixel across
    input.DrawOverlay(list, 0.01f, 0.3f);
    EXPECT_TRUE(Primitives(list).empty());
    input.Drag(0.3f, 0.3f);
    input.DrawOverlay(list, 0.3f, 0.3f);
    EXPECT_EQ(Primitives(list), std::vector<KVX_DrawPrimitive>{KVX_DrawPrimitive::Points});
    input.Release(0, 0.3f, 0.3f);
}

TEST_F(ShapeBrushTest, TheCustomMappingIsArmedByALeftPressOnlyAndOnlyWithoutTiling)
{
    Use(Shape);
    LoadBrushImage();
    KVX_ToolInputDriver input(&Main());
    const auto countOf = [](const char* text) {
        return std::count(ShapeToolTexts().begin(), ShapeToolTexts().end(), std::string(text));
    };
    // Tiled: never.
    ASSERT_TRUE(input.Press(0, -0.2f, -0.2f));
    EXPECT_EQ(Tiles().CustomMapping, 0);
    input.Release(0, 0.2f, 0.2f);
    EXPECT_EQ(countOf("Start using custom mapping"), 0);
    EXPECT_EQ(countOf("Setup custom mapping"), 0);

    Tiles().TileBrushTexture = 0;
    ASSERT_TRUE(input.Press(2, -0.2f, -0.2f)); // another button
    EXPECT_EQ(Tiles().CustomMapping, 0);
    input.Release(2, 0.2f, 0.2f);
    ASSERT_TRUE(input.Press(0, -0.2f, -0.2f));
    EXPECT_EQ(Tiles().CustomMapping, 1);
    EXPECT_EQ(countOf("Start using custom mapping"), 1);
    // The release keeps what the press armed, and arms nothing of its own.
    Tiles().CustomMapping = 0;
    input.Release(0, 0.2f, 0.2f);
    EXPECT_EQ(countOf("Start using custom mapping"), 1);
    EXPECT_EQ(countOf("Setup custom mapping"), 0);
}

TEST_F(ShapeBrushTest, WithoutTilingTheBrushImageIsStretchedOverTheRectangle)
{
    Use(Shape);
    LoadBrushImage();
    Tiles().TileBrushTexture = 0;
    const TWEMMatrix4& m = Tiles().CustomMappingMatrix;
    const auto mapped = [&](float x, float y) {
        return std::pair{x * m.m[0] + y * m.m[4] + m.m[12], x * m.m[1] + y * m.m[5] + m.m[13]};
    };
    KVX_ToolInputDriver input(&Main());
    // Dragged up and to the right the image follows the drag: upside down.
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    input.Drag(0.5f, 0.5f);
    ASSERT_TRUE(input.Release(0, 0.5f, 0.5f));
    EXPECT_NEAR(mapped(-0.5f, -0.5f).first, 0.0f, 1e-6f);
    EXPECT_NEAR(mapped(-0.5f, -0.5f).second, 1.0f, 1e-6f);
    Managers().UndoManager->Undo();
    // From the top left corner down to the bottom right, as a rectangle is dragged: the
    // rectangle's corners land on the image's, its middle on the image's middle.
    ASSERT_TRUE(input.Press(0, -0.5f, 0.5f));
    input.Drag(0.5f, -0.5f);
    ASSERT_TRUE(input.Release(0, 0.5f, -0.5f));
    EXPECT_EQ(Tiles().CustomMapping, 1);
    const auto [u0, v0] = mapped(-0.5f, -0.5f);
    const auto [u1, v1] = mapped(0.5f, 0.5f);
    const auto [uc, vc] = mapped(0.0f, 0.0f);
    EXPECT_NEAR(u0, 0.0f, 1e-6f);
    EXPECT_NEAR(v0, 0.0f, 1e-6f);
    EXPECT_NEAR(u1, 1.0f, 1e-6f);
    EXPECT_NEAR(v1, 1.0f, 1e-6f);
    EXPECT_NEAR(uc, 0.5f, 1e-6f);
    EXPECT_NEAR(vc, 0.5f, 1e-6f);
    // Texels 16 .. 47: green in the middle, blue at the rim, nothing outside.
    const auto is = [&](int32_t x, int32_t y, uint8_t g, uint8_t b) {
        const uint8_t* t = Texel(x, y);
        return t[0] == 0 && t[1] == g && t[2] == b;
    };
    EXPECT_TRUE(is(32, 32, 255, 0));
    EXPECT_TRUE(is(31, 31, 255, 0));
    EXPECT_TRUE(is(16, 16, 0, 255));
    EXPECT_TRUE(is(47, 47, 0, 255));
    EXPECT_TRUE(is(15, 32, 0, 0));
    EXPECT_TRUE(is(48, 32, 0, 0));
}

// The rectangle of a click without a drag has no width: its scale would be 2 / 0.
TEST_F(ShapeBrushTest, AClickWithoutADragBuildsAFiniteMappingOfOnePixel)
{
    TWEMMatrix4 m;
    KVX_GeometryBrush::BuildCustomMapping(Main(), 0.25f, -0.5f, 0.25f, 0.5f, m);
    for (const float e : m.m) EXPECT_TRUE(std::isfinite(e));
    // One pixel of the 128 across maps onto 0 .. 1.
    const float pixel = 2.0f / float(ViewSide);
    EXPECT_NEAR(m.m[0] * pixel, 1.0f, 1e-4f);
    EXPECT_NEAR((0.25f - pixel / 2) * m.m[0] + m.m[12], 0.0f, 1e-4f);
    // A side the other way round keeps its direction.
    KVX_GeometryBrush::BuildCustomMapping(Main(), 0.5f, 0.5f, -0.5f, -0.5f, m);
    EXPECT_NEAR(0.5f * m.m[0] + m.m[12], 0.0f, 1e-6f);
    EXPECT_NEAR(-0.5f * m.m[0] + m.m[12], 1.0f, 1e-6f);

    Use(Shape);
    LoadBrushImage();
    Tiles().TileBrushTexture = 0;
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, 0.3f, 0.3f));
    ASSERT_TRUE(input.Release(0, 0.3f, 0.3f));
    for (const float e : Tiles().CustomMappingMatrix.m) EXPECT_TRUE(std::isfinite(e));
    EXPECT_TRUE(MapUntouched()) << "a shape of no size paints nothing";
}

TEST_F(ShapeBrushTest, ALineThroughThreeClicksPaintsABandAlongItsPathWithEnter)
{
    Use(Line);
    Line.Thickness = 0.125f; // four texels
    KVX_ToolInputDriver input(&Main());
    const KVX_ToolPoint clicks[3] = {{-0.75f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.75f}};
    for (const KVX_ToolPoint& c : clicks) {
        ASSERT_TRUE(input.Press(0, c.x, c.y));
        EXPECT_TRUE(input.Release(0, c.x, c.y));
    }
    // Other buttons are taken and change nothing.
    EXPECT_TRUE(input.Press(2, 0.0f, 0.9f));
    EXPECT_TRUE(input.Release(2, 0.0f, 0.9f));
    EXPECT_EQ(Line.GetPoints().size(), 3u);
    EXPECT_TRUE(MapUntouched());
    KVX_ToolDrawList list(ViewSide, ViewSide);
    input.DrawOverlay(list, 0.0f, 0.0f);
    EXPECT_NE(std::find(Primitives(list).begin(), Primitives(list).end(), KVX_DrawPrimitive::Lines),
              Primitives(list).end());

    ASSERT_TRUE(input.Type('\r'));
    // Along y = -0.5 (texel row 16) from x = -0.75 (texel 8) to the corner at x = 0.5 (48),
    // then up x = 0.5 to y = 0.75 (56), two texels either side; the corner filled.
    for (const auto& [x, y] : {std::pair{10, 16}, {30, 15}, {30, 17}, {48, 30}, {49, 54}, {49, 15}, {49, 14}})
        EXPECT_TRUE(IsRed(x, y)) << x << "," << y;
    for (const auto& [x, y] : {std::pair{30, 20}, {30, 12}, {5, 16}, {44, 30}, {53, 30}, {48, 58}, {20, 40}})
        EXPECT_FALSE(IsRed(x, y)) << x << "," << y;
    EXPECT_EQ(Painted().Other, 0);
    // The stroke box holds every quad corner, widened by the brush radius afterwards.
    EXPECT_NEAR(Line.StrokeBoundsMin.x, -0.75f - Line.GetSize(), 1e-5f);
    EXPECT_NEAR(Line.StrokeBoundsMax.y, 0.75f + Line.GetSize(), 1e-5f);
    EXPECT_TRUE(Line.GetPoints().empty());
}

TEST_F(ShapeBrushTest, SwitchingToAnotherViewportEndsAnOpenPath)
{
    Use(Line);
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    input.Release(0, -0.5f, -0.5f);
    ASSERT_TRUE(input.Press(0, 0.5f, -0.5f));
    input.Release(0, 0.5f, -0.5f);
    ASSERT_EQ(Line.GetPoints().size(), 2u);
    ASSERT_TRUE(Tools().IsToolKeyCaptured());
    // The same viewport again changes nothing.
    Views().SetCurrentViewport(&Main());
    EXPECT_EQ(Line.GetPoints().size(), 2u);
    EXPECT_TRUE(Tools().IsToolKeyCaptured());

    Views().SetCurrentViewport(Views().GetViewport(1));
    EXPECT_TRUE(Line.GetPoints().empty());
    EXPECT_FALSE(Tools().IsToolKeyCaptured());
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_FALSE(Line.StrokeOpen);
    EXPECT_FALSE(IsToolButtonHeld());
    Views().SetCurrentViewport(&Main());
    // Enter no longer reaches the brush: the keyboard was given back.
    EXPECT_FALSE(input.Type('\r'));
    EXPECT_TRUE(MapUntouched());
}

TEST(FloodFillRegionTest, TheFillComparesWithTheSeedOnlyStopsAtTheBorderAndAtBackground)
{
    // A 12 x 5 picture: a ramp of one step a column, a background column at 8.
    constexpr int32_t W = 12, H = 5;
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    std::vector<float> depth(size_t(W) * H, 1.0f);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* p = &rgb[(size_t(y) * W + x) * 3];
            p[0] = uint8_t(100 + 5 * x), p[1] = 40, p[2] = 40;
            if (x == 8) depth[size_t(y) * W + x] = 0.0f;
        }
    struct Case {
        int32_t SeedX, SeedY, Tolerance;
        int32_t First, Last; // columns marked, every row
        bool Marked;
    };
    const Case cases[] = {
        {3, 2, 0, 3, 3, true},     // exactly the seed's colour: its column
        {3, 2, 10, 1, 5, true},    // within 10 of the seed, not of each neighbour in turn
        {3, 2, 255, 0, 7, true},   // everything connected that shows a surface
        {10, 0, 255, 9, 11, true}, // the background column stops it
        {8, 4, 0, 8, 8, true},     // a seed on the background is marked; its neighbours differ
        {12, 2, 255, 0, -1, false}, {-1, 2, 255, 0, -1, false}, {3, 5, 255, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.SeedX << "," << c.SeedY << " tolerance " << c.Tolerance);
        std::vector<uint8_t> mask(size_t(W) * H, 0);
        KVX_FloodFillInput in;
        in.Mask = mask.data();
        in.Width = W, in.Height = H;
        in.Picture = rgb.data();
        in.PictureBytes = 3;
        in.Depth = depth.data();
        in.SeedX = c.SeedX, in.SeedY = c.SeedY;
        in.Tolerance = c.Tolerance;
        int64_t marked = -1;
        EXPECT_EQ(FloodFillRegion(in, &marked), c.Marked);
        const int32_t rows = c.SeedX == 8 ? 1 : H;
        EXPECT_EQ(marked, c.Marked ? int64_t(c.Last - c.First + 1) * rows : 0);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const bool in = c.Marked && x >= c.First && x <= c.Last && (rows == H || y == c.SeedY);
                EXPECT_EQ(mask[size_t(y) * W + x], in ? 255 : 0) << x << "," << y;
            }
    }
    const uint8_t a[3] = {10, 20, 30}, near[3] = {15, 15, 35}, far[3] = {16, 20, 30};
    const uint8_t high[3] = {250, 20, 30}, low[3] = {4, 20, 30};
    EXPECT_TRUE(ColoursMatch(a, near, 5));
    EXPECT_FALSE(ColoursMatch(a, far, 5));
    EXPECT_FALSE(ColoursMatch(high, low, 5)) << "bytes compared unsigned";
}

TEST_F(ShapeBrushTest, AFloodFillClickPaintsTheRegionGrownByAPixelMirroredWhenAskedAndBoxedByIt)
{
    Use(Fill);
    // Three bands across the view: the fill stays in the middle one, x in [-0.5, 0).
    SetPicture([](int32_t x, int32_t, uint8_t* rgb, float& depth) {
        rgb[0] = x < 32 ? 200 : x < 64 ? 90 : 30;
        rgb[1] = rgb[2] = 60;
        depth = 1.0f;
    });
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.25f, 0.1f));
    ASSERT_TRUE(input.Release(0, -0.25f, 0.1f));
    // Pixels 32 .. 63 filled and grown to 31 .. 64: viewport -0.516 .. 0.016.
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Fill.GetShapeBounds(x1, y1, x2, y2, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(x1, 31.0f / 128.0f * 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(x2, 64.0f / 128.0f * 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(y1, -1.0f);
    EXPECT_FLOAT_EQ(y2, 127.0f / 128.0f * 2.0f - 1.0f);
    EXPECT_TRUE(IsRed(17, 5));
    EXPECT_TRUE(IsRed(31, 60));
    EXPECT_FALSE(IsRed(14, 30));
    EXPECT_FALSE(IsRed(34, 30));
    EXPECT_FALSE(IsRed(48, 30));
    EXPECT_EQ(Painted().Other, 0);
    Managers().UndoManager->Undo();
    ASSERT_TRUE(MapUntouched());

    // Mirrored across the middle: the band x in [0, 0.5) is painted too.
    Tools().MirrorX = 1;
    ASSERT_TRUE(input.Press(0, -0.25f, 0.1f));
    ASSERT_TRUE(input.Release(0, -0.25f, 0.1f));
    EXPECT_TRUE(IsRed(20, 30));
    EXPECT_TRUE(IsRed(44, 30));
    EXPECT_FALSE(IsRed(55, 30));
    EXPECT_FALSE(IsRed(8, 30));
}

TEST_F(ShapeBrushTest, AFloodFillPaintsNothingOutsideTheViewOrWhenThePictureIsNotTheViewsSize)
{
    Use(Fill);
    const auto plain = [](int32_t, int32_t, uint8_t* rgb, float& depth) {
        rgb[0] = rgb[1] = rgb[2] = 90;
        depth = 1.0f;
    };
    SetPicture(plain);
    KVX_ToolInputDriver input(&Main());
    // The right edge is pixel 128, outside the picture: no fill, no warning.
    ASSERT_TRUE(input.Press(0, 1.0f, 0.0f));
    input.Release(0, 1.0f, 0.0f);
    EXPECT_TRUE(MapUntouched());
    EXPECT_TRUE(Warnings().empty());

    // A picture of another size would be read at the wrong pixels, or past its end.
    for (const auto& [w, h] : {std::pair{ViewSide, 64}, {64, ViewSide}}) {
        SetPicture(plain, w, h);
        ASSERT_TRUE(input.Press(0, 0.0f, 0.0f));
        input.Release(0, 0.0f, 0.0f);
        EXPECT_TRUE(MapUntouched()) << w << "x" << h;
        EXPECT_FALSE(Tools().IsStrokeActive());
    }
    // Said once: the warning line does not repeat itself.
    EXPECT_EQ(Warnings(), std::vector<std::string>{"The flood fill needs the viewport's picture at the "
                                                   "viewport's size: nothing was filled"});
    SetPicture(plain);
    ASSERT_TRUE(input.Press(0, 0.0f, 0.0f));
    input.Release(0, 0.0f, 0.0f);
    EXPECT_EQ(Painted().Count, MapSide * MapSide);
}
