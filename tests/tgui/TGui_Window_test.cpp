// Windows and their clamps, title bars, hints and words.
#include "TGuiTestSupport.h"

#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Window.h"

using WindowTest = TGuiTest;

TEST_F(WindowTest, SizeAndPlaceAreKeptInsideTheMaster)
{
    // The master is 800 x 600. A window may be at most 780 x 560 and at least 100 x 50, and 20
    // pixels of it stay in view sideways: x goes no further right than 800 - 20 = 780 and, for a
    // width of 200, no further left than 20 - 200 = -180.
    struct Case {
        const char* Name;
        int X, Y, W, H;
        int WantX, WantY, WantW, WantH;
    } cases[] = {
        {"small content gets the minimum size", 50, 50, 60, 30, 50, 50, 100, 50},
        {"too wide", 0, 50, 2000, 100, 0, 50, 780, 100},
        {"too far right", 1000, 50, 200, 100, 780, 50, 200, 100},
        {"almost gone on the left", -500, 50, 200, 100, -180, 50, 200, 100},
        {"too tall", 10, 50, 200, 900, 10, 50, 200, 560},
    };
    for (const Case& c : cases) {
        auto* window = new TGui_Window(Master.get());
        // With its own clamping off, the window takes any position it is given, so the limits seen
        // below come from the pass made in Frame.
        window->ClampsPosition = false;
        window->SetPosition(c.X, c.Y);
        window->SetSize(c.W, c.H);
        Frame();
        EXPECT_EQ(window->X, c.WantX) << c.Name;
        EXPECT_EQ(window->Y, c.WantY) << c.Name;
        EXPECT_EQ(window->Width, c.WantW) << c.Name;
        EXPECT_EQ(window->Height, c.WantH) << c.Name;
        delete window;
    }
}

TEST_F(WindowTest, AMasterOfAThousandPixelsShrinksAWideWindowTo980)
{
    Master->Width = 1000;
    auto* window = new TGui_Window(Master.get());
    window->SetSize(2000, 100);
    window->SetPosition(990, 40);
    Frame();
    EXPECT_EQ(window->Width, 980);
    EXPECT_LE(window->X, 980);
}

TEST_F(WindowTest, DraggingTheTitleBarMovesTheWindowWithinLimits)
{
    auto* window = new TGui_Window(Master.get());
    window->SetText("Tools", false);
    window->SetSize(200, 100);
    window->SetPosition(300, 200);
    Frame();
    TGui_TitleBar* bar = window->TitleBar;
    ASSERT_EQ(bar->Y, -19);
    // Up past the top: the bar's top stays at 0.
    const int grabX = bar->ScreenX + 30, grabY = bar->ScreenY + 5;
    Master->ProcessPassiveMouseMotion(grabX, grabY);
    Press(grabX, grabY);
    // The pull asks for x = 300 - 2000 and y = 200 - 500, far beyond both limits. The title bar
    // sits 19 pixels above the window's own y, so the window stops at 19, where the bar's top is
    // at 0.
    Drag(grabX - 2000, grabY - 500);
    Frame();
    Release(grabX - 2000, grabY - 500);
    Frame();
    EXPECT_EQ(window->Y, 19);
    EXPECT_EQ(window->Y + bar->Y, 0);
    // The bar keeps 10 pixels in view, the master's pass then 20.
    EXPECT_EQ(window->X, -180);
    EXPECT_EQ(bar->X, 0);
    EXPECT_STREQ(bar->GetName(), "Tools");
}

TEST_F(WindowTest, OpenCentresFocusesAndTheCloseButtonCloses)
{
    auto* window = new TGui_Window(Master.get());
    window->SetSize(200, 100);
    auto* field = new TGui_EditField(window);
    // Inside the shell nobody sees the window: its field must not take the typed keys.
    window->Open();
    EXPECT_EQ(window->X, 300);
    // The height is centred with 20 pixels taken off first: (600 - 20 - 100) / 2 = 240.
    EXPECT_EQ(window->Y, (600 - 20 - 100) / 2);
    EXPECT_EQ(Master->GetFocusNode(), nullptr);
    // The flag is cleared just around this call. The same Open now moves the focus into the
    // window's field, which it must not do while embedded.
    EmbeddedInShell = false;
    window->Open();
    EmbeddedInShell = true;
    EXPECT_EQ(Master->GetFocusNode(), field);
    window->Show();
    Frame();
    TGui_CloseButton* close = window->TitleBar->CloseButton;
    Click(close->ScreenX + 2, close->ScreenY + 2);
    EXPECT_FALSE(window->Visible);
    EXPECT_TRUE(window->ClosedByCloseButton);
}

