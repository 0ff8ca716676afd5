// The shell's own controls on the display: the float spin box (typing, arrows, keys,
// ranges, its queued value event and its context menu), the popup combo box, the
// ellipsizing static text and the image panel.
//
// Map of this file:
//   float spin box
//   combo box
//   image panel
#include "PanelsFixture.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "gui/EventDispatch.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/controls/wxImagePanel.h"
#include "tools/KVX_ToolManager.h"

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

class OwnControlsTest : public PanelsTest {
protected:
    // A spin on the page whose value events are recorded.
    wxFloatSpinCtrl* MakeSpin(float value, float minimum, float maximum, int id = -1)
    {
        if (!Panel) MakePanel(300, 300);
        auto* spin = new wxFloatSpinCtrl(Panel, id, value, minimum, maximum, wxPoint(10, 10), wxSize(120, 22));
        spin->Bind(KVX_EVT_FLOAT_VALUE, [this](KVXwxFloatEvent& e) {
            Sent.push_back(e.GetFloatValue());
            SentIDs.push_back(e.GetId());
            Senders.push_back(e.GetEventObject());
            Types.push_back(e.GetEventType());
        });
        return spin;
    }
    std::vector<float> TakeSent()
    {
        RunPending();
        std::vector<float> sent;
        sent.swap(Sent);
        return sent;
    }
    static void Type(wxFloatSpinCtrl* spin, const char* text) { spin->GetTextControl()->SetValue(text); }
    static void Commit(wxFloatSpinCtrl* spin, wxEventType how)
    {
        wxTextCtrl* text = spin->GetTextControl();
        if (how == wxEVT_KILL_FOCUS) {
            wxFocusEvent lost(wxEVT_KILL_FOCUS, text->GetId());
            lost.SetEventObject(text);
            text->GetEventHandler()->ProcessEvent(lost);
        } else {
            wxCommandEvent enter(wxEVT_TEXT_ENTER, text->GetId());
            enter.SetEventObject(text);
            text->GetEventHandler()->ProcessEvent(enter);
        }
    }
    static std::string Shown(wxFloatSpinCtrl* spin) { return WxToCString(spin->GetTextControl()->GetValue()); }

    std::vector<float> Sent;
    std::vector<int> SentIDs;
    std::vector<wxObject*> Senders;
    std::vector<wxEventType> Types;
};

// ==== float spin box ====

TEST_F(OwnControlsTest, TypingSendsEachParsedValueClampedAndCommittingShowsIt)
{
    wxFloatSpinCtrl* spin = MakeSpin(20, 0, 100);
    EXPECT_EQ(Shown(spin), "20");
    for (const char* typed : {"1", "15", "150"}) Type(spin, typed);
    EXPECT_TRUE(Sent.empty()) << "the value event is queued, not sent at once";
    EXPECT_EQ(TakeSent(), (std::vector<float>{1, 15, 100}));
    EXPECT_EQ(Shown(spin), "150") << "the field keeps what was typed";
    Commit(spin, wxEVT_TEXT_ENTER);
    EXPECT_EQ(Shown(spin), "100");
    EXPECT_EQ(TakeSent(), (std::vector<float>{100}));

    // Letters send nothing; leaving the field shows the old value again.
    Type(spin, "abc");
    EXPECT_TRUE(TakeSent().empty());
    Commit(spin, wxEVT_KILL_FOCUS);
    EXPECT_EQ(Shown(spin), "100");
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FLOAT_EQ(spin->GetValue(), 100);

    // Large values with fewer decimals, groups of three: the field reads back what it shows.
    wxFloatSpinCtrl* fine = MakeSpin(33.333333f, -1e6f, 1e6f);
    EXPECT_EQ(Shown(fine), "33.3333");
    Type(fine, "1,250.5");
    Commit(fine, wxEVT_TEXT_ENTER);
    EXPECT_EQ(Shown(fine), "1,250.5");
    EXPECT_FLOAT_EQ(fine->GetValue(), 1250.5f);
}

