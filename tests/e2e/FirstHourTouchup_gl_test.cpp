// The touch-up brushes of a first hour, end to end on the real program: the Light
// Adjustment and Retouch Brushes chosen by tool presets the project holds (applied by keys
// bound to "UseToolPreset"), then the Light Adjustment and Color Adjustment Brushes and the
// Paint Eraser chosen with their Type and Strength on the menu frame's Paint Tools pages;
// strokes dragged across the torso's front seam in the large viewport, with Alt held through
// the press where a Type's other mode is wanted; the map read back from saves after each
// stroke and after Ctrl+Z.
// A failing test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
#include "MenuFramePages.h"

#include "brushes/KVX_ColorBrush.h"
#include "brushes/KVX_RetouchBrush.h"
#include "brushes/KVX_TouchupVariants.h"
#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "materials/LayerBlendModes.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace first_hour_touchup {

using namespace first_hour;
namespace fs = std::filesystem;

// Keys the user assigned: the colour map in the view, one per tool preset.
constexpr int ColourMapsKey = 'T', DarkenKey = 'J', ContrastKey = 'K', BlurKey = 'L';

struct ToolPresetSpec {
    const char* Name;
    std::function<bool(const KVX_Tool*)> IsTool;
    int32_t TypeItem; // the item of the tool's "Type" list
    const char* Strength;
};

// A tool as the menu frame's pages choose it: its entry, the item of its "Type" list (-1:
// left as it is) and its Strength, with the labels and texts the pages show for them.
struct PageChoice {
    PageChoice(std::function<bool(const KVX_Tool*)> isTool, int32_t typeItem, float strength)
        : IsTool(std::move(isTool)), TypeItem(typeItem), Strength(strength)
    {}
    std::function<bool(const KVX_Tool*)> IsTool;
    int32_t TypeItem;
    float Strength;
    std::string Tool, Type, TypeText, StrengthLabel, StrengthText;
};

KVX_Tool* FindTool(KVX_WorkerManager& m, const std::function<bool(const KVX_Tool*)>& isTool)
{
    KVX_Tool* tool = nullptr;
    for (const auto& owned : m.ToolManager->GetOwnedTools())
        if (isTool(owned.get())) tool = owned.get();
    if (tool) {
        m.ToolManager->SetCurrentTool(nullptr, tool);
        tool->ClearParameters();
        tool->RebuildParameters();
    }
    return tool;
}

KVX_Parameter* TypeParameter(const KVX_Tool& tool)
{
    KVX_Parameter* type = nullptr;
    for (size_t i = 0; i < tool.GetParameterCount(); ++i)
        if (tool.GetParameter(i)->Kind == KVX_Parameter::Choice) type = tool.GetParameter(i);
    return type;
}

// The labels and texts of each choice, as the engine names them.
std::string NamePageChoices(KVX_WorkerManager& m, std::vector<PageChoice>& choices)
{
    for (PageChoice& choice : choices) {
        KVX_Tool* tool = FindTool(m, choice.IsTool);
        if (!tool) return "no tool for a page choice";
        choice.Tool = tool->GetName();
        const KVX_Parameter* strength = tool->GetStrengthParameter();
        if (!strength) return choice.Tool + " has no Strength";
        choice.StrengthLabel = strength->GetName();
        std::ostringstream text;
        text << choice.Strength * (strength->ShowAsPercent ? 100.0f : 1.0f);
        choice.StrengthText = text.str();
        if (choice.TypeItem < 0) continue;
        KVX_Parameter* type = TypeParameter(*tool);
        if (!type || !type->Handler) return choice.Tool + " has no Type";
        WEMEvent item(type->GetID(), KVX_Parameter::RequestItemName);
        item.IntParameter = choice.TypeItem;
        const char* name = type->Handler(&item) ? item.GetStringParameter(0) : nullptr;
        if (!name) return choice.Tool + ": no text for its Type item";
        choice.Type = type->GetName();
        choice.TypeText = name;
    }
    return "";
}

