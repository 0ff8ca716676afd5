/*
 * Sends presses, drags, releases, double clicks and keys through the input driver and checks what
 * reaches the current tool, in which order and at which points. A recording brush logs a call and
 * then lets the real brush handle it, so stroke state develops as in normal use. Tests vary
 * behaviour flags, mirror switches, locks and the current viewport, then compare the log as text.
 * The log keeps growing, so it is cleared wherever a test wants to see one step alone.
 */
#include "tools/KVX_ToolInputDriver.h"

#include "ToolTestScene.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolDrawList.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A brush that writes down what reaches it, then does what a brush does.
class RecordingBrush : public KVX_Brush {
public:
    // Both answers come from plain fields, so a test can change them while the brush is current.
    bool DirectionOptionsEnabled() const override { return Directions; }
    bool WorksInMapView() const override { return MapView; }
    void BeginStroke() override
    {
        // The entry is written before the base runs, so the log shows the order of arrival
        // whatever the base calls next.
        Calls.push_back("begin");
        KVX_Brush::BeginStroke();
    }
    void EndStroke() override
    {
        Calls.push_back("end");
        KVX_Brush::EndStroke();
    }
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override
    {
        Note(state == 0 ? "press" : "release", x, y);
        return KVX_Brush::OnMouse(mesh, viewport, button, state, x, y);
    }
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override
    {
        Note("drag", x, y);
        return KVX_Brush::OnMotion(mesh, viewport, x, y);
    }
    void ConstrainPoint(float* x, float* y) override
    {
        // Logs no point, because the base may still change the one it is handed. The constrained
        // values show up in the drag or release entry that follows.
        Calls.push_back("constrain");
        KVX_Brush::ConstrainPoint(x, y);
    }
    bool OnDoubleClick(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override
    {
        Note("double", x, y);
        return KVX_Brush::OnDoubleClick(mesh, viewport, x, y);
    }
    // Only recorded and not passed on, so a key has no effect on the brush.
    void OnKeyboard(KVX_Mesh*, int32_t key) override { Calls.push_back("key " + std::to_string(key)); }

    // The kept point is read before the base handles the call, so an entry shows what the tool
    // finds on arrival. Two decimals keep the expected strings short and exact.
    void Note(const char* what, float x, float y)
    {
        char text[96];
        std::snprintf(text, sizeof text, "%s %.2f %.2f%s kept %.2f %.2f", what, x, y, MirrorPassActive ? " mirror" : "",
                      MirrorPressPoint.x, MirrorPressPoint.y);
        Calls.push_back(text);
    }

    bool Directions = false;
    bool MapView = false;
    std::vector<std::string> Calls;
};

} // namespace

class ToolInputDriverTest : public ToolTestScene {};

TEST_F(ToolInputDriverTest, ACommonStrokeReachesTheToolInThePanelsOrder)
{
    RecordingBrush brush;
    UseTool(brush);
    EXPECT_TRUE(Driver->Press(0, 0.1f, 0.2f));
    Driver->Drag(0.3f, 0.4f);
    Driver->Release(0, 0.5f, 0.6f);
    // The kept point trails the pointer: the drag still sees the press at 0.10 0.20, and the
    // release sees the drag at 0.30 0.40. A press is not constrained, while a drag and a release
    // are.
    EXPECT_EQ(brush.Calls, (std::vector<std::string>{"begin", "press 0.10 0.20 kept 0.10 0.20", "constrain",
                                                     "drag 0.30 0.40 kept 0.10 0.20", "constrain",
                                                     "release 0.50 0.60 kept 0.30 0.40", "end"}));
    EXPECT_EQ(Views().PointerNDC[0], 0.5f);
    brush.Calls.clear();
    Driver->DoubleClick(0.1f, 0.1f);
    Tools().SetToolKeyCapture(1);
    Driver->Type(13);
    Tools().SetToolKeyCapture(0);
    Driver->Type(14);
    // The kept point is still the drag's 0.30 0.40, so neither the release nor the double click
    // moved it. Key 14 came after the capture ended and is missing.
    EXPECT_EQ(brush.Calls, (std::vector<std::string>{"double 0.10 0.10 kept 0.30 0.40", "key 13"}));
}

