// The engine's dialogs in the main window without a display, with the engine window showing
// them (EmbeddedInShell off), driven through the host's callbacks: the text-entry window and
// the new-map window under the real map commands.
//
// Map of this file:
//   the text-entry window
//   the new-map window
#include "EngineWindowScene.h"

#include "engine_gui/dialogs/KVX_NewMapWindow.h"
#include "engine_gui/dialogs/KVX_RenameWindow.h"
#include "foundation/TWEMLanguage.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Keys.h"
#include "tgui/TGui_Master.h"

namespace {

class EngineDialogsTest : public OffPathScene {
protected:
    KVX_RenameWindow& Rename() { return *Window().RenameWindow; }
    KVX_NewMapWindow& NewMap() { return *Window().NewMapWindow; }
    KVX_MapManager& Maps() { return *Engine.Managers->MapManager; }

    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        Engine.Host.ClearLog();
        return texts;
    }
    TWEMMaterialMapSource* MapNamed(const std::string& name)
    {
        std::deque<TWEMMaterialMapSource*> all;
        CollectMapSourcesInTree(Maps().GetMapTree(), all, false);
        for (TWEMMaterialMapSource* map : all)
            if (name == map->GetName()) return map;
        return nullptr;
    }
};

// Events the OK of the window posts land in the queue; the test takes them.
std::vector<int32_t>& HandledOk()
{
    static std::vector<int32_t> ids;
    return ids;
}

bool RecordOk(WEMEvent* event)
{
    HandledOk().push_back(event->ID);
    return true;
}

// ==== the text-entry window ====

TEST_F(EngineDialogsTest, RenameAcceptsRefusesAndPostsByTheValidatorAndTheAcceptedText)
{
    struct Case {
        const char* typed;
        int32_t okEvent;
        const char* refusal; // the validator's own message; null: UI text 1215
        const char* name;    // the target's name after Enter
        const char* box;     // the message shown; null: none and the window closed
    };
    const Case cases[] = {
        // Differs from the accepted text only in case: accepted though the validator refuses.
        {"coat", 77, nullptr, "coat", nullptr},
        {"Other", 77, nullptr, "Coat", "The name \"Other\" is already in use. Please choose a unique name."},
        {"Other", 77, "Names need four letters.", "Coat", "Names need four letters."},
        // A plain thingy keeps the text as typed, "%" and all; no event for 0 or less.
        {"50% %s off", 0, "", "50% %s off", nullptr},
        {"Coat", -1, nullptr, "Coat", nullptr},
        // Whatever the validator says: names go into files a brace or a quote would break.
        {"x } y", 77, "", "Coat",
         "The name \"x } y\" cannot be taken: braces and double quotes have a meaning of their own in the files "
         "names are written into"},
        {"say \"hi\"", 77, "", "Coat",
         "The name \"say \"hi\"\" cannot be taken: braces and double quotes have a meaning of their own in the "
         "files names are written into"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TWEMThingy target;
        RegisterThingy(&target);
        target.SetName("%s", "Coat");
        std::string refusal = c.refusal ? c.refusal : "";
        const bool validatorRefuses = c.refusal == nullptr || *c.refusal;
        KVX_RenameWindow::ValidatorFn validator = [&](const std::string&, uint32_t id, std::string& message) {
            EXPECT_EQ(id, target.GetID());
            message = refusal;
            return !validatorRefuses;
        };
        Rename().Open(target.GetID(), "Coat", c.okEvent, -1, validator, "", "", &RecordOk, nullptr);
        ASSERT_TRUE(Rename().IsOpen());
        EXPECT_EQ(Rename().GetText(), "Coat");
        EXPECT_EQ(Window().GetFocusNode(), Rename().NameField->Field);
        HandledOk().clear();
        Type(c.typed); // the whole name was selected: typing replaces it
        Type("\r");
        EXPECT_EQ(std::string(target.GetName()), c.name);
        const std::vector<std::string> boxes = BoxTexts();
        if (c.box) {
            EXPECT_EQ(boxes, std::vector<std::string>{c.box});
            EXPECT_TRUE(Rename().IsOpen());
            EXPECT_EQ(Window().GetFocusNode(), Rename().NameField->Field);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_FALSE(Rename().IsOpen());
        }
        EXPECT_EQ(HandledOk(), c.box || c.okEvent <= 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.okEvent});
        Rename().Close();
    }
}

