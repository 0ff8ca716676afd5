/*
 * Walks the live widgets of the menu frame or of one page, turns what it recognises into
 * LocatedControl records, and formats and logs them. Walker does the recursion and chooses each
 * record's kind by dynamic type; the two Locate functions pick the roots and own the vector that
 * Walker fills by reference. LogMenuFrameControls writes the block, and does nothing unless
 * VP_LOG_FILE is set. Listing a tree also hooks its scroll events, so a later scroll leads back to
 * LogMenuFrameControls and a fresh block.
 */
#include "gui/ControlLocator.h"

#include "gui/BaseWindowUtilitiesPanel.h"
#include "gui/ControlHints.h"
#include "gui/KVX_WX_App.h"
#include "gui/MenuFrame.h"
#include "gui/ShellHosts.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/controls/wxImagePanel.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statline.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace KVX::GUI {

namespace {

std::string ClassName(const wxWindow& page)
{
    // typeid on a reference gives the dynamic class, so a page passed as wxWindow still yields its
    // own name. The demangler allocates with malloc, hence std::free as deleter; if it fails, the
    // mangled name is used. "KVX::GUI::ToolPanel" has its last "::" at 8, and substr(10) leaves
    // "ToolPanel".
    const char* mangled = typeid(page).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && plain ? plain.get() : mangled;
    const size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

std::string Trimmed(const wxString& text)
{
    // Strips leading spaces only; trailing ones stay, and a text of nothing but spaces becomes "".
    std::string s = WxToCString(text);
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

bool Live(wxWindow* window)
{
    // IsShown reads the window's own flag, not its parents', so the controls of a hidden frame
    // still count. Discarded windows can still be among their parent's children and are filtered
    // here; without an app none counts as discarded.
    const KVX_WX_App* app = GetApp();
    return window->IsShown() && !(app && app->IsDiscarded(window));
}

// A tree scrolls its items without a rebuild of the frame: a new block once it has.
void LogAfterTreeScrolled(wxEvent& event)
{
    // Skip lets the tree do its own scrolling, and CallAfter puts the logging off until this event
    // is done, so the positions read are the new ones. The menu frame is looked up inside the
    // deferred call because it may have been replaced or hidden by then.
    event.Skip();
    wxTheApp->CallAfter([] {
        KVX_WX_App* app = GetApp();
        MenuFrame* menu = app ? app->GetMenuFrame() : nullptr;
        if (menu && menu->IsShown()) LogMenuFrameControls(*menu);
    });
}

void LogWhenTreeScrolls(wxTreeCtrl& tree)
{
    // Unbind just returns false when nothing was bound, so a tree's first listing needs no special
    // case. Without it each listing would add a handler, and one scroll would write several
    // blocks.
    for (const auto& type :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
          wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE}) {
        // Once per tree, however often it is listed.
        tree.Unbind(type, &LogAfterTreeScrolled);
        tree.Bind(type, &LogAfterTreeScrolled);
    }
}

class Walker {
public:
    explicit Walker(std::vector<LocatedControl>& out) : Out(out) {}

    // Lists the children depth first, never the parent itself, which must not be null. A
    // recognised control is not descended into, so its inner windows get no records of their own.
    void Walk(wxWindow* parent, const std::string& page)
    {
        // The label of a spin, choice or field is the static text before it on its row.
        std::string rowLabel;
        for (wxWindow* child : parent->GetChildren()) {
            // Dialogs and frames can be children of a page's window yet float on their own, so
            // they are no part of the page.
            if (!Live(child) || child->IsTopLevel()) continue;
            if (auto* text = dynamic_cast<KVXwxStaticText*>(child)) {
                // An entry takes precedence over a link when a text has both flags. Highlighting
                // counts only for entries and needs the background colour to be in use as well as
                // equal to HighlightColor.
                const bool entry = HasWindowFlag(text, "menuClickableText");
                const bool link = !entry && HasWindowFlag(text, "ANIMATE_CLICK");
                const bool highlighted =
                    entry && text->UseBgCol() && text->GetBackgroundColour() == MenuFrame::HighlightColor;
                Add(child, page,
                    entry  ? "entry"
                    : link ? "link"
                           : "label",
                    Trimmed(text->GetLabelText()), "", highlighted);
                // Kept until the next static text, so two spins after "Size" are both labelled
                // "Size". This relies on the children being in creation order, each label before
                // its control.
                rowLabel = Trimmed(text->GetLabelText());
            } else if (auto* spin = dynamic_cast<wxFloatSpinCtrl*>(child)) {
                Add(child, page, "spin", rowLabel, WxToCString(spin->GetTextControl()->GetValue()));
            } else if (auto* choice = dynamic_cast<KVXwxComboBox*>(child)) {
                Add(child, page, "choice", rowLabel, WxToCString(choice->GetValue()));
            } else if (auto* box = dynamic_cast<wxCheckBox*>(child)) {
                Add(child, page, "check", Trimmed(box->GetLabel()), box->GetValue() ? "1" : "0");
            } else if (auto* button = dynamic_cast<wxButton*>(child)) {
                Add(child, page, "button", Trimmed(button->GetLabel()), "");
            } else if (auto* field = dynamic_cast<wxTextCtrl*>(child)) {
                Add(child, page, "field", rowLabel, WxToCString(field->GetValue()));
            } else if (dynamic_cast<wxTreeCtrl*>(child)) {
                Add(child, page, "tree", "", "");
                AddTreeItems(*static_cast<wxTreeCtrl*>(child), page);
                LogWhenTreeScrolls(*static_cast<wxTreeCtrl*>(child));
            } else if (dynamic_cast<wxImagePanel*>(child)) {
                Add(child, page, "image", "", "");
            } else if (dynamic_cast<wxStaticLine*>(child)) {
                continue;
            } else if (auto* nested = dynamic_cast<BaseWindowUtilitiesPanel*>(child)) {
                // A nested panel starts its own page name, while the plain container below keeps
                // the current one. Either way the inner Walk begins with an empty row label.
                Walk(nested, ClassName(*nested));
            } else if (!child->GetChildren().empty()) {
                Walk(child, page);
            } else if (!GetStringWindowProperty(child, "CALLBACK_NAME").empty()) {
                // Only a childless window with a callback name is taken for a swatch; other
                // unrecognised childless windows are left out.
                Add(child, page, "swatch", rowLabel, "");
            }
        }
    }

private:
    // The items the tree shows on the screen now, top to bottom; an item's rectangle starts
    // at its picture.
    void AddTreeItems(wxTreeCtrl& tree, const std::string& page)
    {
        // -1 means not measured yet. The first item with a picture sets the width, and the other
        // items of this pass reuse it.
        int pictureWidth = -1;
        for (wxTreeItemId item = tree.GetFirstVisibleItem(); item.IsOk(); item = tree.GetNextVisible(item)) {
            wxRect r;
            if (!tree.GetBoundingRect(item, r, true)) continue;
            const int image = tree.GetItemImage(item);
            if (image >= 0) {
                // How far left of the text the picture starts, as the tree's own hit test says.
                if (pictureWidth < 0) {
                    pictureWidth = 0;
                    // Steps left from the text at mid-height while the hit test still finds this
                    // item; the last icon pixel met wins. With the text at 60 and the icon
                    // covering 40 to 57, x = 57 gives 3 and x = 40 gives 20, so the rectangle
                    // grows to start at 40.
                    for (int x = r.x - 1; x >= 0; --x) {
                        int flags = 0;
                        if (tree.HitTest(wxPoint(x, r.y + r.height / 2), flags) != item) break;
                        if (flags & wxTREE_HITTEST_ONITEMICON) pictureWidth = r.x - x;
                    }
                }
                r.x -= pictureWidth;
                r.width += pictureWidth;
            }
            LocatedControl c;
            c.Page = page;
            c.Kind = "item";
            c.Label = Trimmed(tree.GetItemText(item));
            c.State = tree.IsSelected(item) ? "enabled highlighted" : "enabled";
            c.Value = std::to_string(image);
            // Item rectangles are relative to the tree's client area, unlike the GetScreenRect
            // that Add uses, so they are converted here.
            const wxPoint at = tree.ClientToScreen(r.GetPosition());
            c.X = at.x, c.Y = at.y, c.Width = r.width, c.Height = r.height;
            Out.push_back(std::move(c));
        }
    }

    void Add(wxWindow* window, const std::string& page, const char* kind, const std::string& label,
             const std::string& value, bool highlighted = false)
    {
        LocatedControl c;
        c.Page = page;
        c.Kind = kind;
        c.Label = label;
        c.Value = value;
        c.State = window->IsEnabled() ? "enabled" : "disabled";
        if (highlighted) c.State += " highlighted";
        // IsEnabled is also false when a parent is disabled, so every control in a greyed-out
        // panel reports its hint. Line ends become blanks because a record must stay on one log
        // line.
        if (!window->IsEnabled()) {
            c.Hint = GetHint(window);
            std::replace_if(
                c.Hint.begin(), c.Hint.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
        }
        const wxRect r = window->GetScreenRect();
        c.X = r.x, c.Y = r.y, c.Width = r.width, c.Height = r.height;
        Out.push_back(std::move(c));
    }

    std::vector<LocatedControl>& Out;
};

} // namespace

std::vector<LocatedControl> LocateMenuFrameControls(MenuFrame& menu)
{
    std::vector<LocatedControl> controls;
    Walker walker(controls);
    // "MenuFrame" is only the starting name; a BaseWindowUtilitiesPanel found below a column
    // replaces it for its own controls.
    walker.Walk(menu.GetMainMenuPanel(), "MenuFrame");
    walker.Walk(menu.GetSecondaryMenuPanel(), "MenuFrame");
    walker.Walk(menu.GetActionPanel(), "MenuFrame");
    return controls;
}

std::vector<LocatedControl> LocatePageControls(wxWindow* page)
{
    std::vector<LocatedControl> controls;
    // A null page gives an empty list.
    if (page) Walker(controls).Walk(page, ClassName(*page));
    return controls;
}

std::string ControlLine(const LocatedControl& c)
{
    // Tabs separate the fields and blanks the four numbers, so a label containing blanks stays one
    // field.
    return c.Page + "\t" + c.Kind + "\t" + c.Label + "\t" + std::to_string(c.X) + " " + std::to_string(c.Y) + " " +
           std::to_string(c.Width) + " " + std::to_string(c.Height) + "\t" + c.State + "\t" + c.Value;
}

bool ControlLogEnabled()
{
    // Read once, at the first call; later changes of the environment have no effect. An empty
    // value counts as not set.
    static const bool enabled = [] {
        const char* path = std::getenv("VP_LOG_FILE");
        return path && *path;
    }();
    return enabled;
}

void LogMenuFrameControls(MenuFrame& menu)
{
    if (!ControlLogEnabled()) return;
    // Keeps the screen origin this block was written for in the menu itself. The early return
    // above leaves it untouched when logging is off.
    menu.LoggedAt = menu.ClientToScreen(wxPoint(0, 0));
    const wxSize size = menu.GetClientSize();
    WriteShellLog("controls: ", "begin");
    WriteShellLog("controls: at ", std::to_string(menu.LoggedAt.x) + " " + std::to_string(menu.LoggedAt.y) + " " +
                                       std::to_string(size.GetWidth()) + " " + std::to_string(size.GetHeight()));
    for (const LocatedControl& c : LocateMenuFrameControls(menu)) {
        WriteShellLog("control: ", ControlLine(c));
        if (!c.Hint.empty()) WriteShellLog("hint: ", c.Page + "\t" + c.Label + "\t" + c.Hint);
    }
    WriteShellLog("controls: ", "end");
}

} // namespace KVX::GUI