TEST_F(OwnControlsTest, ArrowsAndArrowKeysStepByOneToWholeNumbers)
{
    struct Case {
        float Value;
        bool Up;
        bool ByKey;
        float Want;
    } cases[] = {
        {2.5f, true, false, 4},   {2.5f, false, false, 2}, {-2.5f, true, false, -2},
        {-2.5f, false, true, -4}, {10, true, true, 10},    {-10, false, false, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << (c.Up ? " up" : " down") << (c.ByKey ? " by key" : ""));
        wxFloatSpinCtrl* spin = MakeSpin(c.Value, -10, 10);
        if (c.ByKey) {
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = c.Up ? WXK_UP : WXK_DOWN;
            key.SetEventObject(spin->GetTextControl());
            spin->GetTextControl()->GetEventHandler()->ProcessEvent(key);
        } else {
            Press(c.Up ? spin->GetUpArrow() : spin->GetDownArrow());
        }
        // At a bound the value stays and is still sent.
        EXPECT_EQ(TakeSent(), (std::vector<float>{c.Want}));
        EXPECT_FLOAT_EQ(spin->GetValue(), c.Want);
        spin->Destroy();
    }
    // The arrows are the two halves of the square at the right end.
    wxFloatSpinCtrl* spin = MakeSpin(0, -10, 10);
    EXPECT_EQ(spin->GetUpArrow()->GetRect(), wxRect(98, 0, 22, 11));
    EXPECT_EQ(spin->GetDownArrow()->GetRect(), wxRect(98, 11, 22, 11));
    EXPECT_EQ(spin->GetTextControl()->GetRect(), wxRect(0, 0, 98, 22));
}

// The kept picture of an arrow, drawn over the page, gives the pixels the renderer gives
// drawing there itself, for each size, state and direction, in any order of asking: each
// channel within one level (made over transparency, its soft edges round once more).
TEST_F(OwnControlsTest, AnArrowsKeptPictureDrawsAsTheRendererDrawsItThere)
{
    wxFloatSpinCtrl* spin = MakeSpin(0, -10, 10);
    wxWindow& arrow = *spin->GetUpArrow();
    const auto pixels = [](const wxSize& size, const std::function<void(wxDC&)>& draw) {
        wxBitmap bitmap(size, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(wxColour(253, 230, 177)));
            dc.Clear();
            draw(dc);
        }
        const wxImage image = bitmap.ConvertToImage();
        return std::vector<unsigned char>(image.GetData(), image.GetData() + size_t(size.x) * size_t(size.y) * 3);
    };
    struct Case {
        wxSize Size;
        int Flags;
        bool Up;
    } cases[] = {
        {{22, 11}, 0, true},
        {{22, 11}, 0, false},
        {{22, 11}, wxCONTROL_PRESSED, true},
        {{22, 11}, wxCONTROL_DISABLED, false},
        {{27, 14}, 0, true},
        {{22, 11}, 0, true}, // asked again: the kept one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size.x << "x" << c.Size.y << " flags " << c.Flags << (c.Up ? " up" : " down"));
        const std::vector<unsigned char> direct =
            pixels(c.Size, [&](wxDC& dc) { DrawSpinArrow(arrow, dc, c.Size, c.Flags, c.Up); });
        const std::vector<unsigned char> kept =
            pixels(c.Size, [&](wxDC& dc) { dc.DrawBitmap(SpinArrowPicture(arrow, c.Size, c.Flags, c.Up), 0, 0, true); });
        ASSERT_EQ(kept.size(), direct.size());
        int worst = 0;
        for (size_t i = 0; i < kept.size(); ++i) worst = std::max(worst, std::abs(int(kept[i]) - int(direct[i])));
        EXPECT_LE(worst, 1);
    }
    // Each state has a picture of its own.
    EXPECT_NE(pixels({22, 11}, [&](wxDC& dc) { dc.DrawBitmap(SpinArrowPicture(arrow, {22, 11}, 0, true), 0, 0, true); }),
              pixels({22, 11}, [&](wxDC& dc) { dc.DrawBitmap(SpinArrowPicture(arrow, {22, 11}, 0, false), 0, 0, true); }));
}

TEST_F(OwnControlsTest, TheValueEventIsOfItsOwnTypeAndCarriesTheObjectID)
{
    wxFloatSpinCtrl* plain = MakeSpin(1, 0, 10);
    wxFloatSpinCtrl* object = MakeSpin(1, 0, 10, 71234);
    EXPECT_NE(KVX_EVT_FLOAT_VALUE, wxEVT_NULL);
    EXPECT_EQ(GetWindowIDProperty(object), 71234);
    EXPECT_EQ(GetWindowIDProperty(object->GetTextControl()), 71234);
    plain->Spin(true);
    object->Spin(true);
    RunPending();
    ASSERT_EQ(SentIDs.size(), 2u);
    EXPECT_EQ(SentIDs[0], -1);
    EXPECT_EQ(SentIDs[1], 71234);
    EXPECT_EQ(Senders[0], plain);
    EXPECT_EQ(Types[1], KVX_EVT_FLOAT_VALUE);
    // A handler reads the value with FloatOf; a plain command event carries none.
    KVXwxFloatEvent event(2.5f);
    EXPECT_FLOAT_EQ(FloatOf(event), 2.5f);
    wxCommandEvent none(wxEVT_BUTTON);
    EXPECT_TRUE(std::isnan(FloatOf(none)));
    // A copy (as the toolkit's queue makes) keeps the value.
    std::unique_ptr<wxEvent> copy(event.Clone());
    EXPECT_FLOAT_EQ(FloatOf(static_cast<wxCommandEvent&>(*copy)), 2.5f);
    // Events no page handles stop at the control: its parent never sees them.
    int reachedParent = 0;
    Panel->Bind(KVX_EVT_FLOAT_VALUE, [&](KVXwxFloatEvent&) { ++reachedParent; });
    auto* bare = new wxFloatSpinCtrl(Panel, -1, 0, 0, 10, wxPoint(10, 40), wxSize(120, 22));
    bare->Spin(true);
    RunPending();
    EXPECT_EQ(reachedParent, 0);
}

