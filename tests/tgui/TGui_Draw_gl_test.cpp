// Pictures of every widget kind and state drawn by the real frame, read back from the GL
// and compared with reference pictures; and what a frame must and must not draw.
#include "GLTestContext.h"
#include "TGuiPictures.h"
#include "TGuiTestSupport.h"

#include "core/GuiImageArchive.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMSystem.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Window.h"

#include <array>
#include <stdexcept>
#include <vector>

namespace {

// The tests build small widget scenes under a fresh master, draw them with its real frame and
// judge the pixels read back from the GL. States such as pressed, hovered or dragging are mostly
// written straight into the widgets' fields, so no input has to be simulated. A scene is then held
// against a named reference picture, or probed by single pixels, swap counts and recorded calls.
// The fixture sets the global desktop host and empties the event queues around a test, because
// both outlive it. Some effects last just one frame, so the number of frames drawn before a
// comparison matters.
constexpr int Size = GLTestContext::Width;

class DrawTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A skip or fatal failure in the base class ends only the base's own function, so it has
        // to be asked for here. The test body is then not run, but TearDown still is, with Master
        // null.
        if (IsSkipped() || HasFatalFailure()) return;
        // The canvas, the Reshape below and the read back in Snap all use the same square, so
        // widget coordinates are picture pixels.
        Host.CanvasWidth = Size;
        Host.CanvasHeight = Size;
        WEMSystem().SetHost(&Desktop);
        ClearEventQueues();
        Master = std::make_unique<TGui_Master>();
        Master->Reshape(Size, Size);
        // A light grey of about 217 out of 255: text ink in black falls far below it, and a
        // reading above 240 cannot be this background.
        Master->FaceColour[0] = Master->FaceColour[1] = Master->FaceColour[2] = 0.85f;
    }
    void TearDown() override
    {
        // The widgets go first, while the desktop host is still set. The host pointer is cleared
        // last because it points into this fixture, which is about to be destroyed.
        Master.reset();
        ClearEventQueues();
        WEMSystem().SetHost(nullptr);
    }
    // Draws one new frame on each call, so two calls in a row can give different pictures when a
    // one-frame effect such as a flash is pending.
    TGuiPicture Snap()
    {
        // With false the frame is drawn but not swapped, which leaves it there to be read and
        // leaves Host.CanvasSwaps unchanged.
        Master->Refresh(false);
        TGuiPicture picture;
        picture.Width = picture.Height = Size;
        picture.RGBA = ReadBackRGBA(0, 0, Size, Size);
        return picture;
    }
    ::testing::AssertionResult Matches(const char* name)
    {
        return MatchesReference(Snap(), name, VP_TGUI_REFERENCE_DIR, VP_TGUI_FAILURE_DIR);
    }
    // The colour at a canvas pixel (top-left origin).
    std::array<int, 3> At(const TGuiPicture& p, int x, int y)
    {
        // The GL hands rows over from the bottom up, so canvas row 0 is the last row of the
        // buffer, Size - 1. Each pixel takes four bytes, and alpha is left out.
        const size_t i = (size_t(Size - 1 - y) * Size + size_t(x)) * 4;
        return {p.RGBA[i], p.RGBA[i + 1], p.RGBA[i + 2]};
    }

    TestClock Clock;
    ScriptedWindowHost Host{1600, 1200};
    TWEMScriptedHost Desktop;
    // Declared last, so that it is destroyed before the clock and the hosts if TearDown has not
    // released it already.
    std::unique_ptr<TGui_Master> Master;
};

} // namespace