TEST_F(WindowTest, WordsSplitAtBlanksAndLineFeeds)
{
    std::string word;
    // The last argument picks the word by its index, counted across blanks and line feeds alike.
    // An index past the last word returns 0, so a caller can count upwards until then.
    EXPECT_EQ(TGui_GetWord("one two\nthree", word, 0), 1);
    EXPECT_EQ(word, "one");
    EXPECT_EQ(TGui_GetWord("one two\nthree", word, 1), 1);
    EXPECT_EQ(word, "two");
    EXPECT_EQ(TGui_GetWord("one two\nthree", word, 2), 2);
    EXPECT_EQ(word, "three");
    EXPECT_EQ(TGui_GetWord("one two\nthree", word, 3), 0);
}

namespace {

// Collects the text of the lines in the hint's body, top to bottom in sibling order. They are
// copied into strings, so the result does not depend on the hint box afterwards.
std::vector<std::string> HintLines(TGui_Master& master)
{
    std::vector<std::string> lines;
    for (TGui_Node* line = master.HintNode->BodyNode->FirstChild; line; line = line->NextSibling)
        lines.push_back(line->GetName());
    return lines;
}

} // namespace

TEST_F(WindowTest, HintsWrapBetweenWordsAndEndWithTheFooter)
{
    Master->Width = 200; // a line limit of 150 pixels
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 20, 20);
    std::string text;
    for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " ";
    // Drops the blank after the last word, so the text ends in a word. The wrapped lines still end
    // in a blank after every word, which is why the joined text is compared with one added.
    text.pop_back();
    Master->ShowHint(node, text.c_str());
    const std::vector<std::string> lines = HintLines(*Master);
    ASSERT_GE(lines.size(), 4u);
    std::string joined;
    // Leaves out the last two lines, the empty one and the footer. Adding 2 to i instead of
    // subtracting it from the size keeps the unsigned count from wrapping.
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        EXPECT_LE(TGui_TextWidth(lines[i]), 150 + TGui_TextWidth(" ")) << lines[i];
        joined += lines[i];
    }
    EXPECT_EQ(joined, text + " ");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Press ESC to hide this hint");
}

TEST_F(WindowTest, AWordWiderThanTheLimitStartsTheBoxWithoutAnEmptyLine)
{
    Master->Width = 40;
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 20, 20);
    Master->ShowHint(node, "Unbreakable short");
    const std::vector<std::string> lines = HintLines(*Master);
    ASSERT_GE(lines.size(), 2u);
    // A word too wide for the limit still goes on the line it starts. Breaking before it would put
    // an empty line first, so the break comes after it.
    EXPECT_EQ(lines[0], "Unbreakable ");
    EXPECT_EQ(lines[1], "short ");
}

TEST_F(WindowTest, AHintNearTheBottomRightOpensAboveAndLeft)
{
    TGui_Node* node = TGui_CreateNode(Master.get(), nullptr, 40, 20);
    // A 40 x 20 node at 760,580 ends exactly in the corner of the 800 x 600 master. There is no
    // room below or to the right, so the box goes to the other side of the node, 4 pixels away
    // both ways.
    node->SetPosition(760, 580);
    Frame();
    Master->ShowHint(node, "A hint for the corner");
    TGui_HintNode* box = Master->HintNode;
    EXPECT_TRUE(box->Visible);
    EXPECT_EQ(box->X, 760 - 4 - box->Width);
    EXPECT_EQ(box->Y, 580 - 4 - box->Height);
    Master->ShowHint(node, "");
    EXPECT_FALSE(box->Visible);
}

TEST_F(WindowTest, HintTemplateTurnsHintsIntoEvents)
{
    Master->HintTemplate = Recording(9100);
    // With a template set, the formatted text goes out in an event and the hint box stays hidden.
    // No node is needed for this, and the event is posted, so it arrives with the pump.
    Master->ShowHintFormatted(nullptr, "%s %d", "count", 3);
    Pump();
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].Text, "count 3");
    EXPECT_FALSE(Master->HintNode->Visible);
}
