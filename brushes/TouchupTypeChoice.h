#pragma once
// Brushes built on the touch-up brush that paint in one fixed mode drop its "Type" choice,
// which binds no value and is known by its formatter.
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "tools/KVX_Parameter.h"

#include <memory>
#include <vector>

inline void RemoveTypeChoice(std::vector<std::unique_ptr<KVX_Parameter>>& options)
{
    std::erase_if(options, [](const std::unique_ptr<KVX_Parameter>& option) {
        return option->Kind == KVX_Parameter::Choice && option->Handler == &KVX_TouchupBrush::GetBlendModeName;
    });
}