TEST_F(DrawTest, Buttons)
{
    TGui_CreateButton(Master.get(), "Plain", 10, 10, nullptr);
    TGui_Button* pressed = TGui_CreateButton(Master.get(), "Pressed", 10, 40, nullptr);
    pressed->Down = true;
    TGui_Button* disabled = TGui_CreateButton(Master.get(), "Disabled", 10, 70, nullptr);
    disabled->Disable();
    TGui_Button* hover = TGui_CreateButton(Master.get(), "Glow", 10, 100, nullptr);
    hover->HoverGlow = true;
    // Both flags are set: HoverGlow chooses the effect and Hovered stands in for a pointer over
    // the button.
    hover->Hovered = true;
    TGui_Button* flat = TGui_CreateMenuButton(Master.get(), nullptr, "[u]File", 10, 130, nullptr);
    flat->Hovered = true;
    TGui_Button* left = TGui_CreateButton(Master.get(), "[b]Left[/b] & more", 10, 160, nullptr);
    // The fixed width leaves spare room beside the text, without which left alignment could not be
    // told from centred.
    left->AutoSize = false;
    left->Width = 160;
    left->TextAlignment = TGuiAlignLeft;
    TGui_Button* emboss = TGui_CreateButton(Master.get(), "Emboss", 120, 10, nullptr);
    emboss->TextEmboss = true;
    TGui_Node* shadowed = TGui_CreateNode(Master.get(), "Shadow", 80, 40);
    shadowed->SetPosition(120, 40);
    shadowed->DropShadow = true;
    EXPECT_TRUE(Matches("buttons"));
}

TEST_F(DrawTest, CheckBoxesWithTheArchivePicturesAndWithout)
{
    // The pictures the build drew and packed.
    const std::string savedRoot = WEMSystem().DataRoot;
    // DataRoot is global and used as a prefix, hence the closing slash. It is put back once the
    // archive pictures have been compared.
    WEMSystem().DataRoot = std::string(VP_BUILD_DIR) + "/";
    CreateTextureRegistry();
    LoadGuiImageArchive();
    for (const char* name : {"CheckMark", "CheckMarkDisabled", "CloseWindowButton"})
        ASSERT_NE(FindTexture(name), nullptr) << name << " is missing from the archive";
    TGui_CheckBox* on = TGui_CreateCheckBox(Master.get(), "On", 10, 10, nullptr);
    on->Down = true;
    TGui_CreateCheckBox(Master.get(), "Off", 10, 30, nullptr);
    TGui_CheckBox* disabled = TGui_CreateCheckBox(Master.get(), "Disabled", 10, 50, nullptr);
    disabled->Down = true;
    disabled->Disable();
    EXPECT_TRUE(Matches("checkboxes"));
    // Done on purpose while three check boxes still hold the ids of their textures, so that the
    // next picture shows how they cope with the loss.
    DestroyTextureRegistry();
    WEMSystem().DataRoot = savedRoot;
    // Created without the pictures: the tick is drawn with lines.
    TGui_CheckBox* plain = TGui_CreateCheckBox(Master.get(), "Lines", 10, 80, nullptr);
    plain->Down = true;
    EXPECT_EQ(plain->IconID, 0u);
    // This frame draws all four boxes, the three older ones with their textures gone, and so comes
    // before the check of the first box's id.
    EXPECT_TRUE(Matches("checkboxes_lines"));
    // The archive's textures are gone: the first three fall back too, and forget the ids.
    EXPECT_EQ(on->IconID, 0u);
}