// Crossed bounds (morph limits, channel limits x 100) give the maximum; a bound or value
// that is not finite changes nothing and sends nothing.
TEST_F(OwnControlsTest, CrossedOrNonFiniteRangesNeverMakeTheValueNaN)
{
    wxFloatSpinCtrl* crossed = MakeSpin(3, 5, 1);
    EXPECT_FLOAT_EQ(crossed->GetValue(), 1);
    Type(crossed, "3");
    EXPECT_EQ(TakeSent(), (std::vector<float>{1}));
    crossed->Spin(false);
    EXPECT_EQ(TakeSent(), (std::vector<float>{1}));

    wxFloatSpinCtrl* spin = MakeSpin(5, 0, 10);
    spin->SetRange(std::nanf(""), 20);
    EXPECT_FLOAT_EQ(spin->GetMin(), 0);
    EXPECT_FLOAT_EQ(spin->GetMax(), 10);
    spin->SetRange(-INFINITY, 20);
    EXPECT_FLOAT_EQ(spin->GetMin(), 0);
    // A stored range clamps at the next change only.
    spin->SetRange(6, 8);
    EXPECT_FLOAT_EQ(spin->GetValue(), 5);
    spin->Spin(true);
    EXPECT_EQ(TakeSent(), (std::vector<float>{6}));
    // A typed number beyond float's range.
    Type(spin, ("1" + std::string(39, '0')).c_str());
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FLOAT_EQ(spin->GetValue(), 6);

    // Made with bounds that are not finite: that side is open, the value stays a number.
    wxFloatSpinCtrl* open = MakeSpin(std::nanf(""), std::nanf(""), INFINITY);
    EXPECT_FALSE(std::isnan(open->GetValue()));
    open->Spin(true);
    const std::vector<float> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::isfinite(sent[0]));
}

TEST_F(OwnControlsTest, TheContextMenuOffersTheAdjustCommandOnlyWhenOneIsGiven)
{
    wxFloatSpinCtrl* spin = MakeSpin(5, 0, 100);
    {
        wxMenu menu;
        spin->FillContextMenu(menu);
        ASSERT_EQ(menu.GetMenuItemCount(), 7u);
        EXPECT_FALSE(menu.IsEnabled(5));
        EXPECT_FALSE(menu.IsEnabled(6));
        EXPECT_EQ(WxToCString(menu.GetLabelText(5)), "Adjust Visually in Viewport");
        EXPECT_EQ(WxToCString(menu.GetLabelText(6)), "Assign Hotkey");
    }
    spin->AdjustCommand = CommandFor("SetBrushAdjustmentMode_Size");
    {
        wxMenu menu;
        spin->FillContextMenu(menu);
        EXPECT_TRUE(menu.IsEnabled(5));
        EXPECT_TRUE(menu.IsEnabled(6));
    }
    // The right press opens it on the field; entry 5 runs the command, entry 6 arms it.
    int item = 5;
    Dispatch->ShowContextMenu = [&](wxWindow* control, wxMenu& menu) {
        EXPECT_EQ(control, spin->GetTextControl());
        wxCommandEvent pick(wxEVT_MENU, item);
        menu.ProcessEvent(pick);
    };
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    right.SetEventObject(spin->GetTextControl());
    spin->GetTextControl()->GetEventHandler()->ProcessEvent(right);
    EXPECT_EQ(Tools().GetBrushAdjustmentMode(), 1);
    item = 6;
    App->doPromptforHotkeyAssignment = false;
    spin->GetTextControl()->GetEventHandler()->ProcessEvent(right);
    KVX_HotkeyManager& hotkeys = *Managers().HotkeyManager;
    EXPECT_TRUE(hotkeys.AssignmentArmed());
    EXPECT_EQ(hotkeys.GetPendingCommand(), "SetBrushAdjustmentMode_Size");
    hotkeys.DisarmAssignment();
}

