/*
 * Sends real clicks and keys to the menu frame and judges each step by what comes back: the
 * window's visibility, a newer block in the control log, or a file's write time. Steps that wait
 * on the log count its blocks before acting, so an older block can't pass for the answer. The menu
 * has to be showing before a control is chosen, since clicks go to positions from the newest
 * block.
 */
#include "MenuFrameFixture.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace first_hour {

namespace {

constexpr const char* MenuTitle = "velvoraPrism Menu";

} // namespace

void MenuFrameTest::SetUp()
{
    FirstHourTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's SetUp, so it is tested
    // again here.
    if (IsSkipped() || HasFatalFailure()) return;
    // Appending keeps the settings already in the file.
    std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
}

e2e::WindowInfo MenuFrameTest::Menu()
{
    return X.Find(MenuTitle, Program.Pid());
}

bool MenuFrameTest::ShowMenu(const e2e::WindowInfo& frame)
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

bool MenuFrameTest::HideMenu()
{
    // No focus is set here, so the key goes to whichever control holds the keyboard.
    return Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; });
}

bool MenuFrameTest::Choose(const std::string& page, const std::string& label)
{
    // Kept in a local because c points into it.
    const std::vector<e2e::Control> controls = Log().Newest();
    const e2e::Control* c = e2e::FindControl(controls, page, label);
    if (!c) ADD_FAILURE() << "no " << page << " control " << label;
    return c && e2e::ClickControl(*c);
}

e2e::Control MenuFrameTest::ChooseAndWait(const std::string& page, const std::string& label,
                                          const std::string& wantedPage, const std::string& wanted,
                                          const std::string& kind, const std::function<bool(const e2e::Control&)>& also)
{
    const size_t blocks = Log().Blocks();
    e2e::Control found;
    EXPECT_TRUE(Choose(page, label) && Log().WaitFor(wantedPage, wanted, found, ShowBudget, blocks, kind, also))
        << "after " << label << ": no " << wantedPage << " control " << wanted;
    // The rebuilt frame drawn: until then a press may find the old page's place.
    WaitUntilStill(Menu(), 10s);
    // A failed expectation doesn't stop the test: if the click failed, this control is still
    // empty.
    return found;
}

bool MenuFrameTest::TypeInto(const e2e::Control& field, const std::string& value)
{
    e2e::WindowInfo menu = Menu();
    return Focus(menu) && e2e::ClickAt(field.X + 12, field.CentreY()) && Keys("ctrl+a") &&
           e2e::Xdo({"type", "--delay", "40", value}) && Keys("Return");
}

bool MenuFrameTest::ChooseFromList(const e2e::Control& choice, int index)
{
    if (!e2e::ClickControl(choice)) return false;
    // The list is a popup menu that holds the keyboard once it shows.
    std::this_thread::sleep_for(500ms);
    std::string keys;
    // The first Down reaches item 0, so index 2 sends "Down Down Down Return".
    for (int i = 0; i <= index; ++i) keys += "Down ";
    return Keys(keys + "Return");
}

bool MenuFrameTest::SaveFromMenu(const std::string& path)
{
    // Throws when the file doesn't exist, so path must name a project already saved.
    const auto before = std::filesystem::last_write_time(path);
    // Keeps the new write time from equalling the old one on a coarse file clock.
    std::this_thread::sleep_for(20ms);
    if (!Choose("FileMenuPanel", "Save Project")) return false;
    return e2e::WaitUntil(20s, [&] { return std::filesystem::last_write_time(path) != before; });
}

} // namespace first_hour
