// The tool strip, the work-mode tabs and the tool menus without a display: what the strip
// lists by work mode, how the buttons fill their rows, the brush controls at the bottom,
// the tabs' work mode and the menus filled from the tool lists.
#include "BuiltPictures.h"
#include "EngineWindowScene.h"

#include "brushes/KVX_BrushTileManager.h"
#include "engine_gui/KVX_ColorSelectionNode.h"
#include "engine_gui/KVX_ToolButton.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "materials/TWEMImageMap.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "tgui/TGui_Menu.h"

#include <set>

namespace {

// The fixture reads the live strip back through its child nodes, so the tests judge what was built
// and not what was asked for. ToolButtons walks the children, ToolIDs reduces them to a set, and
// Lists and ListsNoneOf compare that set with a tool list. The helpers cache nothing, so a call
// after a rebuild sees the new strip.
class ToolStripTest : public EngineWindowScene {
protected:
    // The strip's tool buttons, in strip order.
    std::vector<KVX_ToolButton*> ToolButtons()
    {
        std::vector<KVX_ToolButton*> out;
        // The cast passes over children of other kinds, so whatever else hangs on the strip never
        // reaches the checks on tool buttons.
        for (TGui_Node* child = Window().ToolStrip->FirstChild; child; child = child->NextSibling)
            if (auto* button = dynamic_cast<KVX_ToolButton*>(child)) out.push_back(button);
        return out;
    }
    std::set<uint32_t> ToolIDs()
    {
        // A set drops order and duplicates: the helpers built on it prove that a tool is present,
        // not where it stands or how often.
        std::set<uint32_t> ids;
        for (KVX_ToolButton* button : ToolButtons()) ids.insert(button->ToolID);
        return ids;
    }
    static std::vector<uint32_t> IDsOf(const KVX_ToolList& list)
    {
        std::vector<uint32_t> ids;
        for (KVX_Tool* tool : list)
            if (tool) ids.push_back(tool->GetID());
        return ids;
    }
    bool Lists(const KVX_ToolList& list)
    {
        // True when each tool of the list has a button. Further buttons on the strip don't matter,
        // and a list without tools passes.
        const std::set<uint32_t> shown = ToolIDs();
        for (uint32_t id : IDsOf(list))
            if (!shown.count(id)) return false;
        return true;
    }
    bool ListsNoneOf(const KVX_ToolList& list)
    {
        // Not the opposite of Lists: if one of three tools has a button, both helpers return
        // false. A list without tools makes both return true.
        const std::set<uint32_t> shown = ToolIDs();
        for (uint32_t id : IDsOf(list))
            if (shown.count(id)) return false;
        return true;
    }
};

TEST_F(ToolStripTest, TheStripListsThePaintOrTheDeformationRowsByWorkMode)
{
    // Mode 3 shows the paint tools, mode 1 the deformation tools and mode 2 neither; the
    // navigation and selection tools stay in all three.
    const struct {
        int Mode;
        bool Paint, Deformation;
    } cases[] = {{3, true, false}, {1, false, true}, {2, false, false}};
    for (const auto& c : cases) {
        Engine.App->ToolMode = c.Mode;
        // Setting ToolMode directly is followed by an explicit build here; the tab test below
        // covers the route through events.
        Window().BuildToolStrip();
        EXPECT_TRUE(Lists(*Tools().NavigateTransformTools)) << c.Mode;
        EXPECT_TRUE(Lists(*Tools().SelectionTools)) << c.Mode;
        // Both directions are checked because a partly shown list makes Lists and ListsNoneOf
        // false together. In mode 2 the first check alone would accept a strip with some paint
        // tools left on it.
        EXPECT_EQ(Lists(*Tools().PaintTools), c.Paint) << c.Mode;
        EXPECT_EQ(ListsNoneOf(*Tools().PaintTools), !c.Paint) << c.Mode;
        EXPECT_EQ(Lists(*Tools().DeformationTools), c.Deformation) << c.Mode;
        EXPECT_EQ(ListsNoneOf(*Tools().DeformationTools), !c.Deformation) << c.Mode;
        // Every tool is built: its button is enabled and presses 1030.
        for (KVX_ToolButton* button : ToolButtons()) {
            // The button carries only an ID, so the tool is looked up by it. The assertion has to
            // precede the GetName calls in the messages below.
            auto* tool = GetThingyAs<KVX_Tool>(button->ToolID);
            ASSERT_NE(tool, nullptr);
            EXPECT_TRUE(button->IsEnabled()) << tool->GetName();
            EXPECT_TRUE(button->ClickOnPress);
            ASSERT_NE(button->ClickTemplate, nullptr);
            EXPECT_EQ(button->ClickTemplate->ID, 1030);
            // The click is addressed to the tool itself by its ID, so one event number serves the
            // whole strip.
            EXPECT_EQ(button->ClickTemplate->TargetObjectID, button->ToolID);
            EXPECT_FALSE(button->ShowsText);
        }
    }
    EXPECT_EQ(Window().UtilitiesButton->GetSubMenu(), Window().UtilityToolsMenu);
}

TEST_F(ToolStripTest, ButtonsFillTwoColumnsAndASeparatorEndsAHalfFilledRowWithoutAnEmptyOne)
{
    KVX_Tool& a = *Tools().MoveView;
    KVX_Tool& b = *Tools().RotateView;
    KVX_Tool& z = *Tools().ZoomView;
    // A button sits 6 to the right of the cursor, and a column or row is 20 wide or high. From (0,
    // 100) the first button lands at (6, 100), the second at (26, 100), and the third wraps to (6,
    // 120).
    const struct {
        std::vector<KVX_Tool*> Entries;
        std::vector<std::pair<int, int>> Places; // of the buttons, from a cursor at (0, 100)
        // EndX 20 means the row is half filled, 0 that the next button opens a row. Two buttons
        // from Y 100 end at (0, 120): the cursor has already moved on when the row is full.
        int EndX, EndY;
    } cases[] = {
        {{&a, &b, &z}, {{6, 100}, {26, 100}, {6, 120}}, 20, 120},
        // A list that opens with a separator at the start of a row adds no empty row.
        {{nullptr, &a, &b}, {{6, 100}, {26, 100}}, 0, 120},
        // A separator closes the half filled row.
        {{&a, nullptr, &b}, {{6, 100}, {6, 120}}, 20, 120},
        {{&a, &b, nullptr, &z}, {{6, 100}, {26, 100}, {6, 120}}, 20, 120},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        KVX_ToolList list;
        // The null entries go in as they are; they become the separators.
        for (KVX_Tool* tool : cases[k].Entries) list.Add(tool);
        // A node of its own holds nothing but what AddButtons puts there, so the comparison below
        // can take in all its children.
        TGui_Node* strip = TGui_CreateNode(&Window(), nullptr, 48, 400);
        KVX_StripCursor at;
        at.Y = 100;
        list.AddButtons(strip, at);
        std::vector<std::pair<int, int>> places;
        // Every child is recorded, not just the tool buttons, so a separator that made a node of
        // its own would show up as an extra place.
        for (TGui_Node* child = strip->FirstChild; child; child = child->NextSibling) {
            places.emplace_back(child->X, child->Y);
            EXPECT_EQ(child->Width, 20) << k; // no icon in a test: 20 x 20
        }
        EXPECT_EQ(places, cases[k].Places) << k;
        EXPECT_EQ(at.X, cases[k].EndX) << k;
        EXPECT_EQ(at.Y, cases[k].EndY) << k;
        TGui_Node::DeleteNode(strip);
    }
}

TEST_F(ToolStripTest, ABrushImageButtonShowsNoTextureUntilABrushImageIsLoaded)
{
    auto* pixels = static_cast<unsigned char*>(MemAlloc(4 * 4 * 4));
    // Registered before the build, because the icon is compared by pointer with the registry's
    // entry. The pixel contents play no part.
    AddTexture("NoTexture", pixels, 4, 4, true);
    Window().BuildToolStrip();
    ASSERT_NE(Window().BrushImageButton, nullptr);
    EXPECT_EQ(Window().BrushImageButton->GetIcon(), FindTexture("NoTexture"));

    // A 64 x 32 texture of two halves: the button's 32 x 32 picture keeps both.
    std::vector<unsigned char> texture(64 * 32 * 4);
    // The column p % 64 picks the half: columns 0 to 31 get blue in byte 2, columns 32 to 63 red
    // in byte 0, all opaque.
    for (size_t p = 0; p < 64 * 32; ++p) {
        const bool right = p % 64 >= 32;
        texture[4 * p + 0] = right ? 255 : 0;
        texture[4 * p + 2] = right ? 0 : 255;
        texture[4 * p + 3] = 255;
    }
    ASSERT_TRUE(Engine.Managers->BrushTileManager->SetBrushTexture(texture.data(), 64, 32, 4, nullptr));
    // The strip is built again after the brush texture is set, and the button is fetched anew from
    // the window.
    Window().BuildToolStrip();
    KVX_GL_Texture* picture = Window().BrushImageButton->GetIcon();
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture, FindTexture("NoTexture"));
    ASSERT_EQ(picture->Width, 32);
    ASSERT_EQ(picture->Height, 32);
    // Byte 2 is the blue of the first pixel, and byte 4 * 31 = 124 is the red of the last pixel in
    // the first row. A picture cropped to the left 32 columns would still be blue there, with a
    // red of 0, so the pair shows that the width was scaled.
    EXPECT_EQ(picture->Pixels[2], 255);      // the blue left half
    EXPECT_EQ(picture->Pixels[4 * 31], 255); // the red right half
    EXPECT_EQ(Window().BrushShapeButton->Width, 32);
}

