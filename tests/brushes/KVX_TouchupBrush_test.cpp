// The touch-up brush's mode machinery: the mode table and the "Type" list it feeds, the
// paint colour and brush image per mode, the dispatch (modes without a kernel paint
// nothing), the options, the texture-pass rules and the sqrt table.
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Parameter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A touch-up brush with the Type range of one of the brushes built on it.
class RangedTouchupBrush : public KVX_TouchupBrush {
public:
    // Item n of the "Type" list stands for mode first + n, so the range set here fixes what the
    // list shows. The selected mode starts at the range's first.
    RangedTouchupBrush(int32_t first, int32_t last)
    {
        SetFirstType(first);
        SetLastType(last);
        SetTypeIndex(first);
    }
};

// Engine is a member, so it is complete before the constructor's body runs and still alive in the
// destructor's body, which reaches the tile manager through it.
class TouchupBrushTest : public ::testing::Test {
protected:
    TouchupBrushTest()
    {
        // Events left by an earlier test would otherwise turn up in PostedEvents and break the
        // exact comparisons.
        ClearEventQueues();
        BuildBlendTables();
        BuildGammaTable();
    }
    ~TouchupBrushTest() override
    {
        ClearEventQueues();
        // Puts back the shared state the tests change: the tile test loads a brush texture and
        // turns tiling off, others set strength and density.
        Tiles().HasBrushImage = 0;
        Tiles().TileBrushTexture = 1;
        PaintBrushValues.Strength = 1.0f;
        PaintBrushValues.Density = 1.0f;
    }
    KVX_BrushTileManager& Tiles() { return *Engine.Managers->BrushTileManager; }

    // The answer of the brush's "Type" list to a request for item n.
    static WEMEvent Ask(KVX_TouchupBrush& brush, int32_t request, int32_t n)
    {
        // The option exists only once the brush's parameters are built, so a test calls
        // RebuildParameters first. Without it the target ID stays 0.
        KVX_Parameter* type = brush.FindParameterByName(UIText(837));
        WEMEvent event(request);
        event.TargetObjectID = type ? type->GetID() : 0;
        event.IntParameter = n;
        // The handler is static and gets nothing but the event, so the target ID must lead it to
        // the brush. Its result is kept in Mode: 1 for an answered request, 0 for a refused one.
        event.Mode = KVX_TouchupBrush::GetBlendModeName(&event) ? 1 : 0;
        return event;
    }
    // Every item name of the brush's list.
    static std::vector<std::string> Items(KVX_TouchupBrush& brush)
    {
        std::vector<std::string> names;
        // The count is asked for first and bounds the item requests. Each name is copied into a
        // string at once, because the event that answered is a temporary.
        const int32_t count = Ask(brush, KVX_Parameter::RequestCount, 0).IntParameters[0];
        for (int32_t n = 0; n < count; ++n)
            names.push_back(Ask(brush, KVX_Parameter::RequestItemName, n).GetStringParameter(0));
        return names;
    }

    TestEngine Engine;
};

// Drains the queue as it reads, in posting order, so a call whose result is ignored serves to
// discard what was posted so far.
std::vector<int32_t> PostedEvents()
{
    std::vector<int32_t> ids;
    while (std::unique_ptr<WEMEvent> event = PopEvent()) ids.push_back(event->GetID());
    return ids;
}

} // namespace

