// Input routing through the master's entries, called as a host calls them, with the clock
// set by the test.
#include "TGuiTestSupport.h"

#include "tgui/TGui.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Keys.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Window.h"

#include <algorithm>
#include <stdexcept>

namespace {

// A node that writes down what the master tells it, with node-local positions.
class Probe : public TGui_Node {
public:
    // The name is stored as the node's text, and Name() reads it back as the prefix of each log
    // entry. NotFocusable is cleared because the focus tests expect probes to be found and
    // focused.
    Probe(TGui_Node* parent, const char* name, int x, int y, int w, int h) : TGui_Node(parent)
    {
        SetText(name, false);
        ShowsText = false;
        SetPosition(x, y);
        Width = w;
        Height = h;
        NotFocusable = false;
    }
    // The entry is written before the base class runs, so whatever the base call sets off comes
    // after it in the log. The base's result is passed on unchanged, here and in the two handlers
    // below.
    bool OnClick(int x, int y) override
    {
        Log.push_back(Name() + " click " + At(x, y));
        return TGui_Node::OnClick(x, y);
    }
    bool OnRightClick(int x, int y) override
    {
        Log.push_back(Name() + " right " + At(x, y));
        return TGui_Node::OnRightClick(x, y);
    }
    bool OnDoubleClick(int x, int y) override
    {
        Log.push_back(Name() + " double " + At(x, y));
        return TGui_Node::OnDoubleClick(x, y);
    }
    // State 0 is a press and any other state a release. The button number is glued to the word, so
    // releasing button 0 over A reads "A up0 250,20".
    void OnMouseButton(int button, int state, int x, int y) override
    {
        Log.push_back(Name() + (state == 0 ? " down" : " up") + std::to_string(button) + " " + At(x, y));
    }
    void OnMouseDrag(int x, int y) override { Log.push_back(Name() + " drag " + At(x, y)); }
    void OnMouseEnter(int x, int y) override
    {
        TGui_Node::OnMouseEnter(x, y);
        Log.push_back(Name() + " enter");
    }
    void OnMouseLeave(int x, int y, TGui_Node* next) override
    {
        TGui_Node::OnMouseLeave(x, y, next);
        Log.push_back(Name() + " leave");
    }
    void OnPassiveMotion(int x, int y) override { Log.push_back(Name() + " hover " + At(x, y)); }
    void OnDropText(const char* text, int x, int y) override
    {
        Log.push_back(Name() + " drop " + text + " " + At(x, y));
    }
    // The result is TakesKeys, which tells the master whether the key was used up. It is false by
    // default, so a focused probe logs the key and lets it go on to the hotkeys.
    bool OnKey(int c) override
    {
        Log.push_back(Name() + " key " + char(c));
        return TakesKeys;
    }
    bool OnSpecialKey(int code) override
    {
        Log.push_back(Name() + " special " + std::to_string(code));
        return TakesKeys;
    }
    // Idle runs are counted and not logged, so they cannot disturb the tests that compare the log
    // entry by entry.
    void OnIdle() override { ++Idles; }
    void OnGainFocus() override { Log.push_back(Name() + " focus"); }
    void OnLoseFocus() override { Log.push_back(Name() + " blur"); }

    std::string Name() const { return GetName(); }
    static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    // One list is shared by the probes, so that the order of entries between two nodes can be
    // checked, such as "A leave" before "B enter". Being static it outlives a test, which is why
    // the fixture's constructor clears it.
    static std::vector<std::string> Log;
    bool TakesKeys = false;
    int Idles = 0;
};

std::vector<std::string> Probe::Log;

class MasterTest : public TGuiTest {
protected:
    MasterTest()
    {
        Probe::Log.clear();
        // A covers x 100 to 200 and B x 300 to 400, both y 100 to 150, with a gap between them.
        // The screen point 350,120 is therefore 250,20 to A and 50,20 to B, which is how the logs
        // below tell whose coordinates were used.
        A = new Probe(Master.get(), "A", 100, 100, 100, 50);
        B = new Probe(Master.get(), "B", 300, 100, 100, 50);
        Frame();
    }
    // The swap hands over the entries and leaves the shared list empty, so each call returns just
    // what was logged since the last one. Tests also call it and drop the result, to get rid of
    // entries from their setup.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(Probe::Log);
        return log;
    }
    using Log = std::vector<std::string>;
    Probe* A;
    Probe* B;
};

} // namespace