TEST_F(ToolStripTest, TheBrushControlsStackUpFromTheStripsBottomAndThePrimarySwatchOverlapsTheSecondary)
{
    // The positions below are measured from the strip's height, so the layout has to be brought up
    // to date first.
    Window().UpdateLayout();
    const TGui_Node& strip = *Window().ToolStrip;
    const KVX_ColorSelectionNode& colours = *Window().ColorSelection;
    EXPECT_EQ(strip.Width, 48);
    // A control 32 wide in a strip of 48 leaves 8 on either side.
    EXPECT_EQ(colours.X, 8);
    // Each control is 32 high with a gap of 2, which makes a step of 34. In a strip 400 high the
    // swatches would stand at Y 366, the image button at 332 and the shape button at 298.
    EXPECT_EQ(colours.Y, strip.Height - 2 - 32);
    EXPECT_EQ(Window().BrushImageButton->Y, colours.Y - 2 - 32);
    EXPECT_EQ(Window().BrushShapeButton->Y, Window().BrushImageButton->Y - 2 - 32);
    EXPECT_EQ(Window().BrushShapeButton->X, 8);

    // The primary swatch is the later child (drawn over the secondary), overlapping 6 x 6.
    const TGui_Button& primary = *colours.PrimarySwatch;
    const TGui_Button& secondary = *colours.SecondarySwatch;
    bool secondaryFirst = false;
    // The walk stops at the primary swatch, so the flag is set only by a secondary met before it.
    for (TGui_Node* child = colours.FirstChild; child && child != &primary; child = child->NextSibling)
        secondaryFirst = secondaryFirst || child == &secondary;
    EXPECT_TRUE(secondaryFirst);
    // The primary's right edge minus the secondary's left edge is the overlap; the positive 6 on
    // both axes puts the secondary to the lower right.
    EXPECT_EQ(primary.X + primary.Width - secondary.X, 6);
    EXPECT_EQ(primary.Y + primary.Height - secondary.Y, 6);

    Engine.App->PrimaryColor[0] = 0.25f;
    Engine.App->SecondaryColor[2] = 0.75f;
    // The swatches take over the application's colours when a frame is prepared, so the changes
    // above must come first.
    Window().PrepareFrame();
    EXPECT_FLOAT_EQ(primary.FaceColour[0], 0.25f);
    EXPECT_FLOAT_EQ(secondary.FaceColour[2], 0.75f);
    EXPECT_EQ(primary.ClickTemplate->ID, 14007);
    EXPECT_EQ(secondary.ClickTemplate->ID, 14008);
    EXPECT_EQ(colours.SwapButton->ClickTemplate->ID, 14009);
    EXPECT_EQ(colours.ResetButton->ClickTemplate->ID, 14010);
}

