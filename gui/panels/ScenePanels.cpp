// Map of this file:
//   shared steps
//   object page
//   morph page
//   selection page
#include "gui/panels/ScenePanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "gui/WindowProperties.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"

#include <wx/button.h>
#include <wx/font.h>

#include <string>

namespace KVX::GUI {

namespace {

// ==== shared steps ====

// A clickable text of the page's buttons: label and tooltip are UI texts n and n + 1.
struct Button {
    int Text;
    const char* Command;
};

void AddButtons(BaseWindowUtilitiesPanel& page, std::initializer_list<Button> buttons)
{
    // These buttons are created enabled whatever is highlighted, and the separator closes the
    // group.
    for (const Button& b : buttons) page.AddButton(UIText(b.Text), UIText(b.Text + 1), CommandFor(b.Command), true);
    page.AddSeparator();
}

ControlHandler ValueHandler(CommandHandler handler)
{
    // Wraps twice: the EventDispatch member becomes a command, and the command becomes the handler
    // type that the spin boxes take.
    return CommandHandlerFor(HandlerCommand(handler));
}

// "Vertices - 1,234,567".
std::string CountLine(int text, int64_t count)
{
    std::string number;
    // A double holds whole numbers exactly up to 2^53, so no realistic mesh count is rounded.
    FormatNumber(number, double(count), 0);
    return std::string(UIText(text)) + " - " + number;
}

// M of the offset range -M..M: the larger distance of the scene box from the origin on the
// axis. The box is the scene's; one that holds no finite number still gives a range.
float OffsetLimit(int axis)
{
    const KVX_WorkerManager* managers = GetManagers();
    const KVX_ObjectManager* objects = managers ? managers->ObjectManager : nullptr;
    // Without the engine the range is -1 to 1, so the spin box still gets limits that are not
    // empty.
    return objects ? objects->GetSymmetryOffsetRange(axis) : 1.0f;
}

} // namespace

// ==== object page ====

void ObjectPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    auto* object = dynamic_cast<KVX_Object*>(item);
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    // A folder, the tree root or an object without a mesh shows the header only. Leaving before
    // SetTargetPanel means no target is left set behind.
    if (!mesh) return;
    SetTargetPanel(this);
    // The casts give the three pairs one common type, which the braced list needs in order to be
    // looped over.
    for (const auto& [text, n] :
         {std::pair{1198, int64_t(mesh->GetVCount())}, std::pair{1199, int64_t(mesh->GetPCount())},
          std::pair{1200, int64_t(mesh->GetTVCount())}})
        CreateLabel(this, CountLine(text, n).c_str(), nullptr, wxFONTWEIGHT_NORMAL, 0);
    AddSeparator(UIText(1608));
    AddCommandCheckBox(UIText(1194), UIText(1195), CommandFor("ReferenceObjectChecked"), mesh->ForceColorTextureDisplay,
                       true, -1);
    // This flag belongs to the object, while the one above belongs to its mesh.
    AddCommandCheckBox(UIText(1209), UIText(1210), CommandFor("DrawDoubleSidedChecked"), object->RenderDoubleSided != 0,
                       true, -1);
    AddSeparator(UIText(1607));
    const int id = int(object->GetID());
    // Greys out the axis, offset, Get and precision controls together. The check box itself is
    // created enabled, or symmetry could not be switched on again from this page.
    const bool symmetric = object->SymmetryEnabled != 0;
    CreateLabeledComboBox(this, UIText(751), UIText(752), id, CommandHandlerFor(CommandFor("SymmetryAxisSelected", id)),
                          {"X", "Y", "Z"}, mesh->SymmetryAxis, symmetric);
    AddCommandCheckBox(UIText(423), UIText(424), CommandFor("SymmetryEnabledChecked"), symmetric, true, -1);
    // The range follows the axis the mesh has now: a limit of 5 on that axis allows offsets from
    // -5 to 5.
    const float limit = OffsetLimit(mesh->SymmetryAxis);
    wxFloatSpinCtrl* offset =
        CreateLabeledFloatSpin(this, UIText(748), UIText(749), id, ValueHandler(&EventDispatch::SymmetryOffsetChanged),
                               mesh->SymmetryOffset, -limit, limit, symmetric, -1);
    // The spin box has already moved the cursor on to the next row; going back and skipping
    // sideways puts Get beside it. This must happen before the button is created.
    Cursor.ReturnToPreviousRow();
    Cursor.Skip(4);
    wxButton* get = CreateButton(this, "Get", UIText(508), id,
                                 CommandHandlerFor(CommandFor("GetSymmetryOffsetFromSelectionPressed")), symmetric);
    // The button becomes a square as high as the spin box, so the spin box must exist first.
    const int side = offset->GetSize().GetHeight();
    get->SetSize(side, side);
    CreateLabeledFloatSpin(this, UIText(585), UIText(586), id, ValueHandler(&EventDispatch::SymmetryPrecisionChanged),
                           mesh->SymmetryPrecision, 3.0f, 10.0f, symmetric, -1);
    AddSeparator();
    ClearTargetPanel();
}