// The project's tool presets, written into the fixture project by the engine's own writer:
// each stores its tool, the item of its "Type" list and its "Strength". The page choices
// are named by the same engine.
std::string AddToolPresets(const std::string& path, const std::vector<ToolPresetSpec>& specs,
                           std::vector<PageChoice>& choices)
{
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return "the fixture project did not load";
    KVX_WorkerManager& m = engine.Managers();
    if (std::string named = NamePageChoices(m, choices); !named.empty()) return named;
    for (const ToolPresetSpec& spec : specs) {
        KVX_Tool* tool = FindTool(m, spec.IsTool);
        if (!tool) return std::string("no tool for the preset ") + spec.Name;
        auto* preset = dynamic_cast<KVX_ToolPreset*>(m.PresetManager->CreateToolPreset());
        if (!preset) return "no tool preset was made";
        preset->SetName("%s", spec.Name);
        const KVX_Parameter* strength = tool->GetStrengthParameter();
        const KVX_Parameter* type = TypeParameter(*tool);
        if (!strength || !type) return std::string("the tool of ") + spec.Name + " has no Strength or Type";
        preset->ParameterValues = {{type->GetName(), std::to_string(spec.TypeItem)},
                                   {strength->GetName(), spec.Strength}};
    }
    return m.IOManager->SaveProjectFile(path, true) ? "" : "the project was not saved again";
}

bool IsLightAdjustment(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_LightAdjustBrush*>(tool) != nullptr;
}
bool IsRetouch(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_RetouchBrush*>(tool) != nullptr;
}
bool IsColourAdjustment(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_ColorCorrectionBrush*>(tool) != nullptr;
}

using Triple = std::array<unsigned char, 3>;

// The colours a stroke that moves a texel of colour c toward n gives it, one per stroke
// alpha 1..255: c + trunc((n - c) x a / 255) in each channel.
std::set<Triple> BlendOutputs(const unsigned char* c, const Triple& n)
{
    std::set<Triple> out;
    for (int a = 1; a <= 255; ++a) {
        Triple t;
        for (int k = 0; k < 3; ++k) t[size_t(k)] = (unsigned char)(c[k] + (n[size_t(k)] - c[k]) * a / 255);
        out.insert(t);
    }
    return out;
}

// Through the contrast curve the mode reads at full strength on white.
std::set<Triple> ContrastOutputs(const unsigned char* c, int row)
{
    const Triple n{ContrastCurveTable[row][c[0]], ContrastCurveTable[row][c[1]], ContrastCurveTable[row][c[2]]};
    return BlendOutputs(c, n);
}

// Colour c with its hue byte turned by step, lightness and saturation kept.
Triple HueTurned(const unsigned char* c, int step)
{
    uint8_t hsl[3];
    Triple n;
    RGBToHSL(hsl, c);
    hsl[0] = uint8_t(hsl[0] + step);
    HSLToRGB(n.data(), hsl);
    return n;
}

// Channels raised by one amount 1..127 (Lightness Up-Down at Strength 0.5), capped at 255.
std::set<Triple> RaisedOutputs(const unsigned char* c)
{
    std::set<Triple> out;
    for (int d = 1; d <= 127; ++d)
        out.insert({(unsigned char)std::min(c[0] + d, 255), (unsigned char)std::min(c[1] + d, 255),
                    (unsigned char)std::min(c[2] + d, 255)});
    return out;
}

// Where a stroke changed the map.
struct Changes {
    int Count = 0, Top = MapSide, Bottom = -1, First = MapSide, Last = -1, MiddleRow = -1;
};
Changes Compare(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after)
{
    Changes c;
    std::vector<int> perRow(MapSide, 0);
    for (int y = 0; y < MapSide; ++y)
        for (int x = 0; x < MapSide; ++x)
            if (std::memcmp(Texel(after, x, y), Texel(before, x, y), 3) != 0) {
                ++c.Count, ++perRow[size_t(y)];
                c.Top = std::min(c.Top, y), c.Bottom = std::max(c.Bottom, y);
                c.First = std::min(c.First, x), c.Last = std::max(c.Last, x);
            }
    c.MiddleRow = int(std::max_element(perRow.begin(), perRow.end()) - perRow.begin());
    return c;
}

const int SeamLeft = int(FrontSeamLeftU * MapSide), SeamRight = int(FrontSeamRightU * MapSide);

// A short horizontal band on the torso reaching over the front seam, nowhere near the back
// seam at the islands' outer edges.
void ExpectAcrossTheSeamOnly(const Changes& c)
{
    ASSERT_GT(c.Count, 0) << "the stroke changed nothing";
    EXPECT_LT(c.First, SeamLeft - 20);
    EXPECT_GT(c.Last, SeamRight + 20);
    EXPECT_LT(c.Bottom - c.Top, MapSide / 6) << "rows " << c.Top << " to " << c.Bottom;
    EXPECT_LT(c.Count, MapSide * MapSide / 20);
    EXPECT_GT(c.First, int(0.1 * MapSide));
    EXPECT_LT(c.Last, int(0.9 * MapSide));
}

