// The option list of a tool: the builders that tools call from CreateParameters, the
// Direction group and the common options around every tool's own, the lookups by address
// and by name, removal, greying and the rule that keeps one Direction on.
//
// Map of this file:
//   builders
//   the list around the tool's own options
//   lookups and removal
//   greying and the Direction rule
#include "tools/KVX_Tool.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <string_view>

namespace {

// Option texts of the common groups.
constexpr int DirectionTextID = 793, DirectionHelpTextID = 795;
constexpr int HorizontalTextID = 91, HorizontalHelpTextID = 92;
constexpr int VerticalTextID = 97, VerticalHelpTextID = 98;
constexpr int AutoCenterTextID = 1552, AutoCenterHelpTextID = 1553;
constexpr int LockTextID = 797, LockHelpTextID = 791;
constexpr int LockXTextID = 790, LockYTextID = 792, LockZTextID = 794;
constexpr int SnapTextID = 1549, SnapHelpTextID = 1550;

// Event posted after a Direction toggle: the panels refresh for the current tool.
constexpr int32_t RefreshToolPanelEvent = 12015;

// The help text is passed through "%s", so a percent sign in it is not read as a format; a null
// help leaves the description unset. The new option belongs to no list yet: the caller hands it to
// Append, InsertAt or a Children slot.
std::unique_ptr<KVX_Parameter> MakeOption(KVX_Tool* owner, const char* name, const char* help, int32_t kind,
                                          void* value, int32_t intValue)
{
    auto option = std::make_unique<KVX_Parameter>(owner, name, kind, value, intValue);
    if (help) option->SetDescription("%s", help);
    return option;
}

} // namespace

KVX_Parameter* KVX_Tool::Append(std::unique_ptr<KVX_Parameter> parameter)
{
    return InsertAt(Parameters.size(), std::move(parameter));
}

// Takes ownership and returns a plain pointer for further setup. The pointer is read before the
// move, which empties the unique_ptr. An index past the end is cut to the size and so appends.
// Later insertions shift the slots but not the options themselves, so the pointer holds until the
// option is removed.
KVX_Parameter* KVX_Tool::InsertAt(size_t index, std::unique_ptr<KVX_Parameter> parameter)
{
    KVX_Parameter* raw = parameter.get();
    index = std::min(index, Parameters.size());
    Parameters.insert(Parameters.begin() + static_cast<std::ptrdiff_t>(index), std::move(parameter));
    return raw;
}

KVX_Parameter* KVX_Tool::GetParameter(size_t index) const
{
    return index < Parameters.size() ? Parameters[index].get() : nullptr;
}

// ==== builders ====

KVX_Parameter* KVX_Tool::AddHeading(const char* name, const char* help)
{
    return Append(MakeOption(this, name, help, KVX_Parameter::Heading, nullptr, -1));
}

// The option keeps the address of the caller's float, which is also its key in
// FindParameterByValuePtr and RemoveParameter, so that float must live as long as the option.
KVX_Parameter* KVX_Tool::AddSliderParameter(const char* name, const char* help, float* value, float min, float max)
{
    KVX_Parameter* option = Append(MakeOption(this, name, help, KVX_Parameter::Slider, value, -1));
    option->Min = min;
    option->Max = max;
    return option;
}

KVX_Parameter* KVX_Tool::AddPercentParameter(const char* name, const char* help, float* value, float min, float max)
{
    KVX_Parameter* option = AddSliderParameter(name, help, value, min, max);
    option->ShowAsPercent = 1;
    return option;
}

KVX_Parameter* KVX_Tool::AddCheckBoxParameter(const char* name, const char* help, unsigned char* value)
{
    return Append(MakeOption(this, name, help, KVX_Parameter::CheckBox, value, -1));
}

KVX_Parameter* KVX_Tool::AddButtonParameter(const char* name, const char* help, WEMEventHandler handler,
                                            int32_t value)
{
    KVX_Parameter* option = Append(MakeOption(this, name, help, KVX_Parameter::PushButton, nullptr, value));
    option->Handler = handler;
    return option;
}