TEST_F(ToolStripTest, AToolButtonIsDownExactlyWhileItsToolIsCurrent)
{
    KVX_Tool& rotate = *Tools().RotateView;
    UseTool(rotate);
    Window().PrepareFrame();
    int down = 0;
    for (KVX_ToolButton* button : ToolButtons()) {
        EXPECT_EQ(button->Down, button->ToolID == rotate.GetID());
        down += button->Down;
    }
    // The count is needed as well: if the current tool had no button at all, each comparison in
    // the loop would still hold with nothing down.
    EXPECT_EQ(down, 1);
    // Cleared directly, without choosing another tool, so the next frame has to release the button
    // by itself.
    Tools().CurrentTool = nullptr;
    Window().PrepareFrame();
    for (KVX_ToolButton* button : ToolButtons()) EXPECT_FALSE(button->Down);
}

TEST_F(ToolStripTest, TheMorphTabSwitchesTheWorkModeAndTheStripFollowsIt)
{
    // Set before the tabs are built, so that the paint tab starts out as the chosen one.
    Engine.App->ToolMode = 3;
    Window().BuildWorkModeTabs();
    // Looks the tab up anew on each call instead of keeping a pointer across a mode switch. It
    // gives null when the strip has too few children; the cast is unchecked, so the children must
    // be buttons.
    auto tab = [&](int i) {
        TGui_Node* node = Window().WorkModeStrip->FirstChild;
        for (; i > 0 && node; --i) node = node->NextSibling;
        return static_cast<TGui_Button*>(node);
    };
    TGui_Button* paint = tab(0);
    TGui_Button* morph = tab(1);
    // The walk reaches the second tab through the first, so this one assertion covers paint too.
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->X, paint->Width + 1);
    const float* face = Window().WorkModeStrip->FaceColour;
    // The chosen tab carries the strip's own face colour and the other one differs; the first
    // colour component is enough to tell them apart.
    EXPECT_FLOAT_EQ(paint->SecondFaceColour[0], face[0]);
    EXPECT_NE(morph->SecondFaceColour[0], face[0]);

    // The tab's 12002 asks for 12016, which the next pump call runs.
    morph->OnClick(2, 2);
    KVX_ProcessEvents();
    KVX_ProcessEvents();
    EXPECT_EQ(Engine.App->ToolMode, 1);
    // The test doesn't call BuildToolStrip here, so the new rows can only come from the events
    // just pumped.
    EXPECT_TRUE(Lists(*Tools().DeformationTools));
    EXPECT_TRUE(ListsNoneOf(*Tools().PaintTools));
    EXPECT_FLOAT_EQ(tab(1)->SecondFaceColour[0], face[0]);

    tab(0)->OnClick(2, 2);
    KVX_ProcessEvents();
    KVX_ProcessEvents();
    EXPECT_EQ(Engine.App->ToolMode, 3);
    EXPECT_TRUE(Lists(*Tools().PaintTools));
}

