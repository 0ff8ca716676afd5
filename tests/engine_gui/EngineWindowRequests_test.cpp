// The window host's widget requests answered by the engine window's own tree, through the
// numbered commands that make them: the morph strength gauge, the strength limit fields,
// the orientation menu of a panel; and what the requests answer for ids that name no
// widget of the window. The flashes and the pressed widget are checked on screen
// (EngineWindow_gl_test.cpp).
#include "EngineWindowScene.h"

#include "engine_gui/KVX_ColorSelectionNode.h"
#include "engine_gui/KVX_ToolWindow.h"

#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Union.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/ScriptedShellHost.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Menu.h"

#include <cmath>
#include <functional>
#include <limits>

namespace engine_window_requests_test {

class EngineWindowRequestsTest : public EngineWindowScene {
protected:
    EngineWindowRequestsTest() { MakeTwoQuadGrid(*Mesh()); }
    void Post(int32_t number, const std::function<void(WEMEvent&)>& setup)
    {
        auto event = std::make_unique<WEMEvent>(number);
        setup(*event);
        PostEvent(std::move(event));
        KVX_ProcessEvents();
    }
    KVX_MorphManager& Morphs() { return *Engine.Managers->MorphManager; }
    KVX_Morph* AddMorph(const char* name)
    {
        auto* morph = new KVX_Morph(Mesh()->GetVCount(), Mesh()->GetID());
        morph->SetName("%s", name);
        Mesh()->GetMorphTree()->AddMember(morph);
        return morph;
    }
    // A gauge and a number field where the manager panel's rows put theirs.
    TGui_Gauge* AddGauge(float min, float max)
    {
        auto* gauge = new TGui_Gauge(Window().RightPanel);
        gauge->Minimum = min;
        gauge->Maximum = max;
        gauge->Width = 100;
        Window().PrepareFrame();
        return gauge;
    }
    TGui_EditField* AddField(int mode)
    {
        auto* field = new TGui_EditField(Window().RightPanel);
        field->Mode = mode;
        return field;
    }
};

TEST_F(EngineWindowRequestsTest, TheStrengthGaugeOfTheWindowSnapsWithinItsPixelAndShowsTheStrength)
{
    KVX_MorphUnion* u = Morphs().CreateNewMorph("Smile");
    ASSERT_NE(u, nullptr);
    u->AddMember(AddMorph("Smile"));
    TGui_Gauge* gauge = AddGauge(0.0f, 100.0f);
    auto* hidden = new TGui_Gauge(Window().RightPanel);
    hidden->Width = 100;
    hidden->Hide();
    TGui_Gauge outside; // in no window's tree

    KVX_GaugeInfo info;
    ASSERT_TRUE(GetWindowHost().GetGauge(gauge->GetID(), info));
    EXPECT_EQ(info.Width, 100) << "the gauge must be shown for the snap cases below";
    const struct {
        uint32_t Source;
        float Strength;
        const char* Text;
    } cases[] = {
        {gauge->GetID(), 1.0f, "100"},                   // 99.6 % lies within the pixel of 1 % of 100 %
        {hidden->GetID(), 0.996f, "100"},                // hidden: 0 pixels wide, nothing to snap within
        {Window().ToolWindow->GetID(), 0.996f, nullptr}, // a node of another kind
        {outside.GetID(), 0.996f, ""},
        {Panel(0).GetID(), 0.996f, nullptr}, // a widget of another kind
    };
    for (const auto& c : cases) {
        u->Strength = 0.0f;
        Post(2040, [&](WEMEvent& e) {
            e.Mode = WEMEvent::ModeSet;
            e.IntParameters[0] = static_cast<int32_t>(u->GetID());
            e.SourceObjectID = c.Source;
            e.FloatParameters[0] = 99.6f;
        });
        EXPECT_FLOAT_EQ(u->Strength, c.Strength) << c.Source;
        if (c.Text) {
            EXPECT_STREQ(GetThingyAs<TGui_Gauge>(c.Source)->GetName(), c.Text) << c.Source;
        }
    }
}

TEST_F(EngineWindowRequestsTest, TheStrengthLimitsAreReadFromTheWindowsFieldAndShownInItAndTheGauge)
{
    KVX_MorphUnion* u = Morphs().CreateNewMorph("Smile");
    KVX_Morph* morph = AddMorph("Smile");
    u->AddMember(morph);
    TGui_Gauge* gauge = AddGauge(0.0f, 100.0f);
    TGui_EditField* field = AddField(TGuiEditFloat);
    auto Enter = [&](int32_t number, uint32_t target, float typed) {
        field->Value = typed;
        field->SetText("typed");
        Post(number, [&](WEMEvent& e) {
            e.SourceObjectID = field->GetID();
            e.TargetObjectID = target;
            e.IDParameters[0] = gauge->GetID();
        });
    };

    Enter(5011, u->GetID(), 40.0f);
    EXPECT_FLOAT_EQ(u->MinStrength, 0.4f);
    EXPECT_FLOAT_EQ(morph->MinStrength, 0.4f);
    EXPECT_STREQ(field->GetText(), "40");
    EXPECT_FLOAT_EQ(field->TextColour[0], 0.7f);
    EXPECT_FLOAT_EQ(gauge->Minimum, 40.0f);
    EXPECT_FLOAT_EQ(gauge->Maximum, 100.0f);

    // A morph's maximum below its minimum is kept at the minimum, and the field says so.
    Enter(5012, morph->GetID(), 30.0f);
    EXPECT_FLOAT_EQ(morph->MaxStrength, 0.4f);
    EXPECT_STREQ(field->GetText(), "40");
    EXPECT_FLOAT_EQ(gauge->Maximum, 40.0f);

    // The field's own limits hold: the value is kept within them and shown as kept.
    field->Maximum = 50.0f;
    Enter(5012, u->GetID(), 80.0f);
    EXPECT_FLOAT_EQ(u->MaxStrength, 0.5f) << "the field reads within its limits";
    EXPECT_FLOAT_EQ(field->GetValue(), 50.0f);

    // A text field has no number to read: nothing changes.
    TGui_EditField* text = AddField(TGuiEditText);
    text->SetText("80");
    Post(5012, [&](WEMEvent& e) {
        e.SourceObjectID = text->GetID();
        e.TargetObjectID = u->GetID();
    });
    EXPECT_FLOAT_EQ(u->MaxStrength, 0.5f);
}

TEST_F(EngineWindowRequestsTest, IdsThatNameNoWidgetOfTheWindowAndBadValuesChangeNothing)
{
    TGui_Gauge* gauge = AddGauge(0.0f, 100.0f);
    gauge->Value = 50.0f;
    TGui_EditField* field = AddField(TGuiEditFloat);
    field->SetValueAndText(5.0f, "5", false);
    TGui_Gauge outsideGauge;
    TGui_EditField outsideField;
    auto* going = new TGui_Gauge(Window().RightPanel);
    going->DeletePending = true;
    KVX_WindowHost& host = GetWindowHost();

    const uint32_t none[] = {0,
                             Window().ToolWindow->GetID(), // a node of another kind
                             Panel(0).GetID(),
                             outsideGauge.GetID(),
                             outsideField.GetID(),
                             going->GetID()};
    for (const uint32_t id : none) {
        KVX_GaugeInfo info;
        double value = 0.0;
        EXPECT_FALSE(host.GetGauge(id, info)) << id;
        EXPECT_FALSE(host.GetEditFieldValue(id, value)) << id;
        host.SetGaugeRange(id, 1.0f, 2.0f);
        host.SetGaugeText(id, "x");
        host.SetEditFieldValueAndText(id, 1.0, "x");
        host.SetEditFieldTextColour(id, 0.0f, 0.0f, 0.0f);
    }
    EXPECT_FLOAT_EQ(outsideGauge.Maximum, 1.0f);
    EXPECT_STREQ(outsideField.GetText(), "");
    EXPECT_FLOAT_EQ(going->Maximum, 1.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[][2] = {{nan, 10.0f}, {0.0f, std::numeric_limits<float>::infinity()}, {60.0f, 40.0f}};
    for (const auto& range : bad) host.SetGaugeRange(gauge->GetID(), range[0], range[1]);
    EXPECT_FLOAT_EQ(gauge->Minimum, 0.0f);
    EXPECT_FLOAT_EQ(gauge->Maximum, 100.0f);
    host.SetGaugeRange(gauge->GetID(), 0.0f, 40.0f);
    EXPECT_FLOAT_EQ(gauge->GetValue(), 40.0f) << "the value follows a narrower range";

    host.SetEditFieldValueAndText(field->GetID(), std::nan(""), "nan");
    EXPECT_FLOAT_EQ(field->GetValue(), 5.0f);
    EXPECT_STREQ(field->GetText(), "5");

    TGui_EditField* whole = AddField(TGuiEditInt);
    whole->IntMaximum = 10;
    host.SetEditFieldValueAndText(whole->GetID(), 7.6, "8");
    EXPECT_EQ(whole->IntValue, 8);
    EXPECT_STREQ(whole->GetText(), "8");
    double value = 0.0;
    whole->IntValue = 12;
    ASSERT_TRUE(host.GetEditFieldValue(whole->GetID(), value));
    EXPECT_EQ(value, 10.0) << "read within the field's limits";
}

TEST_F(EngineWindowRequestsTest, ClosingAPanelsMenuClosesThatPanelsOrientationMenuOnly)
{
    TGui_Menu* menus[2] = {Panel(0).GetOrientationBox()->GetMenu(), Panel(1).GetOrientationBox()->GetMenu()};
    ASSERT_TRUE(menus[0] && menus[1]);
    const uint32_t current = 0, named[] = {Panel(0).GetID(), Panel(1).GetID()};
    const struct {
        int Open;
        uint32_t Target;
        bool Closed;
    } cases[] = {
        {0, named[1], false},
        {0, named[0], true},
        {1, current, false}, // no panel named: the current viewport's, panel 0
        {0, current, true},
    };
    for (const auto& c : cases) {
        menus[c.Open]->Popup(10, 10, nullptr);
        ClearEventQueues(); // opening posts the menu's own event
        Post(7005, [&](WEMEvent& e) { e.TargetObjectID = c.Target; });
        EXPECT_EQ(menus[c.Open]->Visible, !c.Closed) << c.Open << " " << c.Target;
    }
}

TEST_F(EngineWindowRequestsTest, FlashesReachTheShownPanelsTheyName)
{
    Views().ChangeViewportSetup(0); // the main viewport alone
    Window().ArrangeViewportPanels();
    ASSERT_FALSE(Panel(1).Visible);
    const float now = Window().Now();
    const struct {
        int32_t Number;
        uint32_t Target;
        bool Panels[2], Header0;
    } cases[] = {
        {7015, 0, {true, false}, false}, // all panels: only the shown one flashes
        {7016, Views().GetViewport(0)->GetID(), {true, false}, true}, // the viewport's panel, with its header
        {7016, Panel(1).GetID(), {false, false}, false},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 2; ++i) {
            for (TGui_Node* node : {static_cast<TGui_Node*>(&Panel(i)), Panel(i).GetMenuBarNode()}) {
                node->FlashDrawn = true; // as after a frame long past
                node->FlashStart = 0.0f;
            }
        }
        Post(c.Number, [&](WEMEvent& e) { e.TargetObjectID = c.Target; });
        for (int i = 0; i < 2; ++i) EXPECT_EQ(Panel(i).FlashShowing(now), c.Panels[i]) << c.Number << " panel " << i;
        EXPECT_EQ(Panel(0).GetMenuBarNode()->FlashShowing(now), c.Header0) << c.Number;
    }
}

// The window's own nodes as the commands that name them find them, with its panels and
// dialogs laid out as outside the shell.
class WindowCommandsTest : public OffPathScene {
protected:
    static void Send(int32_t number, int32_t parameter = 0)
    {
        auto event = std::make_unique<WEMEvent>(number);
        event->IntParameters[0] = parameter;
        PostEvent(std::move(event));
        KVX_ProcessEvents();
    }
    ScriptedShellHost Shell;
};

TEST_F(WindowCommandsTest, TheAttentionCommandsFlashTheNodeTheyNameAndNoOther)
{
    ASSERT_TRUE(Window().ColorSelection && Window().BrushImageButton && Window().GetMessageWindow());
    TGui_Node* nodes[] = {Window().GetMessageWindow(), Window().ColorSelection->PrimarySwatch,
                          Window().BrushImageButton, Window().ColorSelection->SecondarySwatch};
    const struct {
        int32_t Number;
        int Flashing; // index into nodes
        unsigned char Style;
    } cases[] = {{12001, 0, 0}, {12028, 1, 1}, {12029, 2, 1}, {12030, 3, 1}};
    for (const auto& c : cases) {
        for (TGui_Node* node : nodes) {
            node->FlashDrawn = true; // as after a frame long past
            node->FlashStart = 0.0f;
        }
        Shell.Calls.clear();
        Send(c.Number);
        const float now = Window().Now();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(nodes[i]->FlashShowing(now), i == c.Flashing) << c.Number << " " << i;
        EXPECT_EQ(nodes[c.Flashing]->FlashArgument, c.Style) << c.Number;
        // The shell's message strip draws the eye as well.
        EXPECT_EQ(Shell.Calls,
                  c.Number == 12001 ? std::vector<std::string>{"HighlightMessages"} : std::vector<std::string>{})
            << c.Number;
    }
}

TEST_F(WindowCommandsTest, TheToolMenusAreRefilledAndTheUpdatesPageHidesTheSplashWhenAsked)
{
    for (TGui_Menu* menu : {Window().PaintToolsMenu, Window().SelectionToolsMenu}) {
        ASSERT_NE(menu, nullptr);
        menu->DeleteChildren();
    }
    Send(12014);
    EXPECT_NE(Window().PaintToolsMenu->FirstChild, nullptr);
    EXPECT_NE(Window().SelectionToolsMenu->FirstChild, nullptr);

    KVX_SplashScreenWindow& splash = *Window().GetSplashWindow();
    for (int hide : {0, 1}) {
        Window().ShowSplashWindow();
        Engine.Host.ClearLog();
        Send(3006, hide);
        EXPECT_EQ(Engine.Host.GetLog().URLs, std::vector<std::string>{UIText(1112)}) << hide;
        EXPECT_EQ(splash.Visible, hide == 0);
    }
}

} // namespace engine_window_requests_test