TEST_F(MasterTest, PressCapturesTheMouseUntilTheRelease)
{
    Master->ProcessPassiveMouseMotion(110, 110);
    TakeLog();
    Press(110, 110);
    // Focus is dropped and the log emptied before the drag, so that no focus entry can get into
    // the exact comparison below.
    Master->SetFocus(nullptr);
    TakeLog();
    Drag(350, 120); // over B: still A's
    Press(350, 120); // a second press before the release is ignored
    Release(350, 120);
    // The release goes to the capturing node first and then to the node under the pointer, each in
    // its own coordinates. The press at 350,120 leaves no "down" entry, as A still holds the
    // mouse.
    EXPECT_EQ(TakeLog(), (Log{"A drag 250,20", "A up0 250,20", "B up0 50,20"}));
    // Released elsewhere: no click, unless the node asks for one.
    A->ClickWhenReleasedElsewhere = true;
    Press(110, 110);
    Release(350, 120);
    const Log log = TakeLog();
    EXPECT_EQ(log.back(), "A click 250,20");
}

TEST_F(MasterTest, APassiveMotionAfterAMissedReleaseReleases)
{
    // A passive motion means that no button is held. If a node still has the mouse at that point,
    // its release was lost, and the master makes up for it at the new position: 120 - 100 = 20 and
    // 110 - 100 = 10. Only the first entry is checked, since hover entries may follow the release.
    Master->ProcessPassiveMouseMotion(110, 110);
    Press(110, 110);
    TakeLog();
    EXPECT_TRUE(Master->ProcessPassiveMouseMotion(120, 110));
    EXPECT_EQ(Master->GetPressedNode(), nullptr);
    const Log log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "A up0 20,10");
}

TEST_F(MasterTest, ClickOrDoubleClickByTimeAndDistance)
{
    A->DoubleClickTemplate = Recording(7);
    // The rows close in on both limits: the time limit lies between 0.15 and 0.25 s, and the
    // second release may be 4 px from its press but not 5. Beyond either limit the second click
    // counts as a plain one.
    struct Case {
        const char* Name;
        double Gap;
        int SecondOffset; // of the second release from its press
        const char* Second;
    } cases[] = {
        {"0.15 s apart", 0.15, 0, "A double 10,10"},
        {"0.25 s apart", 0.25, 0, "A click 10,10"},
        {"released 5 px away", 0.15, 5, "A click 15,10"},
        {"released 4 px away", 0.15, 4, "A double 14,10"},
    };
    for (const Case& c : cases) {
        // Ten seconds pass before each case, so that its first click cannot pair up with the last
        // click of the case before.
        Clock.Advance(10.0);
        Click(110, 110);
        TakeLog();
        Clock.Advance(c.Gap);
        Frame();
        Press(110, 110);
        // Only the release is shifted. With an offset of 5 it lands at 115,110, which is 15,10 to
        // A.
        Release(110 + c.SecondOffset, 110);
        Log log = TakeLog();
        ASSERT_FALSE(log.empty()) << c.Name;
        EXPECT_EQ(log.back(), c.Second) << c.Name;
    }
}