// Only the row enters Parameters; its buttons hang below it in Children, so GetParameter and the
// lookups by name or address do not reach them.
KVX_Parameter* KVX_Tool::AddButtonRow(const char* label, const char* help, const KVX_ButtonSpec (&buttons)[3])
{
    KVX_Parameter* row = Append(MakeOption(this, label, help, KVX_Parameter::ButtonRow, nullptr, 0));
    for (int i = 0; i < 3; ++i) {
        const KVX_ButtonSpec& button = buttons[i];
        // The first button is made in any case, the other two only with a handler. A skipped one
        // leaves a null slot at its own index, so code that walks Children has to test each entry.
        if (i > 0 && !button.Handler) continue;
        row->Children[i] = MakeOption(this, button.Name, button.Help, KVX_Parameter::ButtonRow, nullptr, button.Value);
        row->Children[i]->Handler = button.Handler;
        // Through Parent, IsParameterDisabled greys the buttons together with their row.
        row->Children[i]->Parent = row;
    }
    return row;
}

KVX_Parameter* KVX_Tool::AddCheckBoxGroup(const char* label, const char* help, const KVX_CheckBoxSpec (&boxes)[3])
{
    KVX_Parameter* group = Append(MakeOption(this, label, help, KVX_Parameter::CheckBoxGroup, nullptr, 0));
    for (int i = 0; i < 3; ++i) {
        // As in AddButtonRow, but the test is the value address: a second or third box without one
        // leaves its slot null.
        if (i > 0 && !boxes[i].Value) continue;
        group->Children[i] =
            MakeOption(this, boxes[i].Name, boxes[i].Help, KVX_Parameter::CheckBoxGroup, boxes[i].Value, -1);
        group->Children[i]->Parent = group;
    }
    return group;
}

KVX_Parameter* KVX_Tool::AddChoiceParameter(const char* name, const char* help, WEMEventHandler callback,
                                            bool afterDirections)
{
    auto option = MakeOption(this, name, help, KVX_Parameter::Choice, nullptr, -1);
    option->Handler = callback;
    if (!afterDirections) return Append(std::move(option));
    // Places the choice right behind the Direction options. With a DirectionParameterCount of 2 it
    // goes in at index 2, before the tool's own options, and a second such call lands in front of
    // the first. The max turns a negative count into the front of the list.
    return InsertAt(static_cast<size_t>(std::max(DirectionParameterCount, 0)), std::move(option));
}

// ==== the list around the tool's own options ====

void KVX_Tool::RebuildParameters()
{
    // The order of these four steps is the order on the panel. The count has to be stored before
    // CreateParameters runs, because AddChoiceParameter uses it there. It is the size of the whole
    // list, so it matches the Direction options only if the list was empty on entry.
    AddDirectionParameters();
    DirectionParameterCount = static_cast<int32_t>(Parameters.size());
    CreateParameters();
    AddCommonParameters();
}

void KVX_Tool::AddDirectionParameters()
{
    // Without Direction options nothing is added, not even the spacer, and the count stored by
    // RebuildParameters stays 0 for a list that began empty.
    if (!ShowsDirectionOptions()) return;
    const KVX_CheckBoxSpec boxes[3] = {
        {UIText(HorizontalTextID), UIText(HorizontalHelpTextID), GetHorizontalPtr()},
        {UIText(VerticalTextID), UIText(VerticalHelpTextID), GetVerticalPtr()},
        {GetDepthLabel(), GetDepthHelp(), GetDepthPtr()},
    };
    KVX_Parameter* group = AddCheckBoxGroup(UIText(DirectionTextID), UIText(DirectionHelpTextID), boxes);
    group->Enabled = ShowsDirectionOptions() && DirectionOptionsEnabled();
    // Depth stays visible but grey for a tool that has no depth direction. This relies on
    // GetDepthPtr being non-null, since AddCheckBoxGroup would otherwise leave Children[2] null.
    group->Children[2]->Enabled = HasDepthDirection();
    // A heading without text separates the group from what follows. Group and heading make two
    // entries.
    AddHeading(nullptr, nullptr);
}

