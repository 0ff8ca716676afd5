// The brush on a real engine: the "Brush Tip" page with and without a brush image, the
// "Brush Control" page by the tool's flags, and the strip in the main frame's bottom bar.
//
// Map of this file:
//   fixture
//   brush tip page
//   brush control page
//   the strip
#include "PanelsFixture.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/panels/BrushPanels.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/panel.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// ==== fixture ====

class FlaggedTool : public KVX_Tool {
public:
    // The flags are a parameter so that one class can stand for a tool that honours the angle fade
    // and for one that does not.
    explicit FlaggedTool(uint32_t flags)
    {
        SetName("%s", "Flagged Tool");
        BehaviourFlags = flags;
    }
};

class BrushPagesTest : public PanelsTest {
protected:
    void TearDown() override
    {
        // The switch is shared state that outlives a test, so it is put back to off for whichever
        // test runs next.
        AngleFade.store(false);
        PanelsTest::TearDown();
    }
    // Takes a fresh snapshot of the controls on each call and answers "missing" for an unknown
    // label, so a test can compare states without a null check. The snapshot is held in a local
    // because the found pointer refers into it.
    std::string StateOf(const std::string& label)
    {
        const std::vector<LocatedControl> controls = Located();
        const LocatedControl* c = Find(controls, label);
        return c ? c->State : "missing";
    }
    // A 32 x 32 brush image: the left half red and fully transparent, the right half green
    // and opaque.
    void LoadHalfTransparentImage()
    {
        std::vector<unsigned char> rgba(32 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Four bytes per pixel, row after row: pixel x = 16, y = 1 starts at byte 4 * (32
                // + 16) = 192.
                unsigned char* p = &rgba[size_t(4 * (32 * y + x))];
                const bool left = x < 16;
                // The transparent half still carries full red, so code that ignored alpha would
                // show red instead of what lies beneath.
                p[0] = left ? 255 : 0, p[1] = left ? 0 : 200, p[2] = 0, p[3] = left ? 0 : 255;
            }
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(Managers().BrushTileManager->SetBrushTexture(rgba.data(), 32, 32, 4, nullptr));
    }
};

// ==== brush tip page ====

TEST_F(BrushPagesTest, WithoutABrushImageThePageOffersNoneAndGreysTheImageOptions)
{
    Build<BrushControlPanel>(266);
    // The result may only be compared with null here, since it points into a temporary list that
    // ends with the statement.
    ASSERT_NE(Find(Located(), "[ None ]", "link"), nullptr);
    for (const int text : {342, 1485, 367, 1724, 767, 768}) EXPECT_EQ(StateOf(UIText(text)), "disabled") << text;
    // These three labels only have to be present; their state is not checked.
    for (const int text : {436, 362, 363}) EXPECT_NE(StateOf(UIText(text)), "missing") << text;
    int images = 0;
    // Adds one for each control of kind "image". The count is 1 without a brush image and 2 with
    // one, as the next test expects.
    for (const LocatedControl& c : Located()) images += c.Kind == "image";
    EXPECT_EQ(images, 1);
}

TEST_F(BrushPagesTest, WithABrushImageTheOptionsWakeAndTileSetupFollowsTiling)
{
    LoadHalfTransparentImage();
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    // Tiling is set explicitly so that the first build does not depend on the manager's initial
    // value.
    tiles.TileBrushTexture = 0;
    Build<BrushControlPanel>(266);
    EXPECT_EQ(Find(Located(), "[ None ]"), nullptr);
    // Text 1485 is left out of this list: it needs tiling as well as an image, and is checked by
    // itself on both sides of the switch.
    for (const int text : {342, 367, 1724, 767, 768}) EXPECT_EQ(StateOf(UIText(text)), "enabled") << text;
    EXPECT_EQ(StateOf(UIText(1485)), "disabled");
    tiles.TileBrushTexture = 1;
    // The page is built again after the change, so the new state is read from a fresh page.
    Build<BrushControlPanel>(266);
    EXPECT_EQ(StateOf(UIText(1485)), "enabled");
    int images = 0;
    for (const LocatedControl& c : Located()) images += c.Kind == "image";
    EXPECT_EQ(images, 2);
}

// ==== brush control page ====

TEST_F(BrushPagesTest, TheFadeSpinsFollowTheSwitchAndTheToolsFlags)
{
    // Without a current tool the page has no controls at all, not disabled ones.
    Tools().CurrentTool = nullptr;
    Build<ControlToolPanel>();
    EXPECT_TRUE(Located().empty());
    FlaggedTool honours(KVX_Tool::HonoursAngleFade), plain(0);
    const std::string falloff = std::string(UIText(855)), cutoff = std::string(UIText(1674));
    // The box depends on the tool's flag alone, while the spins need both the flag and the switch.
    // The third case leaves the switch on with a tool that lacks the flag, and everything is
    // disabled.
    struct Case {
        KVX_Tool* Tool;
        bool On;
        const char* Box;
        const char* Spins;
    } cases[] = {
        {&honours, false, "enabled", "disabled"},
        {&honours, true, "enabled", "enabled"},
        {&plain, true, "disabled", "disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Tool->GetName()) + (c.On ? " on" : " off"));
        Tools().CurrentTool = c.Tool;
        AngleFade.store(c.On);
        Build<ControlToolPanel>();
        EXPECT_EQ(StateOf(UIText(272)), c.Box);
        const std::vector<LocatedControl> controls = Located();
        for (const std::string& label : {falloff, cutoff}) {
            // The kind is part of the search, so another control with the same label cannot be
            // taken for the spin.
            const LocatedControl* spin = Find(controls, label, "spin");
            ASSERT_NE(spin, nullptr) << label;
            EXPECT_EQ(spin->State, c.Spins) << label;
        }
        EXPECT_EQ(StateOf(UIText(163)), "disabled");
    }
    // The tools are locals of this test, so the manager must let go of them before they are
    // destroyed.
    Tools().CurrentTool = nullptr;
}

// ==== the strip ====

TEST_F(BrushPagesTest, TheStripRebuildsOneSetOfControlsAndComposesTheImageOverItsColour)
{
    MiniBrushTipPanel* strip = Frame->GetBrushTipPanel();
    ASSERT_NE(strip, nullptr);
    // A replaced control can still be in the strip's child list after it is discarded, so only
    // children the application has not marked that way are counted.
    const auto live = [&] {
        int n = 0;
        for (wxWindow* child : strip->GetChildren()) n += !App->IsDiscarded(child);
        return n;
    };
    // Without the picture "NoTexture" the strip stops after the shape preview.
    const bool made = !FindTexture("NoTexture");
    // Remembers whether this test supplied the picture, so that the registry is destroyed at the
    // end only if it was created here.
    if (made) {
        strip->Rebuild();
        EXPECT_EQ(live(), 2);
        EXPECT_EQ(strip->GetPrimarySwatch(), nullptr);
        CreateTextureRegistry();
        auto* pixels = static_cast<unsigned char*>(MemAlloc(32 * 32 * 3));
        // Three bytes per pixel, all 90, give a plain grey picture without alpha.
        std::memset(pixels, 90, 32 * 32 * 3);
        AddTexture("NoTexture", pixels, 32, 32, false);
    }
    strip->Rebuild();
    // The address is kept to tell reuse from replacement: a second rebuild with nothing changed
    // must return this same panel.
    wxPanel* const kept = strip->GetPrimarySwatch();
    strip->Rebuild();
    EXPECT_EQ(live(), 5);
    ASSERT_NE(strip->GetPrimarySwatch(), nullptr);
    // Nothing it shows changed: the same controls stay.
    EXPECT_EQ(strip->GetPrimarySwatch(), kept);
    EXPECT_EQ(strip->GetPrimarySwatch()->GetPosition(), wxPoint(0, 61));
    // The swatches sit side by side: the first is 32 wide and starts at 0, so the second starts at
    // 32.
    EXPECT_EQ(strip->GetSecondarySwatch()->GetPosition(), wxPoint(32, 61));
    EXPECT_EQ(strip->GetPrimarySwatch()->GetSize(), wxSize(32, 32));
    const float* primary = GetApplication()->PrimaryColor;
    EXPECT_EQ(strip->GetPrimarySwatch()->GetBackgroundColour(),
              wxColour(BaseWindowUtilities::ColourByte(primary[0]), BaseWindowUtilities::ColourByte(primary[1]),
                       BaseWindowUtilities::ColourByte(primary[2])));
    // A new colour is a new strip.
    float* colour = GetApplication()->PrimaryColor;
    // The pointer refers to the application's live colour, so the values are copied before one is
    // changed.
    const float before[3] = {colour[0], colour[1], colour[2]};
    // Moves red by at least half its range whatever it was: 0.8 becomes 0 and 0.2 becomes 1, so
    // the strip has a clear change to notice.
    colour[0] = before[0] > 0.5f ? 0.0f : 1.0f;
    strip->Rebuild();
    EXPECT_NE(strip->GetPrimarySwatch(), kept);
    // Still five, so the old controls were discarded and not left beside the new ones.
    EXPECT_EQ(live(), 5);
    EXPECT_EQ(strip->GetPrimarySwatch()->GetBackgroundColour().Red(), BaseWindowUtilities::ColourByte(colour[0]));
    // Puts the application's colour back and rebuilds, so the image checks below start from the
    // original strip.
    std::copy(before, before + 3, colour);
    strip->Rebuild();
    // A transparent pixel of the brush image shows the strip's colour, an opaque one its own.
    LoadHalfTransparentImage();
    const wxColour background = strip->GetBackgroundColour();
    std::vector<unsigned char> pixels;
    // Stops here on failure, because the pointers below index straight into the returned pixels.
    ASSERT_TRUE(BrushImagePreview(MiniBrushTipPanel::PreviewSide, background, pixels));
    // The preview has three bytes per pixel and rows of 32. Column 4 of row 10 starts at byte 972
    // and column 28 at 1044, both well away from the edge between the halves at column 16.
    const unsigned char* left = &pixels[3 * (32 * 10 + 4)];
    const unsigned char* right = &pixels[3 * (32 * 10 + 28)];
    EXPECT_EQ(wxColour(left[0], left[1], left[2]), background);
    EXPECT_EQ(wxColour(right[0], right[1], right[2]), wxColour(0, 200, 0));
    strip->Rebuild();
    EXPECT_EQ(live(), 5);
    if (made) DestroyTextureRegistry();
}

} // namespace
