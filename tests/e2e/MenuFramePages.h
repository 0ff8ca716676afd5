#pragma once
// The menu frame as an end-to-end test drives it: Space shows and hides it, its controls are
// found through the program's control log (tests/gui/LocatedControls.h) and clicked, typed
// into or picked from like a user does.
#include "FirstHourFixture.h"
#include "LocatedControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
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
        return Focus(frame) && Keys("space") && MenuPlaced(blocks);
    }
    // Once the menu frame shows where it stays, with a block newer than blocks of its
    // controls there: the first block of a showing may come before the window manager framed it.
    bool MenuPlaced(size_t blocks)
    {
        const e2e::WindowInfo menu = e2e::WaitForPlacedMenu(X, Log(), Program.Pid(), blocks, ShowBudget);
        if (!menu.Viewable || !e2e::FindControl(Log().Newest(), "MenuFrame", "File")) return false;
        WaitUntilStill(menu, 10s);
        return true;
    }
    // Space from the float field, which runs its hotkey there: the menu frame goes.
    bool HideMenu()
    {
        return Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; });
    }
    // Space over the main frame, as after a click on a check box, which takes Space itself.
    bool HideMenu(const e2e::WindowInfo& frame)
    {
        return Focus(frame) && Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; });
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
        const auto highlighted = [](const e2e::Control& c) { return c.Highlighted(); };
        // The first press may meet the hint of the control the pointer comes from; a press
        // again only while the newest block still shows the item unselected.
        bool selected = false;
        for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
            if (attempt > 0 && Item(label).Highlighted()) break;
            selected = e2e::ClickAt(item.CentreX(), item.CentreY()) &&
                       Log().WaitFor("ManagerTreePanel", label, found, attempt < 2 ? 10s : ShowBudget, blocks, "item",
                                     highlighted);
        }
        if (!selected) selected = Item(label).Highlighted();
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
        const e2e::Colour before = X.ColourAt(choice.X + 8, belowY);
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        const bool opened = e2e::ClickControl(choice) &&
                            e2e::WaitUntil(10s, [&] { return X.ColourAt(choice.X + 8, belowY) != before; });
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

    // Into a field or a spin's field: everything selected, the text typed.
    bool TypeText(const e2e::Control& field, const std::string& text)
    {
        return e2e::ClickAt(field.X + 12, field.CentreY()) && Keys("ctrl+a") &&
               e2e::Xdo({"type", "--delay", "40", text});
    }

    // The item at that place (0 the first) of a choice's popup list chosen with the keys.
    bool ChooseFromList(const e2e::Control& choice, int index)
    {
        if (!e2e::ClickControl(choice)) return false;
        // The list is a popup menu that holds the keyboard once it shows.
        std::this_thread::sleep_for(500ms);
        std::string keys;
        for (int i = 0; i <= index; ++i) keys += "Down ";
        return Keys(keys + "Return");
    }

    // File > "Export...", then the format's place chosen in "Type": the format's page.
    e2e::Control ExportPage(int format, const std::string& page, const std::string& wanted,
                            const std::string& kind = "")
    {
        ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Export...");
        e2e::Control type = ChooseAndWait("FileMenuPanel", "Export...", "", "Type", "choice");
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        EXPECT_TRUE(ChooseFromList(type, format) && Log().WaitFor(page, wanted, found, ShowBudget, blocks, kind))
            << "no " << page << " after choosing its type";
        WaitUntilStill(Menu(), 10s);
        return found;
    }
    // File > "Import..." with the file typed into the open dialog: the OBJ page.
    e2e::Control ImportPage(const std::string& file, const std::string& wanted, const std::string& kind = "")
    {
        ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Import...");
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        EXPECT_TRUE(Choose("FileMenuPanel", "Import...") && TypeIntoDialog("Open", file) &&
                    Log().WaitFor("ImportPanel_OBJ", wanted, found, ShowBudget, blocks, kind))
            << "no OBJ import page for " << file;
        WaitUntilStill(Menu(), 10s);
        return found;
    }
    // Whether the Manager menu shows the manager tree (the menu stays on it).
    bool ManagerTreeShown()
    {
        ChooseAndWait("MenuFrame", "Manager", "MenuFrame", "Manager", "entry",
                      [](const e2e::Control& c) { return c.Highlighted(); });
        return e2e::FindControl(Log().Newest(), "ManagerTreePanel", "", "tree") != nullptr;
    }
    // The tree's row of that label, scrolled into sight by the wheel if need be; false when
    // the tree has no such row.
    bool RowInSight(const std::string& label, e2e::Control& row)
    {
        for (int notch = 0; notch < 60; ++notch) {
            const std::vector<e2e::Control> newest = Log().Newest();
            const e2e::Control* tree = e2e::FindControl(newest, "ManagerTreePanel", "", "tree");
            if (!tree) return false;
            if (const e2e::Control* found = e2e::FindControl(newest, "ManagerTreePanel", label, "item");
                found && found->Y >= tree->Y && found->Y + found->Height <= tree->Y + tree->Height) {
                row = *found;
                return true;
            }
            const size_t blocks = Log().Blocks();
            if (!e2e::Xdo({"mousemove", "--sync", std::to_string(tree->X + tree->Width / 2),
                           std::to_string(tree->CentreY())}) ||
                !e2e::Xdo({"click", "5"}) || !e2e::WaitUntil(5s, [&] { return Log().Blocks() > blocks; }))
                return false;
            WaitUntilStill(Menu(), 10s);
        }
        return false;
    }
    // A click on the row, until a newer block holds the wanted control: the first click may
    // meet the hint of the control the pointer comes from.
    bool ClickRow(const e2e::Control& row, const std::string& wantedPage, const std::string& wanted,
                  const std::function<bool(const e2e::Control&)>& also = {})
    {
        const size_t blocks = Log().Blocks();
        e2e::Control found;
        for (int attempt = 0; attempt < 3; ++attempt)
            if (e2e::ClickControl(row) && Log().WaitFor(wantedPage, wanted, found, 5s, blocks, "", also)) {
                WaitUntilStill(Menu(), 10s);
                return true;
            }
        return false;
    }
    // A section or folder of the tree opened: a click on its row, then Right.
    void ExpandRow(const std::string& label)
    {
        e2e::Control row;
        ASSERT_TRUE(RowInSight(label, row)) << "no row " << label;
        ASSERT_TRUE(ClickRow(row, "ManagerTreePanel", label, [](const e2e::Control& c) { return c.Highlighted(); }))
            << "the row " << label << " is not selected";
        const size_t blocks = Log().Blocks();
        ASSERT_TRUE(Keys("Right"));
        ASSERT_TRUE(e2e::WaitUntil(5s, [&] { return Log().Blocks() > blocks; })) << label << " did not open";
        WaitUntilStill(Menu(), 10s);
    }
    // The page of the manager item with that label: its row in the tree clicked.
    void OpenItemPage(const std::string& label, const std::string& page)
    {
        e2e::Control row;
        ASSERT_TRUE(RowInSight(label, row)) << "no row " << label;
        ASSERT_TRUE(ClickRow(row, page, label)) << "no " << page << " after " << label;
    }
    // The viewport's samples with the pointer off every window, so that no hint covers it.
    std::vector<e2e::Colour> SettledWithoutHints(const Rect& area)
    {
        EXPECT_TRUE(e2e::Xdo({"mousemove", "--sync", "0", "0"}));
        return SettledSamples(area, 10s);
    }

    // The width of what the tip draws under the pointer at p: the screen with the pointer on
    // the top bar against the screen with it at p, changed pixels around p.
    int TipWidth(const e2e::WindowInfo& frame, int px, int py, int reach)
    {
        e2e::Xdo({"mousemove", "--sync", std::to_string(frame.X + frame.Width / 4), std::to_string(frame.Y + 5)});
        SettledSamples(MainViewport(frame), ShowBudget);
        const int side = 2 * reach + 1;
        const e2e::Screenshot away = X.GrabArea(px - reach, py - reach, side, side);
        e2e::Xdo({"mousemove", "--sync", std::to_string(px), std::to_string(py)});
        e2e::Xdo({"mousemove", "--sync", std::to_string(px + 1), std::to_string(py)});
        e2e::Xdo({"mousemove", "--sync", std::to_string(px), std::to_string(py)});
        int width = 0;
        e2e::WaitUntil(ShowBudget, [&] {
            std::this_thread::sleep_for(300ms);
            const e2e::Screenshot here = X.GrabArea(px - reach, py - reach, side, side);
            int left = px, right = px - 1;
            for (int y = py - reach; y <= py + reach; ++y)
                for (int x = px - reach; x <= px + reach; ++x) {
                    const e2e::Colour a = away.At(x, y), b = here.At(x, y);
                    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 60) continue;
                    left = std::min(left, x), right = std::max(right, x);
                }
            const int now = right - left + 1;
            const bool settled = now > 0 && now == width;
            width = now;
            return settled;
        });
        return width;
    }
};

} // namespace first_hour
