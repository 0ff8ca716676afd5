// The node: tree and ids, hints, enabling, bindings, layout, colours; and the font's widths.
//
// Map of this file:
//   font
#include "TGuiTestSupport.h"

#include "foundation/KVX_GL_Texture.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Window.h"

#include <cstdlib>

using NodeTest = TGuiTest;

TEST_F(NodeTest, DeletedNodesResolveToNothingInEveryReference)
{
    auto* node = TGui_CreateNode(Master.get(), "x", 50, 20);
    node->NotFocusable = false;
    Click(10, 10);
    Master->SetFocus(node);
    // The master refers to nodes by id, not by pointer, so the ids are written directly to make it
    // refer to this node in each role at once.
    Master->HoverID = Master->PressedID = Master->DragSourceID = Master->ReleasedOverID = node->GetID();
    auto* texture = new KVX_GL_Texture;
    RegisterThingy(texture);
    auto* other = TGui_CreateNode(Master.get(), nullptr, 10, 10);
    other->SetIcon(texture);
    delete texture;
    // DeletePending only marks the node; the frame that follows deletes it. The texture, in
    // contrast, was deleted on the spot, and its id in IconID must end up as 0.
    node->DeletePending = true;
    Frame();
    EXPECT_EQ(Master->GetFocusNode(), nullptr);
    EXPECT_EQ(Master->GetHoverNode(), nullptr);
    EXPECT_EQ(Master->GetPressedNode(), nullptr);
    EXPECT_EQ(Master->GetDragSource(), nullptr);
    EXPECT_EQ(Master->GetReleasedOverNode(), nullptr);
    EXPECT_EQ(other->GetIcon(), nullptr);
    EXPECT_EQ(other->IconID, 0u);
}

TEST_F(NodeTest, TreeOperationsKeepBothListsInOrder)
{
    TGui_Node* a = TGui_CreateNode(Master.get(), "a", 1, 1);
    TGui_Node* b = TGui_CreateNode(Master.get(), "b", 1, 1);
    // c and f start without a parent and get one from InsertAfter() and AddFloatingChild().
    TGui_Node* c = TGui_CreateNode(nullptr, "c", 1, 1);
    a->InsertAfter(c); // a c b
    b->BringToFront();
    auto names = [&] {
        std::string s;
        for (TGui_Node* n = Master->FirstChild; n; n = n->NextSibling)
            if (n != Master->HintNode) s += n->GetName()[0];
        // The hint box is a child of the master too and is left out of the string. That is why b's
        // place at the very start is checked separately through FirstChild: it must be ahead of
        // the hint box as well.
        return s;
    };
    // The end of the child list is the front and its start is the back. b is already last, so
    // BringToFront() leaves "acb", while SendToBack() gives "bac".
    EXPECT_EQ(names(), "acb");
    b->SendToBack();
    EXPECT_EQ(names(), "bac");
    EXPECT_EQ(Master->FirstChild, b);
    TGui_Node* f = TGui_CreateNode(nullptr, "f", 1, 1);
    a->AddFloatingChild(f);
    EXPECT_TRUE(f->Floating);
    // The search starts at b, yet f hangs under a. Finding it shows that with false the search
    // also goes along the siblings and into their floating children.
    EXPECT_TRUE(TGui_Node::Contains(Master->FirstChild, f, false));
    EXPECT_FALSE(TGui_Node::Contains(c, f, true));
    a->DeleteChildren(); // floating children stay
    EXPECT_EQ(a->FirstFloatingChild, f);
}

TEST_F(NodeTest, HintsGetABoldTitleAndLoseOneBlankLine)
{
    // The first line becomes a bold title only if more text follows it, and a title already in
    // bold is not marked twice. One blank line after the title goes; the blank line further down
    // in the fourth row stays.
    struct Case {
        const char* In;
        const char* Out;
    } cases[] = {
        {"One line", "One line"},
        {"Title\n\nBody", "[b]Title[/b]\nBody"},
        {"[b]Title[/b]\n\nBody", "[b]Title[/b]\nBody"},
        {"Title\nBody\n\nMore", "[b]Title[/b]\nBody\n\nMore"},
        {"", ""},
    };
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 1, 1);
    for (const Case& c : cases) {
        node->SetDescription("%s", c.In);
        EXPECT_STREQ(node->GetDescription(), c.Out) << c.In;
    }
    TGui_Node* child = TGui_CreateNode(node, nullptr, 1, 1);
    child->HintFromParent = true;
    node->SetDescription("%s", "Parent's");
    child->SetDescription("%s", "ignored");
    // With HintFromParent set the child returns its parent's text, even though it was given one of
    // its own.
    EXPECT_STREQ(child->GetDescription(), "Parent's");
    // A format in the text stays text.
    node->SetDescription("%s", "100%s done");
    EXPECT_STREQ(node->GetDescription(), "100%s done");
}

