/*
 * The weld tool's buttons are pressed as the panel would press them, and the mesh and the message
 * lines are checked afterwards. A button only posts an event; the work happens when the pump hands
 * that event to the registered handlers.
 */
#include "tools/KVX_WeldVertices.h"

#include "NavigatorScene.h"
#include "core/EventPump.h"
#include "scene/KVX_UtilityManager.h"
#include "tools/KVX_Parameter.h"

#include <string>
#include <vector>

// Two quads side by side whose shared edge is two pairs of coincident vertices.
class WeldVerticesTest : public ToolTestScene {
protected:
    WeldVerticesTest()
    {
        // Without the handlers the events posted by Click would reach nothing.
        RegisterCommandHandlers();
        // Vertices 1 and 4 both lie at (1, 0, 0), and 2 and 7 both at (1, 1, 0), so there are two
        // pairs to weld.
        FillSubDTestMesh(*Mesh(), {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0}, {},
                         {{0, 1, 2, 3}, {4, 5, 6, 7}});
        for (int32_t v = 0; v < 8; ++v) Mesh()->SetVertexSelection(v, 1.0f);
        Mesh()->SelectionChanged(true);
        UseTool(Tool());
    }
    KVX_WeldVertices& Tool() { return *static_cast<KVX_WeldVertices*>((*Tools().UtilityTools)[0]); }
    KVX_Parameter& Option(size_t i) { return *Tool().GetParameter(i); }
    // The button as the panel clicks it, then one pass of the pump.
    void Click(size_t i)
    {
        Option(i).PostButtonEvent();
        KVX_ProcessEvents();
    }
};

TEST_F(WeldVerticesTest, TheButtonsPostTheirEventsAndThePrecisionIsTheUtilityManagers)
{
    EXPECT_STREQ(Tool().GetName(), "Weld Vertices");
    EXPECT_EQ(Tool().BehaviourFlags, 0xFF887028u);
    ASSERT_EQ(Tool().GetParameterCount(), 4u);
    EXPECT_EQ(Option(0).Value, &Managers().UtilityManager->WeldThreshold);
    EXPECT_EQ(Option(0).GetMax(), 10.0f);
    std::vector<int32_t> numbers;
    // The queue is emptied here and after each button, so PeekEvent sees that button's event. The
    // pump never runs, so the mesh stays unwelded.
    TakeQueuedEventIDs();
    for (size_t i = 1; i < 4; ++i) {
        Option(i).PostButtonEvent();
        numbers.push_back(PeekEvent()->ID);
        EXPECT_EQ(PeekEvent()->GetTargetObjectID(), Option(i).GetID());
        TakeQueuedEventIDs();
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{1043, 1044, 1045}));
    // No viewport input.
    EXPECT_FALSE(Driver->Press(0, 0.0f, 0.0f));
    EXPECT_FALSE(Driver->Release(0, 0.0f, 0.0f));
}

TEST_F(WeldVerticesTest, WeldUnweldAndARefusedPermanentWeld)
{
    Click(1);
    EXPECT_TRUE(Mesh()->IsWelded());
    EXPECT_EQ(Lines().back(), "> Welded the vertices in (1) object(s)");
    Click(3);
    EXPECT_FALSE(Mesh()->IsWelded());
    EXPECT_EQ(Lines().back(), "> Unwelded the vertices in (1) object(s)");
    // Refusing the question changes nothing and shows no status.
    Lines().clear();
    // The answer is queued before the click because the question comes up while the pump runs.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Click(2);
    EXPECT_FALSE(Mesh()->IsWelded());
    // A permanent weld would merge the coincident pairs; corner 0 still naming vertex 4 shows that
    // the polygon kept its own vertex.
    EXPECT_EQ(Mesh()->GetPolygon(1).Corners[0].Vertex, 4);
    EXPECT_TRUE(Lines().empty());
    // Without a selected object, only the warning.
    Mesh()->ClearSelection();
    Mesh()->SelectionChanged(true);
    Click(1);
    EXPECT_EQ(Lines().back(), "! Please select at least one object in the viewport");
}