TEST_F(OwnControlsTest, ARecreatedFieldKeepsItsPlaceTextAndBindings)
{
    wxFloatSpinCtrl* spin = MakeSpin(7, 0, 100);
    wxTextCtrl* old = spin->GetTextControl();
    SetControlFontSize(old, 13);
    const wxRect rect = old->GetRect();
    // The old field goes (the new one may take its address).
    bool gone = false;
    old->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        gone = true;
        e.Skip();
    });
    spin->RecreateTextControl();
    wxTextCtrl* made = spin->GetTextControl();
    EXPECT_TRUE(gone);
    EXPECT_EQ(made->GetRect(), rect);
    EXPECT_EQ(made->GetName(), "text");
    EXPECT_EQ(made->GetFont().GetPixelSize().GetHeight(), 13);
    EXPECT_EQ(Shown(spin), "7");
    Type(spin, "9");
    EXPECT_EQ(TakeSent(), (std::vector<float>{9}));
}

// ==== combo box ====

TEST_F(OwnControlsTest, TheComboPopupSkipsSeparatorsAndAStaleChoiceIsIgnored)
{
    MakePanel(300, 300);
    auto* box = new KVXwxComboBox(Panel, wxID_ANY, "[item]", wxPoint(10, 10), wxSize(150, 26));
    for (const char* item : {"A", "-", "B"}) box->Append(item);
    EXPECT_EQ(WxToCString(box->GetValue()), "[item]") << "the box shows a text that is none of its items";
    std::vector<std::pair<int, int>> chosen;
    box->Bind(wxEVT_COMBOBOX, [&](wxCommandEvent& e) {
        chosen.push_back({e.GetId(), e.GetInt()});
        EXPECT_EQ(e.GetEventObject(), box);
    });
    // A real press on the box opens the popup, here answered with B.
    Dispatch->ShowContextMenu = [&](wxWindow* control, wxMenu& menu) {
        EXPECT_EQ(control, box);
        ASSERT_EQ(menu.GetMenuItemCount(), 3u);
        EXPECT_TRUE(menu.FindItemByPosition(1)->IsSeparator());
        EXPECT_EQ(WxToCString(menu.GetLabelText(2)), "A");
        EXPECT_EQ(WxToCString(menu.GetLabelText(3)), "B");
        wxCommandEvent pick(wxEVT_MENU, 3);
        menu.ProcessEvent(pick);
        // The handlers ran before the popup closed.
        EXPECT_EQ(chosen.size(), 1u);
    };
    Press(box);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(3, 1));
    EXPECT_EQ(WxToCString(box->GetValue()), "B");
    EXPECT_EQ(box->GetSelection(), 2);
    box->OnMenuChoice(9);
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(WxToCString(box->GetValue()), "B");

    // Refilled only when the items differ; the text set only when it differs.
    KVXwxComboBox::SetItemsAndValue(box, {"A", "-", "B"}, "Layer 2");
    EXPECT_EQ(box->GetCount(), 3u);
    EXPECT_EQ(WxToCString(box->GetValue()), "Layer 2");
    EXPECT_EQ(box->GetSelection(), -1);
    KVXwxComboBox::SetItemsAndValue(box, {"Layer 1", "Layer 2"}, "Layer 2");
    ASSERT_EQ(box->GetCount(), 2u);
    EXPECT_EQ(WxToCString(box->GetString(0)), "Layer 1");
    EXPECT_EQ(box->GetSelection(), 1);
}

// ==== image panel ====

TEST_F(OwnControlsTest, TheImagePanelShowsTheFirstRowAtTheBottomAndScalesOncePerSize)
{
    MakePanel(300, 300);
    // 2 x 2: the first row red, the second blue.
    const unsigned char pixels[] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    auto* image = new wxImagePanel(Panel, pixels, 2, 2);
    image->SetSize(20, 20, 64, 64);
    ASSERT_TRUE(PumpUntil(5s, [&] { return image->ScaleCount() == 1; }));
    Pump(100ms);
    const wxPoint at = image->GetScreenPosition();
    const e2e::Screenshot shot = e2e::Display().Grab();
    const e2e::Colour top = shot.At(at.x + 32, at.y + 4), bottom = shot.At(at.x + 32, at.y + 60);
    EXPECT_GT(top[2], 200) << "top " << top[0] << " " << top[1] << " " << top[2];
    EXPECT_GT(bottom[0], 200) << "bottom " << bottom[0] << " " << bottom[1] << " " << bottom[2];
    image->Refresh();
    Pump(100ms);
    EXPECT_EQ(image->ScaleCount(), 1) << "the same size drew the kept bitmap";
    image->SetSize(128, 128);
    ASSERT_TRUE(PumpUntil(5s, [&] { return image->ScaleCount() == 2; }));
}

} // namespace