TEST_F(NodeTest, DragTextIsCutToTheBuffer)
{
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 1, 1);
    node->DragText = "abc";
    std::string out = "old";
    // The size counts a terminator, as for a C buffer. Size 3 leaves room for "ab", size 1 empties
    // the string but reports failure, and size 0 leaves the string as it was.
    EXPECT_FALSE(node->GetDragText(out, 0));
    EXPECT_EQ(out, "old");
    EXPECT_FALSE(node->GetDragText(out, 1));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(node->GetDragText(out, 3));
    EXPECT_EQ(out, "ab");
}

TEST_F(NodeTest, EnablingReachesTheSubtreeButAncestorsStillCount)
{
    TGui_Node* parent = TGui_CreateNode(Master.get(), nullptr, 1, 1);
    TGui_Node* child = TGui_CreateNode(parent, nullptr, 1, 1);
    TGui_Node* grandchild = TGui_CreateNode(child, nullptr, 1, 1);
    parent->Disable();
    // The qualified calls go past the node's own versions and touch only this object's flag.
    // Disabling the parent cleared that flag two levels down. Setting it again is not enough,
    // because IsEnabled() on the node also asks the ancestors, so the child still holds it back.
    EXPECT_FALSE(grandchild->TWEMThingy::IsEnabled());
    grandchild->TWEMThingy::Enable();
    EXPECT_FALSE(grandchild->IsEnabled());
    parent->Enable();
    EXPECT_TRUE(grandchild->IsEnabled());
}

TEST_F(NodeTest, LayoutTable)
{
    // In the column of two the first child sits at 9, and the second at 9 + 20 + 4 = 33. The
    // height is 33 + 10 + 10 = 53 and the width that of the wider child plus 15, so 55. In the
    // last row the hidden child gets a position but takes up nothing: the third child is also
    // placed at 33, and the width 40 is not counted, which gives 30 + 15 = 45.
    struct Case {
        const char* Name;
        bool Column;
        bool ShowsText;
        const char* Text;
        std::vector<std::pair<int, int>> Children; // sizes; a negative width is a hidden child
        int Width, Height;
        std::vector<int> ChildY;
    } cases[] = {
        {"empty auto-size, no text", false, false, "", {}, 10, 10, {}},
        {"empty label", false, true, "", {}, 10, 13, {}},
        {"label wider than content", false, true, "Hello", {}, 24, 13, {}},
        {"column of two", true, false, "", {{30, 20}, {40, 10}}, 55, 53, {9, 33}},
        {"hidden child takes no room", true, false, "", {{30, 20}, {-40, 10}, {20, 5}}, 45, 48, {9, 33, 33}},
    };
    for (const Case& c : cases) {
        TGui_Node* node = TGui_CreateNode(Master.get(), c.Text, 1, 1);
        node->AutoSize = true;
        node->ColumnLayout = c.Column;
        node->ShowsText = c.ShowsText;
        // The sign only says whether the child is shown; its real width is the absolute value.
        for (auto [w, h] : c.Children) {
            TGui_Node* child = TGui_CreateNode(node, nullptr, std::abs(w), h);
            child->ShowsText = false;
            child->Visible = w > 0;
        }
        node->UpdateLayout();
        EXPECT_EQ(node->Width, c.Width) << c.Name;
        EXPECT_EQ(node->Height, c.Height) << c.Name;
        size_t i = 0;
        for (TGui_Node* child = node->FirstChild; child; child = child->NextSibling, ++i) {
            EXPECT_EQ(child->Y, c.ChildY[i]) << c.Name << " child " << i;
            EXPECT_EQ(child->X, 5) << c.Name;
        }
    }
}

