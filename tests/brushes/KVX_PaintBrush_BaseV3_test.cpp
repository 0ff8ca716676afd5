/*
 * Puts one paint brush into a small paint scene, changes what it depends on and asks the brush
 * what it makes of it. The inputs are the type index, the modifier keys, the culling method, the
 * brush texture and the layer flags; the answers are the blend mode, the reported culling, the
 * image use and whether a press is accepted. Much of this state is shared between brushes or held
 * by the managers, so several tests put a value back before they end. A stroke has to begin before
 * its press, because the blend mode depends on what is held at both moments.
 */
#include "brushes/KVX_PaintBrush_BaseV3.h"

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "brushes/KVX_BrushTileManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/TWEMLanguage.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "tests/brushes/PaintTestScene.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolInputDriver.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The UIText number of the help line that the Strength option has to carry as its description.
constexpr int StrengthHelpTextID = 435;

// A layer as a project file can leave it: locked and hidden at once.
class FlaggedMapLayer : public KVX_MapLayer {
public:
    using KVX_LayerDefinition::SetHiddenFlag;
    using KVX_LayerDefinition::SetLockedFlag;
};

} // namespace

// Adds two helpers to the paint scene: a press with chosen modifier keys, and a small brush
// texture for the tests on the brush image.
class PaintBrushBaseTest : public PaintSceneTest {
protected:
    KVX_CullingManager& Culling() { return *Managers().CullingManager; }
    // A press as the tool base records it: the modifiers of the event.
    void PressWith(bool alt, bool shift)
    {
        // The keys go down before BeginStroke, since Alt and Shift held at the stroke's start are
        // what select mode 43. They come up again at the end, so that a later press does not
        // inherit them.
        WEMSystem().SetAltDown(alt);
        WEMSystem().SetShiftDown(shift);
        Brush.BeginStroke();
        // The qualified call runs the tool base's version only, so the brush's own refusal of
        // locked or hidden layers plays no part here.
        Brush.KVX_Tool::OnMouse(&Mesh(), &Main(), 0, 0, 0.0f, 0.0f);
        WEMSystem().SetAltDown(0);
        WEMSystem().SetShiftDown(0);
    }
    void LoadBrushTexture()
    {
        // 4 x 4 pixels of 3 bytes, 48 bytes in all. A failed ASSERT below leaves this helper only;
        // the calling test carries on.
        const std::vector<unsigned char> pixels(4 * 4 * 3, 200);
        ASSERT_TRUE(Managers().BrushTileManager->SetBrushTexture(pixels.data(), 4, 4, 3, nullptr));
    }
};

TEST_F(PaintBrushBaseTest, ABrushIsMadeAsAPaintBrushWithTheApplicationsColours)
{
    EXPECT_STREQ(Brush.GetName(), "Paint Brush");
    // Comparing the masked value with the whole mask demands all three flags; a plain truth test
    // would pass with just one of them set.
    EXPECT_EQ(Brush.BehaviourFlags & (KVX_Tool::SymmetryAware | 0x80u | 0x10000u),
              KVX_Tool::SymmetryAware | 0x80u | 0x10000u);
    EXPECT_EQ(Brush.BehaviourFlags & 0x20u, 0u);
    // These compare addresses, not colour values: the brush refers to the application's own
    // arrays. That is why the write to PrimaryColor further down shows up in GetPaintColour
    // without telling the brush.
    EXPECT_EQ(Brush.PrimaryColour, Engine.App->PrimaryColor);
    EXPECT_EQ(Brush.SecondaryColour, Engine.App->SecondaryColor);
    EXPECT_GT(Brush.StrokeBoundsMin.x, Brush.StrokeBoundsMax.x); // the empty box
    EXPECT_EQ(Brush.GetFirstType(), 0);
    EXPECT_EQ(Brush.GetLastType(), 43);

    // Set to 1 first, so that the 0 afterwards can only come from making the second brush, and
    // then from SetTypeIndex.
    SmudgeSpacingHintShown = 1;
    TestPaintBrush another;
    EXPECT_EQ(SmudgeSpacingHintShown, 0);
    SmudgeSpacingHintShown = 1;
    another.SetTypeIndex(another.GetTypeIndex()); // the same index re-arms it too
    EXPECT_EQ(SmudgeSpacingHintShown, 0);
    EXPECT_EQ(another.GetTypeIndexPtr(), &another.TypeIndex);

    Engine.App->PrimaryColor[0] = 0.25f;
    PaintBrushValues.Strength = 0.5f;
    float colour[4];
    // The fourth component is the Strength, not a colour: red 0.25 with Strength 0.5 has to give
    // 0.25 in colour[0] and 0.5 in colour[3].
    Brush.GetPaintColour(colour);
    EXPECT_EQ(colour[0], 0.25f);
    EXPECT_EQ(colour[3], 0.5f);
    PaintBrushValues.Strength = 1.0f;
}

