// The three kinds of presets: what they capture and apply, and their blocks.
//
// Map of this file:
//   tool presets
//   brush tile presets
//   viewport presets
#include "core/KVX_Preset.h"

#include "PresetTestScene.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_StateVariableManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KeyedText.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "scene/KVX_ViewportPresetData.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace preset_test {

// The text of one block as written from depth 0, without its "ID" lines (every object
// has an id of its own).
std::string BlockText(KVX_Thingy& preset)
{
    // open_memstream allocates the buffer and fills in both variables; the caller has to free it.
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    // The depth is kept outside the preset, so it is set here to make the indentation independent
    // of whatever was written before.
    SetTextBlockDepth(0);
    preset.SaveToStream_Text(stream, true);
    // Closing comes before the buffer is used, because its pointer and size are only settled by a
    // flush or a close.
    std::fclose(stream);
    // The string copies the bytes, which is why the buffer can be freed on the next line.
    std::istringstream lines(std::string(buffer, size));
    std::free(buffer);
    std::string out, line;
    while (std::getline(lines, line))
        if (line.find("\tID\t") == std::string::npos && line.rfind("ID\t", 0) != 0) out += line + "\n";
    // Names, values and key order all remain in the result, so two presets can be compared as
    // whole strings.
    return out;
}

// Presets are tested in both directions here: Capture and Apply against the live managers, and the
// block text through real files, since the warnings quote the path and line they were read from.
class PresetTest : public PresetTestScene {
protected:
    std::string PathOf(const std::string& name) const { return Engine.Root + name; }

    // Writes text to a file of the engine's folder and has preset read it as one block.
    void ReadBlock(KVX_Thingy& preset, const std::string& text, const std::string& name = "block.txt")
    {
        // The temporary stream is closed at the end of this statement, so the text is complete on
        // disk before the file is opened for reading. Binary mode keeps the line ends as given.
        std::ofstream(PathOf(name), std::ios::binary) << text;
        std::FILE* stream = std::fopen(PathOf(name).c_str(), "rb");
        // ASSERT_NE returns from this helper only, not from the test that called it, and it needs
        // a helper that returns void.
        ASSERT_NE(stream, nullptr);
        preset.LoadFromStream_Text(stream);
        std::fclose(stream);
    }

    // A block of the given kind with the key lines between the braces.
    static std::string Block(const char* kind, const std::string& keys)
    {
        return std::string(kind) + "\tp\n{\n\tName\tp\n" + keys + "}\n";
    }

    // Turns on the three store options and gives each setting they cover a value that can be told
    // from the zeros of a new preset. Capture reads the options from the preset manager and the
    // settings from the managers that own them.
    void StoreEverything()
    {
        KVX_PresetManager& presets = *M().PresetManager;
        presets.StoreAngleFade = presets.StoreHiddenSurfaceRemoval = presets.StoreLockAlpha = 1;
        M().StateVariableManager->SetAngleFade(true);
        M().StateVariableManager->SetFadeFalloff(0.25f);
        M().StateVariableManager->SetFadeCutoff(0.5f);
        M().CullingManager->SetCullingMethod(4);
        Tools().LockAlphaMask = 1;
    }

    void SetBrushValues(float softness, unsigned char wet, unsigned char x, unsigned char y, unsigned char z,
                        int32_t pattern)
    {
        Brush.Softness = softness;
        Brush.Wet = wet;
        Brush.AxisX = x;
        Brush.AxisY = y;
        Brush.AxisZ = z;
        Brush.Pattern = pattern;
    }

    // The fallback text lets a missing parameter be told from one that was stored with an empty
    // value.
    std::string ValueOf(const KVX_ToolPreset& preset, const std::string& name)
    {
        for (const KVX_ParameterValue& value : preset.ParameterValues)
            if (value.ParameterName == name) return value.ParameterValue;
        return "(none)";
    }
};

// ==== tool presets ====

