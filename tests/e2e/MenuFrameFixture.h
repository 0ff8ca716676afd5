#pragma once
// The end-to-end base of the tests that go through the menu frame ("velvoraPrism Menu") on
// the real program: Space shows it, its controls are found in the program's control log
// (tests/gui/LocatedControls.h) and clicked by page and label, values typed into its fields.
#include "FirstHourFixture.h"
#include "LocatedControls.h"

#include <functional>
#include <string>
#include <vector>

namespace first_hour {

class MenuFrameTest : public FirstHourTest {
protected:
    // The base's project, and an opaque menu frame: its pixels are its own colours.
    void SetUp() override;

    e2e::ControlLog Log() const { return e2e::ControlLog(LogPath()); }
    e2e::WindowInfo Menu();

    // Space over the main frame until the menu frame shows, with a block of its controls.
    bool ShowMenu(const e2e::WindowInfo& frame);
    // Space from a float field, which runs its hotkey there: the menu frame goes.
    bool HideMenu();

    // A click on the control of that page and label in the newest block.
    bool Choose(const std::string& page, const std::string& label);
    // The click, then the control that a newer block holds for the wanted page and label
    // (and kind, and also), once the rebuilt frame is drawn.
    e2e::Control ChooseAndWait(const std::string& page, const std::string& label, const std::string& wantedPage,
                               const std::string& wanted, const std::string& kind = "",
                               const std::function<bool(const e2e::Control&)>& also = {});
    // The value typed into a field (a float spin's or a text field), what it held replaced,
    // then Return.
    bool TypeInto(const e2e::Control& field, const std::string& value);
    // The item at that place (0 the first) of a choice's popup list chosen with the keys.
    bool ChooseFromList(const e2e::Control& choice, int index);

    // The project saved by the File menu's "Save Project" over the file it names; false when
    // the file did not change.
    bool SaveFromMenu(const std::string& path);
};

} // namespace first_hour