TEST_F(DrawTest, TextFields)
{
    TGui_CreateText(Master.get(), "[b]Bold[/b] [u]under[/u] A&&B", 10, 6, nullptr);
    auto* focused = new TGui_EditField(Master.get());
    focused->SetPosition(10, 30);
    focused->SetText("Focused text");
    focused->Focus();
    // Set after SetText and Focus, so that neither can move it. Position 7 is right behind the
    // word "Focused".
    focused->Cursor = 7;
    auto* selected = new TGui_EditField(Master.get());
    selected->SetPosition(10, 60);
    selected->SetText("Selected");
    selected->SelectionStart = 2;
    selected->SelectionEnd = 5;
    auto* readOnly = new TGui_EditField(Master.get());
    readOnly->SetPosition(10, 90);
    readOnly->SetText("Read only");
    readOnly->ReadOnly = true;
    auto* password = new TGui_EditField(Master.get());
    password->SetPosition(10, 120);
    password->SetText("secret");
    password->Password = true;
    auto* scrolled = new TGui_EditField(Master.get());
    scrolled->SetPosition(10, 150);
    scrolled->AutoSize = false;
    // Far narrower than the text, so with the cursor at the end the field has to scroll to keep
    // the cursor in view.
    scrolled->Width = 60;
    scrolled->SetText("A long text scrolled to its end");
    scrolled->Cursor = scrolled->Length();
    auto* disabled = new TGui_EditField(Master.get());
    disabled->SetPosition(10, 180);
    disabled->SetText("Disabled");
    disabled->Disable();
    // The first frame after gaining the focus shows the field's flash.
    Snap();
    EXPECT_TRUE(Matches("textfields"));
    // The selection shows only while focused.
    selected->Focus();
    // The focus has just moved to another field, which flashes in turn, so one more frame is drawn
    // and thrown away before the comparison.
    Snap();
    EXPECT_TRUE(Matches("textfields_selection"));
}

TEST_F(DrawTest, GaugesSlidersAndScrollBars)
{
    TGui_Gauge* gauge = TGui_CreateGauge(Master.get(), nullptr, nullptr, 100);
    gauge->SetPosition(10, 10);
    gauge->Width = 150;
    gauge->Value = 40;
    TGui_Gauge* bar = TGui_CreateGauge(Master.get(), "Size", nullptr, 1);
    bar->SetPosition(10, 40);
    bar->Width = 150;
    bar->Value = 0.6f;
    bar->EditField->Hide();
    bar->HideEditButton->Hide();
    TGui_Gauge* vertical = TGui_CreateGauge(Master.get(), nullptr, nullptr, 1);
    // Orientation 1 is upright, which is why the width of 20 and the height of 100 change roles
    // against the gauges above.
    vertical->Orientation = 1;
    vertical->SetPosition(200, 10);
    vertical->Width = 20;
    vertical->Height = 100;
    vertical->Value = 0.3f;
    vertical->EditField->Hide();
    vertical->HideEditButton->Hide();
    auto* slider = new TGui_Slider(Master.get());
    slider->SetPosition(10, 70);
    slider->Width = 150;
    slider->Maximum = 10;
    slider->Value = 5;
    // Gives the look of a held slider without a mouse button being down.
    slider->Dragging = true;
    auto* scrollBar = new TGui_ScrollBar(Master.get());
    scrollBar->Orientation = 1;
    scrollBar->SetPosition(230, 10);
    scrollBar->Height = 200;
    scrollBar->Maximum = 100;
    scrollBar->Value = 25;
    scrollBar->StartArrowDown = true;
    // A gauge with its drop-down open.
    TGui_Gauge* open = TGui_CreateGauge(Master.get(), nullptr, nullptr, 100);
    open->SetPosition(10, 110);
    open->Width = 150;
    open->Value = 70;
    // Prepares a frame without drawing it, so that the gauge has been through a layout before its
    // drop-down opens from it.
    Master->PrepareFrame();
    open->GetDropDown()->Show();
    EXPECT_TRUE(Matches("gauges"));
}