void ObjectPanel::AddActionControls()
{
    SetTargetPanel(this);
    // Text 314 also labels the delete buttons of the morph and selection pages, each with its own
    // command, so a change to that text shows on all three.
    AddButtons(*this, {{321, "CreateNewObjectFolder"}, {314, "DeleteObjectorFolder"}});
    ClearTargetPanel();
}

// ==== morph page ====

void MorphPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    auto* group = dynamic_cast<KVX_MorphUnion*>(item);
    // Folders and the root of the morph tree reach this page too; they get the header and nothing
    // more.
    if (!group) return;
    SetTargetPanel(this);
    // Runs before the member list is read, so the loop does not meet members this call drops.
    // Building the page can thus change the group.
    group->RemoveInvalidMembers();
    // One read-only member is enough to show the notice. IDs that do not lead to a KVX_Morph are
    // passed over.
    bool readOnly = false;
    for (size_t i = 0; i < group->MemberIDs.Count(); ++i)
        if (const KVX_Morph* morph = GetThingyAs<KVX_Morph>(group->MemberIDs[i]))
            readOnly = readOnly || morph->IsReadOnly();
    if (readOnly) AddLabel(UIText(679), UIText(1729), wxFONTWEIGHT_BOLD, 0);
    const int id = int(group->GetID());
    // Strengths are kept as factors and shown as percentages: 0.25 within limits of -1 and 1
    // appears as 25 in a range of -100 to 100.
    wxFloatSpinCtrl* strength = CreateLabeledFloatSpin(
        this, "Strength", UIText(408), id, ValueHandler(&EventDispatch::MorphStrengthChanged), group->Strength * 100.0f,
        group->MinStrength * 100.0f, group->MaxStrength * 100.0f, true, -1);
    // The limit handlers find it by this flag to narrow its range.
    AddWindowFlag(strength, "MORPH_STRENGTH_SPINNER");
    // Both limits may run from -1000 to 1000 percent, which is -10 to 10 as a stored factor.
    CreateLabeledFloatSpin(this, "Min Strength", UIText(408), id, ValueHandler(&EventDispatch::MorphMinStrengthChanged),
                           group->MinStrength * 100.0f, -1000.0f, 1000.0f, true, -1);
    CreateLabeledFloatSpin(this, "Max Strength", UIText(408), id, ValueHandler(&EventDispatch::MorphMaxStrengthChanged),
                           group->MaxStrength * 100.0f, -1000.0f, 1000.0f, true, -1);
    AddSeparator();
    ClearTargetPanel();
}

void MorphPanel::AddActionControls()
{
    SetTargetPanel(this);
    AddButtons(*this, {{306, "CreateNewMorph"},
                       {308, "CreateNewMorphFolder"},
                       {314, "DeleteMorph"},
                       {331, "DuplicateMorph"},
                       {336, "SpawnMorph"},
                       {951, "BakeMorphs"}});
    ClearTargetPanel();
}

// ==== selection page ====

void SelectionPanel::AddItemControls(KVX_Thingy* item, int count)
{
    // In the menu form this method and AddActionControls add nothing, and AddMoreActionControls
    // fills the page alone. The item form uses all three.
    if (Menu) return;
    AddItemHeader(item, count);
    auto* selection = dynamic_cast<KVX_SelectionUnion*>(item);
    if (!selection) return;
    SetTargetPanel(this);
    const int type = selection->GetSelectionType();
    // Only types 0 and 1 have a name; any other value reads as unknown. The line describes the
    // given item even when several are highlighted.
    const char* text = type == 0 ? "Type: Vertex" : type == 1 ? "Type: Polygon" : "Type: Unknown";
    CreateLabel(this, text, nullptr, wxFONTWEIGHT_NORMAL, 0);
    AddSeparator();
    ClearTargetPanel();
}

void SelectionPanel::AddActionControls()
{
    if (Menu) return;
    SetTargetPanel(this);
    AddButtons(*this, {{310, "CreateSelectionPreset"},
                       {312, "CreateNewSelectionFolder"},
                       {940, "ApplySelectionPresets"},
                       {276, "ReplaceSelectionPreset"},
                       {314, "DeleteSelectionPreset"}});
    ClearTargetPanel();
}

void SelectionPanel::AddMoreActionControls()
{
    SetTargetPanel(this);
    // Only the menu form needs a title, because the item form already has its item header. The
    // buttons below appear in both.
    if (Menu) {
        AddLabel(UIText(167), UIText(168), wxFONTWEIGHT_BOLD, 0);
        AddSeparator();
    }
    AddButtons(*this, {{17, "SelectAll"},
                       {19, "SelectNone"},
                       {31, "SoftenSelection"},
                       {33, "HardenSelection"},
                       {1174, "GrowSelection"},
                       {1176, "ShrinkSelection"},
                       {771, "NormalizeSelection"},
                       {21, "InvertSelection"}});
    ClearTargetPanel();
}

} // namespace KVX::GUI