TEST_F(ToolInputDriverTest, FlagsDecideWhatInputATakesAndWhatAPanelDrops)
{
    RecordingBrush brush;
    UseTool(brush);
    // Without 0x200 the panel keeps every input from the tool.
    brush.BehaviourFlags &= ~KVX_Tool::TakesViewportInput;
    EXPECT_FALSE(Driver->Press(0, 0.0f, 0.0f));
    EXPECT_FALSE(Driver->Drag(0.1f, 0.0f));
    EXPECT_FALSE(Driver->DoubleClick(0.1f, 0.0f));
    // The one entry comes from the drag, whose point is constrained before the flag is looked at.
    EXPECT_EQ(brush.Calls, std::vector<std::string>{"constrain"});
    brush.BehaviourFlags |= KVX_Tool::TakesViewportInput;
    brush.Calls.clear();

    // With 0x1000 a press needs a current object.
    Engine.Managers->ObjectManager->SetCurrentObject(nullptr);
    EXPECT_FALSE(Driver->Press(0, 0.0f, 0.0f));
    brush.BehaviourFlags &= ~KVX_Tool::NeedsCurrentObject;
    // Without the flag the press goes through although no object is current, and it starts the
    // stroke that the drags below continue.
    EXPECT_TRUE(Driver->Press(0, 0.0f, 0.0f));
    brush.Calls.clear();
    // A drag always needs a mesh.
    EXPECT_FALSE(Driver->Drag(0.2f, 0.0f));
    std::deque<KVX_Object*> objects;
    Engine.Managers->ObjectManager->SetCurrentObject(Engine.Managers->ObjectManager->GetObjects(objects, 0).front());

    // Outside the panel only tools with 0x800 keep getting drags.
    Driver->PointerOverPanel = false;
    EXPECT_FALSE(Driver->Drag(0.3f, 0.0f));
    brush.BehaviourFlags |= KVX_Tool::DragsOutsidePanel;
    EXPECT_TRUE(Driver->Drag(0.4f, 0.0f));
    Driver->PointerOverPanel = true;
    // Three drags were constrained, but only the last one reached the tool. Its kept point is the
    // earlier press at 0.00 0.00.
    EXPECT_EQ(brush.Calls, (std::vector<std::string>{"constrain", "constrain", "constrain",
                                                     "drag 0.40 0.00 kept 0.00 0.00"}));

    // A release over another panel only tells the tool its button is up.
    brush.Calls.clear();
    EXPECT_FALSE(Driver->Release(0, 0.4f, 0.0f, false));
    // State 1 means the button is up. The stroke handlers are not called, as the log below shows.
    EXPECT_EQ(brush.ButtonState.State, 1);
    EXPECT_EQ(brush.Calls, std::vector<std::string>{"constrain"});
}

TEST_F(ToolInputDriverTest, MirrorCopiesFollowTheMirrorSettingsForToolsThatAllowThem)
{
    RecordingBrush brush;
    UseTool(brush);
    Tools().MirrorX = 1;
    Tools().MirrorY = 1;
    Driver->Press(0, 0.25f, 0.5f);
    // Two switches give three copies after the real press: x negated, y negated, then both. Each
    // has its kept point on its own side.
    EXPECT_EQ(brush.Calls, (std::vector<std::string>{"begin", "press 0.25 0.50 kept 0.25 0.50",
                                                     "press -0.25 0.50 mirror kept -0.25 0.50",
                                                     "press 0.25 -0.50 mirror kept 0.25 -0.50",
                                                     "press -0.25 -0.50 mirror kept -0.25 -0.50"}));
    // The flag still holds the value of the last pass, which was a copy, after the press has
    // returned.
    EXPECT_EQ(MirrorPassActive, 1);
    // The stroke keeps its own press point, whatever the copies did.
    EXPECT_EQ(brush.StrokeStart.x, 0.25f);
    EXPECT_EQ(brush.StrokeStart.y, 0.5f);
    brush.Calls.clear();
    // The switches are read again for each input, so turning one off during the stroke drops its
    // copies from the next drag on.
    Tools().MirrorY = 0;
    Driver->Drag(0.5f, 0.75f);
    EXPECT_EQ(brush.Calls, (std::vector<std::string>{"constrain", "drag 0.50 0.75 kept 0.25 0.50",
                                                     "drag -0.50 0.75 mirror kept -0.25 0.50"}));
    Driver->Release(0, 0.5f, 0.75f);

    // 0x20000 refuses the copies, as does a missing 0x4.
    for (const uint32_t refuse : {KVX_Tool::RefusesMirrorPainting, 0u}) {
        brush.BehaviourFlags |= refuse;
        // Zero marks the second round. Both flags are cleared there, so only the missing
        // permission can be what stops the copies.
        if (!refuse) brush.BehaviourFlags &= ~(KVX_Tool::MirrorPaintingAllowed | KVX_Tool::RefusesMirrorPainting);
        brush.Calls.clear();
        Driver->Press(0, 0.25f, 0.5f);
        Driver->Release(0, 0.25f, 0.5f);
        // Begin, press, constrain, release and end make five; a single mirror copy would add to
        // them.
        EXPECT_EQ(brush.Calls.size(), 5u) << refuse;
        EXPECT_EQ(MirrorPassActive, 0);
    }
    Tools().MirrorX = 0;
}

