#pragma once
// The weld vertices tool: no viewport input, only options. Its slider edits the utility
// manager's weld precision and its buttons post the weld, permanent weld and unweld
// commands (1043-1045), which the scene commands carry out on the selected objects.
#include "tools/KVX_Tool.h"

class KVX_WeldVertices : public KVX_Tool {
public:
    static constexpr int32_t WeldEvent = 1043;
    static constexpr int32_t WeldPermanentlyEvent = 1044;
    static constexpr int32_t UnweldEvent = 1045;

    KVX_WeldVertices();
    void CreateParameters() override;
};
