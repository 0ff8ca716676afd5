// The brush tile setup tool on the paint scene (the main viewport looks straight down the
// z axis, zoom 1, square): its modes, the drags from the press's snapshot with one undo
// step each, the button actions, the style list, its texts, and the reference it draws.
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_TileSetupTool.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "foundation/EventQueue.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/support/QueuedEvents.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolInputDriver.h"

#include <cmath>

namespace {

std::vector<std::string>& TileDetails()
{
    static std::vector<std::string> lines;
    return lines;
}

// The option whose bound value, or one of whose boxes' values, is address.
KVX_Parameter* BoundTo(const KVX_Tool& tool, const void* address)
{
    for (size_t i = 0; i < tool.GetParameterCount(); ++i) {
        KVX_Parameter* option = tool.GetParameter(i);
        if (option->Value == address) return option;
        for (const auto& child : option->Children)
            if (child && child->Value == address) return child.get();
    }
    return nullptr;
}

bool SameMatrix(const TWEMMatrix4& a, const TWEMMatrix4& b, float tolerance = 1e-6f)
{
    for (int k = 0; k < 16; ++k)
        if (!(std::fabs(a.m[k] - b.m[k]) <= tolerance)) return false;
    return true;
}

} // namespace

class TileSetupTest : public PaintSceneTest {
protected:
    TileSetupTest()
    {
        Tool = dynamic_cast<KVX_TileSetupTool*>(Tools().TileSetupTool);
        if (!Tool) return;
        const unsigned char grey[3] = {90, 90, 90};
        Tiles().SetBrushTexture(grey, 1, 1, 3, nullptr);
        Tiles().TileBrushTexture = 1;
        Tiles().SetTilingStyle(1);
        Tiles().SetTileWidth(0.4f);
        Tiles().SetTileHeight(0.2f);
        Tiles().TileCentre[0] = 0.1f, Tiles().TileCentre[1] = 0.2f, Tiles().TileCentre[2] = 0.3f;
        Tools().CurrentTool = Tool;
        Tool->ClearParameters();
        Tool->RebuildParameters();
        TileDetails().clear();
        WEMSystem().SetDetailsCallback([](const char* text) { TileDetails().push_back(text); });
        TakeQueuedEventIDs();
    }
    ~TileSetupTest() override
    {
        WEMSystem().SetDetailsCallback(nullptr);
        if (Tool) {
            Tool->MoveMode = Tool->RotateMode = Tool->SizeMode = 0;
            Tool->FrameMode = 1;
            Tool->SetDepth(0);
        }
        Tiles().ResetToDefaults();
        Tiles().HasBrushImage = 0;
        Undo().ClearUndoList();
        Undo().ClearRedoList();
    }
    void SetUp() override { ASSERT_NE(Tool, nullptr) << "the tool manager keeps a tile setup tool"; }
    KVX_BrushTileManager& Tiles() { return *Managers().BrushTileManager; }
    KVX_UndoManager& Undo() { return *Managers().UndoManager; }
    int UndoSteps()
    {
        int n = 0;
        for (KVX_Undo_Node* node = Undo().UndoList; node; node = node->Next) ++n;
        return n;
    }
    void Mode(unsigned char& mode)
    {
        KVX_Parameter* box = BoundTo(*Tool, &mode);
        ASSERT_NE(box, nullptr);
        mode = 1;
        Tool->OnParameterChanged(box);
    }
    bool Action(int32_t action)
    {
        WEMEvent event(action);
        return KVX_TileSetupTool::OnTileAction(&event);
    }
    void Drag(float x0, float y0, std::initializer_list<KVX_ToolPoint> to)
    {
        KVX_ToolInputDriver input(&Main());
        ASSERT_TRUE(input.Press(0, x0, y0));
        KVX_ToolPoint last{x0, y0};
        for (const KVX_ToolPoint& p : to) input.Drag(p.x, p.y), last = p;
        ASSERT_TRUE(input.Release(0, last.x, last.y));
    }

    KVX_TileSetupTool* Tool = nullptr;
};

