// The settings managers go back to their defaults at a scene reset, through the registry's
// broadcast, and only the settings do: status bytes, presets and textures stay.
#include "core/KVX_WorkerManager.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_UndoManager.h"
#include "io/KVX_IOManager.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Each setting is first moved off its default, so a field that the reset forgot would show up.
// AntiAlias and PaintChannelCurrent default to 1 and are therefore set to 0, the opposite of the
// others.
TEST(ManagerDefaults, ToolManagerResetRestoresSettingsAndKeepsStatusBytes)
{
    TestEngine engine;
    KVX_ToolManager& tools = *engine.Managers->ToolManager;
    tools.BrushAdjustmentMode = 3;
    tools.MirrorX = tools.MirrorY = tools.ExtraSoftBrushStrokes = 1;
    tools.AntiAlias = 0;
    tools.LockAlphaMask = tools.UseBrushImageAsStencil = 1;
    tools.LockX = tools.LockY = tools.LockZ = 1;
    unsigned char* channels[] = {&tools.PaintChannelColor, &tools.PaintChannelBump, &tools.PaintChannelTransparency,
                                 &tools.PaintChannelDisplacement, &tools.PaintChannelAmbient, &tools.PaintChannelSpecular,
                                 &tools.PaintChannelSpare};
    for (unsigned char* channel : channels) *channel = 1;
    tools.PaintChannelCurrent = 0;
    // These four describe what is going on at the moment, not what the user chose, so a scene
    // reset in the middle of input must leave them alone.
    tools.KeyCapture = 1;
    tools.SetInputBusy(1);
    tools.SetObjectUpdatePending(1);
    tools.SetStrokeActive(1);

    // The call goes through the registry and not to the tool manager itself, so the test also
    // fails if the broadcast does not reach this manager.
    engine.Managers->ResetAllToDefaults();

    EXPECT_EQ(tools.GetBrushAdjustmentMode(), 0);
    // The list copies the values as they are after the reset. The channels array holds pointers
    // instead, so one list serves for both setting and checking.
    for (unsigned char value : {tools.MirrorX, tools.MirrorY, tools.ExtraSoftBrushStrokes, tools.LockAlphaMask,
                                tools.UseBrushImageAsStencil, tools.LockX, tools.LockY, tools.LockZ})
        EXPECT_EQ(value, 0);
    EXPECT_EQ(tools.AntiAlias, 1);
    EXPECT_EQ(tools.PaintChannelCurrent, 1);
    for (unsigned char* channel : channels) EXPECT_EQ(*channel, 0);
    EXPECT_EQ(tools.KeyCapture, 1);
    EXPECT_TRUE(tools.IsInputBusy());
    EXPECT_TRUE(tools.IsObjectUpdatePending());
    EXPECT_TRUE(tools.IsStrokeActive());
    EXPECT_FALSE(tools.IsPaintBrushCurrent());
}

// The options do not share one default: the six map switches return to true, while colour mixing
// and double-sided rendering return to false. Each is set to the opposite beforehand.
TEST(ManagerDefaults, RenderManagerResetRestoresEveryOption)
{
    TestEngine engine;
    KVX_RenderManager& render = *engine.Managers->RenderManager;
    render.GlobalDisplacementStrength = 0.25f;
    render.GlobalBumpStrength = 3.0f;
    render.RenderQuality = 0.1f;
    render.RenderMixColors = render.RenderDoubleSided = true;
    bool* channels[] = {&render.RenderColorMaps, &render.RenderBumpMaps, &render.RenderTransparencyMaps,
                        &render.RenderDisplacementMaps, &render.RenderSpecularMaps, &render.RenderAmbientMaps};
    for (bool* channel : channels) *channel = false;

    engine.Managers->ResetAllToDefaults();

    EXPECT_EQ(render.GlobalDisplacementStrength, 1.0f);
    EXPECT_EQ(render.GlobalBumpStrength, 1.0f);
    // An exact comparison, so the reset must store the same float as the literal 0.8f.
    EXPECT_EQ(render.RenderQuality, 0.8f);
    EXPECT_FALSE(render.RenderMixColors);
    EXPECT_FALSE(render.RenderDoubleSided);
    for (bool* channel : channels) EXPECT_TRUE(*channel);
}