void KVX_Tool::AddCommonParameters()
{
    const KVX_Navigator* navigator = dynamic_cast<const KVX_Navigator*>(this);
    const bool locks = (BehaviourFlags & OffersAxisLocks) != 0;
    // Leaving here keeps a tool without common options from ending in a lone spacer.
    if (!locks && !SupportsSnapToClosestVertex() && !navigator) return;
    AddHeading(nullptr, nullptr);
    KVX_Application* app = GetApplication();
    if (navigator && app) {
        KVX_Parameter* autoCenter =
            AddCheckBoxParameter(UIText(AutoCenterTextID), UIText(AutoCenterHelpTextID), &app->AutoCenter);
        autoCenter->Enabled = navigator->OffersAutoCenter();
    }
    KVX_WorkerManager* managers = GetManagers();
    // The three locks live in the tool manager and not in the tool, so every tool that offers them
    // shows and changes the same values.
    if (locks && managers && managers->ToolManager) {
        KVX_ToolManager& tools = *managers->ToolManager;
        const char* help = UIText(LockHelpTextID);
        const KVX_CheckBoxSpec boxes[3] = {
            {UIText(LockXTextID), help, &tools.LockX},
            {UIText(LockYTextID), help, &tools.LockY},
            {UIText(LockZTextID), help, &tools.LockZ},
        };
        AddCheckBoxGroup(UIText(LockTextID), help, boxes);
    }
    if (SupportsSnapToClosestVertex() && app)
        AddCheckBoxParameter(UIText(SnapTextID), UIText(SnapHelpTextID), &app->SnapToClosestVertex);
}

// ==== lookups and removal ====

KVX_Parameter* KVX_Tool::FindParameterByValuePtr(const void* address) const
{
    // Looks at the top-level options only, not at the boxes inside a group. A null address matches
    // the first option that has no value, such as a heading, so pass a real one.
    for (const auto& option : Parameters)
        if (option->Value == address) return option.get();
    return nullptr;
}

KVX_Parameter* KVX_Tool::FindParameterByName(const std::string& name) const
{
    for (const auto& option : Parameters)
        if (name == option->GetName()) return option.get();
    return nullptr;
}

KVX_Parameter* KVX_Tool::FindParameterByNameNoCase(const char* name) const
{
    if (!name) return nullptr;
    for (const auto& option : Parameters)
        if (CompareNoCase(name, option->GetName()) == 0) return option.get();
    return nullptr;
}

void KVX_Tool::RemoveParameter(const void* address)
{
    // Erases the first match only and destroys it, so pointers to it from the builders or lookups
    // end here. An unknown address changes nothing.
    const auto found = std::find_if(Parameters.begin(), Parameters.end(),
                                    [address](const auto& option) { return option->Value == address; });
    if (found != Parameters.end()) Parameters.erase(found);
}

void KVX_Tool::ClearParameters()
{
    Parameters.clear();
}

// ==== greying and the Direction rule ====

bool KVX_Tool::IsParameterDisabled(const KVX_Parameter* parameter)
{
    if (!parameter) return true;
    // A child is grey whenever its row or group is, whatever its own flags say.
    if (parameter->Parent && IsParameterDisabled(parameter->Parent)) return true;
    if (!parameter->Enabled) return true;
    // The condition is read through its pointer at each call, so greying follows that value
    // without a rebuild.
    if (parameter->EnableCondition && *parameter->EnableCondition == 0) return true;
    // The test for a null Value comes first so that an option without a value cannot match a null
    // Horizontal or Vertical pointer.
    const bool planar = parameter->Value && (parameter->Value == GetHorizontalPtr() || parameter->Value == GetVerticalPtr());
    // While Depth is on in a tool where it excludes the others, Horizontal and Vertical are grey.
    // Depth itself is not affected, so the user can switch it off again.
    return planar && IsDepth() && DepthExcludesOthers();
}

void KVX_Tool::OnParameterChanged(KVX_Parameter* parameter)
{
    if (parameter) OnValueChanged(parameter->Value);
}

// Runs after the value has changed. Addresses other than the three Direction toggles are ignored,
// as is null.
void KVX_Tool::OnValueChanged(void* address)
{
    unsigned char* toggles[3] = {GetHorizontalPtr(), GetVerticalPtr(), GetDepthPtr()};
    const auto changed = std::find(std::begin(toggles), std::end(toggles), address);
    if (changed == std::end(toggles) || !address) return;
    const size_t i = static_cast<size_t>(changed - std::begin(toggles));
    // If the other two are off, the changed toggle is forced on. Switching Vertical off with
    // Horizontal and Depth already off sets Vertical back to 1; with Depth on it stays off.
    if (!*toggles[(i + 1) % 3] && !*toggles[(i + 2) % 3]) *toggles[i] = 1;
    PostEventID(RefreshToolPanelEvent);
}