TEST_F(NodeTest, ScrollBarThumbFollowsTheOverflow)
{
    // The maximum is the content beyond the 100 px of the node. The expected fractions fit 50
    // divided by that overflow: 50 / 500 = 0.1 and 50 / 60, while 50 / 40 is cut to 0.9. Without
    // overflow the thumb fills the bar.
    struct Case {
        int ContentHeight;
        float Fraction;
        float Maximum;
    } cases[] = {{100, 1.0f, 0.0f}, {600, 0.1f, 500.0f}, {160, 50.0f / 60.0f, 60.0f}, {140, 0.9f, 40.0f}};
    for (const Case& c : cases) {
        TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 100, 100);
        node->ShowsText = false;
        node->AddVerticalScrollBar();
        // The second call must find the bar already there; the check below looks for a second
        // floating child.
        node->AddVerticalScrollBar();
        EXPECT_EQ(node->FirstFloatingChild->NextSibling, nullptr) << "a second bar was made";
        TGui_CreateNode(node, nullptr, 10, c.ContentHeight);
        node->UpdateLayout();
        TGui_ScrollBar* bar = node->VerticalScrollBar;
        EXPECT_NEAR(bar->ThumbFraction, c.Fraction, 1e-4) << c.ContentHeight;
        EXPECT_EQ(bar->Maximum, c.Maximum);
        EXPECT_EQ(bar->Height, 100);
        EXPECT_EQ(bar->X, 100 - bar->Width);
        EXPECT_EQ(bar->ArrowStep, 25.0f);
        if (c.Maximum > 0) {
            // 30 lies within each of the maxima tested here (40, 60 and 500). The layout turns it
            // into a negative offset, since scrolling down moves the content up.
            bar->Value = 30.0f;
            node->UpdateLayout();
            EXPECT_EQ(node->ScrollY, -30);
        }
    }
}

TEST_F(NodeTest, BindingsQueryAndSetAtOnce)
{
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 1, 1);
    // Without a binding a query returns the fallback it was given. Once bound, the same call
    // returns the handler's value.
    EXPECT_EQ(node->QueryFloat(2.5f), 2.5f);
    node->SendFloat(1.0f); // no binding: nothing happens
    node->FloatBinding = Binding(FloatBindingHandler);
    BoundValue::Float() = 7.0f;
    EXPECT_EQ(node->QueryFloat(2.5f), 7.0f);
    node->SendFloat(3.0f);
    EXPECT_EQ(BoundValue::Float(), 3.0f);
    node->IntBinding = Binding(IntBindingHandler);
    node->SendInt(9);
    EXPECT_EQ(node->QueryInt(0), 9);
    // The node puts its id into the binding event, so that a handler can tell who is asking.
    EXPECT_EQ(node->FloatBinding->SourceObjectID, node->GetID());
    // A change template with a handler runs at once, without one it is posted.
    node->ChangeTemplate = Recording(4242);
    EXPECT_TRUE(node->NotifyChange());
    EXPECT_EQ(RecordedIDs(), std::vector<int32_t>{4242});
    // This event has no handler, so NotifyChange() can only queue it. The queued event carries the
    // node's id as its source.
    node->ChangeTemplate = std::make_unique<WEMEvent>(4243);
    node->NotifyChange();
    std::unique_ptr<WEMEvent> queued = PopEvent();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->ID, 4243);
    EXPECT_EQ(queued->SourceObjectID, node->GetID());
}

TEST_F(NodeTest, ColoursAreScaledByBrightnessAndDimmedByAModalWindow)
{
    const float saved = InterfaceBrightness;
    InterfaceBrightness = 0.0f;
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 1, 1);
    const float in[3] = {1.0f, 0.5f, 0.0f};
    float out[3];
    // At brightness 0 colours are scaled by 0.75, so 0.5 becomes 0.375. With the last argument
    // true the result is 0.875, halfway from 0.75 to full.
    node->AdjustColour(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 0.375f);
    node->AdjustColour(out, in, true);
    EXPECT_FLOAT_EQ(out[0], 0.875f);
    // Full brightness leaves colours as they are, so the 0.7 below comes from the modal window
    // alone. NeverDimmed then brings the value back to 1.0.
    InterfaceBrightness = 1.0f;

    EmbeddedInShell = false;
    auto* window = new TGui_Window(Master.get());
    window->Open();
    EmbeddedInShell = true;
    Master->ActiveWindowID = window->GetID();
    node->AdjustColour(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 0.7f);
    node->NeverDimmed = true;
    node->AdjustColour(out, in, false);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    InterfaceBrightness = saved;
}