TEST_F(EngineDialogsTest, RenameButtonsCancelAndTargetsThatAreGone)
{
    auto target = std::make_unique<TWEMThingy>();
    RegisterThingy(target.get());
    target->SetName("%s", "Layer 1");
    const uint32_t id = target->GetID();

    // Cancel leaves the name and posts its own event; OK by its button.
    Rename().Open(id, "", 41, 42, nullptr, "Title", "Label", &RecordOk, &RecordOk);
    EXPECT_EQ(std::string(Rename().GetName()), "Title");
    EXPECT_EQ(std::string(Rename().NameField->GetName()), "Label");
    Type("Gone");
    HandledOk().clear();
    ClickNode(*Rename().CancelButton);
    EXPECT_FALSE(Rename().IsOpen());
    EXPECT_EQ(std::string(target->GetName()), "Layer 1");
    EXPECT_EQ(HandledOk(), std::vector<int32_t>{42});
    Rename().Open(id, "", 41, 0, nullptr, "", "", &RecordOk, nullptr);
    EXPECT_EQ(std::string(Rename().GetName()), UIText(563));
    Type("Base");
    HandledOk().clear();
    ClickNode(*Rename().OkButton);
    EXPECT_EQ(std::string(target->GetName()), "Base");
    EXPECT_EQ(HandledOk(), std::vector<int32_t>{41});

    // Deleted while the window is open: OK only closes it.
    Rename().Open(id, "", 41, 0, nullptr, "", "", &RecordOk, nullptr);
    target.reset();
    HandledOk().clear();
    Type("X\r");
    EXPECT_FALSE(Rename().IsOpen());
    EXPECT_TRUE(HandledOk().empty());
    EXPECT_TRUE(BoxTexts().empty());
    // A target that names nothing keeps the window closed.
    Rename().Open(id, "", 41, 0, nullptr, "", "", &RecordOk, nullptr);
    EXPECT_FALSE(Rename().IsOpen());
    Rename().Open(0, "", 41, 0, nullptr, "", "", &RecordOk, nullptr);
    EXPECT_FALSE(Rename().IsOpen());
}

// The map commands' rename, through the window host: the map's name as typed, another map's
// name refused with UI text 1215.
TEST_F(EngineDialogsTest, TheMapCommandsRenameWindowRenamesTheAnchorMap)
{
    ASSERT_TRUE(Maps().CreateImageMap("First.png", 8, 8));
    ASSERT_TRUE(Maps().CreateImageMap("Second.png", 8, 8));
    TWEMMaterialMapSource* second = MapNamed("Second.png");
    ASSERT_NE(second, nullptr);
    Maps().GetMapTree()->SetAnchorID(second->GetID());
    ClearEventQueues();
    PostEventID(13012);
    KVX_ProcessEvents();
    ASSERT_TRUE(Rename().IsOpen());
    EXPECT_EQ(Rename().GetText(), "Second.png");
    Type("First.png\r");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{FillTextSlot(1215, "First.png")});
    EXPECT_TRUE(Rename().IsOpen());
    Type("Skin.png\r");
    EXPECT_FALSE(Rename().IsOpen());
    EXPECT_EQ(std::string(second->GetName()), "Skin.png");
}

// Inside the shell the window cannot be seen: it opens nothing and takes no key, so the
// typed keys and the hotkeys still reach the program.
TEST_F(EngineDialogsTest, InsideTheShellTheDialogsOpenNothingAndTakeNoKeys)
{
    EmbeddedInShell = true;
    TWEMThingy target;
    RegisterThingy(&target);
    target.SetName("%s", "Coat");
    KVX_RenameRequest request;
    request.TargetID = target.GetID();
    request.Text = "Coat";
    EngineDialogs::OpenRenameWindow(request);
    EXPECT_FALSE(Rename().IsOpen());
    EXPECT_EQ(Window().GetFocusNode(), nullptr);
    EXPECT_EQ(Window().WindowStack.Count(), 0u);
    PostEventID(13011);
    KVX_ProcessEvents();
    EXPECT_FALSE(NewMap().IsOpen());
    EXPECT_EQ(Window().GetFocusNode(), nullptr);
    Type("x");
    EXPECT_EQ(std::string(target.GetName()), "Coat");
}

// ==== the new-map window ====