// A plain TEST, because the fixture already holds an application and a brush, and this case needs
// an engine without either.
TEST(PaintBrushBase, WithoutAnApplicationNoBrushIsMade)
{
    TestEngine engine{TestEngine::EnvironmentOnly{}};
    TWEMFileErrorScope quiet;
    try {
        TestPaintBrush brush;
        FAIL() << "made without an application";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "App == NULL in KVX_PaintBrush_BaseV3()");
    }
}

TEST_F(PaintBrushBaseTest, AltAtThePressGivesTheDownVariantsAndAltShiftAtTheStartGivesMode43)
{
    struct Case {
        int32_t Type;
        bool Alt, Shift;
        int32_t Mode;
    };
    // Alt alone swaps a type for its counterpart, for example 12 for 18, while Shift alone changes
    // nothing. Alt and Shift together give 43 whatever the type, shown with 12 and with 0.
    const Case cases[] = {
        {12, true, false, 18},  {11, true, false, 17}, {13, true, false, 19}, {21, true, false, 30},
        {22, true, false, 31},  {24, true, false, 32}, {25, true, false, 33}, {26, true, false, 34},
        {27, true, false, 35},  {23, true, false, 23}, // Lightness To Target has no down variant
        {12, false, false, 12}, {12, false, true, 12}, {12, true, true, 43},  {0, true, true, 43},
    };
    for (const Case& c : cases) {
        Brush.SetTypeIndex(c.Type);
        PressWith(c.Alt, c.Shift);
        EXPECT_EQ(Brush.GetBlendMode(), c.Mode) << c.Type << " " << c.Alt << c.Shift;
    }
    // Mode 43 holds until the next stroke start, whatever the later presses hold.
    PressWith(true, true);
    // PressWith has let go of the keys by now and no BeginStroke comes between, so this press
    // holds no modifier and the mode still stays 43.
    Brush.KVX_Tool::OnMouse(&Mesh(), &Main(), 0, 0, 0.0f, 0.0f);
    EXPECT_EQ(Brush.GetBlendMode(), 43);

    // Through the viewport panel's order of calls.
    KVX_ToolInputDriver driver(&Main());
    driver.Keys.Press(platform::Key::Alt);
    driver.Keys.Press(platform::Key::Shift);
    Brush.SetTypeIndex(2);
    // Set by hand so that the 0 checked after the press proves that the driver's press reset it.
    Brush.StrokeStarted = 1;
    driver.Press(0, 0.0f, 0.0f);
    EXPECT_EQ(Brush.GetBlendMode(), 43);
    EXPECT_EQ(Brush.StrokeStarted, 0);
    driver.Keys.ReleaseAll();
    driver.Release(0, 0.0f, 0.0f);
}

