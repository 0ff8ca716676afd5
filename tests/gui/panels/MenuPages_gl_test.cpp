// The File, Edit and Help menus of the middle column on a real engine: their entries, which
// one is highlighted by the action panel's mode, which are enabled by the undo and
// navigation histories, and what their commands do.
#include "PanelsFixture.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "gui/MenuFrame.h"
#include "gui/panels/MenuPanels.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// The tests share one pattern: set the mode or the engine's histories, build the panel, then
// compare what it lists. A built list is a snapshot, so each change of state is followed by a new
// Build before anything is read.
class MenuPagesTest : public PanelsTest {
protected:
    // Joins kind, label and state with single blanks, in build order: an entry "Import..." under
    // mode 11 becomes "entry Import... enabled highlighted". Comparing the rows therefore checks
    // order and count as well as text.
    static std::vector<std::string> Rows(const std::vector<LocatedControl>& controls)
    {
        std::vector<std::string> rows;
        for (const LocatedControl& c : controls) rows.push_back(c.Kind + " " + c.Label + " " + c.State);
        return rows;
    }
};

TEST_F(MenuPagesTest, TheFileMenuHighlightsTheEntryOfTheShownImportExportOrOptionsPage)
{
    // The mode is static and outlives a panel, so it is set here instead of relying on what ran
    // before.
    MenuFrame::ActionPanelMode = 0;
    EXPECT_EQ(Rows(Build<FileMenuPanel>(266)),
              (std::vector<std::string>{"label File enabled", "entry New Project enabled", "entry Open Project enabled",
                                        "entry Save Project enabled", "entry Save Project As... enabled",
                                        "entry Import... enabled", "entry Export... enabled",
                                        "entry General Options enabled", "entry Exit enabled"}));
    // The rows carry no font, so the title's weight is read from its window.
    EXPECT_EQ(Control<wxWindow>("File")->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    struct Case {
        int Mode;
        const char* Import;
        const char* Export;
        const char* Options;
    } cases[] = {{12, "enabled", "enabled highlighted", "enabled"},
                 {11, "enabled highlighted", "enabled", "enabled"},
                 {26, "enabled", "enabled", "enabled highlighted"},
                 {0, "enabled", "enabled", "enabled"}};
    // The last case returns to mode 0 after 26, which catches a highlight that stays behind. It
    // also leaves the mode at 0 for the press below, so the 12 expected there can only come from
    // that press.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        MenuFrame::ActionPanelMode = c.Mode;
        const std::vector<LocatedControl> controls = Build<FileMenuPanel>(266);
        EXPECT_EQ(Find(controls, "Import...")->State, c.Import);
        EXPECT_EQ(Find(controls, "Export...")->State, c.Export);
        EXPECT_EQ(Find(controls, "General Options")->State, c.Options);
    }
    // "Export..." and "General Options" set their pages' modes.
    Press(Control<wxWindow>("Export..."));
    EXPECT_EQ(MenuFrame::ActionPanelMode, 12);
    // Built again under mode 12, so "General Options" is pressed while "Export..." is the
    // highlighted entry.
    Build<FileMenuPanel>(266);
    Press(Control<wxWindow>("General Options"));
    EXPECT_EQ(MenuFrame::ActionPanelMode, 26);
}

// Undo and redo of edits and of navigation each follow their own history.
TEST_F(MenuPagesTest, TheEditMenusUndoEntriesAreEnabledByTheirHistories)
{
    // Builds the page anew on every call, so the result follows the histories at that moment, in
    // the order of the labels below.
    const auto states = [&] {
        const std::vector<LocatedControl> c = Build<EditMenuPanel>(266);
        std::vector<std::string> out;
        for (const char* label : {"Undo", "Redo", "Undo Navigation", "Redo Navigation"})
            out.push_back(Find(c, label)->State);
        return out;
    };
    const std::vector<std::string> none(4, "disabled");
    EXPECT_EQ(states(), none);
    // An edit: the transform record of an object.
    auto* object = new KVX_Object();
    object->CreateMesh();
    Managers().ObjectManager->AddObject(object);
    Tools().RecordTransformUndo();
    // Stops here if no edit was recorded, so a later mismatch points at the menu and not at the
    // history.
    ASSERT_TRUE(Managers().UndoManager->CanUndo());
    EXPECT_EQ(states(), (std::vector<std::string>{"enabled", "disabled", "disabled", "disabled"}));
    Managers().NavigationManager->PushNavigationUndo(Managers().ViewportManager->GetCurrentViewport());
    // Only the third state changes: the navigation record leaves the edit pair as it was.
    EXPECT_EQ(states(), (std::vector<std::string>{"enabled", "disabled", "enabled", "disabled"}));
    // The title and the Select entry, highlighted while its page shows.
    MenuFrame::ActionPanelMode = 19;
    const std::vector<LocatedControl> c = Build<EditMenuPanel>(266);
    // The title is taken by position and must stay the first control; the entries are found by
    // label.
    EXPECT_EQ(c[0].Label, "Edit Menu");
    EXPECT_EQ(Find(c, "Select...")->State, "enabled highlighted");
    // The exact match also rules out a highlight, which would read "enabled highlighted".
    for (const char* label : {"Hide Selected Surface", "Unhide All", "Lock Selected Surface", "Unlock All"})
        EXPECT_EQ(Find(c, label)->State, "enabled") << label;
}

TEST_F(MenuPagesTest, TheHelpMenuKeepsItsTitlesBlankAndLinksEveryEntry)
{
    const std::vector<LocatedControl> c = Build<HelpMenuPanel>(266);
    // The two blanks after "Help Menu" are the label's own trailing one and the separator that
    // Rows adds.
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"label Help Menu  enabled", "link Online Help enabled",
                                                 "link Check for updates... enabled", "link Tutorials enabled",
                                                 "link About... enabled"}));
    EXPECT_EQ(WxToCString(Control<wxWindow>("Help Menu")->GetLabel()), "Help Menu ");
    // The command is checked by its stored name, without running it.
    EXPECT_EQ(GetStringWindowProperty(Control<wxWindow>("About..."), "CALLBACK_NAME"), "ShowSplashScreen");
}

} // namespace