TEST_F(TouchupBrushTest, TheTypeListNamesTheBrushRangeAndSelectsWithinIt)
{
    RangedTouchupBrush retouch(2, 4);
    retouch.RebuildParameters();
    EXPECT_EQ(Items(retouch), (std::vector<std::string>{"Blur", "Smudge", "Pixel Blur"}));
    // Mode 2 takes its help from the UI texts, while the help of mode 4 is the same text as its
    // name.
    EXPECT_EQ(std::string(Ask(retouch, KVX_Parameter::RequestItemHelp, 0).GetStringParameter(0)), UIText(558));
    EXPECT_EQ(std::string(Ask(retouch, KVX_Parameter::RequestItemHelp, 2).GetStringParameter(0)), "Pixel Blur");

    // The selection is reported relative to the range: mode 3 in a range starting at 2 is item 1.
    retouch.SetTypeIndex(3);
    EXPECT_EQ(Ask(retouch, KVX_Parameter::RequestSelected, 0).IntParameter, 1);
    // Discards whatever the setup posted, so that the comparison below sees the choice's events
    // alone.
    PostedEvents();
    // Item 2 of a range starting at 2 selects mode 2 + 2 = 4. The two events are compared in order
    // as well as by ID.
    const WEMEvent chosen = Ask(retouch, KVX_Parameter::RequestChoose, 2);
    EXPECT_EQ(chosen.Mode, 1);
    EXPECT_EQ(retouch.GetTypeIndex(), 4);
    EXPECT_EQ(PostedEvents(), (std::vector<int32_t>{12015, 7033}));

    // Items outside the list are refused and change nothing.
    for (const int32_t n : {3, -1, 1000000}) {
        // The list has three items, so 3 is the first index past its end. The type must stay at
        // the 4 chosen above.
        EXPECT_EQ(Ask(retouch, KVX_Parameter::RequestChoose, n).Mode, 0) << n;
        EXPECT_EQ(retouch.GetTypeIndex(), 4);
    }
    EXPECT_TRUE(PostedEvents().empty());
    // A valid target is not enough: a request code the list does not know is refused too.
    EXPECT_EQ(Ask(retouch, 5, 0).Mode, 0);
    // An id that is no touch-up brush's option.
    WEMEvent stray(KVX_Parameter::RequestCount);
    // This is the ID of the brush itself, not of its "Type" option, so the lookup must fail even
    // though the object exists.
    stray.TargetObjectID = retouch.GetID();
    EXPECT_FALSE(KVX_TouchupBrush::GetBlendModeName(&stray));
}

TEST_F(TouchupBrushTest, NoBrushListsAModeWithoutAName)
{
    // The ranges of the colour adjustment, retouch, light adjustment and etc. brushes.
    const int32_t ranges[][2] = {{2, 4}, {7, 15}, {21, 28}, {37, 40}};
    for (const auto& range : ranges) {
        // Both ends of a range are listed, so a nameless mode at either end would show up as
        // "ERROR" in the items.
        RangedTouchupBrush brush(range[0], range[1]);
        brush.RebuildParameters();
        for (const std::string& name : Items(brush)) EXPECT_NE(name, "ERROR") << range[0];
    }
    // The Alt variants and the erasing mode paint without a name.
    for (const int32_t mode : {33, 34, 35, 43}) EXPECT_EQ(KVX_TouchupBrush::GetBlendModeText(mode, false), "ERROR");
    EXPECT_EQ(KVX_TouchupBrush::GetBlendModeText(42, false), UIText(411));
    EXPECT_EQ(KVX_TouchupBrush::GetBlendModeText(-1, false), "ERROR");
    // The table ends at 43, so 44 is the first index past it. Outside the table the function still
    // returns a text: "ERROR" when the flag is false, an empty one when it is true.
    EXPECT_EQ(KVX_TouchupBrush::GetBlendModeText(44, true), "");
}