TEST_F(PaintBrushBaseTest, CullingIsNeverSmartAndAtLeastPerVertexForModesThatReadNeighbours)
{
    struct Case {
        int32_t Requested, Mode, Reported;
    };
    // Method 2 is raised to 3 even in mode 0, where 0 and 1 pass unchanged. Modes such as 2, 28
    // and 39 raise 0 and 1 to 3 as well, and a request of 4 stays 4.
    const Case cases[] = {
        {2, 0, 3}, {1, 2, 3}, {4, 40, 4}, {0, 0, 0}, {1, 0, 1}, {0, 28, 3}, {2, 39, 3}, {0, 3, 3},
    };
    for (const Case& c : cases) {
        Brush.SetTypeIndex(c.Mode);
        ASSERT_TRUE(Culling().SetCullingMethod(c.Requested));
        EXPECT_EQ(Brush.GetCullingMethod(), c.Reported) << c.Requested << " " << c.Mode;
        EXPECT_EQ(Culling().GetCullingMethod(), c.Reported); // the manager takes the tool's
        EXPECT_EQ(Brush.CullsPerVertex(), c.Reported >= 3);
    }
    // Modes 1, 4 and 41 sit right beside the modes that read neighbours, so a range drawn one too
    // wide would show here.
    for (const int32_t mode : {0, 1, 2, 3, 4, 28, 39, 40, 41}) {
        Brush.SetTypeIndex(mode);
        const bool reads = mode == 2 || mode == 3 || mode == 28 || mode == 39 || mode == 40;
        EXPECT_EQ(Brush.AllowsCullingNone(), !reads) << mode;
        EXPECT_EQ(Brush.AllowsCullingBackface(), !reads) << mode;
    }
    EXPECT_TRUE(Brush.UsesCulling());

    Brush.SetTypeIndex(3);
    Object->RenderDoubleSided = 1;
    EXPECT_TRUE(Brush.CullsBackfaces(&Mesh())); // Smudge culls whatever is drawn
    // In mode 0 the answer depends on the object and the method: double-sided drawing turns it
    // off, and on a single-sided object method 1 culls and method 0 does not.
    Brush.SetTypeIndex(0);
    EXPECT_FALSE(Brush.CullsBackfaces(&Mesh()));
    Object->RenderDoubleSided = 0;
    Culling().SetCullingMethod(1);
    EXPECT_TRUE(Brush.CullsBackfaces(&Mesh()));
    Culling().SetCullingMethod(0);
    EXPECT_FALSE(Brush.CullsBackfaces(&Mesh()));
}

TEST_F(PaintBrushBaseTest, TheBrushImageAnswersFollowTheModeTheTextureAndTheTiling)
{
    EXPECT_EQ(Brush.GetBrushImage(), nullptr);
    EXPECT_FALSE(Brush.UsesBrushImage());
    LoadBrushTexture();
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    EXPECT_EQ(Brush.GetBrushImage(), tiles.GetCurrentColorizeTextureBrushImage());
    struct Case {
        int32_t Mode;
        bool Tiled, Image;
    };
    // The two answers are separate: modes 4 and 43 report a tiled image and yet do not count as
    // using the brush image, while 0 and 7 answer yes to both.
    const Case cases[] = {{0, true, true},    {2, false, false},  {3, false, false},  {4, true, false},
                          {28, false, false}, {39, false, false}, {40, false, false}, {42, false, false},
                          {43, true, false},  {7, true, true}};
    for (const Case& c : cases) {
        Brush.SetTypeIndex(c.Mode);
        EXPECT_EQ(Brush.UsesTiledBrushImage(), c.Tiled) << c.Mode;
        EXPECT_EQ(Brush.UsesBrushImage(), c.Image) << c.Mode;
    }
    Brush.SetTypeIndex(0);
    tiles.TileBrushTexture = 0;
    EXPECT_FALSE(Brush.UsesTiledBrushImage());
    EXPECT_TRUE(Brush.UsesBrushImage());
    tiles.TileBrushTexture = 1;
}