TEST_F(PresetTest, AToolPresetKeepsEveryOptionKindAsTextAndTheSettingsItsToolUses)
{
    Use(Brush);
    SetBrushValues(0.75f, 1, 1, 0, 1, 2);
    StoreEverything();
    KVX_ToolPreset preset;
    preset.Capture();
    EXPECT_EQ(preset.ToolName, "Preset Test Brush");
    std::vector<std::string> names;
    for (const KVX_ParameterValue& value : preset.ParameterValues) names.push_back(value.ParameterName);
    // Headings and buttons are not kept; a paint brush offers the direction boxes first.
    EXPECT_EQ(names, (std::vector<std::string>{"Direction", "Size", "Strength", "Hardness", "Softness", "Wet", "Axes",
                                               "Pattern"}));
    // Numbers are written with eight decimals. 0.75 is exact in binary, so it later reads back as
    // the same float.
    EXPECT_EQ(ValueOf(preset, "Softness"), "0.75000000");
    EXPECT_EQ(ValueOf(preset, "Wet"), "1");
    // Each axis is followed by a space, the last one included, so the stored text ends in one.
    EXPECT_EQ(ValueOf(preset, "Axes"), "1 0 1 ");
    EXPECT_EQ(ValueOf(preset, "Pattern"), "2");
    EXPECT_EQ(preset.StoreAngleFade, 1);
    EXPECT_EQ(preset.DoAngleFade, 1);
    EXPECT_FLOAT_EQ(preset.FadeFalloff, 0.25f);
    EXPECT_FLOAT_EQ(preset.FadeCutoff, 0.5f);
    EXPECT_EQ(preset.HiddenSurfaceRemovalMethod, 4);
    EXPECT_EQ(preset.LockAlpha, 1);

    // A tool that is no paint brush and uses neither the fade nor culling keeps only the
    // store options, not the settings.
    Use(Plain);
    // A new preset is used, so that the zeros below show what Capture left untouched and not what
    // an earlier capture had set.
    KVX_ToolPreset plain;
    plain.Capture();
    EXPECT_EQ(plain.ToolName, "Preset Test Tool");
    // The option itself is still copied, although this tool has no fade to store.
    EXPECT_EQ(plain.StoreAngleFade, 1);
    EXPECT_EQ(plain.DoAngleFade, 0);
    EXPECT_EQ(plain.FadeFalloff, 0.0f);
    EXPECT_EQ(plain.HiddenSurfaceRemovalMethod, 0);
    EXPECT_EQ(plain.LockAlpha, 0);
}

TEST_F(PresetTest, AToolPresetCapturesNothingWithoutACurrentTool)
{
    StoreEverything();
    Tools().CurrentTool = nullptr;
    KVX_ToolPreset preset;
    preset.Capture();
    EXPECT_TRUE(preset.ToolName.empty());
    EXPECT_TRUE(preset.ParameterValues.empty());
    // The manager's option is 1 at this point, so 0 shows that Capture gives up before it copies
    // even the store options.
    EXPECT_EQ(preset.StoreAngleFade, 0);
}

TEST_F(PresetTest, ApplyingAToolPresetMakesItsToolCurrentWithItsOptionsAndSettings)
{
    Use(Brush);
    SetBrushValues(0.75f, 1, 1, 0, 1, 2);
    StoreEverything();
    KVX_ToolPreset preset;
    preset.Capture();

    Use(Plain);
    // Each brush value now differs from the captured one: softness 0.75 against 0.3, axes 1 0 1
    // against 0 1 0, pattern 2 against 0. None of the later checks can pass by a leftover.
    SetBrushValues(0.3f, 0, 0, 1, 0, 0);
    M().StateVariableManager->SetAngleFade(false);
    M().StateVariableManager->SetFadeFalloff(0.9f);
    M().CullingManager->SetCullingMethod(1);
    Tools().LockAlphaMask = 0;
    // Stored values are matched to options by name, so with an empty option list Apply has to
    // rebuild the options before it can set any of them.
    Brush.ClearParameters();
    preset.Apply();

    EXPECT_EQ(Tools().GetCurrentTool(), &Brush);
    EXPECT_NE(Brush.FindParameterByName("Pattern"), nullptr) << "the options are rebuilt";
    EXPECT_EQ(Brush.Softness, 0.75f);
    EXPECT_EQ(Brush.Wet, 1);
    EXPECT_EQ(Brush.AxisX, 1);
    EXPECT_EQ(Brush.AxisY, 0);
    EXPECT_EQ(Brush.AxisZ, 1);
    EXPECT_EQ(Brush.Pattern, 2);
    EXPECT_TRUE(AngleFade.load());
    EXPECT_FLOAT_EQ(FadeFalloff.load(), 0.25f);
    EXPECT_EQ(M().CullingManager->GetRequestedCullingMethod(), 4);
    EXPECT_EQ(Tools().LockAlphaMask, 1);
}