TEST_F(DrawTest, MenusAndDropDownBoxes)
{
    TGui_MenuBar* bar = Master->GetMenuBar();
    TGui_CreateMenuButton(bar, nullptr, "[u]File", 0, 0, nullptr);
    TGui_CreateMenuButton(bar, nullptr, "[u]Edit", 0, 0, nullptr);
    auto* menu = new TGui_Menu(Master.get());
    menu->AddItem("Open", nullptr, nullptr);
    TGui_MenuText* highlighted = menu->AddItem("[u]Save", nullptr, nullptr);
    menu->AddItem("-", nullptr, nullptr);
    TGui_MenuText* checked = menu->AddItem("Snap", nullptr, nullptr);
    checked->ShowsCheck = true;
    checked->Down = true;
    TGui_MenuText* off = menu->AddItem("Disabled", nullptr, nullptr);
    off->Disable();
    menu->Popup(20, 40, nullptr);
    // Set after Popup, so that nothing the opening does to the entries' states can undo it.
    highlighted->Highlighted = true;
    auto* box = new TGui_DropDownBox(Master.get());
    box->SetText("Mode", true);
    box->SetPosition(130, 200);
    box->Width = 120;
    box->AddItem("Normal", nullptr, nullptr);
    box->ValueButton->SetText("Normal", false);
    // Takes the focus from whatever gained it while the scene was built, so that the picture does
    // not depend on it.
    Master->SetFocus(nullptr);
    EXPECT_TRUE(Matches("menus"));
}

TEST_F(DrawTest, ListsPanelsAndSeparators)
{
    auto* list = new TGui_ListBox(Master.get());
    list->SetPosition(10, 10);
    list->Width = 110;
    list->Height = 90;
    // Twelve entries in a height of 90 would leave 7.5 pixels each, so both lists have more rows
    // than they can show.
    for (int i = 0; i < 12; ++i) list->AddItem(("Entry " + std::to_string(i)).c_str(), i % 3);
    list->SetSelection(1);
    auto* scrolled = new TGui_ListBox(Master.get());
    scrolled->SetPosition(130, 10);
    scrolled->Width = 110;
    scrolled->Height = 90;
    for (int i = 0; i < 12; ++i) scrolled->AddItem(("Row " + std::to_string(i)).c_str(), 0);
    Master->PrepareFrame();
    scrolled->VerticalScrollBar->Value = 60; // scrolled, the top row clipped
    auto* panel = new TGui_CollapsiblePanel(Master.get());
    panel->SetPosition(10, 110);
    panel->Width = 110;
    panel->Height = 80;
    panel->SetText("Expanded", true);
    TGui_CreateButton(panel, "Inside", 4, 4, nullptr);
    auto* folded = new TGui_CollapsiblePanel(Master.get());
    folded->SetPosition(130, 110);
    folded->Width = 110;
    folded->SetText("Collapsed", true);
    TGui_CreateButton(folded, "Hidden", 4, 4, nullptr);
    // Folded after its button was added, so the picture also proves that a child already present
    // disappears with the panel's body.
    folded->Collapse();
    TGui_Node* frame = TGui_CreateNode(Master.get(), nullptr, 240, 50);
    frame->SetPosition(10, 200);
    frame->ShowsText = false;
    TGui_CreateSeparator(frame, "Title", 0, 5);
    TGui_CreateSeparator(frame, nullptr, 0, 25);
    EXPECT_TRUE(Matches("lists"));
}