TEST(ManagerDefaults, BrushTileResetRestoresTilingAndKeepsTheTexture)
{
    TestEngine engine;
    KVX_BrushTileManager& tile = *engine.Managers->BrushTileManager;
    tile.SetTileWidth(4.0f);
    // A height of 0 gives a reciprocal of 0, and a width of 4 gives 0.25. The reset therefore has
    // to bring back the stored reciprocals along with the sizes; restoring TileWidth and
    // TileHeight alone would leave them out of step.
    tile.SetTileHeight(0.0f);
    tile.AspectScaleX = tile.AspectScaleY = 2.0f;
    tile.SetTilingStyle(3);
    tile.AutoAlignTilingWithViewport = 1;
    tile.TileRotationMatrix.SetScale(2.0f, 2.0f, 2.0f);
    tile.TileCentre[0] = tile.TileCentre[1] = tile.TileCentre[2] = 5.0f;
    tile.TileRepeat = 0.5f;
    tile.CustomMapping = 1;
    tile.TileBrushTexture = 0;
    tile.FlipBrushTextureX = tile.FlipBrushTextureY = 1;
    // These three belong to the loaded brush image and are set to values that must survive the
    // reset, unlike everything set above them.
    tile.HasBrushImage = 1;
    tile.TextureAspect = 2.0f;
    tile.MixColorAndTexture = 1;

    engine.Managers->ResetAllToDefaults();

    EXPECT_EQ(tile.TileWidth, 1.0f);
    EXPECT_EQ(tile.TileHeight, 1.0f);
    EXPECT_EQ(tile.GetTileWidthReciprocal(), 1.0f);
    EXPECT_EQ(tile.GetTileHeightReciprocal(), 1.0f);
    EXPECT_EQ(tile.AspectScaleX, 1.0f);
    EXPECT_EQ(tile.AspectScaleY, 1.0f);
    EXPECT_EQ(tile.BrushTilingStyle, 0);
    EXPECT_EQ(tile.AutoAlignTilingWithViewport, 0);
    EXPECT_TRUE(tile.TileRotationMatrix.IsIdentity(0.0f));
    for (float c : tile.TileCentre) EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(tile.TileRepeat, 1.0f);
    EXPECT_EQ(tile.CustomMapping, 0);
    EXPECT_EQ(tile.TileBrushTexture, 1);
    EXPECT_EQ(tile.FlipBrushTextureX, 0);
    EXPECT_EQ(tile.FlipBrushTextureY, 0);
    // The texture is not a tiling setting.
    EXPECT_EQ(tile.HasBrushImage, 1);
    EXPECT_EQ(tile.TextureAspect, 2.0f);
    EXPECT_EQ(tile.MixColorAndTexture, 1);
}

// Only the three store switches are covered here; they are turned on first because their default
// is off.
TEST(ManagerDefaults, PresetResetTurnsTheStoreOptionsOff)
{
    TestEngine engine;
    KVX_PresetManager& presets = *engine.Managers->PresetManager;
    presets.StoreAngleFade = presets.StoreHiddenSurfaceRemoval = presets.StoreLockAlpha = 1;
    engine.Managers->ResetAllToDefaults();
    EXPECT_EQ(presets.StoreAngleFade, 0);
    EXPECT_EQ(presets.StoreHiddenSurfaceRemoval, 0);
    EXPECT_EQ(presets.StoreLockAlpha, 0);
}

// The reciprocal is kept beside the size and must be finite for every input, with 0 standing in
// where no usable one exists. The size itself is stored as given, even when it is 0 or infinite.
TEST(BrushTileManager, TileSizeSettersKeepAFiniteReciprocal)
{
    struct Case {
        float Value;
        float Reciprocal;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The two small values bracket the cutoff: 1e-30 of either sign gives 0, while 1e-29 still
    // gets its true reciprocal. Infinity needs no special case, since 1 / inf is already 0. The
    // negative size shows that the sign is kept and that the cutoff goes by magnitude.
    const Case cases[] = {
        {2.0f, 0.5f},    {-4.0f, -0.25f}, {0.0f, 0.0f},  {1e-30f, 0.0f}, {-1e-30f, 0.0f},
        {1e-29f, 1.0f / 1e-29f}, {inf, 0.0f},
    };
    KVX_BrushTileManager tile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        tile.SetTileWidth(c.Value);
        tile.SetTileHeight(c.Value);
        EXPECT_EQ(tile.TileWidth, c.Value);
        EXPECT_EQ(tile.TileHeight, c.Value);
        EXPECT_EQ(tile.GetTileWidthReciprocal(), c.Reciprocal);
        EXPECT_EQ(tile.GetTileHeightReciprocal(), c.Reciprocal);
    }
    // Width and height are independent.
    tile.SetTileWidth(8.0f);
    tile.SetTileHeight(0.0f);
    EXPECT_EQ(tile.GetTileWidthReciprocal(), 0.125f);
    EXPECT_EQ(tile.GetTileHeightReciprocal(), 0.0f);
    // NaN cannot go in the table above, because the check that the size reads back equal would
    // fail: NaN is not equal to itself.
    tile.SetTileHeight(std::nanf(""));
    EXPECT_EQ(tile.GetTileHeightReciprocal(), 0.0f);
}

TEST(ManagerDefaults, OnlyTheTouchupRendererIsInvalidatedByViewChanges)
{
    TestEngine engine;
    KVX_WorkerManager& r = *engine.Managers;
    EXPECT_TRUE(r.TouchupRenderManager->InvalidatesOnViewChange());
    // The casts give the braced list a single element type; with pointers to different classes the
    // loop could not deduce one.
    for (KVX_Manager* manager : {static_cast<KVX_Manager*>(r.ToolManager), static_cast<KVX_Manager*>(r.RenderManager),
                                 static_cast<KVX_Manager*>(r.HotkeyManager), static_cast<KVX_Manager*>(r.BrushTileManager),
                                 static_cast<KVX_Manager*>(r.BrushShapeManager), static_cast<KVX_Manager*>(r.PresetManager),
                                 static_cast<KVX_Manager*>(r.UndoManager), static_cast<KVX_Manager*>(r.IOManager)})
        EXPECT_FALSE(manager->InvalidatesOnViewChange());
    // Initialize made the renderer; invalidating without a render returns at once.
    ASSERT_NE(TouchupRenderer(), nullptr);
    EXPECT_EQ(TouchupRenderer(), r.TouchupRenderManager->GetRenderer());
    r.InvalidateViewDependent();
    EXPECT_EQ(TouchupRenderer(), r.TouchupRenderManager->GetRenderer());
}
