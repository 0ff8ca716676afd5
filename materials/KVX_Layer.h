#pragma once
// A display group: the name, colour, display flags and state a set of polygons is drawn
// with. The layer manager keeps 32 of them; a viewport keeps one for its own drawing
// defaults. The enabled flag of the base says whether a group is in use.
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <cstdio>

class KVX_Layer : public virtual KVX_Thingy {
public:
    // Bits of DisplayFlags; bit 4 and bits 11 and above are unused.
    enum : int32_t {
        UseViewportDefault = 0x1,
        Textured = 0x2,
        Stippled = 0x4,
        WireFrame = 0x8,
        Hidden = 0x20,
        Smooth = 0x40,
        Filter = 0x80,
        WireFrameOverlay = 0x100,
        VertexOverlay = 0x200,
        UseLighting = 0x400,
    };
    static constexpr int32_t DefaultDisplayFlags = UseViewportDefault | Textured | Smooth | UseLighting; // 1091

    KVX_Layer() = default;

    // Display flags, Locked and colour, then the name and the enabled flag; System and
    // Number stay the target's own.
    void CopyFrom(const KVX_Layer& other);
    // Every field back to what a new record has.
    void ResetDisplaySettings();

    bool IsHidden() const { return (DisplayFlags & Hidden) != 0; }
    bool IsLocked() const { return Locked != 0; }
    bool IsSystemGroup() const { return System != 0; }

    // The "layer" block, its header value the name; withBlock goes to the block opener.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // Keys match with case; false for a key the record does not know.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    int32_t DisplayFlags = DefaultDisplayFlags;
    uint8_t Locked = 0;
    float Color[3] = {0.7f, 0.7f, 0.8f};
    // Set on the manager's groups 0, 30 and 31: commands that need a user group refuse them.
    uint8_t System = 0;
    // The group's slot in the layer manager, 0..31.
    int32_t Number = 0;
    // A viewport's own: while set the idle ticks redraw it every quarter second or more,
    // and so does every paint press. Not a display flag: the "layer" block does not keep it.
    uint8_t LiveRefresh = 0;
};