// ==== the tool menus ====

std::vector<std::string> Entries(TGui_Menu* menu)
{
    // Names are taken in menu order, and a divider appears as "-", which lets one vector
    // comparison cover entries, order and dividers.
    std::vector<std::string> out;
    for (TGui_Node* item = menu->FirstChild; item; item = item->NextSibling) out.push_back(item->GetName());
    return out;
}

TEST_F(ToolStripTest, EachToolMenuListsItsEntriesWithDividersAndEnablesEveryTool)
{
    Window().RebuildToolMenus();
    const struct {
        TGui_Menu* Menu;
        KVX_ToolList* List;
    } menus[] = {{Window().SelectionToolsMenu, Tools().SelectionTools},
                 {Window().DeformationToolsMenu, Tools().DeformationTools},
                 {Window().UtilityToolsMenu, Tools().UtilityTools},
                 {Window().PaintToolsMenu, Tools().PaintTools}};
    for (const auto& m : menus) {
        ASSERT_NE(m.Menu, nullptr);
        std::vector<std::string> expected;
        // A null entry of the list is expected as a divider in the same position.
        for (KVX_Tool* tool : *m.List) expected.push_back(tool ? tool->GetName() : "-");
        EXPECT_EQ(Entries(m.Menu), expected) << m.List->GetName();
        size_t i = 0;
        for (TGui_Node* item = m.Menu->FirstChild; item; item = item->NextSibling, ++i) {
            // The index runs over dividers too, keeping item and list entry in step.
            KVX_Tool* tool = (*m.List)[i];
            if (!tool) continue;
            EXPECT_TRUE(item->IsEnabled()) << tool->GetName();
            ASSERT_NE(item->ClickTemplate, nullptr);
            // The ID is the entry's index in the list with dividers counted: in a list of tool,
            // divider, tool, the last item has ID 2. Unlike a strip button's click, this one is
            // addressed to the window.
            EXPECT_EQ(item->ClickTemplate->ID, int32_t(i));
            EXPECT_EQ(item->ClickTemplate->TargetObjectID, Window().GetID());
            EXPECT_NE(item->ClickTemplate->Handler, nullptr);
        }
    }
}

