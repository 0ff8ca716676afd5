// What a key does once it reaches the hotkey manager: the armed assignment takes it, or
// its hotkey runs; how a key is bound to a command; the "Hotkeys" tree.
//
// Map of this file:
//   names to ids    the tools, options and presets a hotkey names by their current ids
//   keys            OnKey, ExecuteHotkey
//   assignment      ArmAssignment, DisarmAssignment, AssignHotkey
//   tree            BuildHotkeyTree
#include "core/KVX_HotkeyManager.h"

#include "core/EventPump.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_SelectionManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <vector>

namespace {

// ==== names to ids ====

KVX_ToolManager* HotkeyToolManager()
{
    // Null stands for both missing managers and a missing tool manager, so callers have a single
    // pointer to test.
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

KVX_Tool* HotkeyCurrentTool()
{
    // The current tool is asked for again at each use and not kept, since it can change between
    // the assignment of a key and its use. Null when no tool is current.
    KVX_ToolManager* tools = HotkeyToolManager();
    return tools ? tools->GetCurrentTool() : nullptr;
}

bool IsPresetHotkeyCommand(const std::string& command)
{
    // These four commands find their target by a preset's name. A command added here also needs
    // its tree in PresetTreeForCommand: with a null tree SelectPresetForHotkey and
    // StoreHighlightedPresetName both refuse, so the key could neither be bound nor run.
    return command == "UseToolPreset" || command == "UseViewportPreset" || command == "UseBrushTilePreset" ||
           command == "ApplySelectionPresets";
}

bool IsCheckBoxGroupOption(const KVX_Parameter* option)
{
    // A box inside a group is addressed by two names, the group's in AuxName01 and its own in
    // AuxName02, and this test decides whether that form applies. Null is accepted, so
    // AssignHotkey can pass an option's Parent straight in.
    return option && option->Kind == KVX_Parameter::CheckBoxGroup && !option->Parent;
}

// The option of the current tool that a "ToolCheckBoxChecked" hotkey names. Answers
// whether the hotkey may run; warns when it may not.
bool ResolveHotkeyOption(const HotkeyInfo& record, KVX_Tool& tool, KVX_Parameter*& option)
{
    TWEMSystem& system = WEMSystem();
    // The record holds names and no tool, so the option is looked up in whichever tool is current
    // when the key is pressed. A hotkey bound under one tool works under another that has an
    // option of the same name.
    option = tool.FindParameterByName(record.AuxName01);
    if (!option) {
        system.ShowWarning("The option '%s' is not present in the current tool", record.AuxName01.c_str());
        return false;
    }
    if (IsCheckBoxGroupOption(option)) {
        // A group has no single state to toggle, so a record that names a group but no box cannot
        // run.
        if (record.AuxName02.empty()) {
            system.ShowWarning("%s", "An error occured with this hotkey (#1)");
            return false;
        }
        KVX_Parameter* box = nullptr;
        // The search does not stop at a match: of several boxes with matching names the last one
        // is taken.
        for (const auto& child : option->Children)
            if (child && HotkeyOptionNamesMatch(child->GetName(), record.AuxName02.c_str())) box = child.get();
        if (!box) {
            system.ShowWarning("%s", "An error occured with this hotkey (#2)");
            return false;
        }
        option = box;
    }
    // Tested after a group has been replaced by its box, so it is the box itself that must be
    // enabled.
    if (tool.IsParameterDisabled(option)) {
        system.ShowWarning("The option '%s' is disabled in the current tool", option->GetName());
        return false;
    }
    return true;
}

} // namespace

KVX_TreeGroup* KVX_HotkeyManager::PresetTreeForCommand(const std::string& command) const
{
    // Null means either that the command is not a preset command or that its manager is missing.
    // The callers need no distinction: both read null as a preset that cannot be found.
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return nullptr;
    KVX_PresetManager* presets = managers->PresetManager;
    if (command == "UseToolPreset") return presets ? presets->GetToolPresetTree() : nullptr;
    if (command == "UseViewportPreset") return presets ? presets->GetViewportPresetTree() : nullptr;
    if (command == "UseBrushTilePreset") return presets ? presets->GetBrushTilePresetTree() : nullptr;
    if (command == "ApplySelectionPresets")
        return managers->SelectionManager ? managers->SelectionManager->GetSelectionTree() : nullptr;
    return nullptr;
}

bool KVX_HotkeyManager::SelectPresetForHotkey(HotkeyInfo& record, KVX_TreeGroup* presetTree)
{
    KVX_Thingy* preset = presetTree ? FindTreeMemberByName(presetTree, record.AuxName01.c_str()) : nullptr;
    if (!preset) {
        WEMSystem().ShowWarning("The preset named '%s' does not exist in this project", record.AuxName01.c_str());
        return false;
    }
    // The highlight covers all presets of that name, while the event id comes from the one found
    // first. Nothing is highlighted when the name is unknown, because the refusal above returns
    // earlier.
    HighlightTreeMembersByName(presetTree, record.AuxName01.c_str());
    record.EventID = static_cast<int32_t>(preset->GetID());
    return true;
}

bool KVX_HotkeyManager::StoreHighlightedPresetName(HotkeyInfo& record, KVX_TreeGroup* presetTree)
{
    // The counterpart of SelectPresetForHotkey for the moment of binding: the user shows which
    // preset is meant by highlighting it, and its name is what later runs search for. Of several
    // highlighted presets the first counts.
    KVX_Thingy* preset = presetTree ? FindFirstHighlightedMember(presetTree) : nullptr;
    if (!preset) {
        WEMSystem().ShowMessage("%s", "Please highlight a preset in the manager first");
        return false;
    }
    record.AuxName01 = preset->GetName();
    return true;
}

// ==== keys ====

bool KVX_HotkeyManager::OnKey(int32_t keyCode, int32_t modifiers, bool prompt)
{
    // While armed, the key is used up by the assignment even when it is refused, so the same press
    // never runs the hotkey it already had.
    if (!Armed) return ExecuteHotkey(keyCode, modifiers);
    TWEMSystem& system = WEMSystem();
    if (AssignHotkey(keyCode, modifiers, PendingCommand, PendingEventID)) {
        if (prompt) {
            system.ShowMessage("%s", UIText(AssignedTextID));
            system.ShowStatus("%s", UIText(AssignedTextID));
        } else {
            system.ShowWarning("%s", UIText(AssignedTextID));
        }
    } else {
        if (prompt) system.ShowMessage("%s", UIText(NotAssignedTextID));
        system.ShowWarning("%s", UIText(NotAssignedTextID));
    }
    // Both outcomes end the assignment; after a refused key the command has to be armed again.
    // This must follow AssignHotkey, which takes PendingCommand by reference and would see it
    // emptied otherwise.
    DisarmAssignment();
    return true;
}

bool KVX_HotkeyManager::ExecuteHotkey(int32_t keyCode, int32_t modifiers)
{
    // Looked up without creating, so pressing an unbound key leaves no empty record in the table.
    HotkeyInfo* record = GetHotkey(keyCode, modifiers, false);
    if (!record || record->EventCommand.empty()) return false;
    // The key runs at once, but what came before it may still wait in the queue (the OK of
    // a name box makes its morph there): that runs first, so Ctrl+S saves what was done.
    if (!IsModalDialogOpen()) KVX_ProcessEvents();
    const std::string& command = record->EventCommand;
    // Names become ids here, after the queue has run, so a tool or preset that the waiting events
    // added or removed is already accounted for. Commands without a branch go out with the event
    // id their record already has.
    if (command == "SetViewportDisplayTextureChannel") {
        record->EventID = GetCommandID(record->AuxName01);
    } else if (command == "SetCurrentTool") {
        KVX_ToolManager* tools = HotkeyToolManager();
        KVX_Tool* tool = tools ? tools->FindToolByName(record->AuxName01) : nullptr;
        if (!tool) return false;
        record->EventID = static_cast<int32_t>(tool->GetID());
    } else if (IsPresetHotkeyCommand(command)) {
        if (!SelectPresetForHotkey(*record, PresetTreeForCommand(command))) return false;
    } else if (command == "ToolCheckBoxChecked") {
        KVX_Tool* tool = HotkeyCurrentTool();
        if (!tool) return false;
        KVX_Parameter* option = nullptr;
        // True although nothing ran: the key does belong to a hotkey and the user has been told
        // why it was refused. A missing tool or preset answers false instead.
        if (!ResolveHotkeyOption(*record, *tool, option)) return true;
        record->EventID = static_cast<int32_t>(option->GetID());
    }
    WEMEvent event(ExecuteCommandEvent);
    // The request carries the id in integer 0 and the command's name in string 0; what the
    // dispatch answers becomes the answer for the key.
    event.IntParameters[0] = record->EventID;
    event.AddStringParameter(command, 0);
    return event.Dispatch();
}

// ==== assignment ====

void KVX_HotkeyManager::ArmAssignment(const std::string& command, int32_t eventID)
{
    // Arming again replaces the pending command. Nothing is checked yet: whether the command can
    // be bound is found out by AssignHotkey when the key arrives.
    PendingCommand = command;
    PendingEventID = eventID;
    Armed = 1;
}

void KVX_HotkeyManager::DisarmAssignment()
{
    // -1 is also the member's initial value, so a disarmed manager looks the same as a new one.
    PendingEventID = -1;
    PendingCommand.clear();
    Armed = 0;
}

bool KVX_HotkeyManager::AssignHotkey(int32_t keyCode, int32_t modifiers, const std::string& command, int32_t eventID)
{
    // This test also guarantees that the creating GetHotkey call further down returns a record, as
    // it answers null only for an invalid key.
    if (!HotkeyInfo::IsValidKey(keyCode, modifiers)) return false;
    if (const HotkeyInfo* held = GetHotkey(keyCode, modifiers, false); held && held->Reserved) return false;

    // The binding is worked out aside: a refusal leaves the key's record as it was.
    HotkeyInfo binding(keyCode, modifiers, "");
    binding.EventCommand = command;
    binding.EventID = eventID;
    if (command == "SetViewportDisplayTextureChannel") {
        // An id without a command name still gets bound, with an empty channel name.
        const char* channel = GetCommandName(eventID);
        binding.AuxName01 = channel ? channel : "";
    } else if (command == "SetCurrentTool") {
        // Id 0 is taken as no tool and is not looked up.
        KVX_Tool* tool = eventID != 0 ? GetThingyAs<KVX_Tool>(static_cast<uint32_t>(eventID)) : nullptr;
        if (!tool) return false;
        binding.AuxName01 = tool->GetName();
    } else if (IsPresetHotkeyCommand(command)) {
        // The name goes into the local binding, so when no preset is highlighted the key keeps its
        // former command.
        if (!StoreHighlightedPresetName(binding, PresetTreeForCommand(command))) return false;
    } else if (command == "ToolCheckBoxChecked") {
        const KVX_Parameter* option = GetThingyAs<KVX_Parameter>(static_cast<uint32_t>(eventID));
        if (!HotkeyCurrentTool() || !option) return false;
        // For a box "X" in a group "Mirror", AuxName01 becomes "Mirror" and AuxName02 "X"; a plain
        // option "Size" fills AuxName01 alone. ResolveHotkeyOption reads the names back in the
        // same way.
        if (IsCheckBoxGroupOption(option->Parent)) {
            binding.AuxName01 = option->Parent->GetName();
            binding.AuxName02 = option->GetName();
        } else {
            binding.AuxName01 = option->GetName();
        }
    }

    // An existing record is filled in place, not replaced, because the tree may still list its
    // pointer. Both aux names are overwritten even when empty, so no name of the former command
    // stays behind.
    HotkeyInfo* record = GetHotkey(keyCode, modifiers, true);
    record->EventCommand = binding.EventCommand;
    record->EventID = binding.EventID;
    record->AuxName01 = binding.AuxName01;
    record->AuxName02 = binding.AuxName02;
    // A failed save is reported by SaveHotkeys itself; the binding still holds in the table and
    // the answer stays true.
    SaveHotkeys();
    return true;
}

// ==== tree ====

void KVX_HotkeyManager::BuildHotkeyTree()
{
    // The records are taken out of the folders before the folders go, since the table owns them
    // and the tree merely lists them.
    HotkeyTree->ClearMembersEverywhere();
    HotkeyTree->DeleteContents();
    HotkeyTree->SetName("Hotkeys");
    std::vector<HotkeyInfo*> reserved, editable;
    for (const auto& entry : Hotkeys) {
        HotkeyInfo* record = entry.second.get();
        // Keeps the placeholder on Alt+F1 out of the list; its key stays reserved all the same.
        if (record->EventCommand == "DummyEvent") continue;
        (record->Reserved ? reserved : editable).push_back(record);
    }
    const auto byCommand = [](const HotkeyInfo* a, const HotkeyInfo* b) { return a->EventCommand < b->EventCommand; };
    // A stable sort leaves keys of the same command in table order, so the three keys of
    // "SoftenSelection" appear in the same order at each rebuild.
    std::stable_sort(reserved.begin(), reserved.end(), byCommand);
    std::stable_sort(editable.begin(), editable.end(), byCommand);
    const auto addGroup = [this](const char* name, const std::vector<HotkeyInfo*>& records) {
        auto* group = new KVX_TreeGroup();
        group->SetName("%s", name);
        HotkeyTree->AddChild(group);
        for (HotkeyInfo* record : records) {
            // The text is made anew here because an assignment changes a record without touching
            // its displayed text. A group without records is still added, so both headings are
            // present.
            record->BuildDisplayText();
            group->AddMember(record);
        }
    };
    addGroup("User Editable", editable);
    addGroup("Reserved", reserved);
}
