#pragma once
// One of the four views of the scene: the camera of TWEM3DViewport plus what the engine
// keeps around a view: its display mode and shown material channel, whether its panel is
// shown or fills the viewport area, and the redraw it waits for. The projection, the
// picture cache, the display settings and the "viewport" project block come with the
// viewport drawing.
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEM3DViewport.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KVX_Viewport : public TWEM3DViewport, public virtual KVX_Thingy {
public:
    static constexpr size_t MaxChannelNameLength = 259;

    // Levels: 0 none, 1 partial, 2 full. A request never lowers a pending level.
    void RequestRedraw(int32_t level)
    {
        if (level > PendingRedraw) PendingRedraw = level;
    }
    void ClearRedrawRequest() { PendingRedraw = 0; }

    // Keeps at most MaxChannelNameLength characters; null gives an empty name.
    void SetMaterialChannelName(const char* name);

    int32_t PendingRedraw = 2;
    // The bit that marks a polygon or vertex as culled in this viewport: 1 << (20 + index).
    int32_t PolygonCullMask = 0;
    int32_t VertexCullMask = 0;
    unsigned char Shown = 0;     // the engine window shows this viewport's panel
    unsigned char Current = 0;   // "Current" of the project block
    unsigned char Maximized = 0; // the panel fills the viewport area
    // 1 display-group colours, 2 material colours, 3 the channel MaterialChannelName,
    // 4 shiny grey.
    int32_t DisplayMode = 3;
    std::string MaterialChannelName = "Color";
};