TEST_F(TileSetupTest, OneModeIsAlwaysOnAndAChangeRebuildsTheOptions)
{
    EXPECT_EQ(Tool->FrameMode, 1);
    struct Step {
        unsigned char KVX_TileSetupTool::*Box;
        unsigned char NewValue; // what the panel wrote into the box
    };
    const Step steps[] = {{&KVX_TileSetupTool::MoveMode, 1},
                          {&KVX_TileSetupTool::MoveMode, 0}, // clearing the checked box checks it again
                          {&KVX_TileSetupTool::RotateMode, 1},
                          {&KVX_TileSetupTool::SizeMode, 1},
                          {&KVX_TileSetupTool::FrameMode, 1}};
    for (const Step& s : steps) {
        unsigned char& box = Tool->*s.Box;
        box = s.NewValue;
        Tool->OnParameterChanged(BoundTo(*Tool, &box));
        const int on = Tool->MoveMode + Tool->RotateMode + Tool->SizeMode + Tool->FrameMode;
        EXPECT_EQ(on, 1);
        EXPECT_EQ(box, 1);
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
    }
    // The third direction is the tilt in Rotate mode, the depth otherwise; Frame and Size
    // have none, and Frame no directions at all.
    Mode(Tool->RotateMode);
    EXPECT_STREQ(Tool->GetDepthLabel(), "Tilt");
    EXPECT_TRUE(Tool->HasDepthDirection());
    EXPECT_TRUE(Tool->DepthFromHorizontalMotion());
    Mode(Tool->MoveMode);
    EXPECT_STREQ(Tool->GetDepthLabel(), "Depth");
    EXPECT_FALSE(Tool->DepthFromHorizontalMotion());
    Mode(Tool->SizeMode);
    EXPECT_FALSE(Tool->HasDepthDirection());
    EXPECT_TRUE(Tool->DirectionOptionsEnabled());
    Mode(Tool->FrameMode);
    EXPECT_FALSE(Tool->DirectionOptionsEnabled());
}

TEST_F(TileSetupTest, AFrameDragIsOneUndoStepComputedFromThePressAndUndoRestoresIt)
{
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.5f, 0.5f));
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_EQ(Undo().UndoList->Description, "Tiling Setup");
    EXPECT_EQ(Undo().UndoList->Type, UndoTypeBrushTiling);
    // Three pixels of the 800 are no drag yet: nothing changes, the step stays.
    input.Drag(-0.5f + 6.0f / 800.0f, 0.5f);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 0.4f);
    EXPECT_FLOAT_EQ(Tiles().TileCentre[0], 0.1f);
    EXPECT_TRUE(TileDetails().empty());
    // From corner to corner: the plane faces the view, at the depth of the centre it had.
    input.Drag(0.5f, -0.5f);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 1.0f);
    EXPECT_FLOAT_EQ(Tiles().TileHeight, 1.0f);
    EXPECT_NEAR(Tiles().TileCentre[0], 0.0f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[1], 0.0f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[2], 0.3f, 1e-6f);
    EXPECT_TRUE(SameMatrix(Tiles().TileRotationMatrix, Main().RotationMatrix));
    EXPECT_EQ(TileDetails().back(), "Plane Width: 100.0\nPlane Height: 100.0");
    // A later motion starts from the press again, not from the last motion.
    input.Drag(0.3f, -0.2f);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 0.8f);
    EXPECT_FLOAT_EQ(Tiles().TileHeight, 0.7f);
    EXPECT_NEAR(Tiles().TileCentre[0], -0.1f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[1], 0.15f, 1e-6f);
    EXPECT_TRUE(Managers().ViewportManager->ViewChanging);
    // Dragged leftwards the width comes out negative, and is kept.
    input.Drag(-0.7f, -0.2f);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, -0.2f);
    EXPECT_FLOAT_EQ(Tiles().GetTileWidthReciprocal(), -5.0f);
    ASSERT_TRUE(input.Release(0, -0.7f, -0.2f));
    EXPECT_FALSE(Managers().ViewportManager->ViewChanging);
    EXPECT_EQ(UndoSteps(), 1);

    Undo().Undo();
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 0.4f);
    EXPECT_FLOAT_EQ(Tiles().TileHeight, 0.2f);
    EXPECT_FLOAT_EQ(Tiles().TileCentre[0], 0.1f);
    EXPECT_FLOAT_EQ(Tiles().TileCentre[2], 0.3f);
}

