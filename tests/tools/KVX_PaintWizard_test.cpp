/*
 * Runs the paint setup wizard as the user would, through its execute handler, and checks the maps
 * it leaves on the default material. The fixture builds the selected grid, makes the wizard the
 * current tool and fixes a 64 x 64 map size. Each run queues the answer to the confirmation box
 * first, then sends the event; results are read back from the map manager, the material's channels
 * and the message lines. Two further tests look at the grid fill and the viewport preview
 * directly. A file-wide counter and an allocation hook simulate running out of memory.
 */
#include "tools/KVX_PaintWizard.h"

#include "NavigatorScene.h"
#include "core/KVX_UndoManager.h"
#include "foundation/MemoryUtils.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"

#include <string>
#include <vector>

namespace {

size_t WizardFailFrom = 0;
int WizardBigBlocks = 0;
// The second block of at least WizardFailFrom bytes fails.
bool FailSecondBigBlock(size_t size)
{
    // The size test comes first, so smaller blocks never advance the count. Once the count reaches
    // 2, later big blocks fail as well, until the hook is removed.
    return size >= WizardFailFrom && ++WizardBigBlocks >= 2;
}

} // namespace

// The current object: the 4 x 4 grid with its default material, wholly selected.
class PaintWizardTest : public NavigatorScene {
protected:
    PaintWizardTest()
    {
        Mesh()->RebuildAfterLoad();
        SelectWholeMesh(*Mesh());
        UseTool(Tool());
        Tool().MapWidth = Tool().MapHeight = 64.0f;
    }
    // An ASSERT leaves a test early; removing the hook here keeps its failures out of the tests
    // that follow.
    ~PaintWizardTest() override { SetMemAllocFailHook(nullptr); }

    // The cast is unchecked: it relies on the wizard being at index 3 of the utility tools.
    KVX_PaintWizard& Tool() { return *static_cast<KVX_PaintWizard*>((*Tools().UtilityTools)[3]); }
    bool Execute(bool ok = true)
    {
        // The answer has to be waiting before the handler runs, because the box is asked inside
        // that call.
        Engine.Host.QueueBoxAnswer(ok ? TWEMBoxAnswer::Ok : TWEMBoxAnswer::Cancel);
        // The wizard's last parameter is the one that starts the run, so a parameter added after
        // it would break this lookup.
        WEMEvent event(HandlePaintWizardExecute, Tool().GetParameter(Tool().GetParameterCount() - 1)->GetID(), 1);
        return HandlePaintWizardExecute(&event);
    }
    std::vector<TWEMMaterialMapSource*> Maps() { return Managers().MapManager->GetMaps(); }
    TWEMMaterialMapSource* Shown(const char* channel)
    {
        const TWEMMaterialMap* map = GetMaterialMapByID(Mesh()->GetMaterial(0)->GetChannel(channel)->GetMapID());
        return map ? map->GetSource() : nullptr;
    }
};

TEST_F(PaintWizardTest, DefaultsMakeOneWhiteColourMapAndASecondRunAnotherName)
{
    EXPECT_STREQ(Tool().GetName(), "Paint Setup Wizard");
    // A fractional size is rounded, not cut: 1000.5 becomes 1001 below.
    Tool().MapWidth = 1000.5f;
    Tool().MapHeight = 48.0f;
    Engine.App->RepaintCount += 1;
    // Gives the history something to lose: CanUndo being false afterwards shows that the run
    // emptied it.
    Managers().UndoManager->AddUndoNode(nullptr, 1000, 0, "before", false);
    ASSERT_TRUE(Execute());
    EXPECT_FALSE(Managers().UndoManager->CanUndo());
    ASSERT_EQ(Maps().size(), 1u);
    TWEMMaterialMapSource* map = Maps()[0];
    EXPECT_STREQ(map->GetName(), "Color.PNG");
    EXPECT_EQ(map->GetWidth(), 1001);
    EXPECT_EQ(map->GetHeight(), 48);
    EXPECT_EQ(map->GetPixels()[0], 255);
    EXPECT_EQ(Shown("Color"), map);
    EXPECT_EQ(Shown("Bump"), nullptr);
    EXPECT_EQ(Lines().back(), "> \"Paint Setup Wizard\" complete");
    ASSERT_TRUE(Execute());
    ASSERT_EQ(Maps().size(), 2u);
    EXPECT_STRNE(Maps()[1]->GetName(), "Color.PNG");
    EXPECT_EQ(Shown("Color"), Maps()[1]);
}