TEST_F(EngineDialogsTest, NewMapWindowCreatesAUniquelyNamedMapOfTheTypedSize)
{
    ClearEventQueues();
    for (int round = 0; round < 3; ++round) {
        PostEventID(13011);
        KVX_ProcessEvents();
        ASSERT_TRUE(NewMap().IsOpen());
        EXPECT_EQ(std::string(NewMap().GetName()), UIText(688));
        EXPECT_TRUE(NewMap().NameField->Visible);
        EXPECT_EQ(Window().GetFocusNode(), NewMap().NameField->Field);
        // One OK button however often the window opened.
        EXPECT_EQ(NewMap().ButtonRow->CountChildren(), 1);
        EXPECT_EQ(NewMap().WidthGauge->Gauge->Value, 2048.0f);
        const std::string offered = NewMap().NameField->Field->GetText();
        EXPECT_EQ(offered, round == 0 ? "New Map.PNG" : "New Map (" + std::to_string(round) + ").PNG");
        NewMap().WidthGauge->Gauge->SetValue(511.5f, true);
        NewMap().HeightGauge->Gauge->SetValue(256.0f, true);
        ClickNode(*NewMap().ButtonRow->FirstChild);
        EXPECT_FALSE(NewMap().IsOpen());
        TWEMMaterialMapSource* made = MapNamed(offered);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetWidth(), 512); // halves round up
        EXPECT_EQ(made->GetHeight(), 256);
    }
    // A name in use is refused by the manager: the window stays open with its values.
    PostEventID(13011);
    KVX_ProcessEvents();
    NewMap().NameField->Field->SetText("New Map.PNG");
    ClickNode(*NewMap().ButtonRow->FirstChild);
    EXPECT_TRUE(NewMap().IsOpen());
    EXPECT_EQ(std::string(NewMap().NameField->Field->GetText()), "New Map.PNG");
    BoxTexts();
}

TEST_F(EngineDialogsTest, NewMapGaugesClampAndTheResizeModeNeedsAHighlightedMap)
{
    struct Case {
        float typed, kept;
    };
    for (const Case c : {Case{1.0f, 2.0f}, Case{0.0f, 2.0f}, Case{20001.0f, 20000.0f}, Case{1e9f, 20000.0f}}) {
        NewMap().WindowMode = KVX_NewMapWindow::CreateMode;
        NewMap().Open();
        NewMap().WidthGauge->Gauge->SetValue(c.typed, true);
        EXPECT_EQ(NewMap().GetFields().Width, c.kept) << c.typed;
    }
    NewMap().Close();

    // Without a highlighted map: the warning, and the window stays closed.
    static std::vector<std::string> warnings;
    warnings.clear();
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    WEMSystem().SetWarningRepeatCallback([](const char* text) { warnings.push_back(text); });
    NewMap().WindowMode = KVX_NewMapWindow::ResizeMode;
    NewMap().TargetMap = 0;
    NewMap().Open();
    EXPECT_FALSE(NewMap().IsOpen());
    EXPECT_EQ(warnings, std::vector<std::string>{UIText(1541)});

    // With one: its size, no name field, OK resizes the highlighted maps.
    ASSERT_TRUE(Maps().CreateImageMap("Skin.png", 300, 200));
    TWEMMaterialMapSource* map = MapNamed("Skin.png");
    Maps().GetMapTree()->Select(map->GetID(), false, false);
    ClearEventQueues();
    PostEventID(13006);
    KVX_ProcessEvents();
    WEMSystem().SetWarningCallback(nullptr);
    WEMSystem().SetWarningRepeatCallback(nullptr);
    ASSERT_TRUE(NewMap().IsOpen());
    EXPECT_EQ(std::string(NewMap().GetName()), UIText(1063));
    EXPECT_FALSE(NewMap().NameField->Visible);
    EXPECT_EQ(NewMap().WidthGauge->Gauge->Value, 300.0f);
    EXPECT_EQ(NewMap().HeightGauge->Gauge->Value, 200.0f);
    EXPECT_EQ(NewMap().ButtonRow->CountChildren(), 1);
    NewMap().WidthGauge->Gauge->SetValue(100.0f, true);
    ClickNode(*NewMap().ButtonRow->FirstChild);
    EXPECT_FALSE(NewMap().IsOpen());
    EXPECT_EQ(map->GetWidth(), 100);
    EXPECT_EQ(map->GetHeight(), 200);
}

} // namespace