TEST_F(TileSetupTest, SizeMoveAndRotateDragsActOnTheirOwnPart)
{
    // Size: a drag to the right by dx widens the plane by 2 x zoom x dx about its centre.
    Mode(Tool->SizeMode);
    Drag(0.0f, 0.0f, {{0.25f, 0.1f}});
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 0.4f + 0.5f);
    EXPECT_FLOAT_EQ(Tiles().TileHeight, 0.2f + 0.2f);
    EXPECT_EQ(TileDetails().back(), "Plane Width: 90.0\nPlane Height: 40.0");
    EXPECT_FLOAT_EQ(Tiles().TileCentre[0], 0.1f);

    // Move: along the view's plane, or with Depth only in depth (the vertical motion).
    Mode(Tool->MoveMode);
    Drag(0.0f, 0.0f, {{0.2f, -0.1f}});
    EXPECT_NEAR(Tiles().TileCentre[0], 0.3f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[1], 0.1f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[2], 0.3f, 1e-6f);
    EXPECT_EQ(TileDetails().back(), "Tiling Center: {0.30,0.10,0.30}");
    Tool->SetDepth(1);
    Drag(0.0f, 0.0f, {{0.3f, 0.25f}});
    EXPECT_NEAR(Tiles().TileCentre[0], 0.3f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[1], 0.1f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[2], 0.05f, 1e-6f) << "the view looks down -z";

    // Rotate with Tilt: only the turn about the view's depth axis.
    Mode(Tool->RotateMode);
    const TWEMMatrix4 before = Tiles().TileRotationMatrix;
    Drag(0.0f, 0.0f, {{0.1f, 0.0f}});
    const TWEMMatrix4 tilted = Tiles().TileRotationMatrix;
    EXPECT_FLOAT_EQ(tilted.m[10], 1.0f);
    EXPECT_LT(tilted.m[0], 0.999f);
    EXPECT_EQ(TileDetails().back().rfind("Tilt Tiling By: ", 0), 0u);
    // Without it a horizontal drag turns about the view's vertical axis; each motion from
    // the press, so two motions end where one would.
    Tiles().TileRotationMatrix = before;
    Tool->SetDepth(0);
    Drag(0.0f, 0.0f, {{0.05f, 0.0f}, {0.1f, 0.0f}});
    const TWEMMatrix4 turned = Tiles().TileRotationMatrix;
    EXPECT_FLOAT_EQ(turned.m[5], 1.0f);
    EXPECT_LT(turned.m[0], 0.999f);
    EXPECT_NEAR(turned.m[0], tilted.m[0], 1e-6f) << "the same angle as the tilt's";
    EXPECT_EQ(TileDetails().back().rfind("Rotate Tiling By: {", 0), 0u);
    Tiles().TileRotationMatrix = before;
    Drag(0.0f, 0.0f, {{0.1f, 0.0f}});
    EXPECT_TRUE(SameMatrix(Tiles().TileRotationMatrix, turned));
}

