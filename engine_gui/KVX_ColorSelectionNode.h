#pragma once
// The brush colours at the bottom of the tool strip: the primary swatch over the secondary
// one, a swap and a reset button. Each control only posts its event (14007 to 14010) aimed
// at itself; the swatches show the application's colours every frame.
#include "tgui/TGui_Node.h"

class TGui_Button;

class KVX_ColorSelectionNode : public TGui_Node {
public:
    static constexpr int Side = 32;

    explicit KVX_ColorSelectionNode(TGui_Node* parent);

    // The swatches' faces from the application's primary and secondary colours.
    void Update() override;

    TGui_Button* PrimarySwatch = nullptr;
    TGui_Button* SecondarySwatch = nullptr;
    TGui_Button* SwapButton = nullptr;
    TGui_Button* ResetButton = nullptr;
};