bool IsEraser(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_EraserBrush*>(tool) != nullptr;
}

class FirstHourTouchup : public MenuFrameTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // "Lightness Up-Down" is the Light Adjustment Brush's first Type (Darken with Alt),
        // "Contrast Up-Down" its fifth; "Hue Up-Down" the Color Adjustment Brush's seventh.
        ASSERT_EQ(AddToolPresets(ProjectPath,
                                 {{"Darken", IsLightAdjustment, 0, "0.5"},
                                  {"Contrast", IsLightAdjustment, 4, "1"},
                                  {"Blur", IsRetouch, 0, "1"}},
                                 Pages),
                  "");
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{ColourMapsKey, 0, "SetViewportDisplayTextureChannel", "Color"},
                                                    {DarkenKey, 0, "UseToolPreset", "Darken"},
                                                    {ContrastKey, 0, "UseToolPreset", "Contrast"},
                                                    {BlurKey, 0, "UseToolPreset", "Blur"}}));
        std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";
    }

    // A key the user bound (a tool preset, the view's channel), pressed with the pointer
    // over the view's header.
    bool ChooseTool(int presetKey)
    {
        return e2e::Xdo({"mousemove", "--sync", std::to_string(Main.CentreX()), std::to_string(Main.Y + 5)}) &&
               Keys(std::string(1, char(std::tolower(presetKey))));
    }

    // The tool chosen on the menu frame's Paint Tools pages: its entry, the item of its Type
    // list and its Strength typed in; then the menu frame put away.
    bool ChooseOnPages(const PageChoice& choice)
    {
        if (!ShowMenu(Frame)) return false;
        // The menu frame shows again the secondary menu it showed last.
        if (!e2e::FindControl(Log().Newest(), "ToolListPanel", choice.Tool))
            ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", choice.Tool);
        e2e::Control strength = ChooseAndWait("ToolListPanel", choice.Tool, "ToolPanel", choice.StrengthLabel, "spin");
        if (HasFailure()) return false;
        if (choice.TypeItem >= 0) {
            const std::vector<e2e::Control> controls = Log().Newest();
            const e2e::Control* type = e2e::FindControl(controls, "ToolPanel", choice.Type, "choice");
            if (!type) return false;
            if (type->Value != choice.TypeText) {
                PickFromChoice(*type, choice.TypeItem, choice.TypeText);
                const std::vector<e2e::Control> rebuilt = Log().Newest();
                const e2e::Control* spin = e2e::FindControl(rebuilt, "ToolPanel", choice.StrengthLabel, "spin");
                if (!spin || HasFailure()) return false;
                strength = *spin;
            }
        }
        return TypeInto(strength, choice.StrengthText) && HideMenu() && Focus(Frame);
    }

    // Across the front seam on the torso's middle, with a key held through the press.
    bool StrokeAcrossTheSeam(const std::string& held = "")
    {
        const int y = Main.CentreY(), reach = Main.Height * 8 / 100;
        if (!held.empty() && !e2e::Xdo({"keydown", held})) return false;
        const bool dragged = Drag(Main.CentreX() - reach, y, Main.CentreX() + reach, y, 24);
        if (!held.empty() && !e2e::Xdo({"keyup", held})) return false;
        std::this_thread::sleep_for(500ms);
        return dragged;
    }

    // The keys, then Ctrl+S (the first save names the file); the saved map read back.
    std::vector<unsigned char> SaveAfter(const std::string& keys)
    {
        if (!keys.empty()) EXPECT_TRUE(Keys(keys));
        if (!fs::exists(Saved)) {
            EXPECT_TRUE(Keys("ctrl+s"));
            EXPECT_TRUE(TypeIntoDialog("Save", fs::path(Saved).filename().string())) << "no save dialog took the name";
            EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(Saved); })) << "Ctrl+S saved nothing";
        } else {
            const auto before = fs::last_write_time(Saved);
            std::this_thread::sleep_for(20ms); // a later write time
            EXPECT_TRUE(Keys("ctrl+s"));
            EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(Saved) != before; }))
                << "Ctrl+S saved nothing";
        }
        return ReadProjectMapBytes(Saved);
    }

    // Every texel the stroke changed is one of the outputs its kernel gives its checker
    // colour; the first few that are not are reported.
    void ExpectOutputsOnly(const std::vector<unsigned char>& original, const std::vector<unsigned char>& after,
                           const Changes& c, const std::set<Triple>& light, const std::set<Triple>& dark)
    {
        int strays = 0;
        for (int y = c.Top; y <= c.Bottom; ++y)
            for (int x = c.First; x <= c.Last; ++x) {
                const unsigned char *b = Texel(original, x, y), *a = Texel(after, x, y);
                if (std::memcmp(a, b, 3) == 0) continue;
                const Triple t{a[0], a[1], a[2]};
                const std::set<Triple>& outputs = std::memcmp(b, LightTexel, 3) == 0 ? light : dark;
                if (!outputs.count(t) && strays++ < 5)
                    ADD_FAILURE() << "texel " << x << ", " << y << ": " << int(b[0]) << " " << int(b[1]) << " "
                                  << int(b[2]) << " -> " << int(a[0]) << " " << int(a[1]) << " " << int(a[2]);
            }
        EXPECT_EQ(strays, 0);
    }

    // Lightness Up-Down at Strength 0.5, Hue Up-Down at Strength 1, the Paint Eraser.
    std::vector<PageChoice> Pages = {{IsLightAdjustment, 0, 0.5f}, {IsColourAdjustment, 6, 1.0f}, {IsEraser, -1, 1.0f}};
    e2e::WindowInfo Frame;
    Rect Main;
    std::string Saved;
};