TEST_F(TileSetupTest, WithoutAPlacedTileAPressRecordsNothingAndADragChangesNothing)
{
    struct Case {
        const char* Name;
        void (*Set)(KVX_BrushTileManager&);
    };
    const Case cases[] = {
        {"no brush image", [](KVX_BrushTileManager& t) { t.HasBrushImage = 0; }},
        {"tiling off", [](KVX_BrushTileManager& t) { t.TileBrushTexture = 0; }},
        {"the viewport plane", [](KVX_BrushTileManager& t) { t.SetTilingStyle(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Set(Tiles());
        Drag(-0.5f, 0.5f, {{0.5f, -0.5f}});
        EXPECT_EQ(UndoSteps(), 0);
        EXPECT_FLOAT_EQ(Tiles().TileWidth, 0.4f);
        Tiles().HasBrushImage = 1, Tiles().TileBrushTexture = 1, Tiles().SetTilingStyle(1);
    }
}

TEST_F(TileSetupTest, TheTurnButtonsUndoEachOtherAndTheZeroingButtonsKeepTheOtherCoordinates)
{
    Action(9); // a first turn, so the pairs start from an arbitrary rotation
    const TWEMMatrix4 start = Tiles().TileRotationMatrix;
    const std::pair<int32_t, int32_t> pairs[] = {{9, 10}, {12, 13}, {15, 16}, {11, 11}, {14, 14}, {17, 17}};
    for (const auto& [a, b] : pairs) {
        EXPECT_TRUE(Action(a));
        EXPECT_FALSE(SameMatrix(Tiles().TileRotationMatrix, start, 1e-3f)) << a;
        EXPECT_TRUE(Action(b));
        EXPECT_TRUE(SameMatrix(Tiles().TileRotationMatrix, start, 1e-5f)) << a << " then " << b;
    }
    EXPECT_EQ(TileDetails().back(), "Tilt Tiling By: 180.00");
    Action(9);
    EXPECT_EQ(TileDetails().back(), "Rotate Tiling By: {0.00,90.00}");
    Action(13);
    EXPECT_EQ(TileDetails().back(), "Rotate Tiling By: {-90.00,0.00}");
    EXPECT_EQ(UndoSteps(), 1 + 12 + 2);

    struct Zeroing {
        int32_t Action;
        float Centre[3];
    };
    // The view looks down -z: its depth is the scene's z, its U and V the scene's x and y.
    const Zeroing zeroings[] = {{18, {0.0f, 0.2f, 0.3f}}, {19, {0.1f, 0.0f, 0.3f}}, {20, {0.1f, 0.2f, 0.0f}},
                                {21, {0.0f, 0.2f, 0.3f}}, {22, {0.1f, 0.0f, 0.3f}}, {23, {0.1f, 0.2f, 0.0f}}};
    for (const Zeroing& z : zeroings) {
        Tiles().TileCentre[0] = 0.1f, Tiles().TileCentre[1] = 0.2f, Tiles().TileCentre[2] = 0.3f;
        EXPECT_TRUE(Action(z.Action));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Tiles().TileCentre[k], z.Centre[k], 1e-6f) << z.Action << " " << k;
    }
}

TEST_F(TileSetupTest, ResetAndFrameButtonsTakeTheScenesBoxAndTheViewport)
{
    Action(9);
    Main().LookAt[0] = 0.25f, Main().LookAt[1] = -0.5f, Main().LookAt[2] = 0.0f;
    Main().Zoom = 1.5f;
    Managers().ObjectManager->ComputeBounds();
    const float* low = Managers().ObjectManager->SceneMin;
    const float* high = Managers().ObjectManager->SceneMax;
    ASSERT_TRUE(Action(0));
    EXPECT_TRUE(Tiles().TileRotationMatrix.IsIdentity(0.0f));
    EXPECT_FLOAT_EQ(Tiles().TileCentre[0], (low[0] + high[0]) / 2);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, high[0] - low[0]);
    EXPECT_FLOAT_EQ(Tiles().TileHeight, high[1] - low[1]);
    ASSERT_TRUE(Action(3));
    EXPECT_FLOAT_EQ(Tiles().TileCentre[0], 0.25f);
    EXPECT_FLOAT_EQ(Tiles().TileCentre[1], -0.5f);
    ASSERT_TRUE(Action(7));
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 3.0f);
    EXPECT_FLOAT_EQ(Tiles().TileHeight, 3.0f);
    EXPECT_TRUE(SameMatrix(Tiles().TileRotationMatrix, Main().RotationMatrix));
    EXPECT_EQ(UndoSteps(), 4);
    EXPECT_FALSE(Action(24));
    EXPECT_EQ(UndoSteps(), 4);
}