TEST_F(PresetTest, AStoredValueOutsideWhatTheOptionTakesLeavesItOrIsClamped)
{
    // Each row lists the whole brush state expected afterwards, not just the option it names, so a
    // value that lands in the wrong option is noticed as well.
    struct Case {
        const char* Option;
        const char* Text;
        float Softness;        // expected afterwards, from 0.5
        int32_t Pattern;       // from 1
        unsigned char X, Y, Z; // from 0, 1, 0
        unsigned char Wet;     // from 1
    };
    // Softness is clamped to 0.2 to 0.9, but text that is no finite number leaves it at 0.5.
    // Pattern is not clamped: 3 is refused and 2 is taken. Axes needs all three numbers, so "1 0"
    // changes none of them. Option names match in any letter case, as "softness" shows.
    const Case cases[] = {
        {"Softness", "5", 0.9f, 1, 0, 1, 0, 1},   {"Softness", "-1", 0.2f, 1, 0, 1, 0, 1},
        {"Softness", "nan", 0.5f, 1, 0, 1, 0, 1}, {"Softness", "inf", 0.5f, 1, 0, 1, 0, 1},
        {"softness", "0.3", 0.3f, 1, 0, 1, 0, 1}, {"Softness", "soft", 0.5f, 1, 0, 1, 0, 1},
        {"Pattern", "7", 0.5f, 1, 0, 1, 0, 1},    {"Pattern", "-1", 0.5f, 1, 0, 1, 0, 1},
        {"Pattern", "3", 0.5f, 1, 0, 1, 0, 1},    {"Pattern", "2", 0.5f, 2, 0, 1, 0, 1},
        {"Axes", "1 0", 0.5f, 1, 0, 1, 0, 1},     {"Axes", "1 0 1", 0.5f, 1, 1, 0, 1, 1},
        {"Wet", "x", 0.5f, 1, 0, 1, 0, 1},        {"Wet", "0", 0.5f, 1, 0, 1, 0, 0},
        {"Missing", "1", 0.5f, 1, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Option) + " " + c.Text);
        // Every row writes into the same brush, so the starting values are put back first;
        // otherwise one row's result would be the next one's start.
        SetBrushValues(0.5f, 1, 0, 1, 0, 1);
        KVX_ToolPreset preset;
        preset.ToolName = Brush.GetName();
        preset.ParameterValues.push_back({c.Option, c.Text});
        preset.Apply();
        EXPECT_EQ(Brush.Softness, c.Softness);
        EXPECT_EQ(Brush.Pattern, c.Pattern);
        EXPECT_EQ(Brush.AxisX, c.X);
        EXPECT_EQ(Brush.AxisY, c.Y);
        EXPECT_EQ(Brush.AxisZ, c.Z);
        EXPECT_EQ(Brush.Wet, c.Wet);
    }
}

TEST_F(PresetTest, AToolPresetOfADisabledOrOfAMissingToolIsKeptAndAppliesNothing)
{
    // Switches the angle fade on, while the blocks below store it as off. A fade that is still on
    // after Apply shows that the preset's settings were skipped along with its tool.
    StoreEverything();
    for (const char* name : {"Disabled Test Tool", "No Such Tool"}) {
        SCOPED_TRACE(name);
        Use(Plain);
        const std::string text =
            Block("ToolPreset",
                  std::string("\ttoolName\t") + name +
                      "\n\tparameterName\tSize\n\tparameterValue\t0.5\n\tstoreAngleFade\t1\n\tdoAngleFade\t0\n");
        KVX_ToolPreset preset;
        ReadBlock(preset, text);
        // The text is taken before Apply and compared after it, so that a preset whose tool cannot
        // be used can be saved again with nothing lost.
        const std::string saved = BlockText(preset);
        preset.Apply();
        EXPECT_EQ(Tools().GetCurrentTool(), &Plain);
        EXPECT_TRUE(AngleFade.load());
        EXPECT_EQ(BlockText(preset), saved);
        EXPECT_EQ(preset.ToolName, name);
    }
}

