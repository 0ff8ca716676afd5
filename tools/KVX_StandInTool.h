#pragma once
// A place holder in the tool lists for a tool class that is not built yet: named after
// the class it stands for, disabled (so that it is never made current by a button or a
// command), taking no viewport input and asking for no culling method of its own.
#include "tools/KVX_Tool.h"

class KVX_StandInTool : public KVX_Tool {
public:
    explicit KVX_StandInTool(const char* className);

    // The user's culling method: the stand-in changes nothing while it is current.
    int32_t GetCullingMethod() const override;
};

// Whether the tool is a stand-in: it counts as no tool for presets and hotkeys.
inline bool IsStandInTool(const KVX_Tool* tool)
{
    return dynamic_cast<const KVX_StandInTool*>(tool) != nullptr;
}
