#pragma once
// The base of every interactive tool: what the scene managers ask of the current tool.
#include "foundation/KVX_Thingy.h"

#include <cstdint>

class KVX_Viewport;

class KVX_Tool : public virtual KVX_Thingy {
public:
    // Bits of BehaviourFlags read outside the tools.
    static constexpr uint32_t SymmetryAware = 0x10;

    KVX_Tool();
    ~KVX_Tool() override;

    // The culling method (0-4) the tool works with; 0 for tools that do not cull.
    virtual int32_t GetCullingMethod() const { return 0; }
    // Told by the viewport manager when the current viewport changes; either may be null.
    virtual void OnViewportChanged(KVX_Viewport* oldViewport, KVX_Viewport* newViewport);

    uint32_t BehaviourFlags = 0xFF887229u;
};