TEST_F(PresetTest, AToolPresetBlockHoldsItsKeysInOrder)
{
    KVX_ToolPreset preset;
    preset.SetName("%s", "Soft wet");
    preset.ToolName = "Preset Test Brush";
    // The list becomes one name line and one value line per entry, in list order. The trailing
    // space of "1 0 1 " does not reach the file.
    preset.ParameterValues = {{"Softness", "0.75000000"}, {"Axes", "1 0 1 "}};
    preset.StoreAngleFade = 1;
    preset.FadeFalloff = 0.25f;
    preset.StoreHiddenSurfaceRemoval = 1;
    // The method is a number in memory but a name in the file: 2 is written as SmartCulling.
    preset.HiddenSurfaceRemovalMethod = 2;
    // Its store option stays 0 here, yet the value is written all the same; the options do not
    // decide which keys appear.
    preset.LockAlpha = 1;
    EXPECT_EQ(BlockText(preset), "ToolPreset\tSoft wet\n"
                                 "{\n"
                                 "\tName\tSoft wet\n"
                                 "\tReadOnly\t0\n"
                                 "\tCollapsed\t1\n"
                                 "\ttoolName\tPreset Test Brush\n"
                                 "\tparameterName\tSoftness\n"
                                 "\tparameterValue\t0.75000000\n"
                                 "\tparameterName\tAxes\n"
                                 "\tparameterValue\t1 0 1\n"
                                 "\tstoreAngleFade\t1\n"
                                 "\tdoAngleFade\t0\n"
                                 "\tfadeFalloff\t0.25000000\n"
                                 "\tfadeCutoff\t0.00000000\n"
                                 "\tstoreHiddenSurfaceRemoval\t1\n"
                                 "\thiddenSurfaceRemovalMethod\tSmartCulling\n"
                                 "\tstoreLockAlpha\t0\n"
                                 "\tlockAlpha\t1\n"
                                 "}\n");
}

TEST_F(PresetTest, AToolPresetBlockIsReadByItsLetterCaseRules)
{
    KVX_ToolPreset preset;
    // A value line belongs to the latest name line before it. The first one has no name to go to,
    // Wet receives "1", and Axes is left without a value.
    ReadBlock(preset, Block("ToolPreset", "\tparameterValue\torphan\n"
                                          "\tTOOLNAME\tPreset Test Brush\n"
                                          "\tPARAMETERNAME\tWet\n"
                                          "\tParameterValue\t1\n"
                                          "\tparameterName\tAxes\n"
                                          "\thiddenSurfaceRemovalMethod\tperpolygon\n"
                                          "\tStoreAngleFade\t1\n"
                                          "\tstoreLockAlpha\t7\n"
                                          "\tfadeCutoff\tnan\n"));
    EXPECT_EQ(preset.ToolName, "Preset Test Brush");
    ASSERT_EQ(preset.ParameterValues.size(), 2u) << "a value before any name changes nothing";
    EXPECT_EQ(preset.ParameterValues[0].ParameterName, "Wet");
    EXPECT_EQ(preset.ParameterValues[0].ParameterValue, "1");
    // A name with no value line after it still makes an entry, with empty text.
    EXPECT_EQ(preset.ParameterValues[1].ParameterValue, "");
    EXPECT_EQ(preset.HiddenSurfaceRemovalMethod, 3) << "method names are exact; anything else is PerVertex";
    EXPECT_EQ(preset.StoreAngleFade, 0) << "the other keys are exact";
    // Any nonzero number is stored as 1, here from 7.
    EXPECT_EQ(preset.StoreLockAlpha, 1);
    EXPECT_EQ(preset.FadeCutoff, 0.0f);
    // Only the refused number is reported. The orphan value, the key in the wrong letter case and
    // the unknown method name pass without a warning.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"The tool preset \"p\" in " + PathOf("block.txt") +
                                                    ", line 12, keeps its fadeCutoff: \"nan\" is refused"}));
    KVX_ToolPreset named;
    // The block is written with a small h, so the 1 read here shows that this key, unlike its
    // value, is accepted in other letter cases.
    ReadBlock(named, Block("ToolPreset", "\tHiddenSurfaceRemovalMethod\tBackface\n"));
    EXPECT_EQ(named.HiddenSurfaceRemovalMethod, 1);
}

// ==== brush tile presets ====