TEST_F(DrawTest, WindowsHintsClippingAndOcclusion)
{
    auto* window = new TGui_Window(Master.get());
    window->SetText("Window", false);
    window->SetPosition(10, 30);
    window->SetSize(130, 80);
    // A child sticking out of its window is cut at the window's edge.
    TGui_Button* clipped = TGui_CreateButton(window, "Clipped at the edge", 60, 20, nullptr);
    (void)clipped;
    // A panel wholly behind a later one is not drawn, nor its children; its floating child is.
    TGui_Node* behind = TGui_CreateNode(Master.get(), "Behind", 90, 60);
    // The panel covers 150 to 240 across and 30 to 90 down. The later cover spans 145 to 245 and
    // 20 to 100, so it hides the panel completely.
    behind->SetPosition(150, 30);
    TGui_Node* floater = TGui_CreateNode(nullptr, "F", 20, 20);
    // Relative to the panel this is canvas position 170, 100: below the panel's own edge and just
    // below the cover, so the floater can be seen only if it is drawn unclipped and in spite of
    // its hidden parent.
    floater->SetPosition(20, 70);
    floater->Clipped = false;
    behind->AddFloatingChild(floater);
    int childDraws = 0;
    // Counts its draws through a reference, so the number can be read in the test without asking
    // the node.
    struct Counter : TGui_Node {
        Counter(TGui_Node* parent, int& count) : TGui_Node(parent), Count(count) {}
        void Draw() override { ++Count; }
        int& Count;
    };
    new Counter(behind, childDraws);
    TGui_Node* cover = TGui_CreateNode(Master.get(), "Cover", 100, 80);
    cover->SetPosition(145, 20);
    TGui_Node* anchor = TGui_CreateNode(Master.get(), "Hint anchor", 80, 16);
    anchor->SetPosition(10, 120);
    Master->PrepareFrame();
    Master->ShowHint(anchor, "[b]A hint[/b]\nthat wraps between its words and never inside them");
    // One picture serves both the reference comparison and the pixel probe, so both judge the same
    // frame.
    const TGuiPicture picture = Snap();
    EXPECT_TRUE(MatchesReference(picture, "windows", VP_TGUI_REFERENCE_DIR, VP_TGUI_FAILURE_DIR));
    EXPECT_TRUE(behind->Occluded);
    // The middle of the floater, which spans 170 to 190 and 100 to 120.
    EXPECT_GT(At(picture, 180, 110)[0], 240) << "the occluded panel's floating child is drawn";
    EXPECT_EQ(childDraws, 0);
}

TEST_F(DrawTest, DrawnTextIsAsWideAsItIsMeasured)
{
    for (const char* text : {"Hello", "[b]Hello[/b]", "A&B", "A&&B", "[b]a-b_c[/b]", "x\ty"}) {
        TGui_Text* label = TGui_CreateText(Master.get(), text, 20, 20, nullptr);
        label->TextColour[0] = label->TextColour[1] = label->TextColour[2] = 0.0f;
        // Without padding the text starts exactly at the label's left edge, column 20, which the
        // limits below count from.
        label->HorizontalPadding = 0;
        label->SetText(text, true);
        const TGuiPicture picture = Snap();
        // Stays -1 if no ink is found, and then the lower limit fails instead of the test passing
        // on an empty picture.
        int right = -1;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (At(picture, x, y)[0] < 100) right = std::max(right, x);
        // For a width of 30 the last inked column has to lie from 47 to 49.
        const int width = TGui_TextWidth(text);
        // The last column of a glyph is its gap: ink ends one or two pixels before the width.
        EXPECT_LE(right, 20 + width - 1) << text;
        EXPECT_GE(right, 20 + width - 3) << text;
        // The whole canvas is searched for ink, so a label left behind would spoil the measurement
        // of a shorter text after it.
        delete label;
    }
}

TEST_F(DrawTest, AFailingWidgetLosesItsFrameAndIsReportedOnce)
{
    struct Broken : TGui_Node {
        using TGui_Node::TGui_Node;
        void Draw() override { throw std::runtime_error("cannot draw"); }
    };
    new Broken(Master.get());
    std::vector<std::string> warnings;
    static std::vector<std::string>* sink = &warnings;
    WEMSystem().SetWarningCallback([](const char* text) { sink->push_back(text); });
    Master->Refresh(true);
    // The second failing frame must be as silent as it is unshown: no swap, and still one box and
    // one warning in total.
    Master->Refresh(true);
    // Withdrawn before the vector it writes to goes out of scope.
    WEMSystem().SetWarningCallback(nullptr);
    EXPECT_EQ(Host.CanvasSwaps, 0);
    const TWEMHostLog log = Desktop.GetLog();
    // Fatal on a mismatch, because the next line reads the first box.
    ASSERT_EQ(log.Boxes.size(), 1u);
    // The exception's own text, followed by the place that caught it.
    EXPECT_EQ(log.Boxes[0].Text, "cannot draw TGui_Master::Refresh()");
    EXPECT_EQ(warnings, std::vector<std::string>{"cannot draw TGui_Master::Refresh()"});
}