// ==== font ====

TEST(TGuiFont, WidthsFollowTheAdvancesAndTheMarkup)
{
    // Tags take no width, but bold adds a pixel per character: "Hello" grows from 24 to 29. A tab
    // stays at 12 even in bold. A single "&" vanishes and a doubled one counts as one character, 6
    // px in "A&&B". Bytes above 127 and an unfinished "[b" count as nothing.
    struct Case {
        const char* Text;
        int Width;
    } cases[] = {
        {"", 0},          {"Hello", 24},        {"[b]Hello[/b]", 29}, {"\t", 12},   {"A&B", 14},
        {"A&&B", 20},     {"[u]F[/u]ile", 16}, {"\xc3\xa9", 0},      {"&", 0},     {"W@", 22},
        {"[b]-[/b]", 4},  {"[/[b]x[/b]", 6}, {"a]b", 12},   {"[b", 0},
        {"[b]\t[/b]", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(TGui_TextWidth(c.Text), c.Width) << c.Text;
}

TEST(TGuiFont, GlyphsArePackedInRowsFourteenPixelsApart)
{
    const TGui_Glyph* glyphs = TGui_GetGlyphs();
    EXPECT_EQ(glyphs[0].Advance, 0);
    EXPECT_EQ(glyphs[0].Height, 0);
    EXPECT_EQ(glyphs[1].Advance, 3);
    EXPECT_EQ(glyphs[127].Advance, 3);
    EXPECT_EQ(glyphs[static_cast<unsigned char>('M')].Advance, 9);
    EXPECT_EQ(glyphs[static_cast<unsigned char>('i')].Advance, 2);
    // The loop repeats the packing on its own to check it. Each glyph takes its advance plus one
    // free column, so code 0 with advance 0 is at x 1, code 1 at 2, and code 2 at 2 + 3 + 1 = 6. A
    // glyph that would reach into the last column starts a new row, 13 pixels of glyph and one
    // free below.
    int x = 1, y = 1;
    for (int code = 0; code < 128; ++code) {
        const TGui_Glyph& g = glyphs[code];
        if (x + g.Advance > TGuiAtlasSize - 1) {
            x = 1;
            y += 14;
        }
        EXPECT_EQ(g.AtlasX, x) << code;
        EXPECT_EQ(g.AtlasY, y) << code;
        EXPECT_LE(g.AtlasX + g.Advance, TGuiAtlasSize) << code;
        EXPECT_LE(g.AtlasY + 13, TGuiAtlasSize) << code;
        x += g.Advance + 1;
    }
    // Every printable glyph but the space has ink, and the atlas alpha is binary.
    const unsigned char* atlas = TGui_GetFontAtlas();
    for (int code = 33; code < 127; ++code) {
        const TGui_Glyph& g = glyphs[code];
        int ink = 0;
        for (int row = 0; row < 13; ++row)
            for (int col = 0; col < g.Advance; ++col) {
                // The atlas has two bytes per pixel and alpha is the second, hence the doubling
                // and the + 1.
                const unsigned char alpha = atlas[((g.AtlasY + row) * TGuiAtlasSize + g.AtlasX + col) * 2 + 1];
                EXPECT_TRUE(alpha == 0 || alpha == 255);
                ink += alpha != 0;
            }
        EXPECT_GT(ink, 0) << char(code);
    }
}

TEST_F(NodeTest, LongHintsAndNamesKeepTheirCuts)
{
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 1, 1);
    const std::string longText(20000, 'x');
    node->SetDescription("%s", longText.c_str());
    EXPECT_EQ(std::string(node->GetDescription()).size(), 9999u);
    // The bold tags put around the title count towards the limit, so the stored text is still 9999
    // characters long.
    node->SetDescription("%s", ("Title\n" + longText).c_str());
    EXPECT_EQ(std::string(node->GetDescription()).size(), 9999u);
    node->SetText(longText.c_str(), true);
    EXPECT_EQ(std::string(node->GetName()).size(), 999u);
    // The hint box cuts a word at 4999 characters.
    Master->ShowHint(node, longText.c_str());
    // The word has no blank to break at, so it stays in the first line of the body. That line is a
    // node of its own, and the shorter limit for names applies after the hint box's cut.
    TGui_Node* first = Master->HintNode->BodyNode->FirstChild;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->GetName()).size(), 999u) << "a line is a node's name";
}