TEST_F(PaintBrushBaseTest, APressOnALockedOrHiddenLayerIsRefusedLockedFirst)
{
    EXPECT_TRUE(Brush.OnMouse(&Mesh(), &Main(), 0, 0, 0.0f, 0.0f)); // no layer at all
    auto layer = std::make_unique<FlaggedMapLayer>();
    layer->SetName("%s", "Ink");
    Maps().GetLayerStack()->SetCurrentLayer(layer.get());
    EXPECT_TRUE(Brush.OnMouse(&Mesh(), &Main(), 0, 0, 0.0f, 0.0f));
    // With both flags set only the locked warning may appear. Clearing the lock then brings out
    // the hidden one, which proves the order of the two checks.
    layer->SetLockedFlag(true);
    layer->SetHiddenFlag(true);
    Warnings().clear();
    EXPECT_FALSE(Brush.OnMouse(&Mesh(), &Main(), 0, 0, 0.0f, 0.0f));
    EXPECT_EQ(Warnings(), std::vector<std::string>{"The map layer 'Ink' is locked"});
    layer->SetLockedFlag(false);
    EXPECT_FALSE(Brush.OnMouse(&Mesh(), &Main(), 0, 1, 0.0f, 0.0f)); // the release as well
    EXPECT_EQ(Warnings().back(), "The map layer 'Ink' is hidden");
    // Motion is accepted although the layer is still hidden: the refusal belongs to the button
    // events.
    EXPECT_TRUE(Brush.OnMotion(&Mesh(), &Main(), 0.0f, 0.0f));
}

TEST_F(PaintBrushBaseTest, TheTipIsACircleOnScreenOfTheSharedSizeThatPressureNeverScales)
{
    // The view is twice as wide as high, so a vertical distance counts half: 0.19 becomes 0.095
    // and lies inside 0.1, while 0.2 becomes exactly 0.1 and is already outside.
    SetTopView(Main(), 800, 400);
    KVX_Brush_Point centre;
    PaintBrushValues.Size = 0.1f;
    EXPECT_TRUE(Brush.IsPointInside(&Main(), 0.0f, 0.09f, centre)); // 0.045 on screen
    EXPECT_TRUE(Brush.IsPointInside(&Main(), 0.0f, 0.19f, centre)); // 0.095
    EXPECT_FALSE(Brush.IsPointInside(&Main(), 0.11f, 0.0f, centre));
    EXPECT_FALSE(Brush.IsPointInside(&Main(), 0.0f, 0.2f, centre));

    // One paint brush's Size is every paint brush's.
    TestPaintBrush other;
    Brush.SetSize(0.3f);
    EXPECT_EQ(other.GetSize(), 0.3f);
    Engine.App->TabletPressureVariesPseudoSize = 1;
    // If pressure scaled the size, 0.3 at a pressure of 0.2 would come out as 0.06.
    other.PenPressure = 0.2f;
    EXPECT_EQ(other.GetEffectiveSize(), 0.3f);
    PaintBrushValues.Size = 0.1f;
}

TEST_F(PaintBrushBaseTest, OptionsCursorAndTheEndOfTheStroke)
{
    Brush.CreateParameters();
    // Options are looked up by the address of the value they edit, so this also proves that they
    // are bound to the brush's own pointers.
    const KVX_Parameter* strength = Brush.FindParameterByValuePtr(Brush.GetStrengthPtr());
    ASSERT_NE(strength, nullptr);
    EXPECT_STREQ(strength->GetDescription(), UIText(StrengthHelpTextID));
    EXPECT_NE(Brush.FindParameterByValuePtr(Brush.GetSizePtr()), nullptr);
    EXPECT_NE(Brush.FindParameterByValuePtr(Brush.GetHardnessPtr()), nullptr);
    EXPECT_TRUE(Brush.LimitedToSelection());
    EXPECT_TRUE(Brush.DirectionOptionsEnabled());
    EXPECT_TRUE(Brush.QueryModeFlag());
    EXPECT_TRUE(Brush.PreparesViewAtPress());
    EXPECT_TRUE(Brush.ShowsPathPreview());
    KVX_RasterSetup setup{};
    EXPECT_FALSE(Brush.RasterizeTriangle(setup)); // the base paints nothing

    EXPECT_TRUE(Brush.HidesSystemCursor());
    Views().ToolViewportIndex2 = 1;
    EXPECT_FALSE(Brush.HidesSystemCursor());
    Views().ToolViewportIndex2 = 0;

    Tools().BeforePaint("Paint");
    Brush.AppendPoint(0.0f, 0.0f);
    // Clearing the points has to end the stroke as well as empty the list.
    Brush.ClearBrushPoints();
    EXPECT_TRUE(Brush.GetPoints().empty());
    EXPECT_FALSE(Tools().IsStrokeActive());
}
