#pragma once
// The menu frame as an end-to-end test drives it: Space shows and hides it, its controls are
// found through the program's control log (tests/gui/LocatedControls.h) and clicked, typed
// into or picked from like a user does.
#include "FirstHourFixture.h"
#include "LocatedControls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace first_hour {

constexpr const char* MenuTitle = "velvoraPrism Menu";

class MenuFrameTest : public FirstHourTest {
protected:
    e2e::ControlLog Log() const { return e2e::ControlLog(LogPath()); }
    e2e::WindowInfo Menu() { return X.Find(MenuTitle, Program.Pid()); }

    // Space over the main frame until the menu frame shows, with a block of its controls.
    bool ShowMenu(const e2e::WindowInfo& frame)
    {
        const size_t blocks = Log().Blocks();
        if (!Focus(frame) || !Keys("space")) return false;
        e2e::Control file;
        if (!e2e::WaitUntil(ShowBudget, [&] { return Menu().Viewable; }) ||
            !Log().WaitFor("MenuFrame", "File", file, ShowBudget, blocks))
            return false;
        WaitUntilStill(Menu(), 10s);
        return true;
    }
    // Space from the float field, which runs its hotkey there: the menu frame goes.
    bool HideMenu()
    {
        return Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; });
    }

    // A click on the control of that page and label in the newest block; then the control
    // that a newer block holds for wanted (page, label), when asked for.
    bool Choose(const std::string& page, const std::string& label)
    {
        const std::vector<e2e::Control> controls = Log().Newest();
        const e2e::Control* c = e2e::FindControl(controls, page, label);
        if (!c) ADD_FAILURE() << "no " << page << " control " << label;
        return c && e2e::ClickControl(*c);
    }
    e2e::Control ChooseAndWait(const std::string& page, const std::string& label, const std::string& wantedPage,
                               const std::string& wanted, const std::string& kind = "",
                               const std::function<bool(const e2e::Control&)>& also = {})
    {
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        EXPECT_TRUE(Choose(page, label) && Log().WaitFor(wantedPage, wanted, found, ShowBudget, blocks, kind, also))
            << "after " << label << ": no " << wantedPage << " control " << wanted;
        // The rebuilt frame drawn: until then a press may find the old page's place.
        WaitUntilStill(Menu(), 10s);
        return found;
    }

    // The control of the newest block, or one with every field empty.
    e2e::Control Newest(const std::string& page, const std::string& label, const std::string& kind = "")
    {
        const std::vector<e2e::Control> controls = Log().Newest();
        const e2e::Control* c = e2e::FindControl(controls, page, label, kind);
        if (!c) ADD_FAILURE() << "no " << page << " " << kind << " " << label;
        return c ? *c : e2e::Control{};
    }
    // A click (at the control's centre, or at x of it) and the newer block's wanted control.
    e2e::Control ClickAndWait(const e2e::Control& control, const std::string& wantedPage, const std::string& wanted,
                              const std::string& kind = "", int x = -1)
    {
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        EXPECT_TRUE(e2e::ClickAt(x < 0 ? control.CentreX() : x, control.CentreY()) &&
                    Log().WaitFor(wantedPage, wanted, found, ShowBudget, blocks, kind))
            << "after " << control.Label << ": no " << wantedPage << " " << wanted;
        WaitUntilStill(Menu(), 10s);
        return found;
    }
    e2e::Control Item(const std::string& label) { return Newest("ManagerTreePanel", label, "item"); }
    // A press on the item, and the block that shows it selected.
    bool Select(const std::string& label)
    {
        const size_t blocks = Log().Blocks();
        const e2e::Control item = Item(label);
        if (item.Highlighted()) return e2e::ClickAt(item.CentreX(), item.CentreY());
        e2e::Control found;
        const bool selected = e2e::ClickAt(item.CentreX(), item.CentreY()) &&
                              Log().WaitFor("ManagerTreePanel", label, found, ShowBudget, blocks, "item",
                                            [](const e2e::Control& c) { return c.Highlighted(); });
        WaitUntilStill(Menu(), 10s);
        return selected;
    }
    // The item selected and opened by the Right key: the block that lists child.
    e2e::Control Open(const std::string& label, const std::string& child)
    {
        EXPECT_TRUE(Select(label)) << label << " was not selected";
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        EXPECT_TRUE(Keys("Right") && Log().WaitFor("ManagerTreePanel", child, found, ShowBudget, blocks, "item"))
            << "opening " << label << " showed no " << child;
        WaitUntilStill(Menu(), 10s);
        return found;
    }
    // The value typed into a float spin's field, then Return.
    bool TypeInto(const e2e::Control& spin, const std::string& value)
    {
        e2e::WindowInfo menu = Menu();
        return Focus(menu) && e2e::ClickAt(spin.X + 12, spin.CentreY()) && Keys("ctrl+a") &&
               e2e::Xdo({"type", "--delay", "40", value}) && Keys("Return");
    }

    // The item of a choice's list, picked from the list it opens by the arrow keys (the
    // list's first item is the first one Down reaches); the rebuilt page's choice once it
    // shows the item's text.
    e2e::Control PickFromChoice(const e2e::Control& choice, int item, const std::string& text)
    {
        const int belowY = choice.Y + choice.Height + choice.Height / 2;
        const e2e::Colour before = X.Grab().At(choice.X + 8, belowY);
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        const bool opened = e2e::ClickControl(choice) &&
                            e2e::WaitUntil(10s, [&] { return X.Grab().At(choice.X + 8, belowY) != before; });
        EXPECT_TRUE(opened) << "the " << choice.Label << " list did not open";
        std::string keys;
        for (int i = 0; i <= item; ++i) keys += "Down ";
        EXPECT_TRUE(opened && Keys(keys + "Return") &&
                    Log().WaitFor(choice.Page, choice.Label, found, ShowBudget, blocks, "choice",
                                  [&](const e2e::Control& c) { return c.Value == text; }))
            << choice.Label << " did not take " << text;
        WaitUntilStill(Menu(), 10s);
        return found;
    }
};

} // namespace first_hour