TEST_F(PaintWizardTest, EveryChannelGetsItsStartColourAnOpaqueMaskAndTheTransparencyFullStrength)
{
    // Colour is missing from this list because it is on by default.
    for (unsigned char* on : {&Tool().CreateBumpMap, &Tool().CreateTransparencyMap, &Tool().CreateDisplacementMap,
                              &Tool().CreateSpecularMap, &Tool().CreateAmbientMap})
        *on = 1;
    Tool().AutoUVMap = 0;
    Mesh()->GetMaterial(0)->GetChannel("Transparency")->Strength = 0.25f;
    ASSERT_TRUE(Execute());
    struct Expected {
        const char* Channel;
        unsigned char Byte;
    };
    for (const Expected& e : {Expected{"Color", 255}, Expected{"Bump", 127}, Expected{"Transparency", 255},
                              Expected{"Displacement", 127}, Expected{"Specular", 0}, Expected{"Ambient", 0}}) {
        TWEMMaterialMapSource* map = Shown(e.Channel);
        ASSERT_NE(map, nullptr) << e.Channel;
        EXPECT_EQ(std::string(map->GetName()), std::string(e.Channel) + ".PNG");
        // The pixels may sit in a layer image or, without one, in the map itself, so both are
        // accepted.
        TWEMMaterialMapSource* image = map->GetFirstLayerImage(false);
        if (!image) image = map;
        EXPECT_EQ(image->GetPixels()[0], e.Byte) << e.Channel;
        if (std::string(e.Channel) != "Color") {
            ASSERT_NE(image->GetMask().GetPixels(), nullptr) << e.Channel;
            EXPECT_EQ(image->GetMask().GetPixels()[0], 255) << e.Channel;
        }
    }
    EXPECT_FLOAT_EQ(Mesh()->GetMaterial(0)->GetChannel("Transparency")->Strength, 1.0f);
}

// With layers, the start colour goes into the default (first) layer whichever is current;
// the current one gets no image.
TEST_F(PaintWizardTest, TheStartColourGoesIntoTheDefaultLayer)
{
    KVX_LayerGroup& stack = *Managers().MapManager->GetLayerStack();
    stack.CreateLayer();
    KVX_LayerDefinition* upper = stack.CreateLayer();
    stack.SetCurrentLayer(upper);
    Tool().CreateBumpMap = 1;
    ASSERT_TRUE(Execute());
    TWEMMaterialMapSource* map = Shown("Bump");
    ASSERT_NE(map, nullptr);
    TWEMMaterialMapSource* base = map->GetFirstLayerImage(false);
    ASSERT_NE(base, nullptr);
    // Proves that a separate layer image was found and not the map's own pixels.
    ASSERT_NE(base, map);
    EXPECT_EQ(base->GetPixels()[0], 127);
    ASSERT_NE(base->GetMask().GetPixels(), nullptr);
    EXPECT_EQ(base->GetMask().GetPixels()[0], 255);
    EXPECT_EQ(map->GetLayerImage(upper, false), nullptr);
}

TEST_F(PaintWizardTest, AsksOnlyWhenObjectsExistAndCancelChangesNothing)
{
    EXPECT_FALSE(Execute(false));
    EXPECT_TRUE(Maps().empty());
    // Without auto layout a material with one unselected polygon gets nothing.
    Tool().AutoUVMap = 0;
    Engine.App->SelectionMode = 1;
    // One of 16 polygons is enough to leave the material out. The handler still returns true; only
    // the message tells that nothing was set up.
    Mesh()->GetPolygon(7).Selection = 0.0f;
    Mesh()->SelectionChanged(true);
    ASSERT_TRUE(Execute());
    EXPECT_TRUE(Maps().empty());
    EXPECT_EQ(Lines().back().rfind("! No object was set up.", 0), 0u) << Lines().back();

    Engine.App->SelectionMode = 0;
    Managers().ObjectManager->DeleteAllObjects();
    Lines().clear();
    // Sent by hand because Execute would queue an answer that no box takes, and the pending count
    // below must be 0.
    WEMEvent event(HandlePaintWizardExecute, Tool().GetParameter(Tool().GetParameterCount() - 1)->GetID(), 1);
    EXPECT_TRUE(HandlePaintWizardExecute(&event));
    EXPECT_EQ(Engine.Host.PendingAnswers(), 0u);
    EXPECT_EQ(Lines().back().rfind("! Cannot setup any of the objects.", 0), 0u) << Lines().back();
}