// A node that keeps its picture hears of each node drawn over it later in the frame, with
// the part of its rectangle that node covers; nodes drawn before it, hidden ones and those
// that draw nothing are not heard of.
TEST_F(DrawTest, AWatchingNodeHearsOfWhatIsDrawnOverItLaterInTheFrame)
{
    struct Watcher : TGui_Node {
        using TGui_Node::TGui_Node;
        bool WatchesDrawnOver() const override { return true; }
        // The rectangle arrives in canvas coordinates, already cut to the watcher's own area, and
        // is kept in the order of the calls.
        void OnDrawnOver(int x, int y, int width, int height) override { Heard.push_back({x, y, width, height}); }
        std::vector<std::array<int, 4>> Heard;
    };
    const auto place = [](TGui_Node* node, int x, int y, int width, int height) {
        node->SetPosition(x, y);
        node->Width = width;
        node->Height = height;
    };
    // Covers the watcher entirely, so it would be reported if the order of drawing were ignored.
    place(new TGui_Node(Master.get()), 0, 0, 200, 200); // before the watcher
    auto* watcher = new Watcher(Master.get());
    place(watcher, 50, 50, 100, 80);
    place(new TGui_Node(watcher), 10, 10, 20, 20); // its own child, drawn after it
    place(new TGui_Node(Master.get()), 120, 100, 60, 60);
    TGui_Node* hidden = new TGui_Node(Master.get());
    // Lies inside the watcher, as does the empty node below, so only being hidden or drawing
    // nothing can keep them out of the list.
    place(hidden, 60, 60, 10, 10);
    hidden->Hide();
    TGui_Node* empty = new TGui_Node(Master.get());
    place(empty, 70, 70, 10, 10);
    empty->DrawsNothing = true;
    place(new TGui_Node(Master.get()), 0, 150, 40, 40); // beside it
    Master->Refresh(false);
    // The child at 10, 10 inside a watcher at 50, 50 gives 60, 60. The next node spans 120 to 180
    // and 100 to 160, while the watcher ends at 150 and 130, which leaves 30 by 30. The order is
    // compared too.
    const std::vector<std::array<int, 4>> expected = {{60, 60, 20, 20}, {120, 100, 30, 30}};
    EXPECT_EQ(watcher->Heard, expected);
    // The list only grows, so it is emptied to see what the second frame reports by itself.
    watcher->Heard.clear();
    Master->Refresh(false);
    EXPECT_EQ(watcher->Heard, expected) << "every frame anew";
}

TEST_F(DrawTest, AHiddenMasterDrawsNothingAndAFlashShowsAtLeastOnce)
{
    Master->Hide();
    Master->Refresh(true);
    EXPECT_EQ(Host.CanvasSwaps, 0);
    Master->Show();
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 40, 40);
    node->SetPosition(100, 100);
    // A black face without border or text leaves the probed middle pixel dark unless the flash
    // lights it.
    node->FaceColour[0] = node->FaceColour[1] = node->FaceColour[2] = 0.0f;
    node->Border = 0;
    node->ShowsText = false;
    Clock.Advance(5.0);
    node->Flash(0);
    Clock.Advance(1.0); // long past the 0.25 s
    // The first frame since the flash began, drawn after its time has run out: it must show the
    // flash once all the same, and the frame after it must not.
    TGuiPicture picture = Snap();
    EXPECT_GT(At(picture, 120, 120)[0], 150) << "the flash was not drawn once";
    picture = Snap();
    EXPECT_LT(At(picture, 120, 120)[0], 50) << "the flash stayed";
    // The two snaps did not swap and the hidden master did not either, so this is the first swap
    // counted.
    Master->Refresh(true);
    EXPECT_EQ(Host.CanvasSwaps, 1);
}