TEST_F(PresetTest, ABrushTilePresetTakesAndGivesBackTheTiling)
{
    KVX_BrushTileManager& tiles = *M().BrushTileManager;
    tiles.SetTilingStyle(2);
    tiles.TileRotationMatrix.m[1] = 0.5f;
    tiles.TileCentre[2] = 3.0f;
    // Width 4 and height 0.5 have the exact reciprocals 0.25 and 2, which allows exact comparison
    // below.
    tiles.SetTileWidth(4.0f);
    tiles.SetTileHeight(0.5f);
    tiles.TileRepeat = 2.0f;
    tiles.AutoAlignTilingWithViewport = 1;
    // The image name lives in the IO manager and the rest of the tiling in the brush tile manager,
    // so Capture has to gather from both.
    M().IOManager->BrushTileImageFileName = "/nowhere/tile.png";
    KVX_BrushTilePreset preset;
    preset.Capture();
    EXPECT_EQ(preset.BrushImageFileName, "/nowhere/tile.png");

    // Puts the tiling back first, so that the values checked after Apply must come from the
    // preset.
    tiles.ResetToDefaults();
    // The same name in other letters: no load (which would fail and clear the name).
    M().IOManager->BrushTileImageFileName = "/NOWHERE/Tile.PNG";
    preset.Apply();
    EXPECT_EQ(tiles.BrushTilingStyle, 2);
    EXPECT_EQ(tiles.TileRotationMatrix.m[1], 0.5f);
    EXPECT_EQ(tiles.TileCentre[2], 3.0f);
    EXPECT_EQ(tiles.TileWidth, 4.0f);
    // The preset holds sizes only, so Apply must leave the reciprocals in step with them: 1 / 4 =
    // 0.25 and 1 / 0.5 = 2.
    EXPECT_EQ(tiles.GetTileWidthReciprocal(), 0.25f);
    EXPECT_EQ(tiles.GetTileHeightReciprocal(), 2.0f);
    EXPECT_EQ(tiles.TileRepeat, 2.0f);
    EXPECT_EQ(tiles.AutoAlignTilingWithViewport, 1);
    // The spelling in upper case is still there, so Apply did not even copy its own name over an
    // equal one.
    EXPECT_EQ(M().IOManager->BrushTileImageFileName, "/NOWHERE/Tile.PNG");
}

TEST_F(PresetTest, ABrushTilePresetLoadsItsImageWhenTheCurrentOneIsAnother)
{
    const std::string image = PathOf("stripes.png");
    // A 4 by 4 image with 4 bytes per pixel, 64 bytes in all.
    std::vector<unsigned char> pixels(4 * 4 * 4, 200);
    ASSERT_TRUE(SaveImageFile(image, pixels.data(), 4, 4, true));
    KVX_BrushTilePreset preset;
    preset.BrushImageFileName = image;
    // This file is not created; only its name matters, as it differs from the preset's and so
    // makes Apply load.
    M().IOManager->BrushTileImageFileName = PathOf("other.png");
    preset.Apply();
    EXPECT_EQ(M().IOManager->BrushTileImageFileName, image);
    EXPECT_EQ(M().BrushTileManager->HasBrushImage, 1);
}