TEST_F(MasterTest, HostDoubleClickAndClickOnPressGetNodeLocalPositions)
{
    Master->ProcessPassiveMouseMotion(130, 140);
    TakeLog();
    // A has no double click template here, yet a double click reported by the host still reaches
    // its handler.
    Master->ProcessDoubleClick(130, 140, 0);
    EXPECT_EQ(TakeLog(), (Log{"A double 30,40"}));
    B->ClickOnPress = true;
    Master->ProcessPassiveMouseMotion(320, 110);
    TakeLog();
    Press(320, 110);
    Release(320, 110);
    Press(330, 115, 2);
    Release(330, 115, 2);
    const Log log = TakeLog();
    // With ClickOnPress the click follows the press directly, and the release adds neither an "up"
    // nor a second click. Button 2 goes the same way but ends in a right click.
    EXPECT_EQ(log, (Log{"B down0 20,10", "B click 20,10", "B down2 30,15", "B right 30,15"}));
}

TEST_F(MasterTest, TextDragStartsBeyondTenPixelsAndDropsOnTheTarget)
{
    A->DragTextSource = true;
    A->DragText = "Object2 77";
    B->DropTemplate = Recording(1003);
    // Ten pixels are not yet a drag.
    Master->ProcessPassiveMouseMotion(110, 110);
    // The distance is measured from the press: 120 - 110 = 10 does not start a drag, and 121 - 110
    // = 11 further down does. The first press is released in between, so the second one measures
    // afresh.
    Press(110, 110);
    Drag(120, 110);
    EXPECT_EQ(Master->GetDragSource(), nullptr);
    Release(120, 110);
    // Eleven are.
    Press(110, 110);
    Drag(121, 110);
    EXPECT_EQ(Master->GetDragSource(), A);
    Drag(320, 130);
    TakeLog();
    Release(320, 130);
    const Log log = TakeLog();
    // The drop position is local to B: 320 - 300 = 20 and 130 - 100 = 30. The entry is searched
    // for because the release may log others around it. After the drop the source must be cleared,
    // or the next motion would still count as part of the drag.
    EXPECT_NE(std::find(log.begin(), log.end(), "B drop Object2 77 20,30"), log.end());
    EXPECT_EQ(Master->GetDragSource(), nullptr);
}

TEST_F(MasterTest, MovingANodeFollowsThePointerAlongItsAxes)
{
    A->Movable = true;
    A->MovableInY = false;
    Master->ProcessPassiveMouseMotion(110, 110);
    Press(110, 110);
    // The pointer moves by 40,60 from the press. X follows from 100 to 140, while Y stays at 100
    // because MovableInY is off. ScreenX is read only after another frame has run.
    Drag(150, 170);
    Release(150, 170);
    EXPECT_EQ(A->X, 140);
    EXPECT_EQ(A->Y, 100);
    Frame();
    EXPECT_EQ(A->ScreenX, 140);
}

TEST_F(MasterTest, HoverIsAnnouncedFromTheFirstNodeOnAndOnlyOncePerPoint)
{
    Master->ProcessPassiveMouseMotion(110, 110);
    // Repeating the same point adds nothing to the log. Moving on to B logs A's leave before B's
    // enter, and 5,5 lies on neither probe, so the last motion yields a leave alone.
    Master->ProcessPassiveMouseMotion(110, 110);
    Master->ProcessPassiveMouseMotion(320, 110);
    Master->ProcessPassiveMouseMotion(5, 5);
    EXPECT_EQ(TakeLog(), (Log{"A enter", "A hover 10,10", "A leave", "B enter", "B hover 20,10", "B leave"}));
}

TEST_F(MasterTest, MenusCloseOnPressesOutsideButThePressIsStillDelivered)
{
    auto* menu = new TGui_Menu(Master.get());
    menu->AddItem("One", nullptr, nullptr);
    menu->Popup(500, 300, nullptr);
    Frame();
    // One press does two things: it closes the menu and still reaches A. Were it swallowed by the
    // closing, the user would have to click twice.
    Click(110, 110);
    EXPECT_FALSE(menu->Visible);
    const Log log = TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "A down0 10,10"), log.end());
    menu->Popup(500, 300, nullptr);
    Frame();
    // A point 2 px in from the corner is on the menu but not on an item. It must count as inside,
    // or pressing the border would close the menu.
    Master->ProcessPassiveMouseMotion(menu->X + 2, menu->Y + 2); // the menu's own border
    Press(menu->X + 2, menu->Y + 2);
    EXPECT_TRUE(menu->Visible);
    Release(menu->X + 2, menu->Y + 2);
}

