#pragma once
// The answers of a tool's "Type" list whose entries are items of a table, chosen into one
// int setting of the tool: the option panel's five requests (KVX_Parameter).
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "tools/KVX_Parameter.h"

#include <cstddef>
#include <cstdint>

// One entry: label and description, each a catalogue text or, without one (0), the text given.
// A tool's list is a table of these, entry n chosen as the value n: to add a choice, add
// its row at the end, as {.LabelTextID = ..., .HelpTextID = ...} or {.Label = ..., .Help = ...}.
struct KVX_ToolChoice {
    int LabelTextID = 0;
    const char* Label = nullptr;
    int HelpTextID = 0;
    const char* Help = nullptr;
};

// Posted after a choice: the option panel follows the current tool.
constexpr int32_t ToolOptionsChangedEvent = 12015;

// The label of an entry outside the list is outsideName, its description empty. False when
// the event's option or its tool is not of that kind, and for a request the list has no
// answer to.
template <class Tool, size_t Count>
bool AnswerToolChoice(WEMEvent* event, const KVX_ToolChoice (&items)[Count], int32_t Tool::*setting,
                      const char* outsideName)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->GetTargetObjectID());
    auto* tool = parameter ? dynamic_cast<Tool*>(parameter->Owner) : nullptr;
    if (!tool) return false;
    const int32_t n = event->IntParameter;
    const bool inside = n >= 0 && size_t(n) < Count;
    switch (event->ID) {
    case KVX_Parameter::RequestItemName:
        event->AddStringParameter(!inside                     ? outsideName
                                  : items[n].LabelTextID != 0 ? UIText(items[n].LabelTextID)
                                                              : items[n].Label,
                                  0);
        return true;
    case KVX_Parameter::RequestItemHelp:
        event->AddStringParameter(!inside                    ? ""
                                  : items[n].HelpTextID != 0 ? UIText(items[n].HelpTextID)
                                                             : items[n].Help,
                                  0);
        return true;
    case KVX_Parameter::RequestSelected: event->IntParameter = tool->*setting; return true;
    case KVX_Parameter::RequestChoose:
        if (!inside) return false;
        tool->*setting = n;
        PostEventID(ToolOptionsChangedEvent);
        return true;
    case KVX_Parameter::RequestCount: event->IntParameters[0] = int32_t(Count); return true;
    default: return false;
    }
}