TEST_F(PresetTest, ABrushTilePresetBlockRefusesValuesOutOfRangeWithTheirLine)
{
    KVX_BrushTilePreset preset;
    // Both Style lines below are refused, so this 1 has to survive them.
    preset.Style = 1;
    ReadBlock(preset, Block("BrushTilePreset", "\tStyle\t7\n"
                                               "\tstyle\t-1\n"
                                               "\tTileCentre\t1 2\n"
                                               "\tTileWidth\tinf\n"
                                               "\ttileheight\t3\n"
                                               "\tTileRepeat\t2.5\n"
                                               "\tBRUSHIMAGEFILENAME\t/maps/a b.png\n"
                                               "\tAutoAlignTilingWithViewport\t5\n"));
    EXPECT_EQ(preset.Style, 1);
    // "1 2" is one number short and is refused as a whole; the first component stays 0 and does
    // not become 1.
    EXPECT_EQ(preset.TileCentre[0], 0.0f);
    EXPECT_EQ(preset.TileWidth, 1.0f);
    EXPECT_EQ(preset.TileHeight, 1.0f) << "keys other than Style and the file name are exact";
    EXPECT_EQ(preset.TileRepeat, 2.5f);
    // The name is read to the end of the line, so the space inside it is kept.
    EXPECT_EQ(preset.BrushImageFileName, "/maps/a b.png");
    EXPECT_EQ(preset.AutoAlignTilingWithViewport, 1);
    const std::string at = " in " + PathOf("block.txt") + ", line ";
    // The warnings quote the key as the file spells it, "Style" and then "style". The unknown key
    // tileheight gives none.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "The brush tile preset \"p\"" + at + "4, keeps its Style: \"7\" is refused",
                              "The brush tile preset \"p\"" + at + "5, keeps its style: \"-1\" is refused",
                              "The brush tile preset \"p\"" + at + "6, keeps its TileCentre: \"1 2\" is refused",
                              "The brush tile preset \"p\"" + at + "7, keeps its TileWidth: \"inf\" is refused",
                          }));
    // Reads into the same preset, so Style goes from the kept 1 to 3, and the key is matched in
    // capitals too.
    ReadBlock(preset, Block("BrushTilePreset", "\tSTYLE\t3\n"));
    EXPECT_EQ(preset.Style, 3);

    // A short matrix: the key reader says so and the matrix stays.
    preset.TileRotationMatrix[0] = 2.0f;
    // Fifteen numbers are one short of the matrix, so the reader returns false and element 0 keeps
    // its 2 although the text starts with 1. The stream may be null here because the whole value
    // is in the text.
    EXPECT_FALSE(preset.LoadFromStream_Text_ConsiderCommand(nullptr, "TileRotationMatrix",
                                                            "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"));
    EXPECT_EQ(preset.TileRotationMatrix[0], 2.0f);
    EXPECT_TRUE(
        preset.LoadFromStream_Text_ConsiderCommand(nullptr, "TileRotationMatrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 9"));
    // The sixteenth number lands in the last element, so the numbers fill the matrix in the order
    // of the text.
    EXPECT_EQ(preset.TileRotationMatrix[15], 9.0f);
}

// ==== viewport presets ====

TEST_F(PresetTest, AViewportPresetReadBackRestoresTheFourCamerasTheLayoutAndTheView)
{
    KVX_ViewportManager& views = *M().ViewportManager;
    views.StoreViewportConfiguration(2);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport& viewport = *views.GetViewport(i);
        // Each viewport gets a zoom of its own, 1.5, 2.5 and so on, so that cameras restored to
        // the wrong viewport would be noticed.
        viewport.ForceZoom(1.5f + float(i));
        const float lookAt[3] = {0.1f * float(i), 0.0f, -0.2f};
        viewport.ForceLookAt(lookAt);
        // Only viewport 1 is maximized, which checks that the flag is kept per record and not once
        // for the whole preset.
        viewport.Maximized = i == 1 ? 1 : 0;
    }
    KVX_ViewportPresetB preset;
    preset.SetName("%s", "Four views");
    preset.Capture();
    const std::string text = BlockText(preset);

    // Layout, zoom and maximized flags are moved away from the captured state, so Apply has to
    // bring them back.
    views.StoreViewportConfiguration(5);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        views.GetViewport(i)->ForceZoom(1.0f);
        views.GetViewport(i)->Maximized = 0;
    }
    // A second preset is filled from the text alone, so nothing can come over from the captured
    // object in memory.
    KVX_ViewportPresetB read;
    ReadBlock(read, text);
    // Writing what was just read must give the same text, which covers the keys that have no check
    // of their own below.
    EXPECT_EQ(BlockText(read), text);
    read.Apply();
    EXPECT_EQ(views.GetViewportConfiguration(), 2u);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        SCOPED_TRACE(i);
        KVX_Viewport& viewport = *views.GetViewport(i);
        EXPECT_FLOAT_EQ(viewport.GetZoom(), 1.5f + float(i));
        float lookAt[3];
        viewport.GetLookAt(lookAt);
        // The coordinates pass through decimal text, and 0.1 has no exact binary form, so a small
        // tolerance is allowed.
        EXPECT_NEAR(lookAt[0], 0.1f * float(i), 1e-6f);
        EXPECT_EQ(viewport.Maximized, i == 1 ? 1 : 0);
        EXPECT_STREQ(read.Records[i].GetName(), ("Viewport " + std::to_string(i)).c_str());
    }
}