TEST_F(TileSetupTest, SelectionButtonsWarnWithoutASelectionAndAlignToANormalAlongTheVertical)
{
    for (const int32_t action : {4, 6, 8}) {
        Warnings().clear();
        EXPECT_FALSE(Action(action)) << action;
        EXPECT_EQ(Warnings(), std::vector<std::string>{"Please select at least one polygon or vertex in the viewport"});
        WEMSystem().ShowWarningIfNew("%s", "between"); // so that the next one is new again
    }
    EXPECT_EQ(UndoSteps(), 0);
    EXPECT_FLOAT_EQ(Tiles().TileCentre[0], 0.1f);

    // A floor under the grid, facing up the y axis: N x (0, 1, 0) is no axis.
    KVX_Mesh& floor =
        AddPolygonObject(*Managers().ObjectManager, {-1, -2, 1, 1, -2, 1, 1, -2, -1, -1, -2, -1}, {{0, 1, 2, 3}});
    for (int32_t v = 0; v < 4; ++v) floor.SetVertexSelection(v, 1.0f);
    floor.SelectionChanged();
    float normal[3], centre[3];
    ASSERT_TRUE(Managers().UtilityManager->GetSelectionNormal(normal, centre, false));
    ASSERT_GT(std::fabs(normal[1]), 0.999f);
    ASSERT_TRUE(Action(6));
    const float* m = Tiles().TileRotationMatrix.m;
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(m[k])) << k;
    // The axes are the columns: X and Y at right angles to N, Z = -N.
    const float X[3] = {m[0], m[4], m[8]}, Y[3] = {m[1], m[5], m[9]}, Z[3] = {m[2], m[6], m[10]};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Z[k], -normal[k], 1e-6f);
    EXPECT_NEAR(X[0] * X[0] + X[1] * X[1] + X[2] * X[2], 1.0f, 1e-5f);
    EXPECT_NEAR(Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2], 1.0f, 1e-5f);
    EXPECT_NEAR(X[0] * Y[0] + X[1] * Y[1] + X[2] * Y[2], 0.0f, 1e-5f);
    EXPECT_NEAR(X[0] * normal[0] + X[1] * normal[1] + X[2] * normal[2], 0.0f, 1e-5f);

    ASSERT_TRUE(Action(4));
    EXPECT_NEAR(Tiles().TileCentre[0], 0.0f, 1e-6f);
    EXPECT_NEAR(Tiles().TileCentre[1], -2.0f, 1e-6f);
    ASSERT_TRUE(Action(8));
    EXPECT_NEAR(std::fabs(Tiles().TileWidth), 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Tiles().TileHeight), 2.0f, 1e-5f);
    EXPECT_EQ(UndoSteps(), 3);
}

TEST_F(TileSetupTest, TheTypeListNamesFourStylesAndAChoiceIsOneUndoStep)
{
    KVX_Parameter* type = nullptr;
    for (size_t i = 0; i < Tool->GetParameterCount() && !type; ++i)
        if (Tool->GetParameter(i)->Kind == KVX_Parameter::Choice) type = Tool->GetParameter(i);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName(), "Type");
    int32_t count = 0;
    ASSERT_TRUE(type->AskChoice(KVX_Parameter::RequestCount, count));
    EXPECT_EQ(count, 4);
    const auto name = [&](int32_t item) {
        WEMEvent event(type->GetID(), KVX_Parameter::RequestItemName);
        event.IntParameter = item;
        EXPECT_TRUE(KVX_TileSetupTool::GetTilingStyleName(&event));
        return std::string(event.GetStringParameter(0));
    };
    EXPECT_EQ(name(0), "Viewport Plane");
    EXPECT_EQ(name(3), "Spherical");
    EXPECT_EQ(name(4), "ERROR");
    TakeQueuedEventIDs();
    ASSERT_TRUE(type->ChooseItem(2));
    EXPECT_EQ(Tiles().BrushTilingStyle, 2);
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
    // The same style again is a step but no change.
    ASSERT_TRUE(type->ChooseItem(2));
    EXPECT_EQ(UndoSteps(), 2);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
    WEMEvent outside(type->GetID(), KVX_Parameter::RequestChoose);
    outside.IntParameter = 4;
    EXPECT_FALSE(KVX_TileSetupTool::GetTilingStyleName(&outside));
    EXPECT_EQ(UndoSteps(), 2);
    Undo().Undo();
    Undo().Undo();
    EXPECT_EQ(Tiles().BrushTilingStyle, 1);

    // The options: "Rotate" and the angle buttons only while the reference is free.
    Tiles().AutoAlignTilingWithViewport = 1;
    Tool->ClearParameters();
    Tool->RebuildParameters();
    EXPECT_FALSE(BoundTo(*Tool, &Tool->RotateMode)->IsEnabled());
    EXPECT_TRUE(BoundTo(*Tool, &Tool->MoveMode)->IsEnabled());
    EXPECT_FALSE(BoundTo(*Tool, &Tiles().TileRepeat)->ClampToMax);
    EXPECT_TRUE(BoundTo(*Tool, &Tiles().TileRepeat)->StoreValue(25.0f));
    EXPECT_FLOAT_EQ(Tiles().TileRepeat, 25.0f);
}