TEST_F(TouchupBrushTest, ThePaintColourFollowsTheMode)
{
    struct Row {
        int32_t Mode;
        float Strength;
        float RGB[3];
        float Alpha;
    };
    KVX_Application& app = *GetApplication();
    const float primary[3] = {0.2f, 0.4f, 0.6f};
    std::copy(primary, primary + 3, app.PrimaryColor);
    // Alpha equals the strength for modes 0, 8, 21 and 31. The values for modes 2 and 40 fit ten
    // times the strength, capped at 1: 0.05 gives 0.5, while 0.2 and 0.3 give 1. Modes 21, 31 and
    // 40 ignore the primary colour and use white.
    const Row rows[] = {
        {0, 0.3f, {0.2f, 0.4f, 0.6f}, 0.3f},  {2, 0.05f, {0.2f, 0.4f, 0.6f}, 0.5f}, {2, 0.2f, {0.2f, 0.4f, 0.6f}, 1.0f},
        {25, 0.3f, {0.2f, 0.4f, 0.6f}, 1.0f}, {37, 0.3f, {0.2f, 0.4f, 0.6f}, 1.0f}, {21, 0.3f, {1, 1, 1}, 0.3f},
        {31, 0.3f, {1, 1, 1}, 0.3f},          {40, 0.05f, {1, 1, 1}, 0.5f},         {40, 0.3f, {1, 1, 1}, 1.0f},
        {8, 0.7f, {0.2f, 0.4f, 0.6f}, 0.7f},
    };
    RangedTouchupBrush brush(0, 43);
    for (const Row& row : rows) {
        brush.SetTypeIndex(row.Mode);
        brush.SetStrength(row.Strength);
        float out[4];
        brush.GetPaintColour(out);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[c], row.RGB[c]) << row.Mode;
        EXPECT_FLOAT_EQ(out[3], row.Alpha) << row.Mode << " at " << row.Strength;
    }
    // Alt and Shift at the stroke start: mode 43 with the secondary colour, whatever Type.
    brush.SetTypeIndex(8);
    // The flag overrides the type when the mode is asked for, so GetBlendMode answers 43 although
    // the type was just set to 8.
    brush.AltShiftAtStrokeStart = 1;
    EXPECT_EQ(brush.GetBlendMode(), 43);
    float out[4];
    brush.GetPaintColour(out);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[c], app.SecondaryColor[c]);
}

TEST_F(TouchupBrushTest, ModesWithoutABuiltKernelPaintNothing)
{
    constexpr int32_t side = 4;
    // The row locks are shared, so they are sized to the destination's height before any triangle
    // is rasterized.
    PaintRowLocks().Resize(side);
    // Destination and snapshot start at different values, so a stray write or a copied snapshot
    // byte shows against the 9s. The setup below keeps raw pointers to these vectors, which must
    // therefore outlive it.
    std::vector<uint8_t> dest(side * side * 3, 9), snapshot(side * side * 3, 100), coverage(side * side, 0);
    KVX_RasterSetup s;
    // The triangle covers the whole map: its long edge runs along x + y = 10, and the farthest
    // corner of the 4 x 4 square, (4, 4), sums to 8.
    const KVX_RasterPoint corners[3] = {{-10, -10, 1}, {20, -10, 1}, {-10, 20, 1}};
    for (int k = 0; k < 3; ++k) {
        s.DestCorners[k] = corners[k];
        s.CornerColors[k] = {1, 1, 1, 1};
    }
    s.DestWidth = s.DestRowWidth = s.DestHeight = side;
    s.DestPixels = dest.data();
    s.SnapshotPixels = snapshot.data();
    s.DestBytesPerPixel = 3;
    s.DepthCoverage = coverage.data();
    RangedTouchupBrush brush(0, 43);
    // The modes whose kernels this build holds; their own tests paint with them.
    const std::set<int32_t> built = {0, 2, 7, 8, 13, 15, 19, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 38, 39, 40,
                                     42, 43,
                                     // kernels III
                                     3, 4, 9, 10, 11, 12, 14, 17, 18, 28, 35, 37};
    // The loop runs two steps past both ends of the table, 0 to 43, so the dispatch must also cope
    // with a mode that has no entry.
    for (int32_t mode = -2; mode <= 45; ++mode) {
        brush.SetTypeIndex(mode);
        const KVX_BlendModeEntry* entry = FindBlendMode(mode);
        const bool paints = built.count(mode) > 0;
        EXPECT_EQ(entry != nullptr, mode >= 0 && mode < 44) << mode;
        if (entry) {
            // The set above and the table's flag must agree, so building another kernel means
            // changing both. The modes in the table but not in the set are 1, 5, 6, 16, 20, 29, 36
            // and 41.
            EXPECT_EQ(entry->KernelBuilt, paints) << mode;
        }
        if (!paints) {
            EXPECT_FALSE(brush.RasterizeTriangle(s)) << mode;
            EXPECT_EQ(dest, std::vector<uint8_t>(side * side * 3, 9)) << mode;
        }
    }
    // Modes 0 and 42 share the Replace kernel.
    std::vector<uint8_t> replaced;
    for (const int32_t mode : {0, 42}) {
        // Both buffers return to their starting values before each mode. Otherwise mode 42 would
        // start from the pixels and coverage of mode 0, and the final comparison could pass on
        // leftovers.
        std::fill(dest.begin(), dest.end(), 9);
        std::fill(coverage.begin(), coverage.end(), 0);
        brush.SetTypeIndex(mode);
        EXPECT_TRUE(brush.RasterizeTriangle(s)) << mode;
        for (const uint8_t v : dest) EXPECT_GT(v, 250) << mode;
        if (mode == 0) replaced = dest;
    }
    EXPECT_EQ(dest, replaced);
}