TEST_F(ToolStripTest, TheChannelListNamesEachShownChannelOnceInByteOrder)
{
    KVX_ObjectManager& objects = *Engine.Managers->ObjectManager;
    // Kept so that it can be made current again after the check without a mesh.
    KVX_Object* object = objects.GetCurrentObject();
    ASSERT_NE(object, nullptr);
    // Without a current mesh: the title and the divider.
    objects.SetCurrentObject(nullptr);
    Window().RebuildToolMenus();
    EXPECT_EQ(Entries(Window().ChannelList), (std::vector<std::string>{"Maps", "-"}));

    objects.SetCurrentObject(object);
    for (const char* name : {"skin", "cloth"}) {
        auto* material = new TWEMMaterial();
        material->SetName("%s", name);
        object->Mesh->GetMaterialList().AddMember(material);
        for (TWEMMaterialChannel* channel : material->GetChannels()) {
            const std::string c = channel->GetName();
            // Shown is assigned for every channel, so its default has no influence. Both materials
            // show Color and Bump, but only "cloth" shows Specular: the first two must not be
            // listed twice, and the last needs just one material.
            channel->Shown = c == "Color" || c == "Bump" || (c == "Specular" && std::string(name) == "cloth");
        }
    }
    Window().RebuildToolMenus();
    EXPECT_EQ(Entries(Window().ChannelList), (std::vector<std::string>{"Maps", "-", "Bump", "Color", "Specular"}));
    // The third child, after the title and the divider, is Bump because it sorts before Color and
    // Specular.
    TGui_Node* bump = Window().ChannelList->FirstChild->NextSibling->NextSibling;
    ASSERT_NE(bump->ClickTemplate, nullptr);
    EXPECT_EQ(bump->ClickTemplate->ID, 12015);
}

// The pictures the build drew, in the registry before the tools look theirs up.
struct BuiltPictures {
    BuiltPictures() { LoadBuiltPictures(); }
    ~BuiltPictures() { DestroyTextureRegistry(); }
};

// The order of the bases matters. BuiltPictures is constructed first, so the registry is filled
// before the window fixture exists, and destroyed last, so the textures outlive that fixture.
class ShapeBrushPicturesTest : public BuiltPictures, public ToolStripTest {
protected:
    KVX_ToolButton* StripButton(const KVX_Tool& tool)
    {
        // Returns null when the tool has no button on the current strip, so callers check before
        // use.
        for (KVX_ToolButton* button : ToolButtons())
            if (button->ToolID == tool.GetID()) return button;
        return nullptr;
    }
    // The pointer resting at a canvas pixel, no button held.
    void Hover(int x, int y) { Host.Callbacks.PassiveMotion(x, y); }
};