TEST_F(ToolInputDriverTest, AConstrainedStrokeWithMirrorCopiesStaysOnItsOwnSide)
{
    RecordingBrush brush;
    brush.Directions = true;
    brush.Horizontal = 0; // x held to the press
    UseTool(brush);
    Tools().MirrorX = 1;
    Driver->Press(0, 0.6f, 0.0f);
    Driver->Drag(0.9f, 0.3f);
    EXPECT_FLOAT_EQ(brush.LastPoint.x, -0.6f); // the copy's point, last given
    brush.Calls.clear();
    Driver->Drag(0.9f, 0.4f);
    ASSERT_EQ(brush.Calls.size(), 3u);
    // The pointer went to 0.9 but x is held at the pressed 0.60, while y moves freely from 0.30 to
    // 0.40. The copy does the same at -0.60 instead of being pulled across to the other side.
    EXPECT_EQ(brush.Calls[1], "drag 0.60 0.40 kept 0.60 0.30");
    EXPECT_EQ(brush.Calls[2], "drag -0.60 0.40 mirror kept -0.60 0.30");
    Driver->Release(0, 0.9f, 0.4f);
    Tools().MirrorX = 0;
}

TEST_F(ToolInputDriverTest, LockedViewsAndOtherViewportsKeepTheirInputFromTheTool)
{
    RecordingBrush brush;
    UseTool(brush);
    // Empties the queue so that the lists checked below hold only events from this test's own
    // steps.
    TakeQueuedEventIDs();
    Main().LockView();
    EXPECT_FALSE(Driver->Press(0, 0.0f, 0.0f));
    EXPECT_FALSE(Driver->DoubleClick(0.0f, 0.0f));
    EXPECT_TRUE(brush.Calls.empty());
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{7016});
    EXPECT_EQ(Lines().back().rfind("! The viewport", 0), 0u) << Lines().back();
    Main().UnlockView();

    // The aux views start locked: a press on one does not even make it current, unless
    // the tool works in the flat map view, which a locked camera does not hinder.
    KVX_ToolInputDriver aux(Views().GetViewport(1));
    ASSERT_TRUE(Views().GetViewport(1)->IsViewLocked());
    EXPECT_FALSE(aux.Press(0, 0.0f, 0.0f));
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 0);
    EXPECT_TRUE(TakeQueuedEventIDs().empty()) << "a press on a locked view warns of nothing";
    brush.MapView = true;
    EXPECT_FALSE(aux.Press(0, 0.0f, 0.0f));
    // The press still returns false, yet the viewport has become current, which the locked view
    // prevented before.
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 1);
    brush.MapView = false;
    // Back to the first viewport, so the next press again lands on one that is not current.
    Views().SetCurrentViewportIndex(0);

    // A press on another viewport only makes it current; its drags and release are dropped.
    Views().GetViewport(1)->UnlockView();
    EXPECT_FALSE(aux.Press(0, 0.0f, 0.0f));
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 1);
    EXPECT_FALSE(aux.Drag(0.1f, 0.1f));
    EXPECT_FALSE(aux.Release(0, 0.1f, 0.1f));
    EXPECT_TRUE(brush.Calls.empty());
    // The viewport is current by now, so this second press is the first input that reaches the
    // brush.
    EXPECT_TRUE(aux.Press(0, 0.0f, 0.0f));
    aux.Release(0, 0.0f, 0.0f);
}

TEST_F(ToolInputDriverTest, TheOverlayIsDrawnOnlyInAcceptedViewportsWithTheTipSampledFirst)
{
    KVX_Brush brush;
    UseTool(brush);
    KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
    // Starts with an invalid tip, so its being valid afterwards proves that drawing sampled it.
    shapes.Invalidate();
    KVX_ToolDrawList list(800, 600);
    EXPECT_TRUE(Driver->DrawOverlay(list, 0.0f, 0.0f));
    EXPECT_TRUE(shapes.IsValid());
    // The list is the drawing target only during the call and must not stay set afterwards.
    EXPECT_EQ(KVX_ToolDrawList::Target(), nullptr);
    // With the second tool viewport index on another viewport, this one no longer accepts the
    // overlay.
    Views().ToolViewportIndex2 = 1;
    EXPECT_FALSE(Driver->DrawOverlay(list, 0.0f, 0.0f));
}