TEST_F(MasterTest, TheOpenMenusAreasHoldTheirShadowsAndGoWithTheMenus)
{
    EXPECT_TRUE(Master->GetOpenMenuAreas().empty());
    auto* menu = new TGui_Menu(Master.get());
    menu->AddItem("One", nullptr, nullptr);
    auto* bare = new TGui_Menu(Master.get());
    bare->AddItem("Two", nullptr, nullptr);
    bare->DropShadow = false;
    menu->Popup(500, 300, nullptr);
    Frame();
    ASSERT_EQ(Master->GetOpenMenuAreas().size(), 1u);
    const TGui_Area shown = Master->GetOpenMenuAreas()[0];
    // The shadow widens the area by ShadowSize but lengthens it by ShadowOffset, two separate
    // fields. The width check after it proves that the menu's own box was not empty when the area
    // was taken.
    EXPECT_EQ(shown, (TGui_Area{menu->ScreenX, menu->ScreenY, menu->Width + menu->ShadowSize,
                                menu->Height + menu->ShadowOffset}));
    EXPECT_GT(shown.Width, menu->ShadowSize);
    // A second menu opened alone closes the first; one without a shadow is just its box.
    bare->Popup(100, 100, nullptr);
    Frame();
    EXPECT_EQ(Master->GetOpenMenuAreas(),
              (std::vector<TGui_Area>{{bare->ScreenX, bare->ScreenY, bare->Width, bare->Height}}));
    Click(5, 5);
    EXPECT_TRUE(Master->GetOpenMenuAreas().empty());
}

TEST_F(MasterTest, EscapeHidesTheHintFirstThenTheMenus)
{
    auto* menu = new TGui_Menu(Master.get());
    menu->AddItem("One", nullptr, nullptr);
    menu->Popup(500, 300, nullptr);
    A->SetDescription("%s", "A hint");
    // The hint comes up while the menu is still open, so both are there for Escape to choose from.
    // Each press takes away one layer, the hint first. The ASSERT matters: without a visible hint
    // the first Escape would hit the menu and the later checks would mean nothing.
    Frame();
    Master->ProcessPassiveMouseMotion(110, 110);
    ASSERT_TRUE(Master->HintNode->Visible);
    Key(TGuiKey::Escape);
    EXPECT_FALSE(Master->HintNode->Visible);
    EXPECT_TRUE(menu->Visible);
    Key(TGuiKey::Escape);
    EXPECT_FALSE(menu->Visible);
}

TEST_F(MasterTest, AVisibleModalWindowMakesEverythingElseDead)
{
    // A window becomes modal when it is opened with EmbeddedInShell off. The flag is global, so it
    // is put back straight after Open(); other tests here count on it being on.
    EmbeddedInShell = false;
    auto* window = new TGui_Window(Master.get());
    window->SetSize(200, 100);
    window->Open();
    EmbeddedInShell = true;
    Frame();
    ASSERT_TRUE(window->Modal);
    TakeLog();
    Click(110, 110);
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(Master->GetHoverNode(), nullptr);
    // NeverDimmed exempts a node from the modal window's block as well as from its dimming, so the
    // same click now gets through.
    A->NeverDimmed = true;
    Click(110, 110);
    EXPECT_FALSE(TakeLog().empty());
    // Closing it leaves the stack empty and nothing active.
    window->Close();
    EXPECT_TRUE(Master->WindowStack.IsEmpty());
    EXPECT_EQ(Master->GetActiveWindow(), nullptr);
}

