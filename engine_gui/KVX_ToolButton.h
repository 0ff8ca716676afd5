#pragma once
// The button of one tool in the engine window's tool strip: icon only, drawn down while its
// tool is the current one; a press makes the tool current (event 1030).
#include "tgui/TGui_Button.h"

#include <cstdint>

// Where the next strip button goes while the strip is built: its column position (0 or
// the width of the row's first button), the row's top and the row's height.
struct KVX_StripCursor {
    int X = 0;
    int Y = 0;
    int RowHeight = 20;
};

class KVX_ToolButton : public TGui_Button {
public:
    KVX_ToolButton(TGui_Node* parent, uint32_t toolID);

    // Down exactly while the tool manager's current tool is this button's tool.
    void Update() override;

    uint32_t ToolID = 0;
};

// The look every strip button shares: icon only (20 x 20 without its texture), no text
// drawn, no autosize, a state display that shows its border only while hovered or pressed.
void MakeStripButton(TGui_Button* button, const char* iconName);