TEST_F(TileSetupTest, AButtonOfTheOptionsRunsItsActionThroughTheEventQueue)
{
    // The Reset row: Angle, Position, Reset All.
    KVX_Parameter* reset = nullptr;
    for (size_t i = 0; i < Tool->GetParameterCount(); ++i)
        if (std::string(Tool->GetParameter(i)->GetName()) == "Reset") reset = Tool->GetParameter(i);
    ASSERT_NE(reset, nullptr);
    ASSERT_NE(reset->Children[1], nullptr);
    EXPECT_STREQ(reset->Children[1]->GetName(), "Position");
    Managers().ObjectManager->ComputeBounds();
    reset->Children[1]->PostButtonEvent();
    std::unique_ptr<WEMEvent> event = PopEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(event->Dispatch());
    const float* low = Managers().ObjectManager->SceneMin;
    const float* high = Managers().ObjectManager->SceneMax;
    EXPECT_FLOAT_EQ(Tiles().TileCentre[0], (low[0] + high[0]) / 2);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 0.4f);
}

TEST_F(TileSetupTest, TheReferenceIsDrawnByStyleOnlyWhileABrushImageIsTiled)
{
    KVX_ToolDrawList list(800, 800);
    const auto draw = [&] {
        list.Clear();
        KVX_ToolDrawScope scope(list);
        Tool->DrawOverlay(&Mesh(), &Main(), 0.0f, 0.0f);
    };
    const auto loops = [&] {
        std::vector<std::vector<float>> out;
        bool inLoop = false;
        for (const KVX_DrawCommand& c : list.GetCommands()) {
            if (c.Op == KVX_DrawOp::Begin) {
                inLoop = c.Primitive == KVX_DrawPrimitive::LineLoop;
                if (inLoop) out.emplace_back();
            }
            if (c.Op == KVX_DrawOp::Vertex && inLoop) out.back().insert(out.back().end(), {c.V[0], c.V[1]});
        }
        return out;
    };
    // The plane: its rectangle, wide and dark then thin and light, at its corners.
    draw();
    const std::vector<std::vector<float>> plane = loops();
    ASSERT_EQ(plane.size(), 2u);
    const float corners[8] = {-0.1f, 0.1f, 0.3f, 0.1f, 0.3f, 0.3f, -0.1f, 0.3f};
    ASSERT_EQ(plane[1].size(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(plane[1][size_t(k)], corners[k], 1e-6f) << k;
    // The cylinder's two ends and the sphere's outline are loops of 360 points.
    Tiles().SetTilingStyle(2);
    draw();
    EXPECT_EQ(loops().size(), 4u);
    EXPECT_EQ(loops()[0].size(), 720u);
    Tiles().SetTilingStyle(3);
    draw();
    ASSERT_EQ(loops().size(), 2u);
    // The outline's radius: half the width over the zoom.
    EXPECT_NEAR(loops()[1][0] - 0.1f, 0.2f, 1e-5f);
    Tiles().SetTilingStyle(0);
    draw();
    EXPECT_TRUE(loops().empty());
    Tiles().SetTilingStyle(1);
    Tiles().TileBrushTexture = 0;
    draw();
    EXPECT_TRUE(list.GetCommands().empty());
}