TEST_F(MasterTest, ClosingTheTopModalWindowActivatesTheOneBelow)
{
    EmbeddedInShell = false;
    auto* first = new TGui_Window(Master.get());
    auto* second = new TGui_Window(Master.get());
    auto* third = new TGui_Window(Master.get());
    first->Open();
    second->Open();
    third->Open();
    EmbeddedInShell = true;
    // Closing and deleting differ. Close() hands activity to the window below, here from third to
    // second. Deleting second takes it off the stack, leaving first as the one entry, but
    // activates nothing, so there is no active window afterwards.
    third->Close();
    EXPECT_EQ(Master->GetActiveWindow(), second);
    delete second; // a deleted window leaves the stack
    EXPECT_EQ(Master->WindowStack.Count(), 1u);
    EXPECT_EQ(Master->GetActiveWindow(), nullptr);
}

TEST_F(MasterTest, WithTheShellWindowsNeverBecomeModal)
{
    auto* window = new TGui_Window(Master.get());
    window->Open();
    EXPECT_FALSE(window->Modal);
    EXPECT_TRUE(Master->WindowStack.IsEmpty());
}

TEST_F(MasterTest, HotkeysMatchCharacterAndModifiers)
{
    // Wanted holds the modifiers the node asks for and Held those that are down. Unless
    // AnyModifiers is set the two must be equal, so an extra modifier fails just as a missing one
    // does. IgnoreShift takes only shift out of the comparison: with alt and shift held, alt is
    // left over and does not match 0. The letter's case does not matter, as 'G' fires 'g'.
    struct Case {
        const char* Name;
        char Hotkey;
        int Wanted;
        bool AnyModifiers, IgnoreShift;
        int Character, Held;
        bool Fires;
    } cases[] = {
        {"plain", 'g', 0, false, false, 'G', 0, true},
        {"needs control", 'g', TGuiControlBit, false, false, 'g', 0, false},
        {"control held", 'g', TGuiControlBit, false, false, 'g', TGuiControlBit, true},
        {"shift ignored", 'g', 0, false, true, 'g', TGuiShiftBit, true},
        {"shift not ignored", 'g', 0, false, false, 'g', TGuiShiftBit, false},
        {"ignore shift, alt still counts", 'g', 0, false, true, 'g', TGuiAltBit | TGuiShiftBit, false},
        {"any modifiers", 'g', 0, true, false, 'g', TGuiAltBit, true},
        {"other letter", 'g', 0, false, false, 'h', 0, false},
    };
    for (const Case& c : cases) {
        auto* node = new TGui_HotKeyNode(Master.get(), c.Hotkey, 0, Recording(55), c.Wanted, c.IgnoreShift);
        node->AnyModifiers = c.AnyModifiers;
        Recorded().clear();
        Key(c.Character, c.Held);
        EXPECT_EQ(!Recorded().empty(), c.Fires) << c.Name;
        // The node goes at the end of its case, otherwise the 'g' nodes of earlier rows would
        // answer the later keys too.
        delete node;
    }
}

TEST_F(MasterTest, AFocusedEditFieldKeepsCharactersFromHotkeys)
{
    new TGui_HotKeyNode(Master.get(), 'g', 0, Recording(55), 0, false);
    auto* field = new TGui_EditField(Master.get());
    // The field has the focus and so sees the character first. It uses it up as typed text, and
    // the search for hotkeys does not happen; otherwise 55 would be recorded.
    Master->SetFocus(field);
    Key('g');
    EXPECT_TRUE(Recorded().empty());
    EXPECT_STREQ(field->GetText(), "g");
}

TEST_F(MasterTest, WhileAMenuIsShownOnlyItsItemsAreSearched)
{
    new TGui_HotKeyNode(Master.get(), 'o', 0, Recording(1), 0, true);
    auto* menu = new TGui_Menu(Master.get());
    menu->AddItem("[u]Open", Recording(2), nullptr);
    menu->Popup(10, 10, nullptr);
    Master->SetFocus(nullptr);
    // Both the hotkey node and the underlined letter of "[u]Open" answer to 'o'. With the menu
    // shown the item wins and records 2, and its click closes the menu, so the same key then
    // reaches the node and records 1.
    Key('o');
    EXPECT_EQ(RecordedIDs(), std::vector<int32_t>{2});
    Recorded().clear();
    Key('o'); // the menu closed with the click
    EXPECT_EQ(RecordedIDs(), std::vector<int32_t>{1});
}