TEST_F(FirstHourTouchup, TouchupStrokesChangeTheMapAsTheirKernelsSayAndUndoTakesThemBack)
{
    const std::vector<unsigned char> original = ReadProjectMapBytes(ProjectPath);
    ASSERT_EQ(original.size(), size_t(MapSide) * MapSide * 3);
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    Frame = frame;
    Main = MainViewport(frame);
    Saved = Home + "/project/touchup.velvoraPrism";
    ASSERT_GE(FigureSamples(FigureSettled(Main, ShowBudget)), 12);
    ASSERT_TRUE(ChooseTool(ColourMapsKey)) << "the colour map's key";

    // Lightness Up-Down with Alt is Darken: each changed texel is its checker colour less
    // one amount in all three channels, at most the stroke alpha at Strength 0.5.
    ASSERT_TRUE(ChooseTool(DarkenKey));
    ASSERT_TRUE(StrokeAcrossTheSeam("alt"));
    const std::vector<unsigned char> darkened = SaveAfter("");
    ASSERT_EQ(darkened.size(), original.size());
    const Changes dark = Compare(original, darkened);
    ExpectAcrossTheSeamOnly(dark);
    // The amount that lowered all three channels alike (floored at 0), or 0.
    const auto amount = [&](int x, int y) {
        const unsigned char *b = Texel(original, x, y), *a = Texel(darkened, x, y);
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, b[k] - a[k]);
        for (int k = 0; k < 3; ++k)
            if (a[k] != std::max(b[k] - d, 0)) return 0;
        return d;
    };
    int inconsistent = 0;
    for (int y = dark.Top; y <= dark.Bottom; ++y)
        for (int x = dark.First; x <= dark.Last; ++x) {
            if (std::memcmp(Texel(darkened, x, y), Texel(original, x, y), 3) == 0) continue;
            const int d = amount(x, y);
            if ((d < 1 || d > 127) && inconsistent++ < 5) {
                const unsigned char *b = Texel(original, x, y), *a = Texel(darkened, x, y);
                ADD_FAILURE() << "texel " << x << ", " << y << ": " << int(b[0]) << " " << int(b[1]) << " " << int(b[2])
                              << " -> " << int(a[0]) << " " << int(a[1]) << " " << int(a[2]);
            }
        }
    // The tip covers the stroke's middle row at least four fifths: 0.8 x 0.5 x 255 and more.
    for (const int x : {SeamLeft - 40, SeamLeft - 3, SeamRight + 2, SeamRight + 40})
        EXPECT_GE(amount(x, dark.MiddleRow), 100) << "texel " << x << ", " << dark.MiddleRow;
    EXPECT_EQ(inconsistent, 0);
    EXPECT_TRUE(SaveAfter("ctrl+z") == original) << "Ctrl+Z did not give back the map byte for byte";

    // Contrast Up-Down at Strength 1 reads row 254 of the curves, and with Alt row 0.
    ASSERT_TRUE(ChooseTool(ContrastKey));
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "Alt: contrast down" : "contrast up");
        ASSERT_TRUE(StrokeAcrossTheSeam(alt ? "alt" : ""));
        const std::vector<unsigned char> contrasted = SaveAfter("");
        const Changes c = Compare(original, contrasted);
        ExpectAcrossTheSeamOnly(c);
        const int row = alt ? 0 : 254;
        ExpectOutputsOnly(original, contrasted, c, ContrastOutputs(LightTexel, row), ContrastOutputs(DarkTexel, row));
        ASSERT_TRUE(Keys("ctrl+z"));
    }

    // Blur moves the texels toward the blurred view under the stroke, on both sides.
    ASSERT_TRUE(ChooseTool(BlurKey));
    ASSERT_TRUE(StrokeAcrossTheSeam());
    const std::vector<unsigned char> blurred = SaveAfter("");
    ExpectAcrossTheSeamOnly(Compare(original, blurred));
    EXPECT_TRUE(SaveAfter("ctrl+z") == original) << "Ctrl+Z did not give back the map byte for byte";

    // Lightness Up-Down at Strength 0.5: one amount of at most 127 raises all three
    // channels, capped at 255; the middle row gains 100 and more.
    ASSERT_TRUE(ChooseOnPages(Pages[0]));
    ASSERT_TRUE(StrokeAcrossTheSeam());
    const std::vector<unsigned char> lightened = SaveAfter("");
    const Changes light = Compare(original, lightened);
    ExpectAcrossTheSeamOnly(light);
    ExpectOutputsOnly(original, lightened, light, RaisedOutputs(LightTexel), RaisedOutputs(DarkTexel));
    for (const int x : {SeamLeft - 40, SeamLeft - 3, SeamRight + 2, SeamRight + 40}) {
        const unsigned char *b = Texel(original, x, light.MiddleRow), *a = Texel(lightened, x, light.MiddleRow);
        // The darkest channel, which no cap stops short.
        const size_t k = size_t(std::min_element(b, b + 3) - b);
        EXPECT_GE(int(a[k]) - int(b[k]), 100) << "texel " << x << ", " << light.MiddleRow;
    }
    // Each later stroke starts from the map its undo gave back: a texel left over would not
    // be one of that stroke's outputs.
    ASSERT_TRUE(Keys("ctrl+z"));

    // Hue Up-Down at Strength 1 turns both checker colours by a third of the hue circle
    // (85 hue steps) where the stroke is full, and part of the way where it fades.
    ASSERT_TRUE(ChooseOnPages(Pages[1]));
    ASSERT_TRUE(StrokeAcrossTheSeam());
    const std::vector<unsigned char> turned = SaveAfter("");
    const Changes hue = Compare(original, turned);
    ExpectAcrossTheSeamOnly(hue);
    const Triple lightTurned = HueTurned(LightTexel, 85), darkTurned = HueTurned(DarkTexel, 85);
    ExpectOutputsOnly(original, turned, hue, BlendOutputs(LightTexel, lightTurned),
                      BlendOutputs(DarkTexel, darkTurned));
    int fullLight = 0, fullDark = 0;
    for (int x = hue.First; x <= hue.Last; ++x) {
        const unsigned char* a = Texel(turned, x, hue.MiddleRow);
        fullLight += std::memcmp(a, lightTurned.data(), 3) == 0;
        fullDark += std::memcmp(a, darkTurned.data(), 3) == 0;
    }
    EXPECT_GT(fullLight, 10) << "the light checker colour turned fully nowhere on the middle row";
    EXPECT_GT(fullDark, 10) << "the dark checker colour turned fully nowhere on the middle row";
    ASSERT_TRUE(Keys("ctrl+z"));

    // The Paint Eraser on a map without an alpha mask paints the secondary colour, white:
    // each changed texel moved toward it by one weight in all three channels. The corners'
    // white interpolates to 0.99999994 at some texels, which paint toward 254 there.
    ASSERT_TRUE(ChooseOnPages(Pages[2]));
    ASSERT_TRUE(StrokeAcrossTheSeam());
    const std::vector<unsigned char> erased = SaveAfter("");
    const Changes erase = Compare(original, erased);
    ExpectAcrossTheSeamOnly(erase);
    const auto towardWhite = [](const unsigned char* c) {
        std::set<Triple> out = BlendOutputs(c, {255, 255, 255});
        out.merge(BlendOutputs(c, {254, 254, 254}));
        return out;
    };
    ExpectOutputsOnly(original, erased, erase, towardWhite(LightTexel), towardWhite(DarkTexel));
    EXPECT_TRUE(SaveAfter("ctrl+z") == original) << "Ctrl+Z did not give back the map byte for byte";

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace first_hour_touchup