// A mode paints only with a kernel that is built: one that is missing or marked not built
// paints nothing, and the stroke says so. The table agrees with itself.
TEST(TouchupModeTable, AModePaintsOnlyWithAKernelThatIsBuilt)
{
    const KVX_TouchupKernel kernel = &KVX_TouchupBrush::RasterizeColorize;
    // The first two cases differ only in the KernelBuilt flag, the first and fourth only in the
    // kernel pointer, so each condition is shown to be needed by itself.
    const struct {
        const char* Name;
        KVX_BlendModeEntry Entry;
        bool Paints;
    } cases[] = {
        {"built", {7, "Colorize", 0, 0, true, kernel, true, 1}, true},
        {"marked not built", {7, "Colorize", 0, 0, true, kernel, false, 1}, false},
        {"no kernel", {7, "Colorize", 0, 0, true, nullptr, false, 1}, false},
        {"no kernel, marked built", {7, "Colorize", 0, 0, true, nullptr, true, 1}, false},
        {"no kernel, no group", {5, "ERROR", 0, 0, false, nullptr, false, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(BlendModePaints(&c.Entry), c.Paints) << c.Name;
    // A null entry is accepted, so the result of FindBlendMode can be passed on without a check.
    EXPECT_FALSE(BlendModePaints(nullptr));
    for (int32_t mode = 0; mode < BlendModeCount; ++mode) {
        const KVX_BlendModeEntry* entry = FindBlendMode(mode);
        EXPECT_EQ(BlendModePaints(entry), entry->Kernel != nullptr && entry->KernelBuilt) << mode;
    }
}

TEST_F(TouchupBrushTest, TheBrushImageAndTheTexturePassFollowTheModeAndTheTiling)
{
    RangedTouchupBrush brush(0, 43);
    EXPECT_EQ(brush.GetBrushImage(), nullptr) << "mode 0 without a brush texture";
    brush.SetTypeIndex(2);
    EXPECT_EQ(brush.GetBrushImage(), &brush.TouchupImage);

    const std::vector<uint8_t> texture(4 * 4 * 4, 128);
    ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), 4, 4, 4, nullptr));
    KVX_TextureBrushImage* colourised = Tiles().GetCurrentColorizeTextureBrushImage();
    ASSERT_NE(colourised, nullptr);
    Tiles().TileBrushTexture = 1;
    struct Row {
        int32_t Mode;
        TWEMImageMap* Image;
        bool Tiles;
    };
    // 28, 39 and 40 paint with the touch-up renderer's picture of the view.
    TWEMImageMap* rendered = brush.GetRenderedPixels();
    ASSERT_NE(rendered, nullptr);
    // Image and tiling are independent: 22 and 43 use the texture without tiling it, while 37
    // tiles although it has no brush image.
    const Row tiled[] = {{0, colourised, true},          {8, colourised, true}, {22, colourised, false},
                         {43, colourised, false},        {37, nullptr, true},   {38, nullptr, false},
                         {28, rendered, false},          {39, rendered, false}, {40, rendered, false},
                         {3, &brush.TouchupImage, false}};
    for (const Row& row : tiled) {
        brush.SetTypeIndex(row.Mode);
        EXPECT_EQ(brush.GetBrushImage(), row.Image) << row.Mode;
        EXPECT_EQ(brush.TilesBrushTexture(), row.Tiles) << row.Mode;
        EXPECT_FALSE(brush.NeedsTexturePass()) << row.Mode;
    }
    // Untiled, every mode reads the touch-up image, and a second pass runs at full Density
    // unless the mode is Smudge.
    Tiles().TileBrushTexture = 0;
    // The same mode gave the colourised texture above, so turning tiling off is what changes its
    // image.
    brush.SetTypeIndex(0);
    EXPECT_EQ(brush.GetBrushImage(), &brush.TouchupImage);
    EXPECT_FALSE(brush.TilesBrushTexture());
    brush.SetDensity(1.0f);
    EXPECT_TRUE(brush.NeedsTexturePass());
    // The second pass depends on full density exactly: 0.99 already turns it off.
    brush.SetDensity(0.99f);
    EXPECT_FALSE(brush.NeedsTexturePass());
    brush.SetDensity(1.0f);
    brush.SetTypeIndex(3);
    EXPECT_FALSE(brush.NeedsTexturePass());
    EXPECT_TRUE(brush.NeedsViewportRender());
    brush.SetTypeIndex(8);
    EXPECT_FALSE(brush.NeedsViewportRender());
}