// The shape brushes' strip buttons show their icons; the flood fill, once current, draws
// its bucket at the pointer instead of the system cursor over the viewports. The shape
// brush, which has no pointer picture, keeps the system cursor there.
TEST_F(ShapeBrushPicturesTest, TheStripShowsTheShapeBrushIconsAndTheFloodFillDrawsItsOwnPointer)
{
    // The paint tools have buttons only in mode 3, and the strip must be rebuilt to show them.
    Engine.App->ToolMode = 3;
    Window().BuildToolStrip();
    Window().PrepareFrame();
    const struct {
        const char* Tool;
        const char* Icon;
    } icons[] = {{"Shape Brush", "PaintGeometry"}, {"Line", "PaintLine"}, {"Flood Fill", "PaintFloodFill"}};
    for (const auto& c : icons) {
        KVX_Tool* tool = Tools().FindToolByName(c.Tool);
        ASSERT_NE(tool, nullptr) << c.Tool;
        KVX_ToolButton* button = StripButton(*tool);
        ASSERT_NE(button, nullptr) << c.Tool;
        // Without this check a missing picture and a missing icon would compare equal as two
        // nulls.
        ASSERT_NE(FindTexture(c.Icon), nullptr) << c.Icon;
        EXPECT_EQ(button->GetIcon(), FindTexture(c.Icon)) << c.Tool;
        EXPECT_EQ(button->Width, 20) << c.Tool;
    }

    // Chosen as the shell's tool page chooses it.
    KVX_Tool& fill = *Tools().FindToolByName("Flood Fill");
    // The host's counters only grow, so each step compares with a count taken just before it.
    // Choosing the flood fill must not ask for the arrow.
    const int arrowsBefore = Host.ArrowCursorRequests;
    UseTool(fill);
    ASSERT_EQ(Tools().GetCurrentTool(), &fill);
    EXPECT_EQ(Host.ArrowCursorRequests, arrowsBefore);
    // The pointer is the registered picture, hot spot and all.
    const KVX_GL_Texture* bucket = FindTexture("PaintFloodFill2");
    ASSERT_NE(bucket, nullptr);
    ASSERT_NE(fill.CursorImage, nullptr);
    // The sizes are asserted first because the comparison below reads width * height * 4 bytes
    // from both pictures.
    ASSERT_EQ(fill.CursorImage->GetWidth(), bucket->Width);
    ASSERT_EQ(fill.CursorImage->GetHeight(), bucket->Height);
    EXPECT_TRUE(std::equal(bucket->Pixels, bucket->Pixels + size_t(bucket->Width) * bucket->Height * 4,
                           fill.CursorImage->GetPixels()));
    EXPECT_EQ(fill.CursorHotspot.x, 4);
    EXPECT_EQ(fill.CursorHotspot.y, 15);

    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    // Taken after the tool was chosen, so that only the requests made by the hover are measured.
    const int hidden = Host.HideCursorRequests, arrows = Host.ArrowCursorRequests;
    Hover(x, y);
    EXPECT_GT(Host.HideCursorRequests, hidden);
    EXPECT_EQ(Host.ArrowCursorRequests, arrows);
    const int fillHidden = Host.HideCursorRequests;

    UseTool(*Tools().FindToolByName("Shape Brush"));
    // Choosing the shape brush brings the arrow back at once, before the pointer has moved.
    EXPECT_GT(Host.ArrowCursorRequests, arrows);
    const int shapeArrows = Host.ArrowCursorRequests;
    Hover(x + 1, y);
    // The count must stand exactly where the flood fill left it: hovering with the shape brush
    // asks for the arrow again and never hides the cursor.
    EXPECT_EQ(Host.HideCursorRequests, fillHidden);
    EXPECT_GT(Host.ArrowCursorRequests, shapeArrows);
}

} // namespace
