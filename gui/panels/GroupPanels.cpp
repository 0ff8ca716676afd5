// Map of this file:
//   display group page
//   polygon group page
//   hotkey page
#include "gui/panels/GroupPanels.h"

#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "gui/KVX_WX_App.h"
#include "gui/controls/KVXwxStaticText.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"

#include <wx/font.h>

#include <string>

namespace KVX::GUI {

namespace {

// A clickable text of a command: label and tooltip are UI texts n and n + 1; 0 is a
// separator.
struct Button {
    int Text;
    const char* Command;
    // Entries that give just a text and a command fall back to true; the third value is for
    // buttons that depend on the current group.
    bool Enabled = true;
};

// The braces' order is the order on the page. {1332, "CreateNewDisplayGroup"}, for example,
// becomes a button labelled with text 1332 and with text 1333 as its tooltip.
void AddButtons(BaseWindowUtilitiesPanel& page, std::initializer_list<Button> buttons)
{
    for (const Button& b : buttons) {
        // The test for 0 has to come first, since a separator entry has a null command that must
        // not reach CommandFor.
        if (!b.Text) page.AddSeparator();
        else page.AddButton(UIText(b.Text), UIText(b.Text + 1), CommandFor(b.Command), b.Enabled);
    }
}

constexpr Button Separator{0, nullptr};

} // namespace

// ==== display group page ====

void DisplayGroupPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    // Folders of the tree come here too. They fail the cast and keep the bare header, and the
    // return comes before a target panel is set, so no target is left behind.
    auto* group = dynamic_cast<KVX_Layer*>(item);
    if (!group) return;
    SetTargetPanel(this);
    // The list positions are the state numbers: 0 visible, 1 locked, 2 hidden. OnStateChanged
    // hands the chosen position to the layer manager unchanged, so the order here must match the
    // manager's.
    CreateLabeledComboBox(
        this, UIText(1749), UIText(1751), -1, [this](wxCommandEvent& e) { OnStateChanged(e); },
        {"Visible", "Locked", "Hidden"}, KVX_LayerManager::GetDisplayGroupStateIndex(group), true);
    AddColorButton(UIText(1709), UIText(700), CommandFor("DisplayGroupColorChanged"), group->Color, true);
    AddSeparator();
    ClearTargetPanel();
}

void DisplayGroupPanel::OnStateChanged(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = GetManagers();
    // The group is looked up again by its ID instead of being kept as a pointer, because it may be
    // gone by the time the user picks a state.
    auto* group = ItemID ? GetThingyAs<KVX_Layer>(ItemID) : nullptr;
    // A combo box reports -1 when nothing is selected, which the range check below turns away.
    const int state = event.GetInt();
    if (!group || !managers || !managers->LayerManager || state < 0 || state > 2) return;
    managers->LayerManager->SetDisplayGroupState(group, state, true);
    if (KVX_WX_App* app = GetApp()) app->RefreshAll();
}

void DisplayGroupPanel::AddActionControls()
{
    SetTargetPanel(this);
    AddButtons(*this, {{1332, "CreateNewDisplayGroup"}, {1334, "DeleteDisplayGroups"}, Separator});
    ClearTargetPanel();
}

void DisplayGroupPanel::AddMoreActionControls()
{
    const KVX_WorkerManager* managers = GetManagers();
    // Group 0, "All Polygons", holds every polygon: nothing joins or leaves it.
    const bool user = managers && managers->LayerManager && managers->LayerManager->CurrentGroup != 0;
    SetTargetPanel(this);
    // In group 0 the four membership buttons are grey, while "SelectLayer" and "UnselectLayer"
    // stay usable because they leave the membership alone.
    AddButtons(*this, {{703, "AddSelectionToCurrentDisplayGroup", user},
                       {705, "RemoveSelectionFromCurrentDisplayGroup", user},
                       Separator,
                       {707, "AddObjectsToLayer", user},
                       {709, "RemoveObjectsFromLayer", user},
                       Separator,
                       {711, "SelectLayer"},
                       {713, "UnselectLayer"},
                       Separator});
    ClearTargetPanel();
}

// ==== polygon group page ====

void GroupPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
}

void GroupPanel::AddActionControls()
{
    SetTargetPanel(this);
    AddButtons(
        *this,
        {{1359, "CreateNewGroup"}, Separator, {1369, "AssignGroupToSelection"}, {1363, "DeleteGroups"}, Separator});
    ClearTargetPanel();
}

// ==== hotkey page ====

void HotkeyPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    SetTargetPanel(this);
    // For a folder the cast gives null, so the key and action lines are left out, but the buttons
    // and the note below still appear.
    if (const auto* hotkey = dynamic_cast<const HotkeyInfo*>(item)) {
        if (hotkey->Reserved) AddLabel("Reserved", "Reserved\n-Cannot be reassigned", wxFONTWEIGHT_BOLD, 0);
        AddSeparator();
        AddLabel(("Key(s): " + hotkey->KeyText).c_str(), nullptr, wxFONTWEIGHT_NORMAL, 0);
        AddLabel(("Action: " + hotkey->CommandDisplayName).c_str(), nullptr, wxFONTWEIGHT_NORMAL, 0);
    }
    AddSeparator();
    // A reserved hotkey among the highlighted ones keeps the whole set.
    int highlighted = 0, reserved = 0;
    const KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->HotkeyManager)
        for (const auto& [key, record] : managers->HotkeyManager->GetHotkeys())
            if (record && record->IsSelected()) {
                // The count covers all highlighted hotkeys, not just the page's item, as "Delete"
                // is offered for the whole set.
                ++highlighted;
                reserved += record->Reserved ? 1 : 0;
            }
    // Three highlighted hotkeys with one reserved give 3 and 1, so the button is grey; with none
    // highlighted it is grey as well.
    AddButton("Delete", "", CommandFor("DeleteHotkeys"), highlighted > 0 && reserved == 0);
    AddButton("Reset All To Default", "", CommandFor("ResetAllHotkeys"), true);
    AddSeparator();
    KVXwxStaticText* note =
        AddLabel("Note: Right click most interface items to assign a hotkey", "", wxFONTWEIGHT_NORMAL, 0);
    // GetFont returns a font object of its own, so the italic style shows only once the changed
    // font is set on the note again.
    wxFont font = note->GetFont();
    font.SetStyle(wxFONTSTYLE_ITALIC);
    note->SetOwnFont(font);
    ClearTargetPanel();
}

} // namespace KVX::GUI