TEST_F(MasterTest, AMenuTitleKeyDoesNotAlsoClickAnEntryOfTheMenuItOpens)
{
    auto* menu = new TGui_Menu(Master.get());
    menu->AddItem("[u]Fill", Recording(2), nullptr);
    TGui_MenuBar* bar = Master->GetMenuBar();
    auto* title = new TGui_Button(bar);
    title->SetText("[u]File", true);
    title->HotkeyChar = 'f';
    title->SetSubMenu(menu);
    Frame();
    // The title and the entry "[u]Fill" share the letter. The key opens the menu by way of the
    // title, and the search must stop there: if it went on into the menu just shown, Fill would be
    // clicked and 2 recorded.
    Key('f');
    EXPECT_TRUE(menu->Visible);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(MasterTest, SpecialHotkeysNeedTheirExactModifiers)
{
    A->SpecialHotkey = 340;
    A->HotkeyModifiers = TGuiControlBit | TGuiShiftBit;
    Special(340, TGuiControlBit);
    EXPECT_EQ(TakeLog(), Log{});
    Special(340, TGuiControlBit | TGuiShiftBit);
    // A click made by a key has no pointer position, so the handler gets -1,-1.
    EXPECT_EQ(TakeLog(), (Log{"A click -1,-1"}));
    // The focused node sees the key first.
    B->TakesKeys = true;
    Master->SetFocus(B);
    TakeLog();
    EXPECT_TRUE(Master->ProcessSpecialKey(340, 0, 0, TGuiControlBit | TGuiShiftBit));
    EXPECT_EQ(TakeLog(), (Log{"B special 340"}));
}

TEST_F(MasterTest, FocusMovesToTheNextFocusableNodeInTreeOrder)
{
    auto* panel = TGui_CreateNode(Master.get(), nullptr, 10, 10);
    panel->ShowsText = false;
    auto* p1 = new Probe(panel, "p1", 0, 0, 5, 5);
    auto* hidden = new Probe(panel, "hidden", 0, 0, 5, 5);
    hidden->Visible = false;
    auto* p2 = new Probe(panel, "p2", 0, 0, 5, 5);
    p2->NotFocusable = false;
    // The hidden probe is focusable in itself, so only its visibility keeps it out. The search
    // passes over it in both directions, from p1 to p2 and back.
    EXPECT_EQ(TGui_Node::FindNextFocusable(nullptr, panel), p1);
    EXPECT_EQ(TGui_Node::FindNextFocusable(p1, p1), p2);
    EXPECT_EQ(TGui_Node::FindPreviousFocusable(p2, p2), p1);
    // Focus changes tell both nodes, in that order.
    TakeLog();
    Master->SetFocus(p1);
    Master->SetFocus(p2);
    EXPECT_EQ(TakeLog(), (Log{"p1 focus", "p1 blur", "p2 focus"}));
}

TEST_F(MasterTest, IdleRunsAtMostEveryTwentiethSecond)
{
    // Called every 4 ms for a tenth of a second: it runs at 24, 48, 72 and 96 ms.
    for (int i = 0; i <= 25; ++i) {
        Master->Idle();
        Clock.Advance(0.004);
    }
    EXPECT_EQ(A->Idles, 4);
}

TEST_F(MasterTest, AThrowingWidgetCostsOnlyItsInput)
{
    struct Thrower : Probe {
        using Probe::Probe;
        void OnMouseButton(int, int, int, int) override
        {
            if (Throws) throw std::runtime_error("widget broke");
        }
        bool Throws = true;
    };
    auto* bad = new Thrower(Master.get(), "T", 500, 400, 50, 50);
    Frame();
    Master->ProcessPassiveMouseMotion(510, 410);
    // The exception is caught inside the master's entry and does not reach the host, which still
    // gets true. The box shows the exception's text followed by the name of that entry.
    EXPECT_TRUE(Master->ProcessMouseButton(0, 0, 510, 410, 0));
    const TWEMHostLog log = Desktop.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Caption, "Message...");
    EXPECT_EQ(log.Boxes[0].Text, "widget broke TGui_Master::ProcessMouseButton()");
    // The master goes on.
    bad->Throws = false;
    // T got its press but no release. The click on A shows that the failed press does not keep the
    // mouse from other nodes.
    Click(110, 110);
    EXPECT_FALSE(TakeLog().empty());
}