TEST_F(TouchupBrushTest, OptionsEndWithSpacingAndDensityAndSpacingIsShared)
{
    RangedTouchupBrush brush(7, 15), other(21, 28);
    brush.ClearParameters();
    brush.RebuildParameters();
    // Built again with the options kept, as a subclass's own options would be.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        // This builds on top of the existing options without clearing them. Spacing and density
        // must still come last, and the type must still follow the direction options.
        if (rebuild) brush.CreateParameters();
        const size_t n = brush.GetParameterCount();
        // Stops the test before n - 2 can wrap round, since n is unsigned.
        ASSERT_GE(n, 3u);
        EXPECT_EQ(brush.GetParameter(n - 2), brush.FindParameterByValuePtr(brush.GetSpacingPtr()));
        EXPECT_EQ(brush.GetParameter(n - 1), brush.FindParameterByValuePtr(brush.GetDensityPtr()));
        const KVX_Parameter* type = brush.FindParameterByName(UIText(837));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->Kind, KVX_Parameter::Choice);
        EXPECT_EQ(brush.GetParameter(size_t(brush.DirectionParameterCount)), type);
    }
    brush.SetSpacing(0.25f);
    EXPECT_EQ(other.GetSpacing(), 0.25f);
    // Spacing is shared between brushes and the fixture's destructor does not reset it, so the
    // test does not leave 0.25 behind.
    brush.SetSpacing(0.1f);
    EXPECT_FALSE(RangedTouchupBrush(2, 4).IsPaintingEnabled()) << "Blur";
}

TEST(TouchupSqrtTable, IsBuiltOnceWithTruncatedRoots)
{
    BuildSqrtTable();
    const uint8_t* table = GetSqrtTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(table[64], 127); // 255 x sqrt(64 / 255) = 127.7
    // A second build must keep the same table, so a pointer fetched earlier stays valid.
    BuildSqrtTable();
    EXPECT_EQ(GetSqrtTable(), table);
}