TEST_F(PaintWizardTest, TheGridHasLinesEvery64PixelsAndChecksOf8)
{
    std::vector<unsigned char> pixels(128 * 128 * 3);
    FillPaintWizardGrid(pixels.data(), 128, 128);
    // On the lines at (0, 0): 127 / 128 x 0.5 x 0.8 x 255 = 101.2, cut to 101.
    EXPECT_EQ(pixels[0], 101);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[2], 0);
    // (1, 1): off the lines, even check, even pixel: x 0.8.
    const unsigned char* p = &pixels[3 * (128 + 1)];
    EXPECT_EQ(p[0], static_cast<unsigned char>(126.0f / 128.0f * 0.8f * 255.0f));
    // (9, 1): odd check, even pixel: x 0.8; (10, 1): odd check, odd pixel: x 0.64.
    EXPECT_EQ(pixels[3 * (128 + 9) + 1], static_cast<unsigned char>(9.0f / 128.0f * 0.8f * 255.0f));
    EXPECT_EQ(pixels[3 * (128 + 10) + 1], static_cast<unsigned char>(10.0f / 128.0f * 0.8f * 0.8f * 255.0f));
    Tool().MakeGrid = 1;
    ASSERT_TRUE(Execute());
    TWEMMaterialMapSource* image = Shown("Color")->GetFirstLayerImage(false);
    if (!image) image = Shown("Color");
    // The ramp follows the map's own size: 64 pixels give 100.4, cut to 100, where the 128 pixel
    // buffer gave 101.
    EXPECT_EQ(image->GetPixels()[0], static_cast<unsigned char>(63.0f / 64.0f * 0.5f * 0.8f * 255.0f));
}

TEST_F(PaintWizardTest, AMapThatDoesNotFitLeavesNoMapBehindAndIsReported)
{
    Tool().CreateBumpMap = 1;
    Tool().AutoUVMap = 0;
    // 12288 bytes, the RGB pixels of one 64 x 64 map. The first such block is granted, so the run
    // fails partway and has to clean up.
    WizardFailFrom = 64 * 64 * 3;
    WizardBigBlocks = 0;
    SetMemAllocFailHook(FailSecondBigBlock);
    std::string error;
    // Each box overwrites the text, so the error shown after the confirmation is what remains. The
    // lambda refers to a local and is therefore detached after the run.
    Engine.Host.OnBox = [&](const TWEMBoxRequest& request) { error = request.Text; };
    EXPECT_TRUE(Execute());
    SetMemAllocFailHook(nullptr);
    Engine.Host.OnBox = nullptr;
    EXPECT_TRUE(Maps().empty());
    EXPECT_EQ(Shown("Color"), nullptr);
    EXPECT_NE(error.find("There is not enough memory for maps of 64 x 64 pixels"), std::string::npos) << error;
}

TEST_F(PaintWizardTest, ThePreviewDrawsInTheCurrentViewportOnlyTheSelectedPolygons)
{
    // Returns -1 when the driver draws no overlay, which keeps that apart from an overlay without
    // loops.
    const auto loops = [&](KVX_ToolInputDriver& driver) {
        KVX_ToolDrawList list(800, 600);
        if (!driver.DrawOverlay(list, 0.0f, 0.0f)) return -1;
        int n = 0;
        for (const KVX_DrawCommand& c : list.GetCommands())
            n += c.Op == KVX_DrawOp::Begin && c.Primitive == KVX_DrawPrimitive::LineLoop;
        return n;
    };
    EXPECT_EQ(loops(*Driver), -1); // off
    Tool().DisplayUVMapping = 1;
    // One loop that does not depend on the selection, plus one for each of the 4 x 4 polygons.
    EXPECT_EQ(loops(*Driver), 1 + 16);
    Views().GetViewport(1)->UnlockView();
    KVX_ToolInputDriver aux(Views().GetViewport(1));
    EXPECT_EQ(loops(aux), -1);
    Engine.App->SelectionMode = 1; // the polygon values lead
    // Polygons 0 to 2 stay selected, hence 1 + 3 loops. The values are written directly, so
    // SelectionChanged has to follow.
    for (int32_t p = 3; p < 16; ++p) Mesh()->GetPolygon(p).Selection = 0.0f;
    Mesh()->SelectionChanged(true);
    EXPECT_EQ(loops(*Driver), 1 + 3);
    Engine.App->SelectionMode = 0;
}