TEST_F(MasterTest, FindNodeAtScreenLooksStrictlyInside)
{
    EXPECT_EQ(TGui_FindNodeAtScreen(Master.get(), 150, 120), A);
    // At x = 100 the point is on A's left edge, which does not count as inside, so the search
    // falls back to the master. A hidden node is passed over the same way.
    EXPECT_EQ(TGui_FindNodeAtScreen(Master.get(), 100, 120), Master.get());
    B->Visible = false;
    EXPECT_EQ(TGui_FindNodeAtScreen(Master.get(), 350, 120), Master.get());
}

TEST_F(MasterTest, TheBlankAppTakesTheCanvasSizeAndInstallsQuietCallbacks)
{
    TGui_BlankApp app(&Host);
    EXPECT_EQ(app.Width, CanvasWidth);
    EXPECT_EQ(app.Height, CanvasHeight);
    app.InstallCallbacks();
    const KVX_HostCallbacks& installed = Host.Callbacks;
    ASSERT_NE(installed.Display, nullptr);
    ASSERT_NE(installed.Mouse, nullptr);
    ASSERT_NE(installed.Keyboard, nullptr);
    installed.Display();
    installed.Mouse(0, 0, 10, 10);
    EXPECT_EQ(installed.DoubleClick, nullptr);
    // Closing ends the program.
    struct Quit {};
    // Throwing from the quit function brings control back to the test when the Close callback ends
    // the program. The function is reset afterwards, so that later tests do not run into the
    // throw.
    WEMSystem().SetQuitFunction([](int) { throw Quit{}; });
    EXPECT_THROW(installed.Close(), Quit);
    WEMSystem().SetQuitFunction(nullptr);
}

TEST_F(MasterTest, MastersAreListedUntilTheyGo)
{
    WEMList<TGui_Master*>* masters = TGui_GetMasters();
    ASSERT_NE(masters, nullptr);
    EXPECT_TRUE(masters->Contains(Master.get()));
    auto second = std::make_unique<TGui_Master>();
    // The fixture's own master is the first entry and second adds itself on construction. Its
    // destructor must take it out again, or the list would keep a dangling pointer.
    EXPECT_EQ(masters->Count(), 2u);
    second.reset();
    EXPECT_EQ(masters->Count(), 1u);
}

TEST_F(MasterTest, DeletingTheMastersChildrenTakesTheHintBoxAndMenuBarWithThem)
{
    Master->GetMenuBar();
    A->SetDescription("%s", "hint");
    // The hint box and menu bar are children of the master like any other, so its pointers to them
    // must become null here. GetMenuBar() below then makes a new bar on demand.
    Master->DeleteChildren();
    EXPECT_EQ(Master->HintNode, nullptr);
    EXPECT_EQ(Master->MenuBar, nullptr);
    // Input and hints go on without them.
    Master->ShowHint(nullptr, "no box");
    Key(TGuiKey::Escape);
    Master->ProcessMouseButton(0, 0, 5, 5, 0);
    Master->ProcessMouseButton(0, 1, 5, 5, 0);
    EXPECT_NE(Master->GetMenuBar(), nullptr);
    // A master with windows on its stack goes cleanly.
    EmbeddedInShell = false;
    (new TGui_Window(Master.get()))->Open();
    EmbeddedInShell = true;
    // The master is destroyed while a modal window is still open on its stack, instead of being
    // left to the end of the fixture.
    Master.reset();
}