TEST_F(PresetTest, AViewportPresetBlockRefusesWhatNoViewportTakesWithItsLine)
{
    KVX_ViewportPresetB preset;
    // Differs from the 1 of the other records, so that it shows whether a refused zoom leaves the
    // old value or resets it.
    preset.Records[2].Zoom = 2.0f;
    // The records are numbered 0 to 3, so "Viewport 4" names none and its Zoom is dropped with the
    // rest of its block. Reading goes on behind the closing brace, where "viewportpresetdata" in
    // small letters is still accepted.
    ReadBlock(preset, "ViewportPreset\tv\n{\n"
                      "\tName\tv\n"
                      "\tviewportConfiguration\t6\n"
                      "\tspecialDisplayMode\t5\n"
                      "\tViewportPresetData\tViewport 4\n"
                      "\t{\n"
                      "\t\tZoom\t3\n"
                      "\t}\n"
                      "\tviewportpresetdata\tViewport 2\n"
                      "\t{\n"
                      "\t\tName\tElsewhere\n"
                      "\t\tZoom\t-1\n"
                      "\t\tZoom\tinf\n"
                      "\t\tLookAt\tnan 0 0\n"
                      "\t\tzoom\t5\n"
                      "\t\tAutoView\t1\n"
                      "\t}\n"
                      "\tSpecialDisplayMode\t2\n"
                      "}\n");
    EXPECT_EQ(preset.ViewportConfiguration, 5);
    // Both lines fail, for different reasons: 5 is refused with a warning, while the key with a
    // capital S is not recognized and is passed over silently.
    EXPECT_EQ(preset.SpecialDisplayMode, 0);
    // The two bad Zoom lines are refused, and "zoom" in small letters is not this key, so its 5 is
    // not taken either.
    EXPECT_EQ(preset.Records[2].Zoom, 2.0f);
    // AutoView comes after the refused lines, so a refusal skips one key and not the rest of the
    // record.
    EXPECT_EQ(preset.Records[2].AutoView, 1);
    // The Name line does take effect while the block is read, as the warnings say "Elsewhere", but
    // the record has its numbered name again afterwards.
    EXPECT_STREQ(preset.Records[2].GetName(), "Viewport 2");
    for (int i : {0, 1, 3}) EXPECT_EQ(preset.Records[i].Zoom, 1.0f) << i;
    const std::string at = " in " + PathOf("block.txt") + ", line ";
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{
                  "The viewport preset \"v\"" + at + "4, keeps its viewportConfiguration: \"6\" is refused",
                  "The viewport preset \"v\"" + at + "5, keeps its specialDisplayMode: \"5\" is refused",
                  "The viewport preset record \"Elsewhere\"" + at + "13, keeps its Zoom: \"-1\" is refused",
                  "The viewport preset record \"Elsewhere\"" + at + "14, keeps its Zoom: \"inf\" is refused",
                  "The viewport preset record \"Elsewhere\"" + at + "15, keeps its LookAt: \"nan 0 0\" is refused",
              }));
    // A short matrix: the record's key reader says so.
    EXPECT_FALSE(preset.Records[0].LoadFromStream_Text_ConsiderCommand(nullptr, "RotationMatrix", "1 0 0"));
}

// A zoom too small for the file's eight decimals would be written as 0 and refused when
// read back: it is refused when read, and written as the smallest the file holds.
TEST_F(PresetTest, AViewportPresetZoomReadsBackAsItWasWritten)
{
    KVX_ViewportPresetData record;
    record.Zoom = 2.0f;
    // With eight decimals 0.000000004 rounds to 0.00000000, just as 1e-38 does, and a zoom of 0
    // could not be read back.
    for (const char* tiny : {"1e-38", "0.000000004"}) {
        // The result is true although the value is refused: it says that the key was recognized,
        // not that the value was stored.
        EXPECT_TRUE(record.LoadFromStream_Text_ConsiderCommand(nullptr, "Zoom", tiny));
        EXPECT_EQ(record.Zoom, 2.0f) << tiny;
    }
    // Set directly and not through the reader, which would refuse it, so that the writer alone has
    // to raise it to the smallest number the file can show.
    record.Zoom = 1e-38f;
    const std::string text = Written([&](std::FILE* f) { EXPECT_TRUE(record.SaveToStream_Text(f, true)); });
    EXPECT_NE(text.find("\tZoom\t0.00000001\n"), std::string::npos) << text;
    KVX_ViewportPresetData back;
    EXPECT_TRUE(back.LoadFromStream_Text_ConsiderCommand(nullptr, "Zoom", "0.00000001"));
    // The smallest written value is itself accepted, so a raised zoom survives the next reading.
    EXPECT_EQ(back.Zoom, 1e-8f);
}

} // namespace preset_test
